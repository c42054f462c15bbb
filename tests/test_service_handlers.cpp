// The "コマンド" menu's items, run by name on an in-process link (virtual
// clock) whose far end answers from a script: what each item sends, the
// OK/NG and result lines it writes, what the debug display hides, error
// and short replies, and "コマンドチェック" running its fifteen steps in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "app/AppCore.h"
#include "app/ServiceItems.h"
#include "boot/BootPackets.h"
#include "platform/PortNames.h"
#include "settings/Target.h"
#include "sim/InProcessLink.h"
#include "sim/SimDevice.h"
#include "tests/support/MemoryView.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimLink.h"

using namespace qm9;
using namespace qm9::test;

namespace {

using ItemName = const char*;  // a service item's English name

// Builds a reply as code, one size byte, data and sum. For code 0x3A with the single data byte
// 0x20 the bytes summed are 3A 01 20, which add up to 5B, so the sum is A5 and the whole comes to
// 0x100, as in the packets written out by hand below.
Bytes Reply(uint8_t code, const Bytes& data) {
    Bytes r;
    r.reserve(data.size() + 3);
    r.push_back(code);
    // One byte holds the size, so the data must stay under 256 bytes; the memory read test builds
    // its longer reply by hand for that reason.
    r.push_back(static_cast<uint8_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(BootSum(r.data(), static_cast<int>(r.size())));
    return r;
}

// Answers the steps in order, each once: a step waits for its request to
// turn up in what arrived (anything before it is passed over), then replies.
class Script {
public:
    // The peer's callback takes its own reference to the state. In the fixture the script is
    // destroyed before the peer, and the callback must not be left with a dangling pointer.
    explicit Script(ScriptedPeer& peer) : state_(std::make_shared<State>()) {
        peer.respond([state = state_](const Bytes& pending, int, Bytes& reply) -> size_t {
            // The same mutex guards expect() and done(), so the callback may run on another thread
            // than the test. It also keeps the step referred to below in place, since an append
            // could move the vector's elements.
            std::lock_guard<std::mutex> lock(state->mutex);
            // An exhausted script consumes nothing and stays silent, which is also how the tests
            // get a peer that gives no answer.
            if (state->next >= state->steps.size()) return 0;
            const auto& [request, answer] = state->steps[state->next];
            // The request may stand anywhere in the pending bytes. With 00 00 55 pending and a
            // step waiting for 55, the match is at index 2 and 3 bytes are consumed, the two zeros
            // included. A request that has arrived only in part is not found, so its bytes stay
            // pending until the rest is there.
            const auto at = std::search(pending.begin(), pending.end(), request.begin(), request.end());
            if (at == pending.end()) return 0;
            // The step is used up before its reply goes out, so a repeated request is not answered
            // twice by the same step.
            ++state->next;
            reply = answer;
            return static_cast<size_t>(at - pending.begin()) + request.size();
        });
    }
    // Steps are added at the end and none is ever removed. A step whose request does not come
    // therefore blocks all those after it, and one wrong packet in a table of cases makes the
    // later cases fail too.
    void expect(Bytes request, Bytes reply) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->steps.emplace_back(std::move(request), std::move(reply));
    }
    // True when each step has been answered, and also for a script without steps. Requests that
    // arrived beyond the script do not show here; the tests compare peer.received() for those.
    bool done() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->next == state_->steps.size();
    }

private:
    // Shared by the script and the peer's callback. `next` is the index of the first unanswered
    // step, and equals the number of steps once all are done.
    struct State {
        std::mutex mutex;
        std::vector<std::pair<Bytes, Bytes>> steps;
        size_t next = 0;
    };
    std::shared_ptr<State> state_;
};

// The order of the members matters: they are destroyed in reverse, so the core goes first, while
// the view, the log and the peer that it refers to still exist.
struct Service : ::testing::Test {
    sim::VirtualClock clock;
    ScriptedPeer peer{ScriptedPeer::Line::InProcess};
    Script script{peer};
    MemoryView view;
    std::unique_ptr<AppCore> core;

