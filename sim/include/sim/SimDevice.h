#pragma once
// The simulated QM9 module: bytes in, timed bytes out.
//
// The device has three states (SimConfig.h): the module's firmware (App),
// its resident loader (Loader) and the microcontroller's boot program
// (Boot). It has a current line speed; bytes that arrive while the host's
// port is at another speed are noise to it and get no answer. Each answer
// is an Output: the bytes, the speed they go out at, and the modelled time
// before they may start (wire time of the request plus the operation time).
//
// The class has no threads and no event loop; PtyServer drives it from a
// pseudo-terminal, tests drive it directly.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/EepromModel.h"
#include "sim/FlashModel.h"
#include "sim/SimConfig.h"
#include "sim/SimStats.h"

namespace qm9::sim {

struct Output {
    std::vector<uint8_t> bytes;
    uint32_t bps = 0;         // speed the bytes are sent at
    double delaySeconds = 0;  // from receipt of the request to the first byte
    double wireSeconds() const { return bps ? bytes.size() * 10.0 / bps : 0.0; }
};

// The boot program's status codes, as its status inquiry reports them.
enum BootStatus : uint8_t {
    kAwaitDevice = 0x11,
    kAwaitClockMode = 0x12,
    kAwaitBitRate = 0x13,
    kAwaitTransition = 0x1F,
    kAwaitIdCode = 0x31,
    kProgramEraseWait = 0x3F,
    kAwaitProgramData = 0x4F,
    kAwaitEraseBlock = 0x5F,
};

class SimDevice {
public:
    explicit SimDevice(SimConfig config);

    // Bytes from the host, sent while the host's port ran at `hostBps`
    // (0: whatever the device expects, for tests that do not model speed).
    void receive(const uint8_t* data, size_t n, uint32_t hostBps);
    void receive(const std::vector<uint8_t>& data, uint32_t hostBps) { receive(data.data(), data.size(), hostBps); }
    // Answers produced since the last call, in order.
    std::vector<Output> takeOutput();

    // A host opened the port (sends the unsolicited bytes of the fault, if any).
    void hostOpened();
    // Power cycle: flash, EEPROM and statistics are kept; answers not yet
    // taken are lost. The device comes up as the hardware would: a module
    // started in the boot program (its mode pins) returns there; otherwise
    // the module runs its firmware when that is intact (a rewritten one
    // reports the new version), else its resident loader waits for the
    // bit-rate matching.
    void powerCycle();

    DeviceState state() const { return state_; }
    uint32_t speed() const { return speed_; }
    bool bitRateMatched() const { return matched_; }
    uint8_t bootStatus() const { return status_; }
    std::string romVersion() const;
    bool firmwareUpdated() const { return updated_; }
    // False from the first erasure or programming of the user area until the
    // loader's restart; false from the start for a module whose update was
    // cut short (initial state Loader).
    bool firmwareIntact() const { return firmwareIntact_; }
    bool transmitterOn() const { return txOn_; }
    // False once the boot program erased a block of the loader's 16 KB and
    // until something is programmed there again: without its loader the
    // module can no longer enter program mode, and a module without
    // firmware comes up silent.
    bool loaderPresent() const { return loaderPresent_; }

    const FlashModel& flashModel() const { return flash_; }
    FlashModel& flashModel() { return flash_; }
    const std::vector<uint8_t>& flash() const { return flash_.bytes(); }
    uint32_t userAreaStart() const { return flash_.userAreaStart(); }
    const EepromModel& eeprom() const { return eeprom_; }
    EepromModel& eeprom() { return eeprom_; }

    const SimConfig& config() const { return config_; }
    const SimStats& stats() const { return stats_; }
    std::string statsJson() const;

