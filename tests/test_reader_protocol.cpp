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
        c->LastExchangeOk = 7;
        EXPECT_EQ(c->SendModeSet(), k.result) << k.name;
        EXPECT_EQ(c->LastExchangeOk, 7) << k.name;  // the probe leaves it alone
        EXPECT_EQ(peer->received(), kModeSet) << k.name;
    }
}

TEST_F(Protocol, RomVersionStoresNineCharactersAndLeavesTheTailInTheRing) {
    peer->answer(kRomVersion, TextReply("V1.02.003"));
    Open();
    EXPECT_EQ(c->ReadRomVersion(1), 1);
    EXPECT_EQ(QString::fromLatin1(c->RomVersion), QStringLiteral("V1.02.003"));
    EXPECT_EQ(c->LastExchangeOk, 1);
    EXPECT_EQ(c->RxAvailable(), 3);  // 03 sum 0D stay unread
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : V1.02.003")));
    // Without logIt the version is stored but not logged.
    log.clear();
    EXPECT_EQ(c->ReadRomVersion(0), 1);
    EXPECT_TRUE(log.lines.filter(QStringLiteral("ROM Version")).isEmpty());
}

TEST_F(Protocol, TextReadsIgnoreTheStatusAndStopAtAZeroByte) {
    Bytes zeroAt7 = TextReply("ABCDEFGHI");
    zeroAt7[7] = 0x00;
    peer->answer(kRomVersion, zeroAt7);
    peer->answer(kModelName, TextReply("J738N5KT ", 0x45));
    Open();
    ASSERT_EQ(c->ReadRomVersion(1), 1);
    EXPECT_EQ(TFlashWrRXCont::TextOf(c->RomVersion, 9), QStringLiteral("AB"));
    EXPECT_EQ(c->RomVersion[9], 0);
    EXPECT_TRUE(log.lines.contains(QStringLiteral("ROM Version : AB")));
    ASSERT_EQ(c->ReadModelName(1), 1);
    EXPECT_EQ(TFlashWrRXCont::TextOf(c->ModelName, 9), QStringLiteral("J738N5KT "));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Module : J738N5KT ")));
}

TEST_F(Protocol, ShortTextRepliesTimeOutAndKeepThePreviousText) {
    peer->answer(kRomVersion, Prefix(TextReply("NEWNEWNEW"), 16));
    peer->answer(kModelName, Prefix(TextReply("NEWNEWNEW"), 16));
    Open();
    std::strcpy(c->RomVersion, "OLD");
    std::strcpy(c->ModelName, "OLDMODEL");
    c->fDispDebugInfo = 1;
    c->LastExchangeOk = 1;
    EXPECT_EQ(c->ReadRomVersion(1), 0);
    EXPECT_EQ(c->LastExchangeOk, 0);
    EXPECT_STREQ(c->RomVersion, "OLD");
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Time Over(10)")));
    log.clear();
    c->LastExchangeOk = 1;
    EXPECT_EQ(c->ReadModelName(1), 0);
    EXPECT_EQ(c->LastExchangeOk, 0);
    EXPECT_STREQ(c->ModelName, "OLDMODEL");
    EXPECT_FALSE(log.lines.contains(QStringLiteral("Time Over(10)")));  // the model read logs nothing
}

TEST_F(Protocol, StatusReplyNeedsItsMinimumAndConsumesNothingUntilThen) {
    Open();
    const uint8_t ping[] = {0x55};
    peer->answer({0x55}, {0x02, 0x00, 0x30, 0x00, 0x03, 0x35});
    c->SendBytes(ping, 1, 1);
    EXPECT_EQ(c->ReceiveStatusReply(7), 0);
    EXPECT_EQ(c->RxAvailable(), 6);
    // Enough bytes: three are consumed and the third decides.
    EXPECT_EQ(c->ReceiveStatusReply(6), 1);
    EXPECT_EQ(c->RxAvailable(), 3);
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
        Bytes request = ProgramModeFrame(c->Keys.ProgramModeCode);
        peer->answer(request, k.reply, 38400);
        Open(38400);
        c->fDispDebugInfo = 1;
        EXPECT_EQ(c->EnterProgramMode(), 1) << k.name;
        EXPECT_EQ(c->LastExchangeOk, k.exchangeOk) << k.name;
        EXPECT_TRUE(log.lines.contains(QString::fromLatin1(k.line))) << k.name;
        EXPECT_EQ(c->CommX1->baudRate(), 19200) << k.name;
        EXPECT_TRUE(c->CommX1->isOpen()) << k.name;
        EXPECT_EQ(peer->received(), request) << k.name;
    }
}

TEST_F(Protocol, ProgramModeWithoutKeysSendsNothing) {
    c->Keys = DeploymentKeys{};
    Open();
    c->LastExchangeOk = 1;
    EXPECT_EQ(c->EnterProgramMode(), 1);
    EXPECT_EQ(c->LastExchangeOk, 0);
    EXPECT_EQ(c->CommX1->baudRate(), 19200);
    c->Delay(50);
    EXPECT_TRUE(peer->received().empty());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("NG: ST_PROG_MODE")));
}

TEST_F(Protocol, OnlyTheVersionDumpIsWrittenWithoutTheDebugFlag) {
    c->fDispDebugInfo = 0;
    c->fDispTxInfo = 1;
    Open();
    c->SendModeSet();
    c->ReadModelName(0);
    c->EnterProgramMode();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    c->ReadRomVersion(0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("02 00 4F 02 90 00 03 E6 0D ")});
    // Without fDispTxInfo not even that one.
    log.clear();
    c->fDispTxInfo = 0;
    c->ReadRomVersion(0);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(Protocol, WithAllFlagsTheFrameShowsUnderItsTitleAndAsTX) {
    AllFlags();
    peer->answer(kModeSet, ModuleReply(0x30, {}));
    Open();
    c->SendModeSet();
    ASSERT_GE(log.lines.size(), 3);
    EXPECT_EQ(log.lines[0], QStringLiteral("DousaModeSet: "));
    EXPECT_EQ(log.lines[1], QStringLiteral("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D "));
    EXPECT_EQ(log.lines[2], QStringLiteral("TX: 02 00 4E 07 00 00 00 08 01 00 00 03 63 0D "));
}

TEST_F(Protocol, TheProgramModeCodeNeverReachesTheLog) {
    AllFlags();
    const Bytes request = ProgramModeFrame(c->Keys.ProgramModeCode);
    // The title's dump and SendBytes' "TX: " line both show the code masked.
    peer->answer(request, ModuleReply(0x30, {0x00}));
    Open();
    c->EnterProgramMode();
    const QString code = QString::fromLatin1(reinterpret_cast<const char*>(c->Keys.ProgramModeCode.data()), 9);
    const QString hex = ByteDump(c->Keys.ProgramModeCode.data(), 9).trimmed();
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
