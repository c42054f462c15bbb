// The boot-mode link, session set-up, ID check and erase/program/verify,
// against a scripted device on a real pseudo-terminal: exact bytes on the
// wire, replies no healthy microcontroller gives, and the debug lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "boot/BootPackets.h"
#include "image/FirmwareImage.h"
#include "tests/support/MemoryView.h"
#include "tests/support/PeerFixture.h"

using namespace qm9;
using qm9::test::Bytes;

namespace {

// Length of the boot-mode request that starts `p` (0: not known yet).
size_t RequestLength(const Bytes& p) {
    // The first byte decides the length, so `p` must hold at least one byte. The codes listed here
    // are requests of a single byte without size or checksum.
    switch (p[0]) {
    case 0x00: case 0x55: case 0x06: case 0x40: case 0x43: case 0x48: case 0x4D: case 0x9D: case 0x9F:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x27:
        return 1;
    case 0x50:
        if (p.size() < 5) return 0;
        // The four address bytes ANDed give 0xFF only if all of them are 0xFF: that is the end
        // packet, 6 bytes without data. Any other address is followed by 256 data bytes, 262 in
        // all.
        return (p[1] & p[2] & p[3] & p[4]) == 0xFF ? 6 : 262;
    default:
        // Code, size byte and checksum surround the data: 0x10 0x04 announces 4 data bytes, 7 in
        // all.
        return p.size() < 2 ? 0 : static_cast<size_t>(p[1]) + 3;
    }
}

using Handler = std::function<Bytes(const Bytes& request, int speed)>;

// A peer that splits what arrives into boot-mode requests and lets `handler`
// answer each one; `requests` keeps them in order.
struct BootPeer {
    // Shared with the installed handler, so a test reads the same list that the peer fills.
    std::shared_ptr<std::vector<Bytes>> requests = std::make_shared<std::vector<Bytes>>();

