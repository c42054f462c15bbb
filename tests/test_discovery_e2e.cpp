// The module search against the simulated module on a real pseudo-terminal:
// in process (speed orders, wait-dialog labels) and as programs (qm9cli
// search against qm9sim at each module speed, unsupported model, nothing
// answering, the automatic search over the listed ports).

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/AppCore.h"
#include "reader/Discovery.h"
#include "sim/PtyServer.h"
#include "tests/support/MemoryView.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimLink.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {


// Notes the wait dialog's labels.
struct LabelView : MemoryView {
    // Holds the label the wait starts with and every later change, in order, so value(0) is the
    // starting label.
    QStringList labels;
    QString caption;
    // Goes up when a wait begins and down when it ends. Zero after a search means that each dialog
    // opened was also closed.
    int waits = 0;
    void beginSearchWait(const QString& c, const QString& label) override {
        caption = c;
        labels << label;
        ++waits;
    }
    void setSearchWaitLabel(const QString& label) override { labels << label; }
    void endSearchWait() override { --waits; }
};

// Runs the simulated module inside the test process at 38400, a speed neither search tries first,
// so that the order of speeds shows in the labels. No link is published; the session reaches the
// module by the server's own path.
struct InProcess : ::testing::Test {
    LabelView view;
    MemoryLog log;
    std::unique_ptr<sim::PtyServer> server;
    std::unique_ptr<ModuleSession> c;
    QString port;

