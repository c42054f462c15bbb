#pragma once
// What the simulated module counted while it ran.
//
// Command keys: a boot-mode command is keyed by its code (0x00 to 0xFF); a
// framed module command by its command byte and first payload byte,
// (command << 8) | sub-command, e.g. 0x4F90 for the ROM-version read and
// 0x4E00 for the operation-mode setting (whose first payload byte is 0).

#include <cstdint>
#include <map>
#include <string>

namespace qm9::sim {

struct SimStats {
    std::map<int, uint64_t> commands;         // by command key
    uint64_t blocksProgrammed = 0;            // 256-byte programming units written
    uint64_t blocksErased = 0;                // erase blocks actually erased
    std::map<uint32_t, uint64_t> speedsSeen;  // bytes taken in, by the host's speed
    std::map<uint32_t, uint64_t> noiseSpeeds; // bytes at a speed the device was not at
    uint64_t noiseBytes = 0;
    uint64_t loaderAreaViolations = 0;        // erase/program at 0xFFFFC000 or above in the loader
    uint64_t errorReplies = 0;                // boot-mode error replies and module error statuses
    uint64_t badFrames = 0;                   // framed commands dropped (checksum, framing)
    uint64_t ignoredBytes = 0;                // bytes no command could use
    uint64_t droppedReplies = 0;              // replies swallowed by a fault
    uint64_t memoryReads = 0;
    uint64_t programModeEntries = 0;
    uint64_t restarts = 0;                    // the loader's restart command
    uint64_t powerCycles = 0;
    bool loaderErased = false;                // the boot program erased the loader's area
    uint64_t bytesSent = 0;                   // answer bytes put on the line
    double busySeconds = 0;                   // modelled wire and operation time
};

// The statistics as one JSON object (keys in snake case, numbers as
// numbers, command keys as upper-case hexadecimal strings).
std::string StatsToJson(const SimStats& stats, const std::string& finalState);

// A command key as text: "50" for boot-mode codes, "4F90" for module commands.
std::string CommandKeyText(int key);

}  // namespace qm9::sim
