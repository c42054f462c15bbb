// qm9cli search: the start-up search of the desktop program without its
// dialogs, on one port at 19200, 38400, 9600 and 115200 bps, then the model
// check; with several ports or --all every port is probed at once and each
// module found is one line (or one JSON object).

#include <mutex>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "cli/Common.h"
#include "reader/Discovery.h"

namespace qm9::cli {
namespace {

// The probes' own log stays out of the one-line-per-module answer.
class QuietConsole : public Console {
public:
    void logLine(const QString&) override {}
    void message(const QString&) override {}
    void progress(const QString&, int, qint64, qint64, double) override {}
};

struct Probe {
    Probe(const QString& p, bool n) : port(p), named(n) {}
    QString port;
    bool named = true;
    bool found = false;
    int bps = 0;
    QString model;
    QString version;
};

// Every port at once, one thread and one controller a port; prints one
// line (or JSON object) per module found, in the order of `probes`.
int ProbeAll(std::vector<Probe>& probes, const UpdateSettings& settings, const UpdateOptions& options, bool json) {
    std::vector<std::unique_ptr<QThread>> lanes;
    for (Probe& probe : probes) {
        lanes.emplace_back(QThread::create([&] {
            QuietConsole quiet;
            auto session = Session::Create(settings, options, &quiet);
            AppCore& core = *session->core;
            probe.found = core.SearchPort(probe.port) && !InterruptSignal();
            if (probe.found) {
                probe.bps = core.ModuleSpeed();
                probe.version = core.ModuleVersion();
                core.ModelSupported();
                probe.model = core.ModuleModel();
            }
            core.ClosePort();
        }));
    }
    for (auto& lane : lanes) lane->start();
    for (auto& lane : lanes) lane->wait();
    if (InterruptSignal()) return InterruptExitCode();
    bool allNamedFound = true, anyFound = false;
    for (const Probe& p : probes) {
        anyFound |= p.found;
        if (p.named && !p.found) allNamedFound = false;
        if (!p.found) continue;
        const QString line =
            json ? QString::fromUtf8(QJsonDocument(QJsonObject{{"port", p.port},
                                                               {"bps", p.bps},
                                                               {"model", p.model},
                                                               {"version", p.version}})
                                         .toJson(QJsonDocument::Compact))
                 : QStringLiteral("%1  %2 bps  %3  %4").arg(p.port).arg(p.bps).arg(p.model, p.version);
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::fflush(stdout);
    return allNamedFound && anyFound ? kExitOk : kExitNotFound;
}

int runSearch(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("search"),
        QStringLiteral("(--port PORT | --all) [options]"),
        QStringLiteral("Find the module: on PORT at 19200, 38400, 9600 and 115200 bps, or with --all on every listed\n"
                       "serial port (and running simulators); then read its version and check its model."),
        {{QStringLiteral("Port"),
          {{"port", "The module's port: a device path, a device name or COMn.", "port"},
           {"all", "Search every listed port (PORT, if given, joins the list)."},
           {"json", "With several ports or --all: one JSON object per module found."},
           ReaderBpsOption()}},
         TargetOptions(),
         OutputOptions()},
        {QStringLiteral("qm9cli search --port /dev/ttyUSB0"), QStringLiteral("qm9cli search --all")}};
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());
    const bool all = parser.isSet("all");
    if (!all && !parser.isSet("port")) return UsageError("search needs --port PORT (or --all)");
    QStringList ports;
    for (const QString& given : parser.values("port")) {
        const auto checked = PortOption(given);
        if (!checked) return kExitUsage;
        if (!ports.contains(*checked)) ports << *checked;
    }
    const QString port = ports.value(0);

    UpdateSettings settings;
    UpdateOptions options;
    if (!ApplyLinkOptions(parser, settings, options)) return kExitUsage;
    // Several ports, --all or --json: every port probed at once, one line
    // per module.
    if (all || ports.size() > 1 || parser.isSet("json")) {
        std::vector<Probe> probes;
        for (const QString& p : ports) probes.emplace_back(p, true);
        if (all) {
            for (const QString& device : ListedPortDevices())
                if (!ports.contains(device)) probes.emplace_back(device, false);
        }
        if (probes.empty()) return kExitNotFound;
        return ProbeAll(probes, settings, options, parser.isSet("json"));
    }
    auto session = Session::Create(settings, options);
    session->view.portChoice = port;

    AppCore& core = *session->core;
    core.FormShow();
    if (core.ModuleReady()) return kExitOk;
    // An unsupported module has had its error box; "not found" only went to
    // the log.
    if (core.ModuleError() == QString::fromUtf8(kReaderNotFoundText)) {
        session->view.showMessage(core.ModuleError());
        return kExitNotFound;
    }
    return kExitFailed;
}

const CommandRegistrar registrar({"search", "Find the module on a port (or all ports) and check its model.",
                                  &runSearch});

}  // namespace
}  // namespace qm9::cli