    void SetUp() override {
        sim::SimConfig config = TestSimConfig();
        config.commandBps = 38400;
        sim::PtyOptions options;
        options.publishLink = false;
        server = std::make_unique<sim::PtyServer>(config, options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        port = QString::fromStdString(server->path());
        c = std::make_unique<ModuleSession>(&view, &log, UpdateSettings{});
    }
    // The session goes before the server, so it is never left holding a port whose other end has
    // gone.
    void TearDown() override {
        c.reset();
        server.reset();
    }
    // Keeps the labels that announce a port and cuts off the prefix and the port name. With the
    // port /dev/pts/3, "Check PORT:/dev/pts/3 19.2kbps" becomes " 19.2kbps"; the leading space
    // stays and is part of the expected values.
    QStringList Speeds() const {
        QStringList out;
        for (const QString& l : view.labels)
            if (l.startsWith("Check PORT:")) out << l.mid(QStringLiteral("Check PORT:").size() + port.size());
        return out;
    }
};

// The search on a single port starts at 19200, so a module at 38400 answers on the second label.
TEST_F(InProcess, OnePortAt38400IsFoundOnTheSecondSpeed) {
    ASSERT_TRUE(c->module.SearchReaderOnPort(port).found);
    EXPECT_EQ(view.caption, QStringLiteral("しばらくお待ちください"));
    EXPECT_EQ(view.labels.value(0), QStringLiteral("------- Check QM9 R/W ----------"));
    EXPECT_EQ(Speeds(), (QStringList{" 19.2kbps", " 38.4kbps"}));
    EXPECT_EQ(view.waits, 0);
    EXPECT_EQ(c->settings().moduleSpeed, 38400);
    // Only the last three lines are compared, because the search may log others before them.
    EXPECT_EQ(log.lines.mid(log.lines.size() - 3), (QStringList{"Find QM9 R/W ", "PORT   : " + port, "Speed  : 38400"}));
    // The check takes a hand-made result but reads the model over the port that the search left
    // open, which is why it has to follow a successful search.
    EXPECT_TRUE(c->module.CheckReaderFound(SearchResult{.found = true}));
    EXPECT_TRUE(c->Ready());
}

// The search over a list starts at 9600 instead, which moves 38400 from second to third place.
TEST_F(InProcess, ThePortListAt38400IsFoundOnTheThirdSpeed) {
    ASSERT_TRUE(c->module.SearchReader({port}).found);
    EXPECT_EQ(Speeds(), (QStringList{" 9600bps", " 19.2kbps", " 38.4kbps"}));
    EXPECT_EQ(view.waits, 0);
    EXPECT_EQ(c->link.Settings.moduleSpeed, 38400);
}

// ---- qm9cli search against qm9sim ----

using CliRun = ProgramRun;

// Without a runtime folder an empty environment object is handed on.
CliRun Search(const QStringList& arguments, const QString& runtimeDir = QString()) {
    QProcessEnvironment env;
    if (!runtimeDir.isEmpty()) {
        // The system environment is copied first; with the one variable alone the program would
        // lose everything else it inherits, such as PATH.
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
    }
    return RunProgram("qm9cli", QStringList{"search"} + arguments, env);
}

struct Programs : ::testing::Test {
    QTemporaryDir dir;
    // Lies in the fixture's temporary folder, so the name cannot clash with another run and is
    // removed with the folder.
    QString link(const QString& name = "port") const { return dir.filePath(name); }
};

TEST_F(Programs, SearchFindsTheModuleAtEachOfItsFourSpeeds) {
    for (int bps : {19200, 38400, 9600, 115200}) {
        // Declared inside the loop, so each simulator is gone before the next one takes the same
        // link name.
        SimProcess sim;
        const QString port = sim.start({"--link", link(), "--command-speed", QString::number(bps)});
        ASSERT_FALSE(port.isEmpty()) << bps;
        const CliRun r = Search({"--port", port});
        EXPECT_EQ(r.exitCode, 0) << bps << r.err.toStdString();
        // The whole output is compared, so an extra line fails as well. The version and model keep
        // the trailing space that fills them to nine characters.
        EXPECT_EQ(r.out, (QStringList{"ROM Version : Ver 1.08 ", "Find QM9 R/W ", "PORT   : " + port,
                                      "Speed  : " + QString::number(bps), "Module : J738N5KT "}))
            << bps;
        EXPECT_TRUE(r.err.isEmpty()) << bps << r.err.toStdString();
    }
}

// Another model is no QM9 module found: status 3, its model reply shown.
TEST_F(Programs, AnUnsupportedModelFailsWithItsMessage) {
    SimProcess sim;
    const QString port = sim.start({"--link", link(), "--model", "J738N5KU "});
    ASSERT_FALSE(port.isEmpty());
    const CliRun r = Search({"--port", port, "--debug"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.out.contains("Module : J738N5KU "));
    // The line quotes the model that was read and then, in brackets, the supported one. The two
    // differ only in the last letter.
    EXPECT_TRUE(r.out.contains("NG: Module : \"J738N5KU \" (J738N5KT)")) << r.out.join('\n').toStdString();
    EXPECT_EQ(r.err.trimmed(), QString::fromUtf8(kUnsupportedReaderText));
}

TEST_F(Programs, NothingAnsweringFailsAndSaysSo) {
    // Has no reply function, so every probe goes unanswered.
    ScriptedPeer silent;
    const CliRun r = Search({"--port", silent.path()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, (QStringList{"R/Wモジュールが見つかりませんでした。", "R/Wの接続を確認してください。",
                                  QString::fromUtf8(kRewriteModeAdvice)}));
    // Checked apart from the shared constant, so that rewording the constant cannot silently drop
    // the command the user has to run.
    EXPECT_TRUE(r.out.last().contains(QStringLiteral("qm9cli update --rewrite")));
    EXPECT_EQ(r.err.trimmed(), QString::fromUtf8(kReaderNotFoundText));
}

TEST_F(Programs, TheAutomaticSearchFindsARunningSimulatorThroughItsLink) {
    QTemporaryDir runtime;
    // The program looks for simulator links in the qm9sim folder below XDG_RUNTIME_DIR, and that
    // folder has to exist before the simulator can put its link there.
    ASSERT_TRUE(QDir().mkpath(runtime.filePath("qm9sim")));
    SimProcess sim;
    const QString port = sim.start({"--link", runtime.filePath("qm9sim/sim-1"), "--command-speed", "38400"});
    ASSERT_FALSE(port.isEmpty());
    const CliRun r = Search({"--all"}, runtime.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Looks for one line only, since other ports of the machine may add theirs.
    EXPECT_TRUE(r.out.contains(port + "  38400 bps  J738N5KT  Ver 1.08")) << r.out.join('\n').toStdString();
}

TEST(SearchUsage, APortOrAllIsNeeded) {
    // Status 2 stands for wrong usage, apart from the 3 of a search that found nothing. The cases
    // are no port at all, an empty port name, a surplus argument and a speed that is not a number.
    EXPECT_EQ(Search({}).exitCode, 2);
    EXPECT_EQ(Search({"--port", ""}).exitCode, 2);
    EXPECT_EQ(Search({"--port", "COM1", "extra"}).exitCode, 2);
    EXPECT_EQ(Search({"--port", "COM1", "--reader-bps", "fast"}).exitCode, 2);
}

}  // namespace
