// qm9cli update: the desktop program's firmware update without a window.
// Starts like the program (defaults, then the options), finds the module on
// the given port (or, in rewrite mode, opens the port without searching) and
// runs the very same update sequence. --simulate runs it against a qm9sim
// started for the purpose. Several ports (or --all) make a station: one
// lane per port at once (cli/Station); --watch keeps the lanes watching
// their sockets for modules put in (automatic mode, cli/Watch).

#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QUuid>

#include "cli/Common.h"
#include "records/RecordTarget.h"
#include "records/TextCheck.h"
#include "station/Recovery.h"
#include "cli/Station.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"

#ifdef Q_OS_LINUX
#include <csignal>

#include <sys/prctl.h>
#endif

namespace qm9::cli {
namespace {

// A qm9sim child process serving one or more pseudo-terminals.
class SimulatorProcess {
public:
    ~SimulatorProcess() { stop(); }

    // Starts qm9sim (next to this program) and waits for its READY lines,
    // one a module. On failure `error` says why.
    bool start(const QStringList& arguments, int modules, QString& error) {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm9sim"));
        if (!QFileInfo(program).isExecutable()) {
            error = program + QStringLiteral(": qm9sim がありません");
            return false;
        }
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardOutput);
#ifdef Q_OS_LINUX
        // The simulator ends with this program, however it ends: a program
        // killed outright leaves no simulator behind holding its ports.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        process_.start();
        if (!process_.waitForStarted(5000)) {
            error = program + QStringLiteral(": 起動できません (") + process_.errorString() + QStringLiteral(")");
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(QLatin1String("READY "))) paths_ << line.mid(6).trimmed();
                if (paths_.size() == modules) return true;
            }
            if (process_.state() == QProcess::NotRunning) break;
            process_.waitForReadyRead(100);
        }
        error = QStringLiteral("qm9sim が準備できませんでした: ") +
                QString::fromUtf8(process_.readAllStandardError()).trimmed();
        return false;
    }

    QStringList portPaths() const { return paths_; }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();  // SIGTERM: it removes its link and exits
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

private:
    QProcess process_;
    QStringList paths_;
};

struct UpdateArguments {
    UpdateSettings settings;
    UpdateOptions options;
    QStringList ports;     // --port, in the order given
    QStringList allPorts;  // --all: every listed port not named
    bool rewrite = false;
    bool simulate = false;
    int simulatedModules = 1;
    QString expectVersion;
    bool force = false;
    int retries = 0;
    QString powerCycleCommand;
    QStringList recordTargets;  // --record, each a file or a database
    int expectCount = 0;
    QString station;
    QList<QPair<QString, QString>> unitIds;  // port (as resolved), ID
    bool watch = false;
};

// Automatic mode finds each module by polling its socket in the module's
// own protocol and updates modules as they come: what needs a module that
// does not answer it, or names the modules of one run, cannot go with it.
bool ReadWatchOption(const QCommandLineParser& parser, UpdateArguments& a) {
    a.watch = parser.isSet("watch");
    if (!a.watch) return true;
    const struct {
        const char* option;
        const char* why;
    } refused[] = {
        {"rewrite", "a module without firmware does not answer the poll for a module; rewrite it with "
                    "update --rewrite --port PORT"},
        {"direct", "a module in its boot program does not answer the poll for a module; update it with "
                   "update --direct --rewrite --port PORT"},
        {"all", "a station names its ports: give each socket's port with --port"},
        {"expect-count", "it counts the modules of one run; --watch updates modules as they are put in"},
        {"unit-id", "it names the module in a socket now; with --watch, scan or type each module's ID on "
                    "standard input"},
    };
    for (const auto& r : refused)
        if (parser.isSet(QString::fromLatin1(r.option)))
            return UsageError(QStringLiteral("--watch and --%1 do not go together: %2")
                                  .arg(QLatin1String(r.option), QLatin1String(r.why))),
                   false;
    return true;
}