    void install(qm9::test::ScriptedPeer& peer, Handler handler) {
        // The lambda keeps its own pointer to the list and not to this object. If `requests` is
        // given a new list later, a handler installed before still writes to the old one.
        auto log = requests;
        peer.respond([log, handler](const Bytes& pending, int speed, Bytes& reply) -> size_t {
            const size_t n = RequestLength(pending);
            // An incomplete request consumes nothing and is looked at again once more bytes are
            // there.
            if (n == 0 || pending.size() < n) return 0;
            Bytes request(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            // Logged before it is answered, so a request that gets an empty reply still counts.
            // The tests for silent devices depend on this.
            log->push_back(request);
            reply = handler(request, speed);
            return n;
        });
    }
    // Gives copies in order of arrival, so the result does not change when further requests come
    // in.
    std::vector<Bytes> withCode(uint8_t code) const {
        std::vector<Bytes> out;
        for (const Bytes& r : *requests)
            if (!r.empty() && r[0] == code) out.push_back(r);
        return out;
    }
};

Bytes InquiryReply(uint8_t code, const Bytes& data) {
    // The size is one byte, so `data` may hold at most 255 bytes; more would announce the wrong
    // length.
    Bytes out{code, static_cast<uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers code, size and data, so it has to be added last.
    out.push_back(BootSum(out.data(), static_cast<int>(out.size())));
    return out;
}

// `announced` is separate from the real data length, so a test can send a reply whose header lies
// about its size. The checksum is right either way. For 256 bytes the header is 52 00 00 01 00 and
// the reply 262 bytes long.
Bytes DataReply(const Bytes& data, uint32_t announced) {
    Bytes out{0x52, static_cast<uint8_t>(announced >> 24), static_cast<uint8_t>(announced >> 16),
              static_cast<uint8_t>(announced >> 8), static_cast<uint8_t>(announced)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(BootSum(out.data(), static_cast<int>(out.size())));
    return out;
}

uint32_t Be32At(const Bytes& b, size_t i) {
    // High byte first; `b` must reach at least to index i + 3. The bytes are widened before the
    // shift, so a top byte of 0xFF does not run into a sign bit.
    return (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3];
}

// `bytes` as an image of the controller's user area.
FirmwareImage ImageOf(const ModuleSession& c, std::vector<uint8_t> bytes) {
    // The area's bounds come from the controller as it is now, so the target device has to be
    // chosen before the image is made. Byte 0 of `bytes` belongs to UserAreaStart.
    return FirmwareImage(UserArea{c.boot.UserAreaStart, c.boot.UserAreaEnd}, std::move(bytes), {});
}

struct BootFixture : qm9::test::PeerFixture {
    qm9::test::MemoryView view;
    BootPeer boot;

    // Tests that run a table of cases call SetUp and TearDown again for each row, so everything a
    // row may leave behind is set anew here.
    void SetUp() override {
        PeerFixture::SetUp();
        // A new list and not a cleared one: a handler from an earlier row holds the old list and
        // cannot add to this one.
        boot.requests = std::make_shared<std::vector<Bytes>>();
        view.gauge = 0;
        // The same controller, with a window that records the gauge.
        const DeploymentKeys keys = c->module.Keys;
        // The keys were copied out first because this assignment replaces the controller that held
        // them.
        c = NewController(&view);
        c->UseKeys(keys);
    }
    // Replaces the way the peer answers. Handlers mostly capture a test's variables by reference,
    // so those must live until the last request has been served.
    void Serve(Handler handler) { boot.install(*peer, std::move(handler)); }
    bool LogHas(const QString& line) const { return log.lines.contains(line); }
};

// ---- link layer --------------------------------------------------------------

TEST_F(BootFixture, AcknowledgementAndErrorReplies) {
    struct Case {
        Bytes reply;
        int result;
        bool errorLine;
    };
    // 0x90 with a code behind it is an error reply and gives the line with that code; 0x90 alone
    // has no code to show, so it fails without a line.
    const Case cases[] = {{{0x06}, 1, false}, {{0x90, 0x11}, 0, true}, {{0x90}, 0, false}};
    Open();
    c->link.ShowDebug = 1;
    for (const Case& k : cases) {
        log.clear();
        Serve([&](const Bytes&, int) { return k.reply; });
        EXPECT_EQ(c->boot.SendOneByteCommand(0x4D, 0x06), k.result);
        EXPECT_EQ(c->boot.LastRequestAnswered(), k.result != 0);
        EXPECT_EQ(LogHas("エラーコード: 11"), k.errorLine);
        // Besides the right text, the number of lines counts: one error reply is reported once.
        EXPECT_EQ(log.lines.filter("エラーコード").size(), k.errorLine ? 1 : 0);
    }
}

TEST_F(BootFixture, InquiryReplies) {
    Open();
    // Room for the largest inquiry reply: code, size, 255 data bytes and checksum.
    uint8_t buffer[258];
    int length = 0;

    // 0x31 + 0x02 + 0x00 + 0x01 is 0x34, negated 0xCC. The length handed back counts the whole
    // reply, 5 bytes, and the data starts at index 2. The next reply differs only in its checksum
    // and must be refused.
    Serve([](const Bytes&, int) { return Bytes{0x31, 0x02, 0x00, 0x01, 0xCC}; });
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(buffer[2], 0x00);
    EXPECT_EQ(buffer[3], 0x01);

    Serve([](const Bytes&, int) { return Bytes{0x31, 0x02, 0x00, 0x01, 0xCD}; });
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 0);

    // A size byte of 0xC8 is 200 data bytes, not a negative number.
    Serve([](const Bytes&, int) { return InquiryReply(0x31, Bytes(200, 0x5A)); });
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 1);
    EXPECT_EQ(length, 203);

    // The largest reply fills the 258-byte buffer exactly.
    Serve([](const Bytes&, int) { return InquiryReply(0x31, Bytes(255, 0x01)); });
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 1);
    EXPECT_EQ(length, 258);

    // An error reply fails at once and stays in the ring until the next flush.
    Serve([](const Bytes&, int) { return Bytes{0xA1, 0x11}; });
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 0);
    // Both bytes, 0xA1 and 0x11, are still unread: the failed inquiry looks at the reply without
    // taking it out.
    EXPECT_EQ(c->link.RxAvailable(), 2);
}

