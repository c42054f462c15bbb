// The module's identification commands and the program-mode command.

#include <algorithm>

#include "link/Controller.h"
#include "platform/TickTimer.h"
#include "reader/ReaderExchange.h"

namespace qm9 {

namespace {
constexpr int kTextReplyLength = 17;  // the nine characters stand at offsets 5..13
constexpr int kTextLength = 9;
const QString kTimeOver = QStringLiteral("Time Over(10)");

// Consumes the first fourteen bytes of a text reply and stores the nine
// characters at offsets 5..13 into `field` with a terminating zero.
void StoreTextReply(TFlashWrRXCont& c, char* field) {
    SkipRingBytes(c, 5);
    for (int i = 0; i < kTextLength; ++i) field[i] = static_cast<char>(c.RxReadByte());
    field[kTextLength] = 0;
}
}  // namespace

void SendReaderRequest(TFlashWrRXCont& c, const QString& title, const ReaderBytes& frame, int dumpForce,
                       DumpMask mask) {
    if (c.fDispTxInfo) {
        if (!title.isEmpty()) c.AddLog(title, 0);
        c.AddLog(ByteDump(frame.data(), static_cast<int>(frame.size()), mask), dumpForce);
    }
    c.SendBytes(frame.data(), static_cast<int>(frame.size()), 1, mask);
    c.TickTimer(0, 0);
}

uint8_t SkipRingBytes(TFlashWrRXCont& c, int count) {
    uint8_t last = 0;
    for (int i = 0; i < count; ++i) last = c.RxReadByte();
    return last;
}

uint8_t TFlashWrRXCont::ReaderChecksum(const uint8_t* frame) { return ReaderFrameChecksum(frame); }

int TFlashWrRXCont::ReceiveStatusReply(int minimum) {
    TickTimer(0, kReaderTimeoutMs);
    if (!WaitRing(std::max(minimum, 3), kReaderTimeoutMs)) return 0;
    return SkipRingBytes(*this, 3) == kReaderStatusOk ? 1 : 0;
}

int TFlashWrRXCont::SendModeSet() {
    SendReaderRequest(*this, QStringLiteral("DousaModeSet: "), ModeSetFrame(), 0);
    return ReceiveStatusReply(7);
}

// The rest of a text command after its request: wait for the reply, store
// the text, log it with `logPrefix` when `logIt` is set.
static int ReceiveTextReply(TFlashWrRXCont& c, char* field, const QString& logPrefix, int logIt,
                               bool logTimeout) {
    if (!c.WaitRing(kTextReplyLength, kReaderTimeoutMs)) {
        if (logTimeout) c.AddLog(kTimeOver, 0);
        c.LastExchangeOk = 0;
        return 0;
    }
    StoreTextReply(c, field);
    if (logIt) c.AddLog(logPrefix + TFlashWrRXCont::TextOf(field, kTextLength), 1);
    c.LastExchangeOk = 1;
    return 1;
}

int TFlashWrRXCont::ReadRomVersion(int logIt) {
    // The version request's dump is the one written even without the debug flag.
    SendReaderRequest(*this, QStringLiteral("ＲＯＭのバージョン情報"), RomVersionFrame(), 1);
    return ReceiveTextReply(*this, RomVersion, QStringLiteral("ROM Version : "), logIt, true);
}

int TFlashWrRXCont::ReadModelName(int logIt) {
    RxFlush();
    SendReaderRequest(*this, QStringLiteral("機種名（ModelName）の取得"), ModelNameFrame(), 0);
    return ReceiveTextReply(*this, ModelName, QStringLiteral("Module : "), logIt, false);
}

int TFlashWrRXCont::EnterProgramMode() {
    RxFlush();
    ProgramModeRefused = false;
    if (!Keys.loaded) {
        // Without the deployment's code the module would refuse the command
        // anyway; send nothing and carry on as after a time-out.
        AddLog(QStringLiteral("NG: ST_PROG_MODE: プログラムモードコードが読み込まれていないため送信しません"), 1);
        LastExchangeOk = 0;
    } else {
        ReaderBytes frame = ProgramModeFrame(Keys.ProgramModeCode);
        // The code and the checksum that carries its digit sum stay masked.
        SendReaderRequest(*this, QStringLiteral("ST_PROG_MODE: "), frame, 0,
                          DumpMask{kProgramModeCodeBegin, static_cast<int>(frame.size()) - 1});
        std::fill(frame.begin(), frame.end(), uint8_t{0});
        if (WaitRing(6, kProgramModeTimeoutMs)) {
            const uint8_t status = RxPeek(2);
            SkipRingBytes(*this, 6);
            AddLog(status == kReaderStatusOk ? QStringLiteral("ACK Recieve") : QStringLiteral("Error"), 0);
            ProgramModeRefused = status != kReaderStatusOk;
            LastExchangeOk = 1;
        } else {
            AddLog(kTimeOver, 0);
            LastExchangeOk = 0;
        }
    }
    // The loader speaks at 19200 bps; the open port changes speed at once.
    CommX1->setBaudRate(19200);
    return 1;
}

}  // namespace qm9