// The options of a production line around the update.
bool ReadStationOptions(const QCommandLineParser& parser, UpdateArguments& a) {
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        const auto n = a.simulate && positional.size() == 1 ? ParseInteger(positional[0], 1, 64) : std::nullopt;
        if (!n)
            return UsageError("update takes no arguments besides options (and --simulate N, 1 to 64 modules): " +
                              positional.join(' ')),
                   false;
        a.simulatedModules = *n;
    }
    a.expectVersion = parser.value("expect-version").trimmed();
    a.options.expectVersion = a.expectVersion;
    if (parser.isSet("expect-version") && VersionNumber(a.expectVersion).isEmpty())
        return UsageError("--expect-version needs a version number, e.g. 1.09 or \"Ver 1.09\": " + a.expectVersion),
               false;
    if (parser.isSet("expect-version") && !a.options.throughLoader)
        return UsageError("--expect-version needs the loader update: the direct update reads no version back"), false;
    a.force = parser.isSet("force");
    if (parser.isSet("retries")) {
        const auto n = ParseInteger(parser.value("retries"), 0, 100);
        if (!n) return UsageError("bad --retries: " + parser.value("retries") + " (0 to 100)"), false;
        a.retries = *n;
    }
    a.powerCycleCommand = parser.value("power-cycle-cmd");
    if (parser.isSet("power-cycle-cmd") && a.powerCycleCommand.trimmed().isEmpty())
        return UsageError("--power-cycle-cmd needs a command"), false;
    a.recordTargets = parser.values("record");
    if (a.recordTargets.contains(QString()))
        return UsageError("--record needs a file, sqlite:PATH or postgresql://HOST/DATABASE"), false;
    // SQLite says only that it cannot open the file when its folder is
    // missing; no folder is made here, so a mistyped path starts no
    // database where nobody looks.
    for (const QString& text : a.recordTargets) {
        QString error;
        const auto target = records::ParseRecordTarget(text, error);
        if (!target || target->kind != records::RecordTarget::Kind::Sqlite) continue;
        const QString folder = QFileInfo(target->path).absolutePath();
        if (!QFileInfo(folder).isDir())
            return UsageError("--record " + text + ": the folder " + folder +
                              " does not exist; create it first (qm9cli creates no folders); nothing was sent"),
                   false;
    }
    if (parser.isSet("expect-count")) {
        const auto n = ParseInteger(parser.value("expect-count"), 1, 255);
        if (!n) return UsageError("bad --expect-count: " + parser.value("expect-count") + " (1 to 255)"), false;
        a.expectCount = *n;
    }
    a.station = parser.isSet("station") ? parser.value("station").trimmed() : QSysInfo::machineHostName();
    if (a.station.isEmpty()) return UsageError("--station needs a name"), false;
    if (const QString problem = records::NameProblem(a.station); !problem.isEmpty())
        return UsageError("bad --station " + records::TerminalText(a.station) + ": " + problem +
                          " (a station name is printable UTF-8 of at most 64 characters)"),
               false;
    return ReadWatchOption(parser, a);
}

// --unit-id PORT=ID, each for one of the run's ports, once.
bool ReadUnitIds(const QCommandLineParser& parser, UpdateArguments& a) {
    const QStringList lanes = a.ports + a.allPorts;
    for (const QString& given : parser.values("unit-id")) {
        const qsizetype equals = given.indexOf(QLatin1Char('='));
        const QString id = equals < 0 ? QString() : given.mid(equals + 1).trimmed();
        if (equals <= 0 || id.isEmpty())
            return UsageError("bad --unit-id: " + records::TerminalText(given) + " (PORT=ID, e.g. --unit-id ttyUSB0=A1234)"),
                   false;
        if (const QString problem = records::NameProblem(id); !problem.isEmpty())
            return UsageError("bad --unit-id " + records::TerminalText(given) + ": " + problem +
                              " (a unit ID is printable UTF-8 of at most 64 characters)"),
                   false;
        const QString device = DeviceIdentity(PortArgument(given.left(equals).trimmed()));
        QString port;
        for (const QString& lane : lanes)
            if (DeviceIdentity(lane) == device) port = lane;
        if (port.isEmpty())
            return UsageError("--unit-id " + given + ": " + given.left(equals) + " is none of the run's ports"), false;
        for (const auto& [other, otherId] : a.unitIds)
            if (other == port) return UsageError("--unit-id: two IDs for " + port + ": " + otherId + ", " + id), false;
        a.unitIds.append({port, id});
    }
    return true;
}

