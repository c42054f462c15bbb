// The module's identification commands over a real pseudo-terminal against a
// scripted peer: replies that are good, short, in error or carry a zero
// byte; dump rules; the program-mode command and its secret code.

#include <gtest/gtest.h>

#include "reader/ReaderFrame.h"
#include "tests/support/PeerFixture.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const Bytes kModeSet = ModeSetFrame();
const Bytes kRomVersion = RomVersionFrame();
const Bytes kModelName = ModelNameFrame();

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

using Protocol = PeerFixture;

TEST_F(Protocol, ModeSetReportsTheStatusOfASevenByteReply) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
    };
    const Case cases[] = {
        {"accepted", ModuleReply(0x30, {}), 1},
        {"error status", ModuleReply(0x31, {}), 0},
        {"six bytes only", Prefix(ModuleReply(0x30, {0x00}), 6), 0},
        {"silence", {}, 0},
    };
    for (const auto& k : cases) {
        peer = NewPeer();
        peer->answer(kModeSet, k.reply);
        Open();
        c->module.LastExchangeOk = 7;
        EXPECT_EQ(c->module.SendModeSet(), k.result) << k.name;
        EXPECT_EQ(c->module.LastExchangeOk, 7) << k.name;  // the probe leaves it alone
        EXPECT_EQ(peer->received(), kModeSet) << k.name;
    }
}

TEST_F(Protocol, RomVersionStoresNineCharactersAndLeavesTheTailInTheRing) {
    peer->answer(kRomVersion, TextReply("V1.02.003"));
    Open();
    EXPECT_EQ(c->module.ReadRomVersion(1), 1);
    EXPECT_EQ(QString::fromLatin1(c->module.RomVersion), QStringLiteral("V1.02.003"));
    EXPECT_EQ(c->module.LastExchangeOk, 1);
    EXPECT_EQ(c->link.RxAvailable(), 3);  // 03 sum 0D stay unread
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : V1.02.003")));
    // Without logIt the version is stored but not logged.
    log.clear();
    EXPECT_EQ(c->module.ReadRomVersion(0), 1);
    EXPECT_TRUE(log.lines.filter(QStringLiteral("ROM Version")).isEmpty());
}

TEST_F(Protocol, TextReadsIgnoreTheStatusAndStopAtAZeroByte) {
    Bytes zeroAt7 = TextReply("ABCDEFGHI");
    zeroAt7[7] = 0x00;
    peer->answer(kRomVersion, zeroAt7);
    peer->answer(kModelName, TextReply("J738N5KT ", 0x45));
    Open();
    ASSERT_EQ(c->module.ReadRomVersion(1), 1);
    EXPECT_EQ(ModuleClient::TextOf(c->module.RomVersion, 9), QStringLiteral("AB"));
    EXPECT_EQ(c->module.RomVersion[9], 0);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : AB")));
    ASSERT_EQ(c->module.ReadModelName(1), 1);
    EXPECT_EQ(ModuleClient::TextOf(c->module.ModelName, 9), QStringLiteral("J738N5KT "));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Module : J738N5KT ")));
}

TEST_F(Protocol, ShortTextRepliesTimeOutAndKeepThePreviousText) {
    peer->answer(kRomVersion, Prefix(TextReply("NEWNEWNEW"), 16));
    peer->answer(kModelName, Prefix(TextReply("NEWNEWNEW"), 16));
    Open();
    std::strcpy(c->module.RomVersion, "OLD");
    std::strcpy(c->module.ModelName, "OLDMODEL");
    c->link.ShowDebug = 1;
    c->module.LastExchangeOk = 1;
    EXPECT_EQ(c->module.ReadRomVersion(1), 0);
    EXPECT_EQ(c->module.LastExchangeOk, 0);
    EXPECT_STREQ(c->module.RomVersion, "OLD");
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Time Over(10)")));
    log.clear();
    c->module.LastExchangeOk = 1;
    EXPECT_EQ(c->module.ReadModelName(1), 0);
    EXPECT_EQ(c->module.LastExchangeOk, 0);
    EXPECT_STREQ(c->module.ModelName, "OLDMODEL");
    EXPECT_FALSE(log.lines.contains(QStringLiteral("Time Over(10)")));  // the model read logs nothing
}

TEST_F(Protocol, StatusReplyNeedsItsMinimumAndConsumesNothingUntilThen) {
    Open();
    const uint8_t ping[] = {0x55};
    peer->answer({0x55}, {0x02, 0x00, 0x30, 0x00, 0x03, 0x35});
    c->link.SendBytes(ping, 1, Unread::Discard);
    EXPECT_EQ(c->module.ReceiveStatusReply(7), 0);
    EXPECT_EQ(c->link.RxAvailable(), 6);
    // Enough bytes: three are consumed and the third decides.
    EXPECT_EQ(c->module.ReceiveStatusReply(6), 1);
    EXPECT_EQ(c->link.RxAvailable(), 3);
}

TEST_F(Protocol, ProgramModeAlwaysSucceedsAndLeavesThePortAt19200) {
    struct Case {
        const char* name;
        Bytes reply;
        const char* line;
        int exchangeOk;
    };
    const Case cases[] = {
        {"accepted", ModuleReply(0x30, {0x00}), "ACK Recieve", 1},
        {"refused", ModuleReply(0x32, {0x00}), "Error", 1},
        {"five bytes", Prefix(ModuleReply(0x30, {0x00}), 5), "Time Over(10)", 0},
    };
    for (const auto& k : cases) {
        peer = NewPeer();
        log.clear();
        Bytes request = ProgramModeFrame(c->module.Keys.ProgramModeCode);
        peer->answer(request, k.reply, 38400);
        Open(38400);
        c->link.ShowDebug = 1;
        EXPECT_EQ(c->module.EnterProgramMode(), 1) << k.name;
        EXPECT_EQ(c->module.LastExchangeOk, k.exchangeOk) << k.name;
        EXPECT_TRUE(log.lines.contains(QString::fromLatin1(k.line))) << k.name;
        EXPECT_EQ(c->link.Line->baudRate(), 19200) << k.name;
        EXPECT_TRUE(c->link.Line->isOpen()) << k.name;
        EXPECT_EQ(peer->received(), request) << k.name;
    }
}

TEST_F(Protocol, ProgramModeWithoutKeysSendsNothing) {
    c->UseKeys(DeploymentKeys{});
    Open();
    c->module.LastExchangeOk = 1;
    EXPECT_EQ(c->module.EnterProgramMode(), 1);
    EXPECT_EQ(c->module.LastExchangeOk, 0);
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
    c->module.ReadModelName(0);
    c->module.EnterProgramMode();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    c->module.ReadRomVersion(0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("02 00 4F 02 90 00 03 E6 0D ")});
    // Without ShowSent not even that one.
    log.clear();
    c->link.ShowSent = 0;
    c->module.ReadRomVersion(0);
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
