// The module's identification commands and the program-mode command.

#include <algorithm>

#include "reader/ModuleClient.h"
#include "platform/TickTimer.h"
#include "reader/ReaderExchange.h"

namespace qm9 {

namespace {
constexpr int kTextReplyLength = 17;  // the nine characters stand at offsets 5..13
constexpr int kTextLength = 9;
const QString kTimeOver = QStringLiteral("Time Over(10)");

// Consumes the first fourteen bytes of a text reply and stores the nine
// characters at offsets 5..13 into `field` with a terminating zero.
void StoreTextReply(ModuleClient& c, char* field) {
    SkipRingBytes(c, 5);
    for (int i = 0; i < kTextLength; ++i) field[i] = static_cast<char>(c.link.RxReadByte());
    field[kTextLength] = 0;
}
}  // namespace

void SendReaderRequest(ModuleClient& c, const QString& title, const ReaderBytes& frame, Show dumpShown,
                       DumpMask mask) {
    if (c.link.ShowSent) {
        if (!title.isEmpty()) c.link.AddLog(title, Show::InDebug);
        c.link.AddLog(ByteDump(frame.data(), static_cast<int>(frame.size()), mask), dumpShown);
    }
    c.link.SendBytes(frame.data(), static_cast<int>(frame.size()), Unread::Discard, mask);
    c.link.Watch.restart();
}

uint8_t SkipRingBytes(ModuleClient& c, int count) {
    uint8_t last = 0;
    for (int i = 0; i < count; ++i) last = c.link.RxReadByte();
    return last;
}

QString ModuleClient::TextOf(const char* field, int max) {
    int n = 0;
    while (n < max && field[n] != 0) ++n;
    return QString::fromLatin1(field, n);
}

QString ModuleClient::ShownText(const char* field) {
    return PrintableText(field, static_cast<int>(TextOf(field, kTextLength).size()));
}

uint8_t ModuleClient::ReaderChecksum(const uint8_t* frame) { return ReaderFrameChecksum(frame); }

bool ModuleClient::ReceiveFrame(int minimum, uint32_t timeoutMs) {
    LastReplyBroken = false;
    int needed = kReplyLengthOffset + 1;  // up to the length byte
    for (;;) {
        // After a time-out what arrived may still tell a broken frame.
        const bool timedOut = !link.WaitRing(needed, timeoutMs);
        const int available = std::min(link.RxAvailable(), kReaderMaxPayload + kReplyFrameOverhead);
        uint8_t bytes[kReaderMaxPayload + kReplyFrameOverhead];
        for (int i = 0; i < available; ++i) bytes[i] = link.RxPeek(i);
        int frameLength = 0;
        const ReplyFrame check = CheckReplyFrame(std::span<const uint8_t>(bytes, static_cast<size_t>(available)), frameLength);
        if (check == ReplyFrame::Whole) {
            if (frameLength >= minimum) return true;
            LastReplyBroken = true;  // a sound frame without what the command needs
            return false;
        }
        if (check == ReplyFrame::Broken) {
            LastReplyBroken = true;
            return false;
        }
        if (timedOut) return false;  // a frame still incomplete
        needed = frameLength;
    }
}

int ModuleClient::ReceiveStatusReply(int minimum) {
    link.Watch.restart();
    if (!ReceiveFrame(minimum, kReaderTimeoutMs)) return 0;
    return SkipRingBytes(*this, 3) == kReaderStatusOk ? 1 : 0;
}

int ModuleClient::SendModeSet() {
    SendReaderRequest(*this, QStringLiteral("DousaModeSet: "), ModeSetFrame(), Show::InDebug);
    return ReceiveStatusReply(7);
}

// The rest of a text command after its request: wait for the reply, store
// the text, log it with `logPrefix` when `logIt` is set.
static int ReceiveTextReply(ModuleClient& c, char* field, const QString& logPrefix, int logIt,
                               bool logTimeout) {
    if (!c.ReceiveFrame(kTextReplyLength, kReaderTimeoutMs)) {
        if (c.LastReplyBroken)
            c.link.AddLog(QStringLiteral("NG: reply frame"), Show::InDebug);
        else if (logTimeout)
            c.link.AddLog(kTimeOver, Show::InDebug);
        c.LastExchangeOk = 0;
        return 0;
    }
    StoreTextReply(c, field);
    // The text up to its first zero byte, as the module sent it but for
    // bytes a terminal would act on.
    if (logIt) c.link.AddLog(logPrefix + ModuleClient::ShownText(field), Show::Always);
    c.LastExchangeOk = 1;
    return 1;
}

int ModuleClient::ReadRomVersion(int logIt) {
    // The version request's dump is the one written even without the debug flag.
    SendReaderRequest(*this, QStringLiteral("ＲＯＭのバージョン情報"), RomVersionFrame(), Show::Always);
    return ReceiveTextReply(*this, RomVersion, QStringLiteral("ROM Version : "), logIt, true);
}

int ModuleClient::ReadModelName(int logIt) {
    link.RxFlush();
    SendReaderRequest(*this, QStringLiteral("機種名（ModelName）の取得"), ModelNameFrame(), Show::InDebug);
    return ReceiveTextReply(*this, ModelName, QStringLiteral("Module : "), logIt, false);
}

int ModuleClient::EnterProgramMode() {
    link.RxFlush();
    ProgramModeRefused = false;
    if (!Keys.loaded) {
        // Without the deployment's code the module would refuse the command
        // anyway; send nothing and carry on as after a time-out.
        link.AddLog(QStringLiteral("NG: ST_PROG_MODE: プログラムモードコードが読み込まれていないため送信しません"), Show::Always);
        LastExchangeOk = 0;
    } else {
        ReaderBytes frame = ProgramModeFrame(Keys.ProgramModeCode);
        // The code and the checksum that carries its digit sum stay masked.
        SendReaderRequest(*this, QStringLiteral("ST_PROG_MODE: "), frame, Show::InDebug,
                          DumpMask{kProgramModeCodeBegin, static_cast<int>(frame.size()) - 1});
        std::fill(frame.begin(), frame.end(), uint8_t{0});
        if (ReceiveFrame(6, kProgramModeTimeoutMs)) {
            // Only a sound reply can say the code was refused.
            const uint8_t status = link.RxPeek(2);
            SkipRingBytes(*this, 6);
            link.AddLog(status == kReaderStatusOk ? QStringLiteral("ACK Recieve") : QStringLiteral("Error"), Show::InDebug);
            ProgramModeRefused = status != kReaderStatusOk;
            LastExchangeOk = 1;
        } else {
            link.AddLog(kTimeOver, Show::InDebug);
            LastExchangeOk = 0;
        }
    }
    // The loader speaks at 19200 bps; the open port changes speed at once.
    link.Line->setBaudRate(19200);
    return 1;
}

}  // namespace qm9