// Reads the options into the settings record and the option fields.
bool ReadOptions(const QCommandLineParser& parser, UpdateArguments& a) {
    if (!ApplyLinkOptions(parser, a.settings, a.options)) return false;
    a.simulate = parser.isSet("simulate");
    a.rewrite = parser.isSet("rewrite");
    a.options.throughLoader = parser.isSet("direct") ? 0 : 1;
    a.options.initialiseEeprom = parser.isSet("init") ? 1 : 0;
    a.options.initialiseScanMode = parser.isSet("init-scan-mode") ? 1 : 0;
    a.options.withoutLoader = parser.isSet("no-loader");
    if (a.options.withoutLoader && a.options.throughLoader)
        return UsageError("--no-loader goes with --direct: the loader update never touches the loader"), false;
    if (parser.isSet("boot-bps")) {
        // The boot program is told the rate in units of 100 bps (16 bits).
        const auto v = ParseInteger(parser.value("boot-bps"), 100, 6553500);
        if (!v || *v % 100 != 0)
            return UsageError("bad --boot-bps: " + parser.value("boot-bps") +
                              " (a multiple of 100 from 100 to 6553500, e.g. 115200 or 1000000)"),
                   false;
        a.settings.bootSpeed = *v;
    }
    if (parser.isSet("freq")) {
        bool ok = false;
        const double mhz = parser.value("freq").trimmed().toDouble(&ok);
        // Sent in units of 10 kHz (16 bits): two decimals at most.
        const double units = mhz * 100.0;
        if (!ok || mhz < 0 || mhz > 655.35 || std::abs(units - std::round(units)) > 1e-6)
            return UsageError("bad --freq: " + parser.value("freq") + " (MHz, 0 to 655.35, at most two decimals)"),
                   false;
        a.settings.inputClockMhz = static_cast<float>(mhz);
    }
    if (parser.isSet("ratios")) {
        const QStringList parts = parser.value("ratios").split(QLatin1Char(','));
        std::optional<int> r1, r2;
        if (parts.size() == 2) {
            r1 = ParseInteger(parts[0], 0, 255);
            r2 = ParseInteger(parts[1], 0, 255);
        }
        if (!r1 || !r2) return UsageError("bad --ratios: " + parser.value("ratios") + " (A,B, each 0 to 255)"), false;
        a.settings.clockRatio1 = static_cast<uint8_t>(*r1);
        a.settings.clockRatio2 = static_cast<uint8_t>(*r2);
    }
    if (parser.isSet("reset-wait")) {
        const auto v = ParseInteger(parser.value("reset-wait"), 0, 600000);
        if (!v) return UsageError("bad --reset-wait: " + parser.value("reset-wait") + " (0 to 600000 ms)"), false;
        a.options.restartWaitMs = *v;
    }
    if (!ReadStationOptions(parser, a)) return false;
    const bool ports = parser.isSet("port") || parser.isSet("all");
    if (a.simulate == ports)
        return UsageError(a.simulate ? "--simulate and --port/--all exclude each other"
                                     : "update needs --port (or --all, or --simulate)"),
               false;
    for (const QString& given : parser.values("port")) {
        const auto port = PortOption(given);
        if (!port) return false;
        a.ports << *port;
    }
    // One device, one lane: two names of one module would write it twice
    // at once.
    if (!RefuseSameDeviceTwice(a.ports)) return false;
    if (parser.isSet("all")) {
        QStringList devices;
        for (const QString& port : a.ports) devices << DeviceIdentity(port);
        for (const QString& listed : ListedPortDevices()) {
            const QString device = DeviceIdentity(listed);
            if (devices.contains(device)) continue;
            devices << device;
            a.allPorts << listed;
        }
        if (a.ports.isEmpty() && a.allPorts.isEmpty())
            return UsageError("--all: the system lists no serial port; nothing was sent"), false;
    }
    return ReadUnitIds(parser, a);
}

