// qm9update: the operator's desktop program. The main window finds the
// module when it is first shown and offers the firmware update.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "gui/AboutDialog.h"
#include "gui/Forms.h"
#include "gui/Language.h"
#include "gui/UpdateWindow.h"
#include "app/UpdateResult.h"
#include "gui/StationWindow.h"
#include "platform/PortLock.h"

namespace {
// --help and --version answer on the terminal, before any window (and
// without a display).
bool AnsweredOnTheTerminal(int argc, char** argv) {
    // Arguments are checked in order and the first match ends the scan, so `--version --help`
    // prints only the version. The result tells main whether to end at once with status 0.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "Usage: qm9update [options]\n\n"
                "The operator's desktop program: rewrites the firmware of a QM9 RFID reader/writer module over a\n"
                "serial port. The port dialog lists the serial ports and the running simulators (qm9sim); the\n"
                "update button erases, writes and verifies the firmware and shows a big OK or NG. A firmware\n"
                "file dropped on the window replaces the built-in image.\n\n"
                "Options:\n"
                "  -h, --help     Show this help.\n"
                "  --version      Print the product version.\n\n"
                "The station window (a tile per slot of a fixture, each slot's module updated at once):\n"
                "  --station              Open the station window instead of the single window.\n"
                "  --port PORT            A slot on PORT (repeatable); replaces the configured slots.\n"
                "  --auto                 Automatic mode: each slot updates every module put into it.\n"
                "  --record TARGET        Where the unit records go (repeatable): a file, sqlite:PATH or\n"
                "                         postgresql://HOST/DB; replaces the configured targets.\n"
                "  --station-name NAME    The station's name in the records (default: the host name).\n"
                "  --expect-version V     The version the image brings (1.09, \"Ver 1.09\"): a module that\n"
                "                         already reports it is skipped (SKIPPED in the records), one that\n"
                "                         reports another after its update is NG.\n"
                "  --settings FILE        The station's settings file (default:\n"
                "                         ~/.config/QM9Update/station.ini). The options above change the\n"
                "                         configuration for this run; the window's settings dialog saves it.\n\n"
                "The deployment keys are read from ~/.config/QM9Update/keys.conf, keys.conf next to the program,\n"
                "then /etc/qm9update/keys.conf. Without keys no update starts. qm9cli is the same tool without a\n"
                "window.\n");
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("qm9update %s\n", QM9_VERSION);
            return true;
        }
    }
    return false;
}
}  // namespace

namespace {
#ifdef Q_OS_UNIX
// Ctrl+C, SIGTERM and SIGHUP close the station window without a question:
// the first lets the running updates finish (no slot takes another module),
// the second cuts them short (each slot ends at its next exchange with its
// record and advice), a third ends the program at once.
int signalPipe[2] = {-1, -1};
// Counts SIGINT, SIGTERM and SIGHUP together and is atomic because a signal handler changes it.
std::atomic<int> signalsTaken{0};

// Runs in signal context, where neither Qt nor stdio may be used, so it only passes the signal on
// as one byte and leaves the work to the event loop. With Ctrl+C pressed three times, the first
// two each send a byte, the second also restores the default action of SIGINT, and the third then
// ends the process without reaching this handler.
void OnSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    if (++signalsTaken >= 2) std::signal(signal, SIG_DFL);
}

// Turns signals into events of the Qt loop: OnSignal writes to one end of the socket pair and the
// notifier reads the other, so the window is touched only from the loop. The notifier is the
// window's child and the window is the connection's context, so neither outlives it. If the pair
// cannot be made, the signals keep their default actions.
void CloseOnSignals(qm9::gui::StationWindow* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        // One byte is taken for each activation. A byte still waiting activates the notifier
        // again, so two quick signals become two steps.
        [[maybe_unused]] const auto taken = ::read(signalPipe[0], &byte, 1);
        // Static, so that the count lasts from one activation to the next. It counts only signals
        // that find updates running; an idle window closes at the first one and leaves the count
        // alone.
        static int seen = 0;
        if (!window->running()) {
            window->close();
        } else if (++seen == 1) {
            std::fprintf(stderr, "qm9update: stopping: running updates finish first (again to cut them short)\n");
            window->finishThenStop(true);
        } else {
            std::fprintf(stderr, "qm9update: cutting the running updates short\n");
            window->cutShort(true);
        }
    });
    // The handlers go in last, when the pair exists, because OnSignal would otherwise write to
    // descriptor -1.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSignal);
}
#else
// Without Unix sockets nothing is installed; the empty function lets main call it on any platform.
void CloseOnSignals(qm9::gui::StationWindow*) {}
#endif

