// The boot session: device and clock-mode selection, the switch to the
// programming bit rate, the program/erase state and the ID code check.

#include "boot/BootPackets.h"
#include "link/Controller.h"
#include "platform/PortNames.h"
#include "settings/Target.h"

namespace qm9 {

namespace {
const TargetInfo& targetOf(const UpdateSettings& s) { return BootTargetFor(s.fCPUType); }

// Overwrites a buffer that held a secret so no copy outlives its use.
void wipe(uint8_t* bytes, size_t count) {
    volatile uint8_t* p = bytes;
    while (count--) *p++ = 0;
}
}  // namespace

int TFlashWrRXCont::SelectDevice(const uint8_t* code) {
    RxFlush();
    const BootPacket p = DeviceSelectPacket({code[0], code[1], code[2], code[3]});
    SendBytes(p.data(), p.size, 1);
    return WaitAck(targetOf(Settings).deviceSelectAck, 1000);
}

int TFlashWrRXCont::SelectClockMode(uint8_t mode) {
    RxFlush();
    const BootPacket p = ClockModePacket(mode);
    SendBytes(p.data(), p.size, 1);
    return WaitAck(boot::kAck, 1000);
}

// The clock-mode inquiry is part of every session set-up for RX630/RX63T.
int TFlashWrRXCont::InquireClockModes(uint8_t* buffer, int& length) {
    return SendInquiry(boot::kInquireClockModes, boot::kClockModesReply, buffer, length);
}

int TFlashWrRXCont::SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2) {
    RxFlush();
    const BootPacket p = NewBitRatePacket(rate, frequency, ratio1, ratio2);
    SendBytes(p.data(), p.size, 1);
    const int r = WaitAck(boot::kAck, 1000);
    Delay(100);
    if (!r) return 0;
    // SendBytes returns once the request has left the port, so nothing of it
    // is sent at the new speed.
    if (CommX1->isOpen()) CommX1->close();
    CommX1->setBaudRate(static_cast<int>(rate) * 100);
    OpenPort(static_cast<uint8_t>(PortNumberOf(CommX1->portName())));
    return SendOneByteCommand(boot::kAck, boot::kAck);
}

int TFlashWrRXCont::EnterProgramEraseState(uint8_t& status) {
    status = 0;
    RxFlush();
    const uint8_t command = boot::kProgramEraseState;
    SendBytes(&command, 1, 1);
    if (!WaitRxCount(1000, 1)) return 0;
    status = RxReadByte();
    if (status == boot::kStatusIdRequired) return 1;
    return status == targetOf(Settings).programEraseReady ? 1 : 0;
}

int TFlashWrRXCont::SendIdCode(const uint8_t* code) {
    RxFlush();
    BootPacket p = IdCodePacket(code);
    // The ID code is a secret: this packet never appears in a dump.
    const int dump = fDispTxInfo;
    fDispTxInfo = 0;
    SendBytes(p.data(), p.size, 1);
    fDispTxInfo = dump;
    wipe(p.bytes.data(), p.bytes.size());
    return WaitAck(targetOf(Settings).idCodeAck, 1000);
}

int TFlashWrRXCont::TryIdCode(int useFirst, uint8_t status) {
    if (status != boot::kStatusIdRequired) return 1;
    return SendIdCode(useFirst ? Keys.FirstIdCode.data() : Keys.SecondIdCode.data());
}

int TFlashWrRXCont::TryBothIdCodes(int useFirst, uint8_t status) {
    if (TryIdCode(useFirst, status)) return 1;
    const bool firstRefused = LastBootError != 0;
    if (TryIdCode(!useFirst, status)) return 1;
    // Both answered with an error: the codes are wrong, not the line.
    IdCodeRefused = firstRefused && LastBootError != 0;
    return 0;
}

int TFlashWrRXCont::SetupBootSession() {
    int r = MatchBitRate();
    if (!r) AddLog(QStringLiteral("NG: ビットレート合わせ込み"), 0);
    if (r) {
        r = SelectDevice(DeviceCode.data());
        if (!r) AddLog(QStringLiteral("NG: デバイス選択"), 0);
    }
    if (r && targetOf(Settings).clockModeSelection) {
        int length = 0;
        r = InquireClockModes(ReplyBuffer, length);
        if (r) {
            r = SelectClockMode(ReplyBuffer[2]);
            if (!r) AddLog(QStringLiteral("NG: クロックモード選択"), 0);
        }
    }
    if (!r) return 0;

    const uint16_t rate = BitRateField(Settings.BPSspeed);
    if (targetOf(Settings).fixedRatios) {
        Settings.teibai1 = 2;
        Settings.teibai2 = 1;
        r = SelectNewBitRate(rate, 0, 2, 1);
    } else {
        r = SelectNewBitRate(rate, FrequencyField(Settings.freq), Settings.teibai1, Settings.teibai2);
    }
    AddLog(QStringLiteral("SPEED :") + QString::number(static_cast<int>(rate) * 100), 0);
    AddLog(QStringLiteral("FREQ :") + FormatFrequency(Settings.freq) + QStringLiteral("MHz"), 0);
    AddLog(QStringLiteral("逓倍比１ :") + QString::number(Settings.teibai1), 0);
    AddLog(QStringLiteral("逓倍比２ :") + QString::number(Settings.teibai2), 0);
    if (!r) AddLog(QStringLiteral("NG: 新ビットレート選択"), 1);
    return r;
}

int TFlashWrRXCont::CheckIdCode(int loaderMode) {
    IdCodeRefused = false;
    uint8_t status = 0;
    int r = EnterProgramEraseState(status);
    if (r && status == boot::kStatusIdRequired) r = TryBothIdCodes(loaderMode, status);
    if (!r) AddLog(QStringLiteral("NG: ID コードチェック"), 0);
    return r;
}

}  // namespace qm9