TEST_F(BootFixture, DataRepliesAndOversizedAnnouncements) {
    Open();
    Bytes block(256);
    for (int i = 0; i < 256; ++i) block[i] = static_cast<uint8_t>(255 - i);
    Serve([&](const Bytes&, int) { return DataReply(block, 256); });
    int length = 0;
    EXPECT_EQ(c->boot.ReadMemory(1, 0xFFFC0000, WriteVia::BootProgram, length, 256), 1);
    // The length includes the header of 5 bytes and the checksum: 5 + 256 + 1. The data therefore
    // starts at LastReply() + 5.
    EXPECT_EQ(length, 262);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), c->boot.LastReply() + 5));

    // More than the client's reply buffer holds: refused, nothing copied
    // (the reply before stays as it was).
    const Bytes before(c->boot.LastReply(), c->boot.LastReply() + BootClient::kBufferSize);
    // 1275 data bytes plus 6 make 1281, one more than the 1280 of the largest accepted reply. The
    // other two wrap in 32 bits when 6 is added, to 5 and to 0, so a limit checked after such an
    // addition would let them through.
    for (const uint32_t announced : {1275u, 0xFFFFFFFFu, 0xFFFFFFFAu}) {
        Serve([&](const Bytes&, int) { return DataReply(Bytes(1400, 0x00), announced); });
        // A value no reply can produce shows that a refused reply leaves the caller's length
        // alone.
        length = -1;
        EXPECT_EQ(c->boot.ReadMemory(1, 0xFFFC0000, WriteVia::BootProgram, length, 256), 0) << announced;
        EXPECT_EQ(length, -1);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), c->boot.LastReply())) << announced;
    }
    // The largest reply that fits is taken.
    Serve([&](const Bytes&, int) { return DataReply(Bytes(1274, 0x42), 1274); });
    EXPECT_EQ(c->boot.ReadMemory(1, 0xFFFC0000, WriteVia::BootProgram, length, 1274), 1);
    EXPECT_EQ(length, 1280);
}

TEST_F(BootFixture, BitRateMatching) {
    struct Case {
        const char* what;
        // Matching sends 0x00 until one is echoed, at most 30 times, and then 0x55, which has to
        // be answered with 0xE6. A wrong answer to the zero ends it at once, without the 0x55.
        int answerOnZero;     // answer the n-th 0x00 (0: never)
        uint8_t zeroAnswer;
        uint8_t syncAnswer;
        int result;
        size_t zerosSent;
        bool syncSent;
    };
    const Case cases[] = {
        {"third zero, E6", 3, 0x00, 0xE6, 1, 3, true},
        {"third zero, FF", 3, 0x00, 0xFF, 0, 3, true},
        {"first answer 55", 1, 0x55, 0xE6, 0, 1, false},
        {"silent", 0, 0x00, 0xE6, 0, 30, false},
    };
    Open();
    for (const Case& k : cases) {
        // The list is emptied in place; the counts below belong to this row alone.
        boot.requests->clear();
        int zeros = 0;
        Serve([&](const Bytes& r, int) -> Bytes {
            // The counter moves only on a zero byte. It is 1 at the first comparison, so a row
            // with 0 never gets an answer.
            if (r[0] == 0x00 && ++zeros == k.answerOnZero) return {k.zeroAnswer};
            if (r[0] == 0x55) return {k.syncAnswer};
            return {};
        });
        EXPECT_EQ(c->boot.MatchBitRate(), k.result) << k.what;
        c->link.Delay(30);  // let the peer take the last byte
        EXPECT_EQ(boot.withCode(0x00).size(), k.zerosSent) << k.what;
        EXPECT_EQ(boot.withCode(0x55).size(), k.syncSent ? 1u : 0u) << k.what;
    }
}

// ---- session -------------------------------------------------------------------

// A healthy boot program for `cpuType` at 19200 bps, switching as told.
Bytes HealthySession(const Bytes& r, int cpuType, uint8_t transitionStatus) {
    switch (r[0]) {
    case 0x00: return {0x00};
    case 0x55: return {0xE6};
    // The two device types acknowledge the device selection with different bytes. The failure
    // tests swap them to show that each accepts only its own.
    case 0x10: return {static_cast<uint8_t>(cpuType == 5 ? 0x46 : 0x06)};
    case 0x21: return InquiryReply(0x31, {0x01, 0x00});
    case 0x11: return {0x06};
    case 0x3F: return {0x06};
    case 0x06: return {0x06};
    // The answer to the state transition is left to the caller, since it differs by device and by
    // whether an ID code is wanted.
    case 0x40: return {transitionStatus};
    default: return {};
    }
}

TEST_F(BootFixture, Rx231SessionSendsFixedRatiosAndSwitchesSpeed) {
    // Deliberately other ratios than the 2 and 1 expected in the packet, so the test would notice
    // if the operator's values were sent for this device.
    c->link.Settings.clockRatio1 = 8;
    c->link.Settings.clockRatio2 = 4;
    c->link.ShowDebug = 1;
    Open();
    Serve([](const Bytes& r, int speed) -> Bytes {
        if (r[0] == 0x06 && speed != 115200) return {};  // the confirmation belongs to the new speed
        return HealthySession(r, 5, 0x06);
    });
    ASSERT_EQ(c->boot.SetupBootSession().ok, 1);
    EXPECT_EQ(c->link.Line->baudRate(), 115200);
    EXPECT_TRUE(c->link.Line->isOpen());
    EXPECT_TRUE(boot.withCode(0x21).empty());  // no clock mode on RX231
    const auto rates = boot.withCode(0x3F);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0], (Bytes{0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31}));
    // The session's ratios are not written into the settings: a later
    // session with another target uses the operator's.
    EXPECT_EQ(c->settings().clockRatio1, 8);
    EXPECT_EQ(c->settings().clockRatio2, 4);
    // The log names 13.56 MHz although the frequency field in the packet is zero, and it shows the
    // ratios really sent, not those in the settings.
    for (const char* line : {"SPEED :115200", "FREQ :13.56MHz", "逓倍比１ :2", "逓倍比２ :1"})
        EXPECT_TRUE(LogHas(QString::fromUtf8(line))) << line;
}

