#pragma once
// The request half of every module command: the optional title and dump,
// the transmission with the ring flushed, the stopwatch start.

#include <QString>

#include "link/Controller.h"
#include "reader/ReaderFrame.h"

namespace qm9 {

inline constexpr uint32_t kReaderTimeoutMs = 1000;
inline constexpr uint32_t kProgramModeTimeoutMs = 1500;

// While fDispTxInfo is set: `title` as a debug line (none when empty), then
// the frame's dump with `dumpForce`. Then SendBytes (flush first, the same
// mask for its own "TX: " line) and TickTimer mode 0.
void SendReaderRequest(TFlashWrRXCont& c, const QString& title, const ReaderBytes& frame, int dumpForce,
                       DumpMask mask = {});

// Consumes `count` bytes of the ring and returns the last one.
uint8_t SkipRingBytes(TFlashWrRXCont& c, int count);

}  // namespace qm9
