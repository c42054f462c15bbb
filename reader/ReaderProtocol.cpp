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

// Consumes the first fourteen bytes of a text reply and returns the nine
// characters at offsets 5..13.
QByteArray TakeTextReply(ModuleClient& c) {
    SkipRingBytes(c, 5);
    QByteArray text(kTextLength, '\0');
    for (int i = 0; i < kTextLength; ++i) text[i] = static_cast<char>(c.link.RxReadByte());
    return text;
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

QString ModuleClient::ShownText(const QByteArray& text) {
    const qsizetype zero = text.indexOf('\0');
    const qsizetype length = std::min<qsizetype>(zero < 0 ? text.size() : zero, kTextLength);
    return PrintableText(text.constData(), static_cast<int>(length));
}

uint8_t ModuleClient::ReaderChecksum(const uint8_t* frame) { return ReaderFrameChecksum(frame); }

ModuleResult ModuleClient::ReceiveFrame(int minimum, uint32_t timeoutMs) {
    ModuleResult result;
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
            // A sound frame without what the command needs is no reply.
            result.ok = result.answered = frameLength >= minimum;
            result.broken = !result.answered;
            return result;
        }
        if (check == ReplyFrame::Broken) {
            result.broken = true;
            return result;
        }
        if (timedOut) return result;  // a frame still incomplete
        needed = frameLength;
    }
}

ModuleResult ModuleClient::ReceiveStatusReply(int minimum) {
    link.Watch.restart();
    ModuleResult result = ReceiveFrame(minimum, kReaderTimeoutMs);
    if (!result.answered) return result;
    result.ok = SkipRingBytes(*this, 3) == kReaderStatusOk;
    result.refused = !result.ok;
    return result;
}

ModuleResult ModuleClient::SendModeSet() {
    SendReaderRequest(*this, QStringLiteral("DousaModeSet: "), ModeSetFrame(), Show::InDebug);
    return ReceiveStatusReply(7);
}

// The rest of a text command after its request: wait for the reply, keep
// the text in `kept`, log it with `logPrefix` when `logIt` is set.
ModuleResult ModuleClient::readText(QByteArray& kept, const QString& logPrefix, bool logIt, bool logTimeout) {
    ModuleResult result = ReceiveFrame(kTextReplyLength, kReaderTimeoutMs);
    if (!result.ok) {
        if (result.broken)
            link.AddLog(QStringLiteral("NG: reply frame"), Show::InDebug);
        else if (logTimeout)
            link.AddLog(kTimeOver, Show::InDebug);
        return result;
    }
    result.text = TakeTextReply(*this);
    kept = result.text;
    // The text up to its first zero byte, as the module sent it but for
    // bytes a terminal would act on.
    if (logIt) link.AddLog(logPrefix + ShownText(result.text), Show::Always);
    return result;
}

ModuleResult ModuleClient::ReadRomVersion(bool logIt) {
    // The version request's dump is the one written even without the debug flag.
    SendReaderRequest(*this, QStringLiteral("ＲＯＭのバージョン情報"), RomVersionFrame(), Show::Always);
    return readText(version_, QStringLiteral("ROM Version : "), logIt, true);
}

ModuleResult ModuleClient::ReadModelName(bool logIt) {
    link.RxFlush();
    SendReaderRequest(*this, QStringLiteral("機種名（ModelName）の取得"), ModelNameFrame(), Show::InDebug);
    const ModuleResult result = readText(model_, QStringLiteral("Module : "), logIt, false);
    modelReply_ = result.text;
    return result;
}

ModuleResult ModuleClient::EnterProgramMode() {
    link.RxFlush();
    ModuleResult result;
    if (!Keys.loaded) {
        // Without the deployment's code the module would refuse the command
        // anyway; send nothing and carry on as after a time-out.
        link.AddLog(QStringLiteral("NG: ST_PROG_MODE: プログラムモードコードが読み込まれていないため送信しません"), Show::Always);
    } else {
        ReaderBytes frame = ProgramModeFrame(Keys.ProgramModeCode);
        // The code and the checksum that carries its digit sum stay masked.
        SendReaderRequest(*this, QStringLiteral("ST_PROG_MODE: "), frame, Show::InDebug,
                          DumpMask{kProgramModeCodeBegin, static_cast<int>(frame.size()) - 1});
        std::fill(frame.begin(), frame.end(), uint8_t{0});
        result = ReceiveFrame(6, kProgramModeTimeoutMs);
        if (result.answered) {
            // Only a sound reply can say the code was refused.
            const uint8_t status = link.RxPeek(2);
            SkipRingBytes(*this, 6);
            link.AddLog(status == kReaderStatusOk ? QStringLiteral("ACK Recieve") : QStringLiteral("Error"), Show::InDebug);
            result.ok = status == kReaderStatusOk;
            result.refused = !result.ok;
        } else {
            link.AddLog(kTimeOver, Show::InDebug);
        }
    }
    // The loader speaks at 19200 bps; the open port changes speed at once.
    link.Line->setBaudRate(19200);
    return result;
}

}  // namespace qm9