TEST_F(BootFixture, Rx630SessionSelectsTheFirstClockMode) {
    c->boot.SetTargetDevice(6, 11);
    Open();
    Serve([](const Bytes& r, int) { return HealthySession(r, 6, 0x26); });
    ASSERT_EQ(c->boot.SetupBootSession().ok, 1);
    // The literal is split in two so that the digit 7 is not read as part of the hex escape \x04.
    // The checksum covers code, size and the four characters.
    EXPECT_EQ(boot.withCode(0x10).at(0), (Bytes{0x10, 0x04, '7', '5', '0', '5', BootSum((const uint8_t*)"\x10\x04" "7505", 6)}));
    // The device offers the modes 1 and 0 in this order; the first one listed is taken, not the
    // lowest.
    EXPECT_EQ(boot.withCode(0x11).at(0), (Bytes{0x11, 0x01, 0x01, 0xED}));
    EXPECT_EQ(boot.withCode(0x3F).at(0), (Bytes{0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02, 0xDD}));
}

TEST_F(BootFixture, SessionFailuresAndTheirLines) {
    struct Case {
        const char* what;
        int cpuType;
        uint8_t failCode;    // request answered wrongly
        Bytes failReply;
        const char* line;    // debug line expected
        bool forced;         // shown without debug display
    };
    // In each row one request gets a wrong answer and the rest of the session is healthy, so the
    // line names the step that failed. An empty reply stands for silence. The clock mode row needs
    // an RX630, because an RX231 session does not ask for one.
    const Case cases[] = {
        {"RX231 device acked 06", 5, 0x10, {0x06}, "NG: デバイス選択", false},
        {"RX630 device acked 46", 6, 0x10, {0x46}, "NG: デバイス選択", false},
        {"clock mode refused", 6, 0x11, {0x91, 0x11}, "NG: クロックモード選択", false},
        {"no matching", 5, 0x00, {}, "NG: ビットレート合わせ込み", false},
        {"new bit rate refused", 5, 0x3F, {0xBF, 0x11}, "NG: 新ビットレート選択", true},
        {"no confirmation", 5, 0x06, {}, "NG: 新ビットレート選択", true},
    };
    for (const Case& k : cases) {
        SetUp();
        c->boot.SetTargetDevice(k.cpuType, 11);
        // The forced rows run with the debug display off, which proves that their line appears
        // regardless.
        c->link.ShowDebug = k.forced ? 0 : 1;
        Open();
        Serve([&](const Bytes& r, int) { return r[0] == k.failCode ? k.failReply : HealthySession(r, k.cpuType, 0x06); });
        EXPECT_EQ(c->boot.SetupBootSession().ok, 0) << k.what;
        EXPECT_TRUE(LogHas(QString::fromUtf8(k.line))) << k.what;
        TearDown();
    }
}

// ---- ID code -------------------------------------------------------------------

