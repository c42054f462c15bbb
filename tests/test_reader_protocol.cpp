// The module's identification commands over a real pseudo-terminal against a
// scripted peer: replies that are good, short, in error or carry a zero
// byte; dump rules; the program-mode command and its secret code.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "reader/ReaderFrame.h"
#include "tests/support/PeerFixture.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const Bytes kModeSet = ModeSetFrame();
const Bytes kRomVersion = RomVersionFrame();
const Bytes kModelName = ModelNameFrame();

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Answers each request frame with the next of `replies`, and nothing once
// they are used up.
void AnswerInTurn(ScriptedPeer& peer, std::vector<Bytes> replies) {
    auto next = std::make_shared<std::deque<Bytes>>(replies.begin(), replies.end());
    peer.respondToFrames([next](const Bytes&, int) {
        if (next->empty()) return Bytes{};
        Bytes reply = next->front();
        next->pop_front();
        return reply;
    });
}

using Protocol = PeerFixture;

TEST_F(Protocol, ModeSetReportsTheStatusOfASevenByteReply) {
    struct Case {
        const char* name;
        Bytes reply;
        bool ok;
        bool answered;
        bool refused;
    };
    const Case cases[] = {
        {"accepted", ModuleReply(0x30, {}), true, true, false},
        {"error status", ModuleReply(0x31, {}), false, true, true},
        {"six bytes only", Prefix(ModuleReply(0x30, {0x00}), 6), false, false, false},
        {"silence", {}, false, false, false},
    };
    for (const auto& k : cases) {
        peer = NewPeer();
        peer->answer(kModeSet, k.reply);
        Open();
        const ModuleResult r = c->module.SendModeSet();
        EXPECT_EQ(r.ok, k.ok) << k.name;
        EXPECT_EQ(r.answered, k.answered) << k.name;
        EXPECT_EQ(r.refused, k.refused) << k.name;
        EXPECT_FALSE(r.broken) << k.name;
        EXPECT_TRUE(r.text.isEmpty()) << k.name;
        EXPECT_EQ(peer->received(), kModeSet) << k.name;
    }
}

TEST_F(Protocol, RomVersionStoresNineCharactersAndLeavesTheTailInTheRing) {
    peer->answer(kRomVersion, TextReply("V1.02.003"));
    Open();
    const ModuleResult r = c->module.ReadRomVersion(true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.text, QByteArray("V1.02.003"));
    EXPECT_EQ(c->module.Version(), QStringLiteral("V1.02.003"));
    EXPECT_EQ(c->link.RxAvailable(), 3);  // 03 sum 0D stay unread
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : V1.02.003")));
    // Without logIt the version is stored but not logged.
    log.clear();
    EXPECT_TRUE(c->module.ReadRomVersion(false).ok);
    EXPECT_TRUE(log.lines.filter(QStringLiteral("ROM Version")).isEmpty());
}

TEST_F(Protocol, TextReadsIgnoreTheStatusAndStopAtAZeroByte) {
    const Bytes zeroAt7 = TextReply("AB\0DEFGHI");
    peer->answer(kRomVersion, zeroAt7);
    peer->answer(kModelName, TextReply("J738N5KT ", 0x45));
    Open();
    const ModuleResult version = c->module.ReadRomVersion(true);
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(version.text, QByteArray("AB\0DEFGHI", 9));  // as sent
    EXPECT_EQ(c->module.Version(), QStringLiteral("AB"));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : AB")));
    ASSERT_TRUE(c->module.ReadModelName(true).ok);
    EXPECT_EQ(c->module.Model(), QStringLiteral("J738N5KT "));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Module : J738N5KT ")));
}

TEST_F(Protocol, ShortTextRepliesTimeOutAndKeepThePreviousText) {
    AnswerInTurn(*peer, {TextReply("OLD\0\0\0\0\0\0"), TextReply("OLDMODEL\0"), Prefix(TextReply("NEWNEWNEW"), 16),
                         Prefix(TextReply("NEWNEWNEW"), 16)});
    Open();
    ASSERT_TRUE(c->module.ReadRomVersion(false).ok);
    ASSERT_TRUE(c->module.ReadModelName(false).ok);
    EXPECT_EQ(c->module.ModelReplyText(), QStringLiteral("OLDMODEL\\x00"));
    c->link.ShowDebug = 1;
    const ModuleResult version = c->module.ReadRomVersion(true);
    EXPECT_FALSE(version.ok);
    EXPECT_FALSE(version.answered);
    EXPECT_TRUE(version.text.isEmpty());
    EXPECT_EQ(c->module.Version(), QStringLiteral("OLD"));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Time Over(10)")));
    log.clear();
    const ModuleResult model = c->module.ReadModelName(true);
    EXPECT_FALSE(model.ok);
    EXPECT_FALSE(model.answered);
    EXPECT_EQ(c->module.Model(), QStringLiteral("OLDMODEL"));
    EXPECT_TRUE(c->module.ModelReplyText().isEmpty());  // the last inquiry got no answer
    EXPECT_FALSE(log.lines.contains(QStringLiteral("Time Over(10)")));  // the model read logs nothing
}