// Returns the exit status, so that main can report and leave in one statement. The 2 sets a wrong
// command line apart from the 0 of a normal end.
int UsageError(const QString& text) {
    std::fprintf(stderr, "qm9update: %s\n", text.toUtf8().constData());
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (AnsweredOnTheTerminal(argc, argv)) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM9Update"));
    QApplication::setApplicationVersion(QStringLiteral(QM9_VERSION));
    // Both windows speak one language: the one chosen in the settings, else
    // the system's where it is English, else Japanese.
    const QString language = qm9::gui::WindowLanguage(qm9::gui::ChosenLanguage(qm9::gui::ProgramSettingsPath()));
    if (!qm9::gui::InstallWindowLanguage(app, language))
        std::fprintf(stderr, "qm9update: the windows' %s translation is missing; their texts stay untranslated\n",
                     language.toUtf8().constData());

    // The help and version options are missing here because they were answered before the parser
    // is reached. parse() is used instead of process(), which would end the program itself on an
    // error; this way the error text goes through UsageError.
    QCommandLineParser parser;
    parser.addOptions({{"station", "station window"},
                       {"port", "slot port", "port"},
                       {"auto", "automatic mode"},
                       {"record", "record target", "target"},
                       {"station-name", "station name", "name"},
                       {"settings", "station settings file", "file"},
                       {"expect-version", "expected version", "version"}});
    if (!parser.parse(QApplication::arguments())) return UsageError(parser.errorText());
    // The program takes options only, so a firmware file named on the command line is refused with
    // status 2 and not loaded.
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected arguments: ") + parser.positionalArguments().join(' '));

    // How a port this program holds names it to another program.
    qm9::SetPortLockOwner(parser.isSet("station") ? QStringLiteral("qm9update --station") : QStringLiteral("qm9update"));
    if (parser.isSet("station")) {
        // The station's own configuration, changed by the command line for
        // this run.
        qm9::gui::StationWindow::Setup setup;
        // The path must be set before Load reads from it. The options below then overwrite single
        // values of the loaded configuration, so the command line wins over the file.
        if (parser.isSet("settings")) setup.settingsPath = parser.value("settings");
        setup.config = qm9::gui::StationConfig::Load(setup.settingsPath);
        if (parser.isSet("port")) setup.config.slotList = qm9::gui::SlotsForPorts(parser.values("port"));
        if (parser.isSet("record")) setup.config.records = parser.values("record");
        // Checked after both sources are merged, so it catches an empty target from the settings
        // file as well as one from `--record=`. A null QString compares equal to an empty one.
        if (setup.config.records.contains(QString()))
            return UsageError(QStringLiteral("--record needs a file, sqlite:PATH or postgresql://HOST/DATABASE"));
        if (parser.isSet("auto")) setup.config.automatic = true;
        if (parser.isSet("station-name")) setup.config.name = parser.value("station-name").trimmed();
        // Trimming comes first, so a name made only of blanks is refused too. The test also covers
        // a name that came from the settings file.
        if (setup.config.name.isEmpty()) return UsageError(QStringLiteral("--station-name needs a name"));
        if (parser.isSet("expect-version")) {
            setup.config.expectVersion = parser.value("expect-version").trimmed();
            if (qm9::VersionNumber(setup.config.expectVersion).isEmpty())
                return UsageError(QStringLiteral("--expect-version needs a version number, e.g. 1.09 or \"Ver 1.09\": ") +
                                  setup.config.expectVersion);
        }
        // Only slots given on the command line can stop the program here. With configured slots
        // the window opens without asking problem().
        if (parser.isSet("port"))
            if (const QString problem = setup.config.problem(); !problem.isEmpty()) return UsageError(problem);
        qm9::gui::StationWindow station(std::move(setup));
        // Connected before the loop starts: a signal that arrives before exec() waits as a byte in
        // the socket until the loop serves the notifier.
        CloseOnSignals(&station);
        station.show();
        app.exec();
        // The status is 0 however the updates ended, so a calling script cannot read their results
        // from it.
        return 0;
    }
    // Reached only without --station. A station option is refused here, not ignored: `--auto`
    // alone ends with status 2 before any window opens.
    for (const char* option : {"port", "auto", "record", "station-name", "settings", "expect-version"})
        if (parser.isSet(QString::fromLatin1(option)))
            return UsageError(QStringLiteral("--%1 goes with --station").arg(QString::fromLatin1(option)));

    // Both windows are declared after `app` and so are destroyed before it, as Qt requires of
    // widgets.
    qm9::gui::UpdateWindow mainForm;
    qm9::gui::AboutDialog aboutBox;
    // A position of its own from the start, so that the dialogs centred on
    // it appear in the right place before the window manager has placed it.
    qm9::gui::CentreOn(&mainForm, nullptr);
    // The first show also sets off the window's start-up with its port dialog, so the position has
    // to be set before this line.
    mainForm.show();
    app.exec();
    return 0;
}