TEST_F(BootFixture, IdCodeOrderAndAcceptance) {
    struct Case {
        const char* what;
        int cpuType;
        WriteVia via;
        uint8_t status;       // answer to the state transition
        int acceptedCode;     // 1 first, 2 second, 0 none
        int result;
        std::vector<int> sent;  // codes sent, in order
    };
    // The loader path tries the first code, then the second; the direct path tries them the other
    // way round. Sending stops at the first code accepted. Status 0x16 asks for a code, while 0x06
    // on RX231 and 0x26 on RX630 mean none is needed. Each device refuses the other's status
    // without sending a code.
    const Case cases[] = {
        {"RX231 loader, first accepted", 5, WriteVia::Loader, 0x16, 1, 1, {1}},
        {"RX231 loader, second accepted", 5, WriteVia::Loader, 0x16, 2, 1, {1, 2}},
        {"RX231 direct, first accepted", 5, WriteVia::BootProgram, 0x16, 1, 1, {2, 1}},
        {"RX231 direct, second accepted", 5, WriteVia::BootProgram, 0x16, 2, 1, {2}},
        {"RX630 direct, refused both", 6, WriteVia::BootProgram, 0x16, 0, 0, {2, 1}},
        {"RX231 no protection", 5, WriteVia::Loader, 0x06, 0, 1, {}},
        {"RX630 no protection", 6, WriteVia::Loader, 0x26, 0, 1, {}},
        {"RX630 answered 06", 6, WriteVia::Loader, 0x06, 0, 0, {}},
        {"RX231 answered 26", 5, WriteVia::Loader, 0x26, 0, 0, {}},
    };
    for (const Case& k : cases) {
        SetUp();
        c->boot.SetTargetDevice(k.cpuType, 11);
        Open();
        const Bytes first(c->module.Keys.FirstIdCode.begin(), c->module.Keys.FirstIdCode.end());
        const Bytes second(c->module.Keys.SecondIdCode.begin(), c->module.Keys.SecondIdCode.end());
        // The same byte that reports no protection also acknowledges an accepted code, and it
        // depends on the device.
        const uint8_t ack = k.cpuType == 5 ? 0x06 : 0x26;
        Serve([&](const Bytes& r, int) -> Bytes {
            if (r[0] == 0x40) return {k.status};
            if (r[0] != 0x60) return {};
            // The 16 bytes of the code follow the request code and the size byte; the checksum
            // behind them is left out.
            const Bytes code(r.begin() + 2, r.begin() + 18);
            const bool ok = (k.acceptedCode == 1 && code == first) || (k.acceptedCode == 2 && code == second);
            return ok ? Bytes{ack} : Bytes{0xE0, 0x61};
        });
        EXPECT_EQ(c->boot.CheckIdCode(k.via).ok, k.result) << k.what;
        std::vector<int> sent;
        // Whatever is not the first code is counted as the second.
        for (const Bytes& r : boot.withCode(0x60)) sent.push_back(Bytes(r.begin() + 2, r.begin() + 18) == first ? 1 : 2);
        EXPECT_EQ(sent, k.sent) << k.what;
        TearDown();
    }
}

TEST_F(BootFixture, IdCodePacketIsNeverDumped) {
    AllFlags();
    Open();
    Serve([](const Bytes& r, int) -> Bytes { return r[0] == 0x40 ? Bytes{0x16} : Bytes{0x06}; });
    ASSERT_EQ(c->boot.CheckIdCode(WriteVia::Loader).ok, 1);
    // The code is looked for in two forms, as plain characters and as a hex dump, because a line
    // could give it away in either.
    const QString first = QString::fromLatin1(reinterpret_cast<const char*>(c->module.Keys.FirstIdCode.data()), 16);
    const QString firstDump = ByteDump(c->module.Keys.FirstIdCode.data(), 16).trimmed();
    // Without this the loop below would also pass if dumping were switched off altogether.
    EXPECT_TRUE(LogHas("TX: 40 "));  // other requests are dumped
    for (const QString& line : log.lines) {
        EXPECT_FALSE(line.startsWith("TX: 60")) << line.toStdString();
        EXPECT_FALSE(line.contains(firstDump)) << line.toStdString();
        EXPECT_FALSE(line.contains(first)) << line.toStdString();
    }
    // Hiding the packet must not leave the dump off for the requests that come after it.
    EXPECT_EQ(c->link.ShowSent, 1);  // the dump flag is back
}

// ---- erase, program, verify ------------------------------------------------------

// A flash that acknowledges everything and remembers what was written.
struct FlashPeer {
    std::map<uint32_t, Bytes> blocks;  // programmed 256-byte blocks by address
    bool blank = false;
    // Counted from 0 in the order of the requests; -1 refuses none, since the count never gets
    // there.
    int refuseEraseAt = -1;            // index of the block erasure to refuse
    int erasures = 0;
    bool refused = false;              // a block erasure was refused
    Bytes crc{0x9F, 0x00, 0x00};

    Bytes operator()(const Bytes& r, int) {
        switch (r[0]) {
        // 0xCD is the request code 0x4D with the top bit set, the form error replies take here.
        case 0x4D: return blank ? Bytes{0x06} : Bytes{0xCD, 0x52};
        case 0x58:
        case 0x59: {
            // The end of the erasure is block number 0xFF or address 0xFFFFFFFF, depending on the
            // request.
            const bool end = r[0] == 0x58 ? r[2] == 0xFF : Be32At(r, 2) == 0xFFFFFFFF;
            // `end` is tested first so that the closing packet is not counted as a block.
            if (!end && erasures++ == refuseEraseAt) {
                refused = true;
                return {static_cast<uint8_t>(r[0] | 0x80), 0x29};
            }
            // Every block named was erased: the area is blank now.
            if (end && !refused) blank = true;
            return {0x06};
        }
        case 0x50:
            // The packet that ends programming is 6 bytes long and carries no data, so it is
            // acknowledged but not stored.
            if (r.size() == 262) blocks[Be32At(r, 1)] = Bytes(r.begin() + 5, r.begin() + 261);
            return {0x06};
        case 0x9F: return crc;
        default: return {0x06};
        }
    }
};