    void SetUp() override {
        // Each call of the factory makes a new link to the same peer, so the script and the record
        // of received bytes carry on if the core builds its link again.
        core = std::make_unique<AppCore>(&view, &view.log,
                                         [this] { return std::make_unique<sim::InProcessLink>(peer); });
        view.core = core.get();
        core->settings().port = peer.path();
        setDebug(1);
        // The boot exchanges start from 19200 here; the tests about speed set another value first
        // so that a change can be seen.
        core->session().link.Line->setBaudRate(19200);
        // A failed assertion in SetUp keeps the test body from running, so no test goes on with a
        // closed port.
        ASSERT_EQ(core->session().link.OpenPort(core->settings().port), 1);
    }
    // Switches the debug display alone. The displays of sent and received bytes stay off because
    // the tests compare the whole log, and extra lines would break every comparison.
    void setDebug(int on) {
        core->options().showDebug = on;
        core->options().showSent = 0;
        core->options().showReceived = 0;
        core->ApplyDisplayFlags();
    }
    // Runs the item of that name: its log lines; its result in `result`.
    QStringList run(ItemName name) {
        // The view keeps its log between runs, so it is emptied first and the returned lines
        // belong to this item alone.
        view.log.lines.clear();
        const ServiceItem* item = FindServiceItem(QString::fromLatin1(name));
        if (!item) {
            // ASSERT macros return void and cannot be used in a function that returns a value,
            // hence the recorded failure and the empty list. `result` keeps the value of the run
            // before.
            ADD_FAILURE() << "no item " << name;
            return {};
        }
        result = RunServiceItem(*core, *item);
        return view.log.lines;
    }
    // Empty until the first item has run, and an empty optional equals neither Ok nor Ng, so a
    // check cannot pass by default.
    std::optional<HandlerResult> result;
};