// The firmware image of --image (Intel HEX, S-records or a raw user-ROM
// image, told by its content) in an erased buffer; without --image the
// built-in one. Logs the image's identity; false (after saying why) when
// there is no image an update could write to the chosen target.
bool LoadImage(AppCore& core, const QCommandLineParser& parser) {
    if (parser.isSet("image")) {
        core.ClearImage();
        if (!core.LoadFirmwareFile(parser.value("image"), AppCore::IfUnusable::KeepPrevious)) {
            UsageError("no update: the image of --image cannot be used: " + parser.value("image"));
            return false;
        }
    } else if (core.image()) {
        core.AddNoteLine(core.image()->identity().toLogLine());
    }
    if (const QString problem = core.ImageProblem(); !problem.isEmpty()) {
        core.RefuseImage(problem);
        return false;
    }
    return true;
}

// The simulated module for --simulate: same target, same keys, same command
// speed, a flash with old content, answering at the pace of the hardware; in
// its boot program for a direct update, otherwise running its firmware.
QStringList SimulatorArguments(const UpdateArguments& a, const QString& keysPath) {
    QStringList args{QStringLiteral("--no-link"), QStringLiteral("--pacing"), QStringLiteral("--flash"),
                     QStringLiteral("random")};
    args << QStringLiteral("--type") << QString::number(a.settings.cpuType);
    args << QStringLiteral("--rom-size") << QString::number(a.settings.romSizeIndex);
    args << QStringLiteral("--command-speed") << QString::number(a.settings.moduleSpeed);
    args << QStringLiteral("--start") << (a.options.throughLoader ? QStringLiteral("app") : QStringLiteral("boot"));
    if (!keysPath.isEmpty()) args << QStringLiteral("--keys") << keysPath;
    return args;
}

// Keys for --simulate: the given or installed keys file, else the example
// file of the source tree (its test values are what the simulator expects),
// said on standard error: they reach only the simulator started here, and
// whoever runs it learns where the keys came from.
QString SimulationKeysFile(const QString& explicitPath) {
    const QString found = FindKeysFile(explicitPath);
    if (!found.isEmpty() || !explicitPath.isEmpty()) return found;
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {programDir.filePath(QStringLiteral("../config/keys.conf.example")),
                                     programDir.filePath(QStringLiteral("config/keys.conf.example")),
                                     QDir::current().filePath(QStringLiteral("config/keys.conf.example"))})
        if (QFileInfo(candidate).isFile()) {
            const QString example = QFileInfo(candidate).canonicalFilePath();
            std::fflush(stdout);
            std::fprintf(stderr,
                         "qm9cli: --simulate without --keys and no keys file installed: the simulated module and "
                         "this run use the example's test keys, %s\n",
                         example.toUtf8().constData());
            return example;
        }
    return QString();
}