TEST_F(Protocol, StatusReplyNeedsItsMinimumAndConsumesNothingUntilThen) {
    Open();
    const uint8_t ping[] = {0x55};
    // A reply cut short after its sixth byte: no reply until the timeout,
    // nothing consumed.
    peer->answer({0x55}, Prefix(ModuleReply(0x30, {}), 6));
    c->link.SendBytes(ping, 1, Unread::Discard);
    const ModuleResult cut = c->module.ReceiveStatusReply(7);
    EXPECT_FALSE(cut.ok);
    EXPECT_FALSE(cut.broken);
    EXPECT_EQ(c->link.RxAvailable(), 6);
    // A whole reply: three bytes are consumed and the third decides.
    peer->answer({0x56}, ModuleReply(0x30, {}));
    const uint8_t again[] = {0x56};
    c->link.SendBytes(again, 1, Unread::Discard);
    EXPECT_TRUE(c->module.ReceiveStatusReply(7).ok);
    EXPECT_EQ(c->link.RxAvailable(), 4);
}

// A reply is checked as a frame before anything of it is used: start,
// length, end-of-text, checksum and terminator as the protocol carries
// them. Byte 1 is the module's own. A reply that fails is no reply; the
// version and model reads then keep their texts.
TEST_F(Protocol, EveryReplyIsCheckedAsAFrame) {
    const Bytes good = TextReply("Ver 1.08 ");
    // One byte changed, the checksum made to fit again (so each case fails
    // on its own check only).
    auto changed = [&good](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        if (at != 15) b[15] = ReaderFrameChecksum(b.data());
        return b;
    };
    Bytes longer = ModuleReply(0x30, {0x90, 'V', 'e', 'r', ' ', '1', '.', '0', '8', ' ', 0xAA, 0xBB});  // n = 12
    Bytes tooShort = ModuleReply(0x30, {0x90, 'V', 'e', 'r'});  // a sound frame without the text
    struct Case {
        const char* what;
        Bytes reply;
        bool result;
        bool broken;  // the bytes were a spoilt reply, not silence
    };
    const Case cases[] = {
        {"sound", good, 1, false},
        {"byte 1 is the module's own", changed(1, 0x7E), 1, false},
        {"a longer payload than the text", longer, 1, false},
        {"start byte", changed(0, 0x03), 0, true},
        {"end-of-text", changed(14, 0x04), 0, true},
        {"checksum", changed(15, static_cast<uint8_t>(good[15] + 1)), 0, true},
        {"terminator", changed(16, 0x0A), 0, true},
        {"one bit of the text", [&good] { Bytes b = good; b[9] ^= 0x40; return b; }(), 0, true},
        {"a sound frame shorter than the text", tooShort, 0, true},
        {"a length that announces more than arrives", changed(3, 0x0B), 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        peer = NewPeer();
        AnswerInTurn(*peer, {TextReply("OLD\0\0\0\0\0\0"), k.reply});
        Open();
        ASSERT_TRUE(c->module.ReadRomVersion(false).ok);
        const ModuleResult r = c->module.ReadRomVersion(false);
        EXPECT_EQ(r.ok, k.result);
        EXPECT_EQ(r.answered, k.result);
        EXPECT_EQ(r.broken, k.broken);
        if (k.result) EXPECT_EQ(c->module.Version(), QStringLiteral("Ver 1.08 "));
        else EXPECT_EQ(c->module.Version(), QStringLiteral("OLD"));
    }
}

TEST(ReplyFrame, CheckReplyFrameTellsIncompleteBrokenAndWhole) {
    const Bytes reply = ModuleReply(0x30, {0x9B});  // 8 bytes
    int needed = -1;
    EXPECT_EQ(CheckReplyFrame({}, needed), ReplyFrame::Incomplete);
    EXPECT_EQ(needed, 4);
    EXPECT_EQ(CheckReplyFrame(std::span(reply.data(), 3), needed), ReplyFrame::Incomplete);
    EXPECT_EQ(CheckReplyFrame(std::span(reply.data(), 5), needed), ReplyFrame::Incomplete);
    EXPECT_EQ(needed, 8);
    EXPECT_EQ(CheckReplyFrame(reply, needed), ReplyFrame::Whole);
    // A wrong start byte is told at once, before the rest arrives.
    const uint8_t noise[] = {0xAA};
    EXPECT_EQ(CheckReplyFrame(noise, needed), ReplyFrame::Broken);
    // Bytes after the frame are not part of it.
    Bytes more = reply;
    more.push_back(0x02);
    EXPECT_EQ(CheckReplyFrame(more, needed), ReplyFrame::Whole);
    EXPECT_EQ(needed, 8);
}

// The model name is compared whole, nine characters as sent: the name and
// a space or a NUL, nothing else.
TEST(ReplyFrame, TheSupportedModelNameIsAllNineCharacters) {
    const struct {
        const char* what;
        std::string nine;
        bool supported;
    } cases[] = {
        {"padded with a space", std::string("J738N5KT ", 9), true},
        {"padded with a NUL", std::string("J738N5KT\0", 9), true},
        {"nine NULs", std::string(9, '\0'), false},
        {"a prefix and NULs", std::string("J738\0\0\0\0\0", 9), false},
        {"another padding", std::string("J738N5KT_", 9), false},
        {"another last letter", std::string("J738N5KX ", 9), false},
        {"shifted by a space", std::string(" J738N5KT", 9), false},
        {"lower case", std::string("j738n5kt ", 9), false},
    };
    for (const auto& k : cases) EXPECT_EQ(IsSupportedModelName(k.nine.data()), k.supported) << k.what;
    EXPECT_EQ(PrintableText("J7\0\x1B[2J\\", 8), QStringLiteral("J7\\x00\\x1B[2J\\x5C"));
}

// Whatever comes back, the port is left at the loader's speed; only a
// sound reply with an error status is a refusal.
TEST_F(Protocol, ProgramModeTellsARefusalAndLeavesThePortAt19200) {
    struct Case {
        const char* name;
        Bytes reply;
        const char* line;
        bool answered;
        bool refused;
    };
    const Case cases[] = {
        {"accepted", ModuleReply(0x30, {0x00}), "ACK Recieve", true, false},
        {"refused", ModuleReply(0x32, {0x00}), "Error", true, true},
        {"five bytes", Prefix(ModuleReply(0x30, {0x00}), 5), "Time Over(10)", false, false},
    };
    for (const auto& k : cases) {
        peer = NewPeer();
        log.clear();
        Bytes request = ProgramModeFrame(c->module.Keys.ProgramModeCode);
        peer->answer(request, k.reply, 38400);
        Open(38400);
        c->link.ShowDebug = 1;
        const ModuleResult r = c->module.EnterProgramMode();
        EXPECT_EQ(r.answered, k.answered) << k.name;
        EXPECT_EQ(r.refused, k.refused) << k.name;
        EXPECT_EQ(r.ok, k.answered && !k.refused) << k.name;
        EXPECT_TRUE(log.lines.contains(QString::fromLatin1(k.line))) << k.name;
        EXPECT_EQ(c->link.Line->baudRate(), 19200) << k.name;
        EXPECT_TRUE(c->link.Line->isOpen()) << k.name;
        EXPECT_EQ(peer->received(), request) << k.name;
    }
}

TEST_F(Protocol, ProgramModeWithoutKeysSendsNothing) {
    c->UseKeys(DeploymentKeys{});
    Open();
    const ModuleResult r = c->module.EnterProgramMode();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(r.refused);  // nothing was sent that could be refused
    EXPECT_EQ(c->link.Line->baudRate(), 19200);
    c->link.Delay(50);
    EXPECT_TRUE(peer->received().empty());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("NG: ST_PROG_MODE")));
}