TEST_F(BootFixture, EraseByAddressKeepsTheLoaderInLoaderMode) {
    struct Case {
        WriteVia via;
        size_t packets;
        uint32_t first;
    };
    // 256 KB are 128 blocks of 2 KB. Loader mode leaves out the top 16 KB, 8 blocks, and starts at
    // 0xFFFFC000 - 0x800 = 0xFFFFB800. Both ways go down to 0xFFFC0000.
    for (const Case k : {Case{WriteVia::Loader, 120, 0xFFFFB800}, Case{WriteVia::BootProgram, 128, 0xFFFFF800}}) {
        SetUp();
        Open();
        FlashPeer flash;
        // The lambda refers to `flash`; handing over the object itself would store a copy, and the
        // test's own would stay unchanged.
        Serve([&](const Bytes& r, int s) { return flash(r, s); });
        ASSERT_EQ(c->boot.EraseUserArea(k.via).ok, 1);
        const auto erasures = boot.withCode(0x59);
        // One packet more than there are blocks: the one that ends the erasure.
        ASSERT_EQ(erasures.size(), k.packets + 1);
        for (size_t i = 0; i < k.packets; ++i) EXPECT_EQ(Be32At(erasures[i], 2), k.first - 2048 * i);
        EXPECT_EQ(Be32At(erasures[k.packets - 1], 2), 0xFFFC0000u);
        EXPECT_EQ(erasures.back(), (Bytes{0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}));
        EXPECT_EQ(boot.withCode(0x48).size(), 1u);
        EXPECT_EQ(view.gauge, 100);
        TearDown();
    }
}

// Every block of the chosen user area, from the top: 4 KB blocks 0 to 7,
// 16 KB blocks 8 to 37, 32 KB blocks 38 to 53, 64 KB blocks 54 to 69; the
// loader's blocks 0 to 3 stay in loader mode.
TEST_F(BootFixture, EraseByNumberNamesEveryBlockOfTheUserArea) {
    // The last block follows from the size. For 256K, blocks 0 to 7 give 32 KB and 14 blocks of 16
    // KB the other 224, so it ends at 21.
    const struct {
        int romSizeIndex;
        WriteVia via;
        int first, last;
    } cases[] = {
        {11, WriteVia::Loader, 4, 21},  // 256K
        {13, WriteVia::Loader, 4, 29},  // 384K
        {16, WriteVia::Loader, 4, 53},  // 1M
        {18, WriteVia::BootProgram, 0, 69},  // 2M, direct
        {5, WriteVia::BootProgram, 0, 7},    // 32K, direct
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.romSizeIndex);
        SetUp();
        c->boot.SetTargetDevice(6, k.romSizeIndex);
        c->link.ShowDebug = 1;
        Open();
        FlashPeer flash;
        Serve([&](const Bytes& r, int s) { return flash(r, s); });
        ASSERT_EQ(c->boot.EraseUserArea(k.via).ok, 1);
        const auto erasures = boot.withCode(0x58);
        // Blocks 4 to 21 are 18 packets, and with the end 19: last - first + 2.
        ASSERT_EQ(erasures.size(), static_cast<size_t>(k.last - k.first + 2));  // and the end
        for (int b = k.first; b <= k.last; ++b) {
            EXPECT_EQ(erasures[b - k.first][2], b);
            EXPECT_TRUE(LogHas(QString::number(b) + "Erase 成功"));
        }
        EXPECT_EQ(erasures.back(), (Bytes{0x58, 0x01, 0xFF, 0xA8}));
        // A direct erase is proven by a blank check of the whole area.
        EXPECT_EQ(boot.withCode(0x4D).size(), k.via == WriteVia::Loader ? 1u : 2u);
        EXPECT_EQ(view.gauge, 100);
        EXPECT_TRUE(LogHas("OK: 消去"));
        TearDown();
    }
}

