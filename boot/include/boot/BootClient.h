#pragma once
// The microcontroller's boot mode over a line, spoken to the boot program
// or to the module's resident loader: the session set-up (speed, device,
// clock, new bit rate), the ID-code check, erase, write and verify of the
// user area, restart, the inquiries and the service commands.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

#include "link/ModuleLink.h"
#include "settings/DeploymentKeys.h"
#include "settings/UpdateSettings.h"

namespace qm9 {

class FirmwareImage;

// How an operation of the boot mode ended, with its evidence: whether it
// succeeded, whether the module answered the last request at all (false:
// it fell silent), the error code of its last error reply, the block that
// was refused or read back different (with the code that block got), the
// CRC the loader reported, and whether both ID codes were refused.
struct BootResult {
    bool ok = false;
    bool answered = false;
    uint8_t errorCode = 0;  // 0: no error reply
    std::optional<uint32_t> blockAddress;
    uint8_t blockError = 0;  // 0: none came for that block
    std::optional<uint16_t> moduleCrc;
    // Sending the ID codes again cannot succeed, and some microcontrollers
    // erase themselves after repeated wrong ID codes.
    bool idCodeRefused = false;
};

class BootClient {
public:
    static constexpr int kBufferSize = 1280;

    // Takes the target (device code, user area) from the line's settings.
    explicit BootClient(ModuleLink& line);
    BootClient(const BootClient&) = delete;
    BootClient& operator=(const BootClient&) = delete;

    ModuleLink& link;

    // The boot mode's framing.
    static uint8_t BootChecksum(const uint8_t* bytes, int count);
    int WaitRxCount(uint32_t timeoutMs, int count);
    int WaitAck(uint8_t expected, uint32_t timeoutMs);
    int ReceiveInquiryReply(uint8_t replyCode, uint32_t timeoutMs, uint8_t* buffer, int& length);
    int ReceiveDataReply(uint8_t replyCode, uint32_t timeoutMs, int& length);
    // A one-byte command answered by `ack`.
    int SendOneByteCommand(uint8_t command, uint8_t ack);
    // A one-byte inquiry, answered by a reply of code `replyCode` that lands
    // whole in `buffer` (at least kInquiryReplyMax bytes).
    int SendInquiry(uint8_t command, uint8_t replyCode, uint8_t* buffer, int& length);
    int MatchBitRate();

    // The session.
    void SetTargetDevice(int cpuType, int romSizeIndex);
    int SelectDevice(const uint8_t* code);
    int SelectClockMode(uint8_t mode);
    int SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);
    int EnterProgramEraseState(uint8_t& status);
    int SendIdCode(const uint8_t* code);
    int TryIdCode(WriteVia via, uint8_t status);
    int TryBothIdCodes(WriteVia via, uint8_t status);
    BootResult SetupBootSession() { return outcome(setupBootSession()); }
    BootResult CheckIdCode(WriteVia via) { return outcome(checkIdCode(via)); }

    // Erase, write, verify.
    BootResult EraseUserArea(WriteVia via) { return outcome(eraseUserArea(via)); }
    // Write `image` into the user area and compare it (by read-back, or with
    // the CRC the module's loader reports); the image is laid out for this
    // client's user area. The block at work is announced to the link's
    // host (setBlockAddress).
    BootResult ProgramUserArea(const FirmwareImage& image, WriteVia via) {
        return outcome(programUserArea(image, via));
    }
    BootResult VerifyUserArea(const FirmwareImage& image, WriteVia via) { return outcome(verifyUserArea(image, via)); }
    BootResult VerifyImageCrc(const FirmwareImage& image) { return outcome(verifyImageCrc(image)); }
    void SendRestart();
    int ProgramBlock(uint32_t address, const uint8_t* data);
    int EraseBlockAtAddress(uint32_t address);
    int EraseBlockByNumber(uint8_t number);
    int ReadMemory(uint8_t area, uint32_t address, WriteVia via, int& length, uint32_t size);
    int SelectUserAreaProgramming();
    int SelectErasure();
    int BlankCheckUserArea();

    // Inquiries the update makes (the service items send any inquiry with
    // SendInquiry).
    int InquireClockModes(uint8_t* buffer, int& length);
    int InquireUserArea(uint8_t* buffer, int& length);
    // The user area the boot program (or loader) reports: lowest first and
    // highest last address of its areas; nothing when it does not answer.
    std::optional<std::pair<uint32_t, uint32_t>> ModuleUserArea();

    // The lock bit (service items).
    int ReadLockBit(uint32_t address, uint8_t& status);
    int ReceiveLockBitStatus(uint32_t timeoutMs, uint8_t& status);
    int ProgramLockBit(uint32_t address);

    // The target.
    std::array<uint8_t, 4> DeviceCode{};
    uint32_t UserAreaStart = 0;
    uint32_t UserAreaEnd = 0;
    uint32_t CrcEndAddress = 0;

    // Whether the module answered the last request (false: silence), and
    // the last inquiry or data reply as it came (code, size, data, SUM).
    bool LastRequestAnswered() const { return answered_ != 0; }
    const uint8_t* LastReply() const { return reply_; }

    // The ID codes live here. Deployment secrets: never logged, dumped,
    // shown or written.
    DeploymentKeys Keys;

private:
    int setupBootSession();
    int checkIdCode(WriteVia via);
    int eraseUserArea(WriteVia via);
    int programUserArea(const FirmwareImage& image, WriteVia via);
    int verifyUserArea(const FirmwareImage& image, WriteVia via);
    int verifyImageCrc(const FirmwareImage& image);
    BootResult outcome(int ok) const;
    // Waits for a whole reply of `total` bytes, copies it into `out` and
    // checks its SUM (the reply's last byte).
    int takeSummedReply(uint8_t* out, int total, uint32_t timeoutMs, int& length);
    // The evidence of a refused block: its address and the error code it got.
    void noteFailedBlock(uint32_t address) {
        failedBlock_ = address;
        failedBlockError_ = errorCode_;
    }
    void forgetFailedBlock() {
        failedBlock_.reset();
        failedBlockError_ = 0;
    }

    int answered_ = 0;
    uint8_t errorCode_ = 0;  // of the last error reply WaitAck received (0: none)
    std::optional<uint32_t> failedBlock_;
    uint8_t failedBlockError_ = 0;
    std::optional<uint16_t> moduleCrc_;
    bool idCodeRefused_ = false;
    uint8_t block_[kBufferSize]{};
    uint8_t reply_[kBufferSize]{};
};

}  // namespace qm9
