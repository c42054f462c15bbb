// Finding the module: the port dialog's preselection, the speed orders of
// the two searches, recording what answered, the model check, rewrite mode,
// an empty port list, a cancelled dialog and the simulators' port links.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/AppCore.h"
#include "reader/Discovery.h"
#include "reader/ReaderFrame.h"
#include "tests/support/MemoryView.h"
#include "tests/support/PeerFixture.h"

using namespace qm9;
using namespace qm9::test;

namespace {

TEST(PortDialog, PreselectsTheFirstItemContainingTheComName) {
    QStringList ports{"COM3", "COM10", "COM1"};
    SortPortNames(ports);
    // Names sort as text, not by number: "COM10" comes before "COM3" because '1' is less than '3'.
    EXPECT_EQ(ports, (QStringList{"COM1", "COM10", "COM3"}));
    EXPECT_EQ(PreselectPortIndex(ports, "COM1"), 0);
    EXPECT_EQ(PreselectPortIndex(ports, "COM3"), 2);
    EXPECT_EQ(PreselectPortIndex(ports, "COM7"), 0);  // none: the first item
    EXPECT_EQ(PreselectPortIndex({"COM10", "COM11"}, "COM1"), 0);  // "COM10" contains "COM1"
    // An empty list has no first item to fall back on, so the result is -1 and must not be used as
    // an index.
    EXPECT_EQ(PreselectPortIndex({}, "COM1"), -1);
    EXPECT_EQ(PreselectPortIndex({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}, "/dev/ttyUSB1"), 2);
    EXPECT_EQ(PreselectPortIndex({"/dev/ttyS0", "/dev/ttyUSB10"}, "/dev/ttyUSB1"), 0);  // a path is matched whole

    QStringList mixed{"com2", "COM11", "/dev/ttyUSB0", "COM2"};
    SortPortNames(mixed);
    // The order follows character codes: '/' before 'C', and capitals before small letters, so
    // "com2" comes last and is kept apart from "COM2".
    EXPECT_EQ(mixed, (QStringList{"/dev/ttyUSB0", "COM11", "COM2", "com2"}));
}

TEST(PortDialog, SpeedRadioGroupMapping) {
    // Speeds without a radio button, here 57600 and 0, fall back to index 1, which is 19200.
    const struct {
        int bps, index;
    } cases[] = {{9600, 0}, {19200, 1}, {38400, 2}, {115200, 3}, {57600, 1}, {0, 1}};
    for (const auto& k : cases) EXPECT_EQ(ComSpeedIndexOf(k.bps), k.index) << k.bps;
    // Index 4 lies past the four buttons and gives 115200, the same as index 3.
    const int rates[] = {9600, 19200, 38400, 115200, 115200};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BaudRateOfComSpeedIndex(i), rates[i]);
}

TEST(SimulatorPorts, ListsTheLiveLinksOfTheRuntimeFolder) {
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that follow.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(SimulatorPortFolder(), runtime.path() + "/qm9sim");
    EXPECT_TRUE(SimulatorPorts().isEmpty());  // no folder yet

    ScriptedPeer a, b;
    QDir().mkpath(runtime.path() + "/qm9sim");
    // The links are made in the order b, a, so a sorted result cannot come from the order of
    // creation.
    QFile::link(b.path(), runtime.path() + "/qm9sim/sim-b");
    QFile::link(a.path(), runtime.path() + "/qm9sim/sim-a");
    // The target does not exist. Such a link stays behind when its simulator is gone, and it must
    // not be offered as a port.
    QFile::link("/dev/qm9-gone", runtime.path() + "/qm9sim/stale");
    QFile plain(runtime.path() + "/qm9sim/notes");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // The list starts with an entry of its own to show that the function adds to it rather than
    // replacing it, and then sorts old and new names together.
    QStringList ports{"COM9"};
    ListSerialPorts(ports);
    EXPECT_TRUE(ports.contains(runtime.path() + "/qm9sim/sim-a"));
    EXPECT_TRUE(ports.contains(runtime.path() + "/qm9sim/sim-b"));
    EXPECT_TRUE(ports.contains("COM9"));
    EXPECT_EQ(ports.filter("stale").size(), 0);
    EXPECT_EQ(ports.filter("notes").size(), 0);
    QStringList sorted = ports;
    SortPortNames(sorted);
    EXPECT_EQ(ports, sorted);

    qunsetenv("XDG_RUNTIME_DIR");
    // Without the variable the folder falls back to one below /tmp that carries the user id, so
    // that users do not share it: id 1000 gives /tmp/qm9sim-1000.
    EXPECT_EQ(SimulatorPortFolder(), QStringLiteral("/tmp/qm9sim-%1").arg(::getuid()));
    if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
}

