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

// The static text that shows the current block address (may be absent).
class AddressText {
public:
    virtual ~AddressText() = default;
    virtual void setText(const QString& text) = 0;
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
    int SendOneByteCommand(uint8_t command, uint8_t ack);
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
    int SetupBootSession();
    int CheckIdCode(WriteVia via);

    // Erase, write, verify.
    int EraseUserArea(WriteVia via);
    // Write `image` into the user area and compare it (by read-back, or with
    // the CRC the module's loader reports); the image is laid out for this
    // client's user area.
    int ProgramUserArea(const FirmwareImage& image, AddressText* addressText, WriteVia via);
    int VerifyUserArea(const FirmwareImage& image, AddressText* addressText, WriteVia via);
    int VerifyImageCrc(const FirmwareImage& image);
    void SendRestart();
    int ProgramBlock(uint32_t address, const uint8_t* data);
    int EraseBlockAtAddress(uint32_t address);
    int EraseBlockByNumber(uint8_t number);
    int ReadMemory(uint8_t area, uint32_t address, WriteVia via, int& length, uint32_t size);
    int SelectUserAreaProgramming();
    int SelectErasure();
    int BlankCheckUserArea();

    // Inquiries.
    int InquireSupportedDevices(uint8_t* buffer, int& length);
    int InquireClockModes(uint8_t* buffer, int& length);
    int InquireMultiplicationRatios(uint8_t* buffer, int& length);
    int InquireOperatingFrequencies(uint8_t* buffer, int& length);
    int InquireUserBootArea(uint8_t* buffer, int& length);
    int InquireUserArea(uint8_t* buffer, int& length);
    int InquireEraseBlocks(uint8_t* buffer, int& length);
    int InquireProgrammingSize(uint8_t* buffer, int& length);
    int InquireDataAreaAvailability(uint8_t* buffer, int& length);
    int InquireDataArea(uint8_t* buffer, int& length);
    int InquireBootProgramStatus(uint8_t* buffer, int& length);
    // The user area the boot program (or loader) reports: lowest first and
    // highest last address of its areas; nothing when it does not answer.
    std::optional<std::pair<uint32_t, uint32_t>> ModuleUserArea();

    // Service commands.
    int SumCheckUserBootArea(uint8_t* buffer, int& length);
    int SumCheckUserArea(uint8_t* buffer, int& length);
    int SumCheckDataArea(uint8_t* buffer, int& length);
    int BlankCheckUserBootArea();
    int SelectUserBootAreaProgramming();
    int EnableLockBit();
    int DisableLockBit();
    int ReadLockBit(uint32_t address, uint8_t& status);
    int ReceiveLockBitStatus(uint32_t timeoutMs, uint8_t& status);
    int ProgramLockBit(uint32_t address);

    // The target.
    std::array<uint8_t, 4> DeviceCode{};
    uint32_t UserAreaStart = 0;
    uint32_t UserAreaEnd = 0;
    uint32_t CrcEndAddress = 0;

    int LastExchangeOk = 0;
    uint8_t BlockBuffer[kBufferSize]{};
    uint8_t ReplyBuffer[kBufferSize]{};
    // The module refused the ID codes (error replies to both checks):
    // sending them again cannot succeed, and some microcontrollers erase
    // themselves after repeated wrong ID codes.
    bool IdCodeRefused = false;
    // The error code of the last error reply WaitAck received (0: none).
    uint8_t LastBootError = 0;
    // Evidence of the last erase, write or verify that failed: the block
    // refused or read back different, and the CRC the loader reported.
    std::optional<uint32_t> FailedBlockAddress;
    uint8_t FailedBlockError = 0;  // its error code (0: none came)
    std::optional<uint16_t> ModuleCrc;

    // The ID codes live here. Deployment secrets: never logged, dumped,
    // shown or written.
    DeploymentKeys Keys;
};

}  // namespace qm9