TEST_F(Protocol, OnlyTheVersionDumpIsWrittenWithoutTheDebugFlag) {
    c->link.ShowDebug = 0;
    c->link.ShowSent = 1;
    Open();
    c->module.SendModeSet();
    c->module.ReadModelName(false);
    c->module.EnterProgramMode();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    c->module.ReadRomVersion(false);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("02 00 4F 02 90 00 03 E6 0D ")});
    // Without ShowSent not even that one.
    log.clear();
    c->link.ShowSent = 0;
    c->module.ReadRomVersion(false);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(Protocol, WithAllFlagsTheFrameShowsUnderItsTitleAndAsTX) {
    AllFlags();
    peer->answer(kModeSet, ModuleReply(0x30, {}));
    Open();
    c->module.SendModeSet();
    ASSERT_GE(log.lines.size(), 3);
    EXPECT_EQ(log.lines[0], QStringLiteral("DousaModeSet: "));
    EXPECT_EQ(log.lines[1], QStringLiteral("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D "));
    EXPECT_EQ(log.lines[2], QStringLiteral("TX: 02 00 4E 07 00 00 00 08 01 00 00 03 63 0D "));
}

TEST_F(Protocol, TheProgramModeCodeNeverReachesTheLog) {
    AllFlags();
    const Bytes request = ProgramModeFrame(c->module.Keys.ProgramModeCode);
    // The title's dump and SendBytes' "TX: " line both show the code masked.
    peer->answer(request, ModuleReply(0x30, {0x00}));
    Open();
    c->module.EnterProgramMode();
    const QString code = QString::fromLatin1(reinterpret_cast<const char*>(c->module.Keys.ProgramModeCode.data()), 9);
    const QString hex = ByteDump(c->module.Keys.ProgramModeCode.data(), 9).trimmed();
    // Code, end byte and checksum (which carries the code's digit sum) masked.
    const QString masked = QStringLiteral("02 00 4E 0A 9B ** ** ** ** ** ** ** ** ** ** ** 0D ");
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ST_PROG_MODE: ")));
    int maskedLines = 0;
    for (const QString& line : log.lines) {
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
        EXPECT_FALSE(line.contains(hex)) << line.toStdString();
        if (line.startsWith(masked) || line.startsWith(QStringLiteral("TX: ") + masked)) ++maskedLines;
    }
    EXPECT_EQ(maskedLines, 2);
}

}  // namespace