// A module that answers its protocol at one speed only and notes the speed
// of every probe it hears.
struct ModuleAt {
    // The two flags silence one inquiry each while the mode setting is still answered, which lets
    // a test tell a partly silent module from no module.
    explicit ModuleAt(int speed, const char* name = "J738N5KT ", bool answer = true, bool version = true)
        : bps(speed), model(name), answerModel(answer), answerVersion(version) {}
    int bps;
    // Only the pointer is kept. It must stay valid while the peer replies and lead to at least
    // nine characters, because nine are copied whatever they hold, zero bytes included.
    const char* model;
    bool answerModel;
    bool answerVersion;
    std::vector<int> probeSpeeds;
    // Guards probeSpeeds, which the reply function writes and the test reads.
    std::mutex mutex;

    void ServeOn(ScriptedPeer& peer) {
        peer.respondToFrames([this](const Bytes& frame, int speed) -> Bytes {
            std::lock_guard<std::mutex> lock(mutex);
            // Noted before the speed is compared, so the list also shows the probes that go
            // unanswered.
            if (frame == ModeSetFrame()) probeSpeeds.push_back(speed);
            // An empty reply is silence: at a wrong speed the module hears nothing it can answer.
            if (speed != bps) return {};
            if (frame == ModeSetFrame()) return ModuleReply(0x30, {});
            if (frame == RomVersionFrame()) return answerVersion ? TextReply("Ver 1.08 ") : Bytes{};
            if (frame == ModelNameFrame() && answerModel) {
                Bytes payload(10, 0x93);  // the sub-command, then the nine characters
                std::copy(model, model + 9, payload.begin() + 1);
                return ModuleReply(0x30, payload);
            }
            return {};
        });
    }
    // Returns a copy made under the lock, so the caller can compare it while the peer goes on
    // running.
    std::vector<int> Probes() {
        std::lock_guard<std::mutex> lock(mutex);
        return probeSpeeds;
    }
};

// Searches go through port lists and real ports: on pseudo-terminals.
struct Search : PeerFixture {
    MemoryView view;
    // Set in the constructor so that the kind of line is already chosen when SetUp prepares the
    // peer.
    Search() { line = ScriptedPeer::Line::Pty; }
    void SetUp() override {
        PeerFixture::SetUp();
        // Replaces the session with one that reports to this fixture's view, so that messages and
        // errors can be checked.
        c = std::make_unique<ModuleSession>(&view, &log, settings);
    }
};

TEST_F(Search, OnOnePortTheModuleAt38400IsFoundOnTheSecondSpeed) {
    ModuleAt module{38400};
    module.ServeOn(*peer);
    const std::optional<FoundModule> found = c->Search(peer->path());
    ASSERT_TRUE(found);
    // A silent speed is probed twice before the next one is tried, and the first answer ends the
    // search: two probes at 19200, one at 38400.
    EXPECT_EQ(module.Probes(), (std::vector<int>{19200, 19200, 38400}));
    EXPECT_EQ(found->speed, 38400);
    EXPECT_EQ(found->port, peer->path());
    // The result carries the version without its trailing space, while the log line below keeps
    // it.
    EXPECT_EQ(found->version, "Ver 1.08");
    EXPECT_EQ(c->settings().moduleSpeed, 38400);
    EXPECT_EQ(c->settings().port, peer->path());
    EXPECT_EQ(log.lines.mid(log.lines.size() - 4),
              (QStringList{"ROM Version : Ver 1.08 ", "Find QM9 R/W ", "PORT   : " + peer->path(), "Speed  : 38400"}));
    // The search leaves the port open at the speed that answered, ready for the model check.
    EXPECT_TRUE(c->link.Line->isOpen());
    EXPECT_EQ(c->link.Line->baudRate(), 38400);
}

TEST_F(Search, OverThePortListTheModuleAt38400IsFoundOnTheThirdSpeed) {
    ModuleAt module{38400};
    module.ServeOn(*peer);
    c->link.ShowDebug = 1;
    ASSERT_TRUE(c->module.SearchReader({peer->path()}).found);
    // Two silent speeds with two probes each, then the one that is answered, make five.
    EXPECT_EQ(module.Probes(), (std::vector<int>{9600, 9600, 19200, 19200, 38400}));
    EXPECT_EQ(c->settings().moduleSpeed, 38400);
    EXPECT_TRUE(log.lines.contains("Check PORT:" + peer->path()));
}