TEST_F(Service, InquiriesShowTheirResultLines) {
    struct Case {
        ItemName item;
        uint8_t command;
        Bytes reply;
        QStringList lines;
    };
    // The expected lines follow from the reply bytes. The frequencies are in hundredths of a MHz:
    // 0x0032 is 50, shown as .50, and 0x0C80 is 3200, shown as 32.00. The character count covers
    // device code and name together: 8 for 8a02 and RX23. The ratio 0xFE is shown unsigned, as
    // 254.
    const Case cases[] = {
        {"supported-devices", 0x20, Reply(0x30, {0x01, 0x08, '8', 'a', '0', '2', 'R', 'X', '2', '3'}),
         {"OK: サポートデバイス問い合わせ ", "デバイス数: 1", "文字数: 8", "デバイスコード: 8a02", "品名: RX23"}},
        {"clock-modes", 0x21, {0x31, 0x02, 0x00, 0x01, 0xCC},
         {"OK: クロックモード問い合わせ ", "クロックモード: 0"}},
        {"multiplication-ratios", 0x22, Reply(0x32, {0x01, 0x01, 0xFE}),
         {"OK: 逓倍比問い合わせ", "クロック数: 1", "逓倍比種類: 1", "逓倍比: 254"}},
        {"operating-frequencies", 0x23, Reply(0x33, {0x01, 0x00, 0x32, 0x0C, 0x80}),
         {"OK: 動作周波数問い合わせ", "クロック数: 1", "最小周波数: .50MHz", "最大周波数: 32.00MHz"}},
        {"user-boot-area-info", 0x24, Reply(0x34, {0x01, 0xFF, 0x7F, 0xC0, 0x00, 0xFF, 0x7F, 0xFF, 0xFF}),
         {"OK: ユーザブート領域情報問い合わせ", "領域数: 1", "1--------------------------",
          "領域先頭アドレス: 0xFF7FC000", "領域最終アドレス: 0xFF7FFFFF"}},
        {"user-area-info", 0x25,
         Reply(0x35, {0x02, 0xFF, 0xFC, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F,
                      0xFF}),
         {"OK: ユーザ領域情報問い合わせ ユーザ領域の個数", "領域数: 2", "1--------------------------",
          "領域先頭アドレス: 0xFFFC0000", "領域最終アドレス: 0xFFFFFFFF", "2--------------------------",
          "領域先頭アドレス: 0x00100000", "領域最終アドレス: 0x00107FFF"}},
        {"erase-block-info", 0x26, Reply(0x36, {0x01, 0xFF, 0xFF, 0xF8, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
         {"OK: 消去ブロック情報問い合わせ", "領域数: 1", "1--------------------------",
          "領域先頭アドレス: 0xFFFFF800", "領域最終アドレス: 0xFFFFFFFF"}},
        {"programming-size", 0x27, Reply(0x37, {0x01, 0x00}),
         {"OK: // 書き込みサイズ問い合わせ", "書き込みサイズ: 256"}},
        {"data-area-check", 0x2A, Reply(0x3A, {0x20}), {"OK: データ領域有無問い合わせ", "データ領域なし"}},
        {"data-area-info", 0x2B, Reply(0x3B, {0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F, 0xFF}),
         {"OK: データ領域情報問い合わせ", "領域数: 1", "データ領域先頭アドレス: 0x00100000",
          "データ領域最終アドレス: 0x00107FFF"}},
        {"boot-status", 0x4F, {0x5F, 0x02, 0x3F, 0x00, 0x60},
         {"OK: ブートプログラムステータス問い合わせ", "ステータス: 書き込み消去ホストコマンド待ち", "エラー: エラーなし"}},
        {"sum-check-user-boot", 0x4A, Reply(0x5A, {0x00, 0x00, 0x00, 0x00}),
         {"OK: ユーザブート領域サムチェック", "サムチェック: 0x00000000"}},
        {"sum-check-user", 0x4B, {0x5B, 0x04, 0x00, 0x3F, 0xC0, 0x00, 0xA2},
         {"OK: ユーザ領域サムチェック", "サムチェック: 0x003FC000"}},
        {"sum-check-data", 0x61, Reply(0x71, {0x00, 0x7F, 0x80, 0x00}),
         {"OK: データ領域チェックサム", "サムチェック: 0x007F8000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front().toStdString());
        // The peer's record runs on from case to case; without this the comparison of sent bytes
        // below would see the earlier requests as well.
        peer.clearReceived();
        script.expect({c.command}, c.reply);
        EXPECT_EQ(run(c.item), c.lines);
        EXPECT_EQ(result, HandlerResult::Ok);
        // The inquiry is the bare code, with no size or sum after it, and nothing else was sent.
        EXPECT_EQ(peer.received(), Bytes{c.command});
    }
}

TEST_F(Service, CommandsSendTheirPacketsAndTakeTheAcknowledgement) {
    struct Case {
        ItemName item;
        Bytes request;
        uint8_t ack;
        QString line;
    };
    // The size byte 0x10 announces sixteen ID bytes. 60 and 10 plus sixteen times FF make 0x1060,
    // so A0 completes the sum.
    Bytes idCheck{0x60, 0x10};
    idCheck.insert(idCheck.end(), 16, 0xFF);
    idCheck.push_back(0xA0);
    const Case cases[] = {
        // The default target is the RX231: its device selection is acknowledged by 0x46.
        {"device-select", {0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1}, 0x46, "OK: デバイス選択"},
        {"clock-mode-select", {0x11, 0x01, 0x00, 0xEE}, 0x06, "OK: クロックモード選択"},
        {"program-erase-state", {0x40}, 0x06, "OK: 書き込み消去ステータス遷移"},
        {"id-check", idCheck, 0x06, "OK: ID コードチェック"},
        {"user-boot-area-select", {0x42}, 0x06, "OK: ユーザブート領域書き込み選択"},
        {"user-area-select", {0x43}, 0x06, "OK: ユーザ領域書き込み選択"},
        // Six bytes, the end of programming, not a 262-byte block.
        {"write-256", {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, 0x06, "OK: 256バイト書き込み"},
        {"erase-select", {0x48}, 0x06, "OK: 消去選択"},
        // The RX231 names its erase blocks by address: the end address ends the erasure.
        {"block-erase", {0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}, 0x06, "OK: ブロック消去"},
        {"blank-check-user-boot", {0x4C}, 0x06, "OK: ユーザブート領域ブランクチェック"},
        {"blank-check-user", {0x4D}, 0x06, "OK: ユーザ領域ブランクチェック"},
        {"program-lock-bit", {0x77, 0x04, 0x01, 0xFE, 0xFF, 0xFF, 0x88}, 0x06, "OK: ロックビットプログラム"},
        {"enable-lock-bit", {0x7A}, 0x06, "OK: ロックビット有効"},
        {"disable-lock-bit", {0x75}, 0x06, "OK: ロックビット無効"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        peer.clearReceived();
        // The acknowledgement is a single byte without size or sum. The full request is the step's
        // key, so a packet with one wrong byte gets no answer and the item ends in NG.
        script.expect(c.request, {c.ack});
        EXPECT_EQ(run(c.item), QStringList{c.line});
        EXPECT_EQ(result, HandlerResult::Ok);
        EXPECT_EQ(peer.received(), c.request);
    }
}

TEST_F(Service, DebugDisplayOffHidesSuccessAndShowsFailure) {
    setDebug(0);
    script.expect({0x4F}, {0x5F, 0x02, 0x3F, 0x00, 0x60});
    // Neither the OK line nor the status lines appear, so the result value is the only sign of
    // success.
    EXPECT_EQ(run("boot-status"), QStringList());
    EXPECT_EQ(result, HandlerResult::Ok);

    // A SUM that does not add up.
    script.expect({0x4B}, {0x5B, 0x04, 0x00, 0x3F, 0xC0, 0x00, 0xA3});
    EXPECT_EQ(run("sum-check-user"), QStringList{"NG: ユーザ領域サムチェック"});
    EXPECT_EQ(result, HandlerResult::Ng);

    // An error reply to an acknowledged command: its code is a debug line.
    script.expect({0x48}, {0xC8, 0x54});
    EXPECT_EQ(run("erase-select"), QStringList{"NG: 消去選択"});
    setDebug(1);
    script.expect({0x48}, {0xC8, 0x54});
    // The error reply is the request's code with the top bit set, 0x48 becoming 0xC8, then the
    // error code. The code is shown in hexadecimal and comes before the NG line.
    EXPECT_EQ(run("erase-select"), QStringList({"エラーコード: 54", "NG: 消去選択"}));
}

TEST_F(Service, ErrorReplyToAnInquiryFailsAtOnceWithoutResultLines) {
    // An error reply is two bytes, with no size or sum. The debug display is on here, and still an
    // inquiry writes no error code line, unlike the acknowledged commands above.
    script.expect({0x26}, {0xA6, 0x80});
    EXPECT_EQ(run("erase-block-info"), QStringList{"NG: 消去ブロック情報問い合わせ"});
}

TEST_F(Service, LockBitRead) {
    const Bytes request{0x71, 0x04, 0x01, 0xFE, 0xFF, 0xFF, 0x8E};
    struct Case {
        uint8_t status;
        QStringList lines;
    };
    // Bit 0x40 decides. 0xBF has every other bit set and still reads as locked, so a test for a
    // nonzero status would be wrong. The status itself is shown in decimal.
    const Case cases[] = {
        {0x40, {"OK: リードロックビットステータス", "ステータス: 64", "アンロック状態"}},
        {0x00, {"OK: リードロックビットステータス", "ステータス: 0", "ロック状態"}},
        {0xBF, {"OK: リードロックビットステータス", "ステータス: 191", "ロック状態"}},
    };
    for (const Case& c : cases) {
        peer.clearReceived();
        // The status comes as one bare byte, so only its value can tell it from the start of an
        // error reply.
        script.expect(request, {c.status});
        EXPECT_EQ(run("read-lock-bit"), c.lines);
        EXPECT_EQ(peer.received(), request);
    }

    // 0xF1 has bit 0x40 set as well, so it has to be recognised as an error code before the lock
    // bit is looked at, or this reply would pass for an unlocked block.
    script.expect(request, {0xF1, 0x2A});
    EXPECT_EQ(run("read-lock-bit"),
              QStringList({"エラーコード: 2A", "NG: リードロックビットステータス"}));
    EXPECT_EQ(result, HandlerResult::Ng);
    // A refusal does not count as an answer to the request.
    EXPECT_FALSE(core->session().boot.LastRequestAnswered());

    // F1 and then nothing: a time-out, only the NG line.
    script.expect(request, {0xF1});
    EXPECT_EQ(run("read-lock-bit"), QStringList({"NG: リードロックビットステータス"}));
}

TEST_F(Service, ReceiveLockBitStatusKeepsTheErrorCode) {
    ModuleSession& c = core->session();
    // The code alone is enough for the script to answer; the complete packet is compared at the
    // end.
    script.expect({0x71}, {0xF1, 0x2A});
    uint8_t status = 0;
    // The call returns 0 for failure, yet `status` is written: it starts at 0 and must hold the
    // error code afterwards.
    EXPECT_EQ(c.boot.ReadLockBit(0x00123456, status), 0);
    EXPECT_EQ(status, 0x2A);
    // Only the three low address bytes go out.
    EXPECT_EQ(peer.received(), Bytes({0x71, 0x04, 0x01, 0x12, 0x34, 0x56, 0xEE}));
}

// One block at the start of the chosen user area, through the loader or
// the boot program.
TEST_F(Service, MemoryReadReadsTheFirstBlockOfTheUserArea) {
    // The size takes four bytes here, 00 00 01 00 for 256, so Reply() with its single size byte
    // cannot build this packet.
    Bytes data{0x52, 0x00, 0x00, 0x01, 0x00};
    data.insert(data.end(), 256, 0x5A);
    data.push_back(BootSum(data.data(), static_cast<int>(data.size())));
    // The user area ends at the top of the 32-bit address space, so its start is 2^32 less the
    // size: 0x40000 below the top gives 0xFFFC0000, and 0x100000 gives 0xFFF00000.
    const struct {
        int romSizeIndex;
        uint8_t startByte;  // the start address's second byte
    } areas[] = {{11, 0xFC}, {16, 0xF0}};  // 256K from 0xFFFC0000, 1M from 0xFFF00000
    for (const auto& area : areas) {
        core->settings().romSizeIndex = area.romSizeIndex;
        for (int loader : {0, 1}) {
            core->options().throughLoader = loader;
            // The size 0x09 counts one byte, four of address and four of length. Only the code
            // differs between the two ways, 0xFF through the loader and 0x52 directly; the reply
            // starts with 0x52 in both.
            Bytes request{static_cast<uint8_t>(loader ? 0xFF : 0x52), 0x09, 0x01, 0xFF, area.startByte, 0x00, 0x00,
                          0x00, 0x00, 0x01, 0x00};
            request.push_back(BootSum(request.data(), static_cast<int>(request.size())));
            peer.clearReceived();
            script.expect(request, data);
            EXPECT_EQ(run("memory-read"), QStringList{"OK: メモリリード"});  // the data are not shown
            EXPECT_EQ(peer.received(), request);
        }
    }
}

// The RX630 and RX63T number their erase blocks, and have device codes of
// their own.
TEST_F(Service, NumberedTargetsEndTheErasureByNumberAndSelectTheirOwnDevice) {
    const struct {
        int cpuType;
        Bytes device;
    } targets[] = {{6, {0x10, 0x04, '7', '5', '0', '5'}}, {7, {0x10, 0x04, '7', 'n', '0', '5'}}};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.cpuType);
        core->settings().cpuType = target.cpuType;
        // The sum is computed over the six bytes in the table, after the copy, so the table shows
        // the device code alone.
        Bytes select = target.device;
        select.push_back(BootSum(select.data(), static_cast<int>(select.size())));
        const std::pair<ItemName, Bytes> steps[] = {{"device-select", select},
                                                   {"block-erase", {0x58, 0x01, 0xFF, 0xA8}}};
        for (const auto& [item, request] : steps) {
            peer.clearReceived();
            // These targets acknowledge the device selection with 0x06, where the RX231 uses 0x46.
            script.expect(request, {0x06});
            run(item);
            EXPECT_EQ(result, HandlerResult::Ok);
            EXPECT_EQ(peer.received(), request);
        }
    }
}

TEST_F(Service, BitRateMatchingReopensThePortAt19200) {
    // A speed other than 19200, so that the check below proves the item set it.
    core->session().link.Line->setBaudRate(38400);
    // Only the first 00 gets an answer. Any further zeros stay pending and are passed over when
    // the 55 is found.
    script.expect({0x00}, {0x00});
    script.expect({0x55}, {0xE6});
    EXPECT_EQ(run("bitrate"), QStringList{"OK: ビットレート合わせ込み"});
    EXPECT_EQ(core->session().link.Line->baudRate(), 19200);
    const Bytes sent = peer.received();
    // Guards back() and end() - 1 below, which need a byte to work on.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), 0x55);
    // How many zeros go out is left open; what counts is that nothing but zeros comes before the
    // one closing 55.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end() - 1, [](uint8_t b) { return b == 0x00; }));
}

// The settings' speed; the settings' clock and ratios where the target
// takes them, the RX231's fixed ratios 2 and 1 and no frequency, as the
// update's session sends them.
TEST_F(Service, NewBitRateTakesTheClockValuesOfTheTarget) {
    core->settings().bootSpeed = 115200;
    core->settings().inputClockMhz = 13.56f;
    core->settings().clockRatio1 = 4;
    core->settings().clockRatio2 = 2;
    // Speed and clock go out in hundredths: 115200 gives 1152, or 0x0480, and 13.56 MHz gives
    // 1356, or 0x054C. The ratios 4 and 2 from the settings end the first request. In the second
    // the clock is 0 and the ratios are 2 and 1, although the settings are the same.
    const struct {
        int cpuType;
        Bytes request;
    } cases[] = {
        {6, {0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02, 0xDD}},
        {5, {0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cpuType);
        core->settings().cpuType = k.cpuType;
        Bytes request = k.request;
        // The second row is written without its sum and gets it here; the first has it written
        // out, so that one also checks the sum against a fixed value.
        if (request.size() == 9) request.push_back(BootSum(request.data(), 9));
        // The round before left the line at 115200; the change of speed has to be seen anew for
        // each target.
        core->session().link.Line->setBaudRate(19200);
        peer.clearReceived();
        script.expect(request, {0x06});
        script.expect({0x06}, {0x06});  // the confirmation at the new speed
        EXPECT_EQ(run("new-bitrate"), QStringList{"OK: 新ビットレート選択"});
        // The request goes out at the old speed and the confirming 06 at the new one; the line
        // stays there afterwards.
        EXPECT_EQ(core->session().link.Line->baudRate(), 115200);
        Bytes expected = request;
        expected.push_back(0x06);
        EXPECT_EQ(peer.received(), expected);
    }
}

TEST_F(Service, CommandCheckRunsFifteenStepsInOrderWhateverEachGives) {
    // Nobody answers: every wait runs to its time-out.
    setDebug(0);
    // The script has no steps, so the peer stays silent. Comparing the whole list proves both the
    // order and that a failed step, even the first, does not stop the rest.
    EXPECT_EQ(run("command-check"),
              QStringList({"NG: ビットレート合わせ込み", "NG: サポートデバイス問い合わせ ", "NG: デバイス選択",
                           "NG: クロックモード問い合わせ ", "NG: クロックモード選択", "NG: 逓倍比問い合わせ",
                           "NG: 動作周波数問い合わせ", "NG: 新ビットレート選択", "NG: ユーザブート領域情報問い合わせ",
                           "NG: ユーザ領域情報問い合わせ ユーザ領域の個数", "NG: データ領域有無問い合わせ",
                           "NG: データ領域情報問い合わせ", "NG: 消去ブロック情報問い合わせ",
                           "NG: // 書き込みサイズ問い合わせ", "NG: 書き込み消去ステータス遷移"}));
    EXPECT_EQ(result, HandlerResult::Ng);
}

TEST_F(Service, CommandCheckIsOkOnlyWhenEveryStepIs) {
    // A boot program that answers every step of the check (RX231, so the
    // device selection takes 0x46).
    core->settings().bootSpeed = 19200;
    // Seventeen exchanges for fifteen steps, since the bit rate matching and the new bit rate take
    // two each. Most are matched by their code alone and the rest of the packet is passed over by
    // the next search, so no remainder may contain the code that comes next.
    script.expect({0x00}, {0x00});
    script.expect({0x55}, {0xE6});
    script.expect({0x20}, Reply(0x30, {0x01, 0x04, '8', 'a', '0', '2'}));
    script.expect({0x10}, {0x46});
    script.expect({0x21}, Reply(0x31, {0x00}));
    script.expect({0x11}, {0x06});
    script.expect({0x22}, Reply(0x32, {0x01, 0x01, 0x04}));
    script.expect({0x23}, Reply(0x33, {0x01, 0x00, 0x32, 0x0C, 0x80}));
    script.expect({0x3F}, {0x06});
    script.expect({0x06}, {0x06});
    // A count of zero areas is a sound answer, and the step is OK.
    script.expect({0x24}, Reply(0x34, {0x00}));
    script.expect({0x25}, Reply(0x35, {0x01, 0xFF, 0xFC, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    script.expect({0x2A}, Reply(0x3A, {0x21}));
    script.expect({0x2B}, Reply(0x3B, {0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F, 0xFF}));
    script.expect({0x26}, Reply(0x36, {0x01, 0xFF, 0xFF, 0xF8, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    script.expect({0x27}, Reply(0x37, {0x01, 0x00}));
    script.expect({0x40}, {0x06});
    setDebug(0);
    EXPECT_EQ(run("command-check"), QStringList());
    EXPECT_EQ(result, HandlerResult::Ok);
    // An empty log could also come from a check that left steps out; this shows that each exchange
    // took place, in this order.
    EXPECT_TRUE(script.done());
}

}  // namespace

namespace {

// The boot items by hand against the simulated module, on each target: a
// session, the erasure selected and ended, a memory read and a sum check
// after it; then COMポートの設定 back at the module's command speed.
TEST(ServiceOnSimulator, NoItemLeavesTheBootProgramWaitingOnAnyTarget) {
    for (int cpuType : {5, 6, 7}) {
        SCOPED_TRACE(cpuType);
        sim::VirtualClock clock;
        sim::SimConfig config = TestSimConfig(cpuType, sim::DeviceState::Boot);
        // The items below include no ID check, so the simulated module must not ask for one.
        config.idProtection = false;
        sim::SimDevice device(config);
        MemoryView view;
        // The factory refers to the device, which is declared before the core and so outlives
        // every link made to it. Each target gets a fresh device, view and core.
        AppCore core(&view, &view.log, [&device] { return std::make_unique<sim::InProcessLink>(device); });
        view.core = &core;
        core.settings().cpuType = cpuType;
        // The target is set before the connection is made anew, so that the new one starts out
        // with it.
        core.RecreateConnection();
        core.settings().port = QStringLiteral("/in-process/module");
        core.ShowServiceResultsAlways(true);
        core.options().throughLoader = 0;  // the microcontroller's own boot program
        for (ItemName name : {"bitrate", "device-select", "clock-mode-select", "new-bitrate", "program-erase-state",
                              "erase-select", "block-erase", "memory-read", "sum-check-user", "boot-status"}) {
            // Each item relies on the session the earlier ones have built, so the first failure
            // ends the test, with the log to show how far it came.
            ASSERT_EQ(RunServiceItem(core, *FindServiceItem(QString::fromLatin1(name))), HandlerResult::Ok)
                << name << "\n" << view.log.lines.join('\n').toStdString();
        }
        EXPECT_EQ(core.session().link.Line->baudRate(), core.settings().bootSpeed);
        // The name is the one already in use, so the port has to be set up again even when it does
        // not change; otherwise the line would keep the boot speed.
        EXPECT_TRUE(core.SwitchPort(core.settings().port));
        EXPECT_EQ(core.session().link.Line->baudRate(), core.settings().moduleSpeed);
    }
}

}  // namespace