int runUpdate(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("update"),
        QStringLiteral("(--port PORT... | --all | --simulate [N]) [options]"),
        QStringLiteral("Rewrite the module's firmware, as the desktop program's update button does: find the module,\n"
                       "program mode, erase, write, verify, restart and read back the version."),
        {{QStringLiteral("Port"),
          {{{"p", "port"}, "Serial port of the module: a device path (a relative one from the working folder), "
                         "a device name or COMn. Repeat it for a station: one lane per port, all at once; one "
                         "device named twice (a link and its target) is refused.", "port"},
           {"all", "A station of every serial port the system lists (and every --port given)."},
           {"simulate", "Update a simulated module (qm9sim, started and stopped here) instead of --port; "
                        "--simulate N: a station of N simulated modules. With --direct a module sits in its "
                        "boot program and is opened as in rewrite mode."},
           {"rewrite", "Rewrite mode: open the port at --reader-bps without searching for the module "
                       "(a module left without firmware by a cut-short update, after a power cycle)."},
           {"direct", "Write through the microcontroller's boot program instead of the module's loader."},
           {"no-loader", "With --direct: write an image that has nothing in the loader's 16 KB (0xFFFFC000 and up), "
                         "leaving the module without its loader (it can then be updated only with --direct)."},
           ReaderBpsOption(),
           {"boot-bps", "Boot-mode programming speed, a multiple of 100 (default 115200).", "bps"}}},
         {QStringLiteral("Image"),
          {{"image", "Firmware to write: an Intel HEX or S-record program file, or a raw user-ROM image of "
                     "exactly the user area's size, told by its content (default: the built-in image).", "file"}}},
         TargetOptions({{"freq", "Input clock in MHz for RX630/RX63T, at most two decimals (default 13.56).", "mhz"},
                        {"ratios", "Multiplication ratios for RX630/RX63T (default 4,2).", "a,b"}}),
         {QStringLiteral("Update"),
          {{"init", "Re-initialise the module's EEPROM after the update (factory data and settings kept)."},
           {"init-scan-mode", "With --init: the scan-mode variant of the initialisation."},
           {"reset-wait", "Wait after the program-mode and restart commands in ms (default 1000).", "ms"},
           {"keys", "Deployment keys file (default: ~/.config/QM9Update/keys.conf, next to the program, then "
                    "/etc/qm9update/keys.conf).",
            "file"}}},
         {QStringLiteral("Station"),
          {{"record", "Keep one record per unit and attempt in TARGET: a file (JSON Lines), sqlite:PATH, or "
                      "postgresql://HOST/DB (also USER@HOST:PORT; the password from ~/.pgpass or "
                      "$PGPASSFILE; records wait in a local spool while the server is away). May be given more "
                      "than once.", "target"},
           {"expect-version", "Skip a module that already reports this version number (1.09, V1.09 and "
                              "\"Ver 1.09\" are one; unless --force); after the update another version is NG.",
            "version"},
           {"expect-count", "A station of N modules: fewer found fails the run (exit status 3).", "n"},
           {"station", "The station's name in the record (default: the host name).", "name"},
           {"unit-id", "The ID on the label of the module on PORT, for the record; repeatable.", "port=id"},
           {"force", "With --expect-version: update a module that already has the version."},
           {"retries", "Try a failed module again from the start, up to N more times.", "n"},
           {"power-cycle-cmd", "Shell command that switches the module off and on before a retry; the port is in "
                               "$QM9_PORT. Without it only failures before the boot session are retried.", "cmd"},
           {"watch", "Automatic mode: each port's socket is polled about once a second at --reader-bps (and "
                     "briefly at the search's other speeds); a module put in is updated at once at the speed it "
                     "answered at, its verdict stands until it is taken out (a module left in is never updated "
                     "twice, not across a contact loss of a few seconds either), then the next one is awaited; an "
                     "unplugged adapter shows \"port missing\", a port another program holds names it. The watch "
                     "holds its ports: other programs are refused on them. Runs until Ctrl+C or SIGTERM, then "
                     "prints each lane's units and the first-pass yield. A line on standard input (a barcode scanner's) is the unit ID of the next module: "
                     "ID with one port, LABEL ID or N ID (lane N from 1) with several; \"rewrite N\" rewrites "
                     "lane N's module in place after an update left it without firmware (power-cycle it first). "
                     "The first Ctrl+C lets running updates finish, a second cuts them short. Not with --all, "
                     "--rewrite, --direct, --expect-count or --unit-id. Exit status: 0 when every unit ended OK or "
                     "SKIPPED, 1 when one was NG, 3 when no module was put in, 130/143 when the stop cut an update short."}}},
         OutputOptions()},
        {QStringLiteral("qm9cli update --port /dev/ttyUSB0"),
         QStringLiteral("qm9cli update --port /dev/ttyUSB0 --port /dev/ttyUSB1 --record units.jsonl"),
         QStringLiteral("qm9cli update --all --record units.jsonl --record postgresql://qm9@db.line.example/qm9"),
         QStringLiteral("qm9cli update --watch --port /dev/ttyUSB0 --port /dev/ttyUSB1 --record units.jsonl"),
         QStringLiteral("qm9cli update --simulate 4"),
         QStringLiteral("qm9cli update --rewrite --port /dev/ttyUSB0 --image app.mot --init")}};
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;

    UpdateArguments a;
    if (!ReadOptions(parser, a)) return kExitUsage;

    // The simulated module speaks with the same keys as this program.
    SimulatorProcess simulator;
    QString keysPath = parser.value("keys");
    if (a.simulate) {
        keysPath = SimulationKeysFile(keysPath);
        QString error;
        QStringList simArguments = SimulatorArguments(a, keysPath);
        if (a.simulatedModules > 1) simArguments << QStringLiteral("--modules") << QString::number(a.simulatedModules);
        if (!simulator.start(simArguments, a.simulatedModules, error)) return UsageError(error);
        a.ports = simulator.portPaths();
        // A module in its boot program does not answer its own protocol.
        if (!a.options.throughLoader) a.rewrite = true;
    }

    // One job a port; the first port's job also serves the prototype
    // session that loads the keys and the image once for every lane.
    std::vector<UpdateJob> jobs;
    const QStringList lanes = a.ports + a.allPorts;
    const QStringList labels = LaneLabels(lanes);
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const QString& port : lanes) {
        UpdateJob job;
        job.settings = a.settings;
        job.options = a.options;
        job.port = port;
        job.named = !a.allPorts.contains(port);
        job.rewrite = a.rewrite;
        job.expectVersion = a.expectVersion;
        job.force = a.force;
        job.retries = a.retries;
        job.powerCycleCommand = a.powerCycleCommand;
        job.program = QCoreApplication::arguments().value(0, QStringLiteral("qm9cli"));
        job.given = GivenOptions(parser);
        job.runId = runId;
        job.station = a.station;
        job.label = labels.value(static_cast<qsizetype>(jobs.size()));
        for (const auto& [unitPort, id] : a.unitIds)
            if (unitPort == port) job.unitId = id;
        if (!IsPortName(port)) return UsageError("bad --port: " + port);
        job.settings.port = port;
        jobs.push_back(job);
    }

    // Where the records go is settled first: a target that takes nothing
    // stops the run with one line.
    RecordSink record([](const QString& line) {
        std::fflush(stdout);
        std::fprintf(stderr, "qm9cli: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    });
    if (QString error; !record.open(a.recordTargets, error)) return UsageError(error + "; nothing was sent");
    Console& console = TerminalConsole();
    auto session = Session::Create(jobs.front().settings, a.options, &console);
    AppCore& core = *session->core;
    if (!session->LoadKeys(keysPath)) return kExitUsage;
    // The image is settled before any module is looked for.
    if (!LoadImage(core, parser)) return kExitUsage;
    RecordSink* records = record.empty() ? nullptr : &record;
    const FirmwareAndKeys supplies = core.firmwareAndKeys();

    const int status =
        a.watch            ? RunWatch(jobs, supplies, records)
        : jobs.size() == 1 ? StationExitCode(jobs, {RunUnit(UnitTools{core.session(), supplies, session->view},
                                                            jobs.front(), console, records, InterruptFlag())},
                                             a.expectCount, console)
                           : RunStation(jobs, supplies, records, a.expectCount);
    // What a database did not take waits in its spool: the run still did
    // what it says.
    record.finish();
    return status;
}

const CommandRegistrar registrar({"update", "Rewrite the module's firmware (--simulate: against qm9sim).", &runUpdate});

}  // namespace
}  // namespace qm9::cli