TEST_F(Search, NothingAnsweringLeavesThePortAt115200AndTheSettingsAlone) {
    // The module runs at a speed the search does not try, so all four speeds fail with two probes
    // each, eight in all. The port then stays at the last one, 115200.
    ModuleAt module{57600};
    module.ServeOn(*peer);
    const UpdateSettings before = c->settings();
    EXPECT_FALSE(c->Search(peer->path()));
    EXPECT_EQ(module.Probes(), (std::vector<int>{19200, 19200, 38400, 38400, 9600, 9600, 115200, 115200}));
    EXPECT_EQ(c->settings(), before);
    EXPECT_TRUE(c->link.Line->isOpen());
    EXPECT_EQ(c->link.Line->baudRate(), 115200);
    // Silence on a port that opens is no reason for a message box; only a failed opening shows
    // one.
    EXPECT_TRUE(view.messages.isEmpty());
}

TEST_F(Search, OpeningAnotherPortWhileOneIsOpenOpensTwice) {
    // Port a is open; the search on a missing device opens it twice at the
    // first speed (two message boxes), then once per speed.
    Open();
    const QString missing = "/dev/qm9-no-such-port";
    EXPECT_FALSE(c->module.SearchReaderOnPort(missing).found);
    // Four speeds: two boxes at the first and one at each of the other three make five.
    ASSERT_EQ(view.messages.size(), 5);
    for (const QString& m : view.messages) {
        EXPECT_TRUE(m.startsWith(missing + "がオープン出来ません!!\n\n  ポートを及びパラメータ設定を再確認してください。"));
        EXPECT_TRUE(m.contains("デバイスがありません")) << m.toStdString();
    }
}

TEST_F(Search, APortHeldByAnotherProgramSaysSo) {
    Open();
    ModuleSession other(&view, &log, settings);
    // The fixture's session still has the port open, so the second session's attempt returns 0 and
    // explains the failure in one message box.
    EXPECT_EQ(other.link.OpenPort(peer->path()), 0);
    ASSERT_EQ(view.messages.size(), 1);
    // Held by this very process: readable and writable, so "busy".
    EXPECT_TRUE(view.messages[0].contains("使用中です")) << view.messages[0].toStdString();
}

TEST_F(Search, ABadPortNameEndsTheSearchQuietly) {
    ModuleAt module{19200};
    module.ServeOn(*peer);
    // The bad name comes first and ends the whole search. The good port behind it is never probed,
    // although its module would answer at 19200.
    EXPECT_FALSE(c->module.SearchReader({"COMX", peer->path()}).found);
    EXPECT_TRUE(module.Probes().empty());
    EXPECT_TRUE(view.messages.isEmpty());
}

