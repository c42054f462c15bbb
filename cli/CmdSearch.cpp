// qm9cli search: the start-up search of the desktop program without its
// dialogs, on one port at 19200, 38400, 9600 and 115200 bps, then the model
// check; with several ports or --all every port is probed at once and each
// module found is one line (or one JSON object).

#include <mutex>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "cli/Common.h"
#include "station/Recovery.h"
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
    QString openProblem;  // why the port did not open; empty when it did
    int bps = 0;
    QString model;
    QString version;
    // A device that answered but is not a QM9 module (or does not say
    // which model it is): its model reply, empty when none came.
    bool notQm9 = false;
    QString modelReply;
};

// What a device that is not a QM9 module said of its model.
QString NotQm9Text(const Probe& p) {
    return p.modelReply.isEmpty() ? QStringLiteral("not a QM9 module: it does not answer the model inquiry")
                                  : QStringLiteral("not a QM9 module: it names its model \"%1\"").arg(p.modelReply);
}

// A module waiting in its loader answers only the RX boot mode, and the
// boot mode's bit-rate matching would leave it out of step with the
// rewrite that follows: a silent port is not probed further, and its line
// says what it may be.
QString SilentPortHint(const QString& program, const QString& port) {
    return QStringLiteral("no module answered; a module whose update was cut short waits in its loader and answers "
                          "nothing here: power-cycle it, then run: ") +
           UpdateCommandLine(program, {}, port, true);
}

// One line (or JSON object) for a probed port.
QString ProbeLine(const Probe& p, const QString& program, bool json) {
    if (json) {
        QJsonObject o{{"port", p.port}};
        if (p.found && p.notQm9) {
            o.insert("status", "not_qm9");
            o.insert("bps", p.bps);
            o.insert("model_reply", p.modelReply);
        } else if (p.found) {
            o.insert("status", "found");
            o.insert("bps", p.bps);
            o.insert("model", p.model);
            o.insert("version", p.version);
        } else if (!p.openProblem.isEmpty()) {
            o.insert("status", "cannot_open");
            o.insert("cause", p.openProblem);
        } else {
            o.insert("status", "no_answer");
            o.insert("hint", SilentPortHint(program, p.port));
        }
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    if (p.found && p.notQm9) return QStringLiteral("%1  %2 bps  %3").arg(p.port).arg(p.bps).arg(NotQm9Text(p));
    if (p.found) return QStringLiteral("%1  %2 bps  %3  %4").arg(p.port).arg(p.bps).arg(p.model, p.version);
    if (!p.openProblem.isEmpty()) return QStringLiteral("%1  cannot open: %2").arg(p.port, p.openProblem);
    return QStringLiteral("%1  no answer: %2").arg(p.port, SilentPortHint(program, p.port));
}

// Every port at once, one thread and one connection a port; prints one
// line (or JSON object) per port, in the order of `probes`.
int ProbeAll(std::vector<Probe>& probes, const UpdateSettings& settings, const UpdateOptions& options, bool json,
             const QString& program) {
    std::vector<std::unique_ptr<QThread>> lanes;
    for (Probe& probe : probes) {
        lanes.emplace_back(QThread::create([&] {
            if (const auto problem = PortOpenProblem(probe.port)) {
                probe.openProblem = *problem;
                return;
            }
            QuietConsole quiet;
            auto session = Session::Create(settings, options, &quiet);
            ModuleSession& module = session->core->session();
            const std::optional<FoundModule> found = module.Search(probe.port);
            probe.found = found && !InterruptSignal();
            if (probe.found) {
                probe.bps = found->speed;
                probe.version = found->version;
                probe.notQm9 = !module.ModelSupported();
                if (probe.notQm9) probe.modelReply = module.ModelReply();
                probe.model = module.Model();
            }
            module.Close();
        }));
    }
    for (auto& lane : lanes) lane->start();
    for (auto& lane : lanes) lane->wait();
    if (InterruptSignal()) return InterruptExitCode();
    std::vector<int> codes;
    bool anyFound = false;
    for (const Probe& p : probes) {
        const bool qm9 = p.found && !p.notQm9;
        anyFound |= qm9;
        if (p.named && !qm9) codes.push_back(p.openProblem.isEmpty() ? kExitNotFound : kExitCannotOpen);
        std::printf("%s\n", ProbeLine(p, program, json).toUtf8().constData());
    }
    std::fflush(stdout);
    if (!anyFound) codes.push_back(kExitNotFound);
    return WorstExitCode(codes);
}

int runSearch(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("search"),
        QStringLiteral("(--port PORT | --all) [options]"),
        QStringLiteral("Find the module: on PORT at 19200, 38400, 9600 and 115200 bps, or with --all on every listed\n"
                       "serial port (and running simulators); then read its version and check its model."),
        {{QStringLiteral("Port"),
          {{{"p", "port"}, "The module's port: a device path (a relative one from the working folder), a device "
                         "name or COMn; repeatable.", "port"},
           {"all", "Search every listed port (PORT, if given, joins the list)."},
           {"json", "One JSON object per port probed: port and status (found, not_qm9, no_answer or cannot_open)."},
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
        ports << *checked;
    }
    if (!RefuseSameDeviceTwice(ports)) return kExitUsage;
    const QString port = ports.value(0);
    const QString program = QCoreApplication::arguments().value(0, QStringLiteral("qm9cli"));

    UpdateSettings settings;
    UpdateOptions options;
    if (!ApplyLinkOptions(parser, settings, options)) return kExitUsage;
    // Several ports, --all or --json: every port probed at once, one line
    // per module.
    if (all || ports.size() > 1 || parser.isSet("json")) {
        std::vector<Probe> probes;
        QStringList devices;
        for (const QString& p : ports) {
            probes.emplace_back(p, true);
            devices << DeviceIdentity(p);
        }
        if (all) {
            for (const QString& listed : ListedPortDevices()) {
                if (devices.contains(DeviceIdentity(listed))) continue;
                devices << DeviceIdentity(listed);
                probes.emplace_back(listed, false);
            }
        }
        if (probes.empty()) return kExitNotFound;
        return ProbeAll(probes, settings, options, parser.isSet("json"), program);
    }
    if (const auto problem = PortOpenProblem(port)) {
        UsageError(*problem);
        return kExitCannotOpen;
    }
    auto session = Session::Create(settings, options);
    session->view.portChoice = port;

    AppCore& core = *session->core;
    core.SearchAtStartUp();
    if (core.session().Ready()) return kExitOk;
    // An unsupported module has had its error box; "not found" only went to
    // the log. Either way no QM9 module answered.
    if (core.session().Error() == QString::fromUtf8(kReaderNotFoundText)) session->view.showMessage(core.session().Error());
    return kExitNotFound;
}

const CommandRegistrar registrar({"search", "Find the module on a port (or all ports) and check its model.",
                                  &runSearch});

}  // namespace
}  // namespace qm9::cli