TEST_F(BootFixture, ADirectEraseThatLeavesOldBytesFails) {
    c->boot.SetTargetDevice(5, 11);
    c->link.ShowDebug = 1;
    Open();
    // Acknowledges every block but keeps the area's old bytes.
    Serve([](const Bytes& r, int) { return r[0] == 0x4D ? Bytes{0xCD, 0x52} : Bytes{0x06}; });
    // Each erase packet and the end are acknowledged here, yet the result is 0: the blank check
    // afterwards decides, not the acknowledgements.
    EXPECT_EQ(c->boot.EraseUserArea(WriteVia::BootProgram).ok, 0);
    EXPECT_TRUE(LogHas("NG: 消去"));
}

TEST_F(BootFixture, BlankUserAreaIsNotErased) {
    c->link.ShowDebug = 1;
    Open();
    FlashPeer flash;
    flash.blank = true;
    Serve([&](const Bytes& r, int s) { return flash(r, s); });
    EXPECT_EQ(c->boot.EraseUserArea(WriteVia::Loader).ok, 1);
    // Leaves time for a stray request to arrive before they are counted. The blank check should be
    // the only one.
    c->link.Delay(20);
    EXPECT_EQ(boot.requests->size(), 1u);
    EXPECT_TRUE(LogHas("User ROM : BLANK"));
}

TEST_F(BootFixture, RefusedEraseBlockStillEndsTheErasure) {
    c->link.ShowDebug = 1;
    Open();
    FlashPeer flash;
    flash.refuseEraseAt = 5;
    Serve([&](const Bytes& r, int s) { return flash(r, s); });
    // The end packet is sent and acknowledged even after a refusal, but that does not turn the
    // result into a success.
    EXPECT_EQ(c->boot.EraseUserArea(WriteVia::Loader).ok, 0);
    const auto erasures = boot.withCode(0x59);
    ASSERT_EQ(erasures.size(), 7u);  // blocks 0..5, then the end
    EXPECT_EQ(Be32At(erasures.back(), 2), 0xFFFFFFFFu);
    EXPECT_TRUE(LogHas("5Erase 失敗 : 0x00000005"));
    EXPECT_TRUE(LogHas("NG: 消去"));
}

TEST_F(BootFixture, ProgrammingSkipsErasedBlocksAndKeepsTheLoader) {
    Open();
    FlashPeer flash;
    Serve([&](const Bytes& r, int s) { return flash(r, s); });
    std::vector<uint8_t> bytes(0x40000, 0xFF);
    // Only the first block of 256 bytes gets data. All the others stay 0xFF apart from the very
    // last byte, so they need no packet.
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    bytes.back() = 0x00;  // inside the loader area
    const FirmwareImage image = ImageOf(*c, bytes);
    ASSERT_EQ(c->boot.ProgramUserArea(image, WriteVia::Loader).ok, 1);
    const auto packets = boot.withCode(0x50);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Be32At(packets[0], 1), 0xFFFC0000u);
    EXPECT_EQ(packets[1], (Bytes{0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}));
    EXPECT_EQ(view.gauge, 100);
    // 960 blocks of 256 bytes are 0x3C000, which ends at 0xFFFFC000. The address shown moves on
    // over skipped blocks too, otherwise it would stop at the first.
    EXPECT_EQ(view.address, "FFFFBF00");  // the last of 960 blocks

    // Directly through the boot program the top 16 KB are written too.
    boot.requests->clear();
    ASSERT_EQ(c->boot.ProgramUserArea(image, WriteVia::BootProgram).ok, 1);
    // The first block, the topmost block with the image's last byte, and the end packet.
    EXPECT_EQ(boot.withCode(0x50).size(), 3u);
    EXPECT_EQ(view.address, "FFFFFF00");
}

TEST_F(BootFixture, RefusedWriteBlockStopsWithoutEndPacket) {
    c->link.ShowDebug = 1;
    Open();
    int blocks = 0;
    Serve([&](const Bytes& r, int) -> Bytes {
        // The third block is refused; 0xD0 is 0x50 with the top bit set.
        if (r[0] == 0x50 && ++blocks == 3) return {0xD0, 0x2A};
        return {0x06};
    });
    EXPECT_EQ(c->boot.ProgramUserArea(ImageOf(*c, std::vector<uint8_t>(0x40000, 0x5A)), WriteVia::Loader).ok, 0);
    const auto packets = boot.withCode(0x50);
    ASSERT_EQ(packets.size(), 3u);
    // The last packet is a full block and not the 6-byte end: unlike an erasure, programming that
    // was refused is simply broken off.
    EXPECT_EQ(packets.back().size(), 262u);
    EXPECT_TRUE(LogHas("Write 失敗"));
    EXPECT_TRUE(LogHas("NG: Prog"));
}