// The model check after a search that found the module.
TEST_F(Search, ModelCheck) {
    struct Case {
        const char* name;
        // Ten bytes hold the nine that are sent and one more, which a string literal needs for its
        // terminator. The brace-written cases fill it with a zero.
        const char model[10];
        bool answer;
        int ready;
        // The text for another model is the default; the case of a silent module replaces it with
        // its own.
        const char* error = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";
    };
    const Case cases[] = {
        {"the supported model", "J738N5KT ", true, 1},
        // All nine characters count: the name and one space or one NUL.
        {"the name padded with a NUL", {'J', '7', '3', '8', 'N', '5', 'K', 'T', 0, 0}, true, 1},
        {"four characters, then zero bytes", {'J', '7', '3', '8', 0, 0, 0, 0, 0, 0}, true, 0},
        {"nine zero bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
        {"one character differs", "J738N5KU ", true, 0},
        {"no trailing space", "J738N5KTX", true, 0},
        // Silence is not another model.
        {"model read times out", "J738N5KT ", false, 0, "R/Wモジュールが機種名の問い合わせに応答しませんでした。"},
    };
    // Each case gets a fresh peer, and the port is opened again on it, so no reply of the case
    // before can be left in the line.
    for (const auto& k : cases) {
        peer = std::make_unique<ScriptedPeer>();
        ModuleAt module{19200, k.model, k.answer};
        module.ServeOn(*peer);
        view.messages.clear();
        view.errors.clear();
        // What an earlier check said no longer counts.
        c->TakeAsNotFound(QStringLiteral("an earlier module's error"));
        Open();
        // The return value is true even for an unsupported or silent model, so it does not say
        // that the module can be used. Ready() does.
        EXPECT_TRUE(c->module.CheckReaderFound(SearchResult{.found = true})) << k.name;
        EXPECT_EQ(c->Ready(), k.ready) << k.name;
        if (k.ready) {
            EXPECT_TRUE(view.errors.isEmpty()) << k.name;
            EXPECT_TRUE(c->Error().isEmpty()) << k.name;
        } else {
            // Exactly one error is shown, and the session keeps the same text for callers without
            // a view.
            EXPECT_EQ(view.errors, QStringList{QString::fromUtf8(k.error)}) << k.name;
            EXPECT_EQ(c->Error(), view.errors.value(0)) << k.name;
        }
        // Another model does not disable the commands. Finding no module does, as the test of an
        // empty result shows.
        EXPECT_TRUE(view.updateCommandsEnabled) << k.name;
    }
}

// A module that answers the mode setting but not the version inquiry is
// told apart from silence: by the search, and by the check a station lane
// runs after the session's search.
struct QuietSearch : PeerFixture {
    MemoryView view;
    void SetUp() override {
        PeerFixture::SetUp();
        c = NewController(&view);
    }
};

TEST_F(QuietSearch, AModuleSilentOnlyToTheVersionInquiryIsNotSilence) {
    // Answers the mode setting and would give its model, but not its version.
    ModuleAt module{38400, "J738N5KT ", true, false};
    module.ServeOn(*peer);
    const SearchResult search = c->module.SearchReaderOnPort(peer->path());
    EXPECT_FALSE(search.found);
    // The module is not counted as found, yet the result records that something answered, so that
    // the later message can differ.
    EXPECT_TRUE(search.versionUnanswered);
    EXPECT_FALSE(c->module.SearchReader({peer->path()}).found);

    EXPECT_FALSE(c->Search(peer->path()));
    // The argument says only that nothing was found. The choice of message rests on what the
    // session kept from the search just before, so the order of these two calls matters.
    EXPECT_FALSE(c->CheckFound(false));
    const QString versionUnanswered = QStringLiteral("R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。");
    EXPECT_EQ(c->Error(), versionUnanswered);
    EXPECT_TRUE(log.lines.contains(versionUnanswered));
    // Its loader answers nothing, so the rewrite-mode advice is not for it.
    EXPECT_FALSE(log.lines.contains(QString::fromUtf8(kRewriteModeAdvice)));

    // Silence is silence again at the next search.
    peer = NewPeer();
    // The new peer has no reply function. The search has to clear what the last one noted, or the
    // check would again report a missing version.
    EXPECT_FALSE(c->Search(peer->path()));
    EXPECT_FALSE(c->CheckFound(false));
    EXPECT_EQ(c->Error(), QString::fromUtf8(kReaderNotFoundText));
}

TEST_F(Search, NothingFoundDisablesTheUpdateAndSaysSoInTheLog) {
    c->link.ShowDebug = 1;
    // A default result means nothing found and no version left unanswered, which leads to the
    // plain not-found text and the advice.
    EXPECT_FALSE(c->module.CheckReaderFound(SearchResult{}));
    EXPECT_FALSE(c->Ready());
    EXPECT_FALSE(view.updateCommandsEnabled);
    EXPECT_EQ(c->Error(), QStringLiteral("R/Wモジュールが見つかりませんでした。"));
    // A module whose update was cut short answers only in rewrite mode: the
    // search's silence may be that, and the log says where to go.
    EXPECT_EQ(log.lines, (QStringList{"R/Wモジュールが見つかりませんでした。", "R/Wの接続を確認してください。",
                                      QString::fromUtf8(kRewriteModeAdvice), ""}));
    // The advice must name the setting in Japanese and the mode in English. Both are checked as
    // literals, so that a changed constant cannot lose them unnoticed.
    EXPECT_TRUE(log.lines[2].contains(QStringLiteral("再書込み設定"))) << log.lines[2].toStdString();
    EXPECT_TRUE(log.lines[2].contains(QStringLiteral("rewrite mode")));
    EXPECT_TRUE(view.messages.isEmpty());
}

// Start-up through the main window: port dialog, search, check.
struct StartUp : ::testing::Test {
    MemoryView view;
    std::unique_ptr<AppCore> core;
    ScriptedPeer peer;
    void SetUp() override {
        core = std::make_unique<AppCore>(&view, &view.log);
        // The view and the core refer to each other, so the view gets its pointer only after the
        // core exists.
        view.core = core.get();
        // The port that the simulated dialog picks when it is confirmed.
        view.choosePortName = peer.path();
    }
    ModuleSession& c() { return core->session(); }
};

TEST_F(StartUp, FindsTheModuleOnTheChosenPortAndEnablesTheUpdate) {
    ModuleAt module{19200};
    module.ServeOn(peer);
    core->settings().writeSpeedIndex = 2;
    ASSERT_TRUE(core->SearchAtStartUp());
    EXPECT_TRUE(c().Ready());
    EXPECT_TRUE(view.updateCommandsEnabled);
    // 19200 is the first speed tried on a chosen port, so a single probe is enough.
    EXPECT_EQ(module.Probes(), std::vector<int>{19200});
    EXPECT_EQ(core->settings().port, peer.path());
    EXPECT_TRUE(view.log.lines.contains("Module : J738N5KT "));
    const PortDialogModel& d = view.lastPortDialog;
    EXPECT_EQ(d.caption, QStringLiteral("シリアルポートのオープン"));
    EXPECT_EQ(d.writeSpeeds, (QStringList{"9600bps", "19.2kbps", "38.4kbps", "115.2kbps"}));
    // Index 2 is the write speed set above, which shows that the dialog is filled from the
    // settings.
    EXPECT_EQ(d.writeSpeedIndex, 2);
    EXPECT_EQ(d.comSpeedIndex, 1);
    EXPECT_FALSE(d.autoCheck);
}

TEST_F(StartUp, RewriteModeOpensTheChosenPortAtTheRadioGroupSpeedAndSendsNothing) {
    view.setRewriteMode = 1;
    // 57600 has no radio button, so the dialog falls back to index 1 and the port opens at 19200.
    // The settings must follow that speed, not keep 57600.
    core->settings().moduleSpeed = 57600;
    c().link.Settings.moduleSpeed = 57600;
    ASSERT_TRUE(core->SearchAtStartUp());
    EXPECT_TRUE(c().Ready());
    EXPECT_TRUE(c().Error().isEmpty());
    EXPECT_TRUE(c().link.Line->isOpen());
    EXPECT_EQ(c().link.Line->baudRate(), 19200);
    EXPECT_EQ(c().link.Settings.moduleSpeed, 19200);
    EXPECT_EQ(c().link.Line->portName(), peer.path());
    EXPECT_TRUE(view.log.lines.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    // Gives bytes sent by mistake time to arrive; without the wait the peer could look untouched
    // too early.
    c().link.Delay(50);
    EXPECT_TRUE(peer.received().empty());
}

// A port dialog confirmed with nothing in its list.
struct EmptyListView : MemoryView {
    // Empties the model before the base class confirms it, with -1 as the selection that belongs
    // to an empty list.
    bool choosePort(PortDialogModel& m) override {
        m.ports.clear();
        m.selected = -1;
        return MemoryView::choosePort(m);
    }
};

// Rewrite mode otherwise makes the session ready without asking the module anything. With no port
// to open it must end like a failed search, so both modes expect the same results.
TEST(StartUpEmptyList, ConfirmingWithNoPortIsNothingFoundEvenInRewriteMode) {
    for (int rewrite : {0, 1}) {
        EmptyListView view;
        AppCore core(&view, &view.log);
        view.core = &core;
        view.setRewriteMode = rewrite;
        // True means only that the dialog was confirmed and the check ran, not that a module was
        // found.
        ASSERT_TRUE(core.SearchAtStartUp());
        EXPECT_FALSE(core.session().Ready()) << rewrite;
        EXPECT_FALSE(view.updateCommandsEnabled) << rewrite;
        EXPECT_TRUE(view.log.lines.contains("R/Wモジュールが見つかりませんでした。")) << rewrite;
        EXPECT_TRUE(view.log.lines.contains("R/Wの接続を確認してください。")) << rewrite;
        EXPECT_TRUE(view.messages.isEmpty()) << rewrite;
        EXPECT_FALSE(core.session().link.Line->isOpen()) << rewrite;
    }
}

TEST_F(StartUp, CancellingThePortDialogClosesTheWindowWithoutACheck) {
    view.confirmPortDialog = false;
    EXPECT_FALSE(core->SearchAtStartUp());
    EXPECT_TRUE(view.closed);
    // Cleared so that the second cancel, through ConnectReader, has to close the window by itself.
    view.closed = false;
    EXPECT_TRUE(c().module.ConnectReader(0).dialogCancelled);
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(view.log.lines.isEmpty());
    // A check that found nothing would have disabled the commands and written to the log. Both are
    // untouched, so no check ran.
    EXPECT_TRUE(view.updateCommandsEnabled);
}

}  // namespace
