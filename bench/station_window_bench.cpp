// bench_station_window: the station window updating many slots at once
// against one slot alone. The window runs offscreen; each slot's lane talks
// in process to its own simulated module answering at the hardware's pace
// (real time), and Start updates every slot once. The wall time runs from
// Start to the end of the run (every lane ended, records written). Rounds
// interleave the cases; the table shows each case's median and the median
// of the 8-slot wall time over the 1-slot wall time of the same round
// (goal: at most 1.10). "stall" is the longest the window's thread went
// without handling a 10 ms timer while the lanes ran (its responsiveness).
//
//   build-bench/bench_station_window [--repeat N] [--only NAME[,NAME]]
// NAME is a case or the start of one ("station" runs both).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include "gui/StationWindow.h"
#include "settings/DeploymentKeys.h"
#include "tests/support/gui/StationSockets.h"

using namespace qm9;

namespace {

const QString kKeys = QStringLiteral(QM9_SOURCE_DIR "/config/keys.conf.example");

struct Case {
    std::string name;
    int count;
};

struct Run {
    double wall = -1;  // seconds; negative when a slot did not end OK
    double stallMs = 0;
};

// One run of Start with `count` paced modules.
Run RunOnce(int count) {
    QTemporaryDir scratch;
    std::vector<std::unique_ptr<test::Socket>> sockets;
    std::vector<std::unique_ptr<test::Terminal>> terminals;
    gui::StationWindow::Setup setup;
    setup.settingsPath = scratch.filePath(QStringLiteral("station.ini"));
    setup.config.name = QStringLiteral("bench");
    setup.config.records = {scratch.filePath(QStringLiteral("units.jsonl"))};
    setup.keysFile = kKeys;
    sim::SimConfig module;
    module.keys = LoadKeysFile(kKeys).keys;
    module.pacing = true;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<test::Socket>());
        sockets.back()->putIn(module);
        terminals.push_back(std::make_unique<test::Terminal>());
        setup.config.slotList.append({QString::number(i + 1), terminals.back()->path()});
    }
    setup.links = [&sockets](int slot) -> std::unique_ptr<ByteLink> {
        return std::make_unique<test::SocketLink>(*sockets[static_cast<size_t>(slot)]);
    };
    gui::StationWindow window(std::move(setup));
    window.show();
    QApplication::processEvents();
    Run run;
    QElapsedTimer timer, tick;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        run.stallMs = std::max(run.stallMs, static_cast<double>(tick.nsecsElapsed()) / 1e6);
        tick.start();
    });
    timer.start();
    tick.start();
    beat.start();
    window.start();
    QEventLoop loop;
    QObject::connect(&window, &gui::StationWindow::runEnded, &loop, &QEventLoop::quit);
    if (window.running()) loop.exec();
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (window.OkCount->text() == QStringLiteral("OK %1").arg(count)) run.wall = wall;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM9Update"));
    int repeat = 3;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--repeat" && hasValue) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && hasValue) only = Split(argv[++i]);
        else if (a == "--keep" || a == "--sim-log") continue;  // bench_update's; nothing to keep here
        else if ((a == "--keys") && hasValue) ++i;
        else {
            std::fprintf(stderr, "usage: bench_station_window [--repeat N] [--only NAME[,NAME]]\n");
            return 2;
        }
    }
    const Case one{"station-window-1-slot", 1};
    const Case eight{"station-window-8-slots", 8};
    auto wanted = [&](const Case& c) {
        return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& o) {
                   return !o.empty() && c.name.compare(0, o.size(), o) == 0;
               });
    };
    if (!wanted(one) && !wanted(eight)) return 0;
    // XDG_STATE_HOME of its own: nothing of a run stays behind.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));

    std::vector<double> ones, eights, ratios;
    double stall[2] = {0, 0};
    int failed = 0;
    for (int round = 0; round < repeat; ++round) {
        const Run a = RunOnce(one.count);
        const Run b = RunOnce(eight.count);
        stall[0] = std::max(stall[0], a.stallMs);
        stall[1] = std::max(stall[1], b.stallMs);
        if (a.wall < 0 || b.wall < 0) {
            ++failed;
            continue;
        }
        ones.push_back(a.wall);
        eights.push_back(b.wall);
        ratios.push_back(b.wall / a.wall);
    }
    std::printf("\n%-34s %5s %8s %8s %9s\n", "station window (Start, paced)", "slots", "median", "best", "stall");
    int row = 0;
    for (const auto& [c, walls] : {std::pair{one, ones}, std::pair{eight, eights}}) {
        std::printf("%-34s %5d %7.2fs %7.2fs %7.0fms\n", c.name.c_str(), c.count, Median(walls),
                    walls.empty() ? 0.0 : *std::min_element(walls.begin(), walls.end()), stall[row]);
        ++row;
    }
    const double ratio = Median(ratios);
    const bool met = !ratios.empty() && ratio <= 1.10;
    std::printf("%-34s %5s %7.2fx  goal <=1.10 x one slot: %s (%zu rounds%s)\n", "8 slots / 1 slot", "",
                ratio, met ? "met" : "MISSED", ratios.size(),
                failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return met && failed == 0 ? 0 : 1;
}