    // Where transcript lines go (none by default). ID codes and the
    // program-mode code never appear in them.
    void setTranscript(std::function<void(const std::string&)> sink) { transcript_ = std::move(sink); }

private:
    // ---- SimDevice.cpp: common machinery ----
    void takeByte(uint8_t b);
    void send(std::vector<uint8_t> bytes, double operationSeconds = 0);
    // Cuts the next command's bytes off the front of rx_.
    std::vector<uint8_t> takeFront(size_t n);
    // A whole command (the bytes last cut) arrived: count it, time its wire,
    // log it. Bytes in [maskFrom, maskTo) and any byte of a secret code never
    // reach the transcript.
    void beginCommand(int key, const uint8_t* bytes, size_t n, size_t maskFrom = 0, size_t maskTo = 0);
    void note(const std::string& line);
    // Finds the program-mode code and the ID codes in bytes about to be
    // taken, wherever they stand, so that the transcript can mask them.
    void markSecrets(const uint8_t* data, size_t n);
    bool isSecret(uint64_t index) const;
    void enterState(DeviceState s);
    void setSpeed(uint32_t bps);
    bool idAccepted(const uint8_t* code) const;

    // ---- SimApp.cpp: the module's framed protocol ----
    void appProcess();
    void appCommand(const std::vector<uint8_t>& frame);
    void appReply(uint8_t command, uint8_t status, const std::vector<uint8_t>& payload);

    // ---- SimBoot.cpp: boot program and loader ----
    void bootProcess();
    void bootMatching(uint8_t b);
    size_t bootPacketLength() const;  // 0: more bytes needed for the length
    void bootCommand(const uint8_t* p, size_t n);
    void bootError(uint8_t code, uint8_t error);
    void bootAck(uint8_t ack, double operationSeconds = 0);
    void bootInquiry(uint8_t replyCode, const std::vector<uint8_t>& data, double operationSeconds = 0);
    void bootSelectNewBitRate(const uint8_t* p);
    void bootProgram(const uint8_t* p, size_t n);
    void bootErase(const uint8_t* p);
    void bootMemoryRead(const uint8_t* p);
    void bootLockBit(const uint8_t* p);
    // True in the loader for a range ending in its own top 16 KB.
    bool loaderOwns(uint32_t lastAddress) const;

    SimConfig config_;
    FlashModel flash_;
    EepromModel eeprom_;
    SimStats stats_;
    std::function<void(const std::string&)> transcript_;
    std::vector<Output> out_;
    std::vector<uint8_t> rx_;      // bytes of the command being assembled
    uint64_t taken_ = 0;           // bytes taken in so far (stream index of the next)
    uint64_t commandStart_ = 0;    // stream index of the command last cut
    bool secretCommand_ = false;   // its first byte belongs to a secret: its answers are masked too
    std::vector<uint8_t> recent_;  // the last bytes taken, to find codes split across bursts
    std::vector<std::pair<uint64_t, uint64_t>> secrets_;  // stream ranges [from, to) of secret bytes
    std::mt19937_64 flipRng_;

    DeviceState state_ = DeviceState::App;
    uint32_t speed_ = 19200;
    double pendingWire_ = 0;       // wire time of the command being answered
    bool dead_ = false;            // power loss or a silent fault
    bool dropping_ = false;        // the current command's reply is dropped
    bool corrupting_ = false;      // the current command's reply gets one bit flipped
    uint64_t blockCount_ = 0;      // programmed blocks (for faults)
    uint64_t eraseCount_ = 0;      // block erasures (for faults)
    uint64_t readCount_ = 0;       // memory reads (for faults)
    bool updated_ = false;         // new firmware was written
    bool firmwareIntact_ = true;   // the module firmware can run (see firmwareIntact())
    bool loaderPresent_ = true;    // see loaderPresent()
    bool txOn_ = false;

    // boot program / loader
    bool matched_ = false;
    int zeros_ = 0;
    bool zeroAnswered_ = false;
    uint8_t status_ = kAwaitDevice;
    uint8_t lastError_ = 0;
    bool confirmPending_ = false;  // new bit rate acknowledged, 0x06 expected
    bool userBootSelected_ = false;
    bool lockProtection_ = true;
};

}  // namespace qm9::sim