TEST_F(BootFixture, ReadBackGetsThreeAttemptsPerBlock) {
    struct Case {
        int mismatches;  // replies that differ before the good one
        int result;
        int reads;
    };
    // Two bad replies are made good by the third read. With three the attempts are used up, so
    // both rows read three times but only the first passes.
    for (const Case k : {Case{2, 1, 3}, Case{3, 0, 3}}) {
        SetUp();
        c->link.ShowDebug = 1;
        Open();
        std::vector<uint8_t> bytes(0x40000, 0xFF);
        for (int i = 0; i < 256; ++i) bytes[256 + i] = static_cast<uint8_t>(i);
        const Bytes good(bytes.begin() + 256, bytes.begin() + 512);
        const FirmwareImage image = ImageOf(*c, bytes);
        int reads = 0;
        Serve([&](const Bytes& r, int) -> Bytes {
            if (r[0] != 0x52) return {};
            Bytes data = good;
            // The bit is flipped before DataReply adds the checksum, so the reply is well formed
            // and only the comparison with the image can reject it.
            if (reads++ < k.mismatches) data[7] ^= 0x01;
            return DataReply(data, 256);
        });
        EXPECT_EQ(c->boot.VerifyUserArea(image, WriteVia::BootProgram).ok, k.result);
        EXPECT_EQ(reads, k.reads);  // only the one block with data is read
        // The address comes after code, size and area number, at index 3. The blank first block at
        // 0xFFFC0000 is never asked for.
        EXPECT_EQ(Be32At(boot.withCode(0x52).at(0), 3), 0xFFFC0100u);
        EXPECT_TRUE(LogHas(k.result ? "OK: Verify" : "NG: Verify"));
        TearDown();
    }
}

TEST_F(BootFixture, ReadBackThatAnnouncesFewerBytesDoesNotPass) {
    Open();
    std::vector<uint8_t> bytes(0x40000, 0xFF);
    bytes[0] = 0x12;
    // Leftovers of an earlier read must not make a short reply look right.
    Serve([&](const Bytes&, int) { return DataReply(Bytes(bytes.begin(), bytes.begin() + 256), 256); });
    int length = 0;
    // Fills the reply buffer with the very bytes the image holds; the next line makes sure they
    // are there.
    ASSERT_EQ(c->boot.ReadMemory(1, 0xFFFC0000, WriteVia::BootProgram, length, 256), 1);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + 256, c->boot.LastReply() + 5));
    // One byte, the right one, with a valid checksum. Behind it the buffer still matches the
    // image, so only the reply's length can show that the block was not read.
    Serve([&](const Bytes& r, int) -> Bytes { return r[0] == 0x52 ? DataReply({0x12}, 1) : Bytes{}; });
    EXPECT_EQ(c->boot.VerifyUserArea(ImageOf(*c, bytes), WriteVia::BootProgram).ok, 0);
}

TEST_F(BootFixture, LoaderCrc) {
    c->link.ShowDebug = 1;
    Open();
    std::vector<uint8_t> bytes(0x40000, 0xFF);
    bytes[0x1234] = 0x56;
    const FirmwareImage image = ImageOf(*c, bytes);
    const uint16_t crc = ImageCrc(image);
    const uint8_t hi = static_cast<uint8_t>(crc >> 8), lo = static_cast<uint8_t>(crc);
    struct Case {
        Bytes reply;
        int result;
    };
    // The CRC comes high byte first. Swapped bytes must fail unless both are equal, which the
    // condition allows for. A reply that is one byte short or starts with another code fails too.
    const Case cases[] = {{{0x9F, hi, lo}, 1}, {{0x9F, lo, hi}, hi == lo ? 1 : 0}, {{0x9F, hi}, 0}, {{0x9E, hi, lo}, 0}};
    for (const Case& k : cases) {
        Serve([&](const Bytes&, int) { return k.reply; });
        EXPECT_EQ(c->boot.VerifyImageCrc(image).ok, k.result);
    }
    // toUpper applies to the four digits only, so the prefix keeps its small x.
    EXPECT_TRUE(LogHas("CRC Data: 0x" + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper()));
}

TEST_F(BootFixture, RestartWaitsForItsEcho) {
    Open();
    // Anything but the restart is left unanswered, so the echo of 0x9D is the only thing that can
    // make the request count as answered.
    Serve([](const Bytes& r, int) { return r[0] == 0x9D ? Bytes{0x9D} : Bytes{}; });
    c->boot.SendRestart();
    EXPECT_TRUE(c->boot.LastRequestAnswered());
    EXPECT_EQ(boot.withCode(0x9D).size(), 1u);
}

}  // namespace
