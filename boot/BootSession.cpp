// The boot session: device and clock-mode selection, the switch to the
// programming bit rate, the program/erase state and the ID code check.

#include "boot/BootPackets.h"
#include "boot/BootClient.h"
#include "platform/PortNames.h"
#include "settings/Target.h"

namespace qm9 {

namespace {
const TargetInfo& targetOf(const UpdateSettings& s) { return BootTargetFor(s.cpuType); }

// Overwrites a buffer that held a secret so no copy outlives its use.
void wipe(uint8_t* bytes, size_t count) {
    volatile uint8_t* p = bytes;
    while (count--) *p++ = 0;
}
}  // namespace

BootClient::BootClient(ModuleLink& line) : link(line) {
    SetTargetDevice(link.Settings.cpuType, link.Settings.romSizeIndex);
}

// The target description from the target table.
void BootClient::SetTargetDevice(int cpuType, int romSizeIndex) {
    link.Settings.cpuType = cpuType;
    link.Settings.romSizeIndex = romSizeIndex;
    CrcEndAddress = kCrcEndAddress;
    if (auto code = DeviceCodeFor(cpuType)) DeviceCode = *code;
    if (cpuType >= 2 && cpuType <= 7) {
        UserAreaStart = UserAreaStartFor(romSizeIndex);
        UserAreaEnd = kUserAreaEnd;
    }
}

int BootClient::SelectDevice(const uint8_t* code) {
    link.RxFlush();
    const BootPacket p = DeviceSelectPacket({code[0], code[1], code[2], code[3]});
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(targetOf(link.Settings).deviceSelectAck, 1000);
}

int BootClient::SelectClockMode(uint8_t mode) {
    link.RxFlush();
    const BootPacket p = ClockModePacket(mode);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(boot::kAck, 1000);
}

// The clock-mode inquiry is part of every session set-up for RX630/RX63T.
int BootClient::InquireClockModes(uint8_t* buffer, int& length) {
    return SendInquiry(boot::kInquireClockModes, boot::kClockModesReply, buffer, length);
}

int BootClient::SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2) {
    link.RxFlush();
    const BootPacket p = NewBitRatePacket(rate, frequency, ratio1, ratio2);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    const int r = WaitAck(boot::kAck, 1000);
    link.Delay(100);
    if (!r) return 0;
    // link.SendBytes returns once the request has left the port, so nothing of it
    // is sent at the new speed.
    if (link.Line->isOpen()) link.Line->close();
    link.Line->setBaudRate(static_cast<int>(rate) * 100);
    link.OpenPort(link.Line->portName());
    return SendOneByteCommand(boot::kAck, boot::kAck);
}

int BootClient::EnterProgramEraseState(uint8_t& status) {
    status = 0;
    link.RxFlush();
    const uint8_t command = boot::kProgramEraseState;
    link.SendBytes(&command, 1, Unread::Discard);
    if (!WaitRxCount(1000, 1)) return 0;
    status = link.RxReadByte();
    if (status == boot::kStatusIdRequired) return 1;
    return status == targetOf(link.Settings).programEraseReady ? 1 : 0;
}

int BootClient::SendIdCode(const uint8_t* code) {
    link.RxFlush();
    BootPacket p = IdCodePacket(code);
    // The ID code is a secret: this packet never appears in a dump.
    const bool dump = link.ShowSent;
    link.ShowSent = false;
    link.SendBytes(p.data(), p.size, Unread::Discard);
    link.ShowSent = dump;
    wipe(p.bytes.data(), p.bytes.size());
    return WaitAck(targetOf(link.Settings).idCodeAck, 1000);
}

// The first ID code is the loader's, the second the boot program's.
int BootClient::TryIdCode(WriteVia via, uint8_t status) {
    if (status != boot::kStatusIdRequired) return 1;
    return SendIdCode(via == WriteVia::Loader ? Keys.FirstIdCode.data() : Keys.SecondIdCode.data());
}

// The code of `via` first, then the other one.
int BootClient::TryBothIdCodes(WriteVia via, uint8_t status) {
    if (TryIdCode(via, status)) return 1;
    const bool firstRefused = errorCode_ != 0;
    if (TryIdCode(via == WriteVia::Loader ? WriteVia::BootProgram : WriteVia::Loader, status)) return 1;
    // Both answered with an error: the codes are wrong, not the line.
    idCodeRefused_ = firstRefused && errorCode_ != 0;
    return 0;
}

int BootClient::setupBootSession() {
    // A session starts without the refusal of an earlier one: its error
    // code and block are no evidence of what happens now.
    errorCode_ = 0;
    failedBlock_.reset();
    int r = MatchBitRate();
    if (!r) link.AddLog(QStringLiteral("NG: ビットレート合わせ込み"), Show::InDebug);
    if (r) {
        r = SelectDevice(DeviceCode.data());
        if (!r) link.AddLog(QStringLiteral("NG: デバイス選択"), Show::InDebug);
    }
    if (r && targetOf(link.Settings).clockModeSelection) {
        int length = 0;
        r = InquireClockModes(reply_, length);
        if (r) {
            r = SelectClockMode(reply_[2]);
            if (!r) link.AddLog(QStringLiteral("NG: クロックモード選択"), Show::InDebug);
        }
    }
    if (!r) return 0;

    const uint16_t rate = BitRateField(link.Settings.bootSpeed);
    // A target with fixed ratios gets them for this session; the settings
    // keep the operator's ratios for the targets that use them.
    const bool fixed = targetOf(link.Settings).fixedRatios;
    const uint8_t ratio1 = fixed ? 2 : link.Settings.clockRatio1;
    const uint8_t ratio2 = fixed ? 1 : link.Settings.clockRatio2;
    r = SelectNewBitRate(rate, fixed ? 0 : FrequencyField(link.Settings.inputClockMhz), ratio1, ratio2);
    link.AddLog(QStringLiteral("SPEED :") + QString::number(static_cast<int>(rate) * 100), Show::InDebug);
    link.AddLog(QStringLiteral("FREQ :") + FormatFrequency(link.Settings.inputClockMhz) + QStringLiteral("MHz"), Show::InDebug);
    link.AddLog(QStringLiteral("逓倍比１ :") + QString::number(ratio1), Show::InDebug);
    link.AddLog(QStringLiteral("逓倍比２ :") + QString::number(ratio2), Show::InDebug);
    if (!r) link.AddLog(QStringLiteral("NG: 新ビットレート選択"), Show::Always);
    return r;
}

int BootClient::checkIdCode(WriteVia via) {
    idCodeRefused_ = false;
    uint8_t status = 0;
    int r = EnterProgramEraseState(status);
    if (r && status == boot::kStatusIdRequired) r = TryBothIdCodes(via, status);
    if (!r) link.AddLog(QStringLiteral("NG: ID コードチェック"), Show::InDebug);
    return r;
}

}  // namespace qm9
