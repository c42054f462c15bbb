#pragma once
// The request half of every module command: the optional title and dump,
// the transmission with the ring flushed, the stopwatch start.

#include <QString>

#include "reader/ModuleClient.h"
#include "reader/ReaderFrame.h"

namespace qm9 {

inline constexpr uint32_t kReaderTimeoutMs = 1000;
inline constexpr uint32_t kProgramModeTimeoutMs = 1500;

// While the link shows sent bytes: `title` as a debug line (none when empty), then
// the frame's dump as `dumpShown` says. Then SendBytes (flush first, the same
// mask for its own "TX: " line) and the stopwatch restarted.
void SendReaderRequest(ModuleClient& c, const QString& title, const ReaderBytes& frame, Show dumpShown,
                       DumpMask mask = {});

// Consumes `count` bytes of the ring and returns the last one.
uint8_t SkipRingBytes(ModuleClient& c, int count);

}  // namespace qm9
