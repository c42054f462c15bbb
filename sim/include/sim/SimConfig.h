#pragma once
// Configuration of the simulated QM9 module: which microcontroller it has,
// what its firmware reports, how fast it works and which faults it shows.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/DeploymentKeys.h"

namespace qm9::sim {

// What answers on the serial line.
enum class DeviceState {
    App,     // the module's own firmware, framed commands at the command speed
    Loader,  // the module's resident loader (after the program-mode command, or at
             // power-up when the firmware is gone: an update cut short)
    Boot,    // the microcontroller's own boot program (direct mode)
};

// Which ID codes the program/erase transition accepts.
enum class IdAccept {
    Auto,    // the loader accepts the first code, the boot program the second
    First,
    Second,
    Both,
    None,
};

// Initial content of the flash.
enum class FlashFill { Blank, Random, Image };

// Modelled operation times of the flash, in seconds. The defaults are
// plausible for an RX231 running its boot program.
struct OperationTimes {
    double programBlock = 0.0015;  // one 256-byte programming unit
    double erase2K = 0.006;        // per 2 KB of an erased block
    double blankCheck = 0.003;     // blank check of the user area
    double crc = 0.010;            // the loader's CRC over the user area
    double sumCheck = 0.004;       // a sum check over an area
};

// Fault injection; every switch is off by default. Counters are 1-based:
// "the N-th" counts from the first occurrence after start-up.
struct SimFaults {
    int refuseProgramBlock = 0;    // error reply to the N-th programmed block
    int refuseEraseBlock = 0;      // error reply to the N-th block erasure
    int dropReplyKey = -1;         // command key (see SimStats) whose reply is dropped ...
    int dropReplyNth = 0;          // ... the N-th time it arrives
    int muteReplyKey = -1;         // command key never replied to (a device that does not know it)
    int silentAfterBlocks = 0;     // power loss after N programmed blocks
    bool wrongCrc = false;         // the loader reports a wrong CRC
    bool neverAnswer = false;      // the device is dead: no answer at all
    bool silentAfterRestart = false;  // the loader's restart leaves a silent module
    double flipProbability = 0.0;  // each reply byte gets one bit flipped with this probability
    uint64_t flipSeed = 1;
    std::vector<uint8_t> unsolicited;  // sent whenever a host opens the port
    int badReadNth = 0;            // a wrong data byte in the N-th memory read ...
    int badReadCount = 1;          // ... and in this many reads from there on
    int corruptReplyKey = -1;      // command key whose reply gets one bit flipped ...
    int corruptReplyNth = 0;       // ... the N-th time it arrives (seeded by flipSeed)
    int corruptByte = -1;          // ... in this byte of the reply (-1: drawn) ...
    int corruptBit = -1;           // ... and this bit (-1: drawn)
    int powerLossKey = -1;         // command key after which the module falls silent for good ...
    int powerLossNth = 0;          // ... the N-th time it arrives (carried out, not answered)
};

struct SimConfig {
    int cpuType = 5;        // 5 RX231, 6 RX630, 7 RX63T
    int romSizeIndex = 11;  // index into the ROM-size list ("256K")
    DeviceState initialState = DeviceState::App;
    uint32_t commandBps = 19200;             // the firmware's command speed
    std::string modelName = "J738N5KT ";     // nine characters are reported
    std::string serial = "QM9S0001";         // the module's serial number in its factory data (8 characters)
    std::string romVersionBefore = "Ver 1.08 ";
    std::string romVersionAfter = "Ver 1.09 ";  // reported once new firmware has been written
    DeploymentKeys keys;                     // program-mode code and ID codes

    int matchZeros = 3;          // 0x00 bytes needed before the bit-rate answer
    bool idProtection = true;    // the program/erase transition asks for an ID code
    IdAccept idAccept = IdAccept::Auto;

    uint16_t power = 512;        // pass-through power read: power ...
    uint16_t refPower = 256;     // ... and reference power

    bool pacing = false;         // answer no faster than the hardware would
    OperationTimes times;
    SimFaults faults;

    FlashFill flashFill = FlashFill::Blank;
    uint64_t flashSeed = 1;
    std::vector<uint8_t> flashImage;  // for FlashFill::Image: user-area content from its start
};

// Nine reported characters of a text: cut, or padded with blanks.
std::string NineChars(const std::string& text);

// "app", "loader" or "boot".
const char* StateName(DeviceState s);

}  // namespace qm9::sim
