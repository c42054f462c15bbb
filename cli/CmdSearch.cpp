// qm9cli search: the start-up search of the desktop program without its
// dialogs: one port at 19200, 38400, 9600 and 115200 bps, or (--all) every
// listed port at 9600, 19200, 38400 and 115200 bps; then the model check.

#include "cli/Common.h"
#include "link/Discovery.h"

namespace qm9::cli {
namespace {

int runSearch(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Find the module: on PORT, or with --all on every listed serial port (and running simulators).");
    parser.addHelpOption();
    parser.addOptions({
        {"port", "The module's port: a device path, a device name or COMn.", "port"},
        {"all", "Search every listed port (PORT, if given, joins the list)."},
    });
    AddLinkOptions(parser);
    if (!ParseOrFail(parser, arguments)) return kExitUsage;
    if (parser.isSet("help")) {
        std::printf("%s", parser.helpText().toUtf8().constData());
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());
    const bool all = parser.isSet("all");
    if (!all && !parser.isSet("port")) return UsageError("search needs --port PORT (or --all)");
    if (parser.isSet("port") && parser.value("port").trimmed().isEmpty()) return UsageError("--port needs a port name");

    UpdateSettings settings;
    UpdateOptions options;
    if (!ApplyLinkOptions(parser, settings, options)) return kExitUsage;
    auto session = Session::Create([&](UpdateSettings& s, UpdateOptions& o) {
        s = settings;
        o = options;
    });
    if (parser.isSet("port")) session->view.portChoice = PortArgument(parser.value("port").trimmed());
    session->view.autoCheck = all;

    AppCore& core = *session->core;
    core.FormShow();
    const TFlashWrRXCont& c = *core.Controller;
    if (c.ReaderReady) return kExitOk;
    // An unsupported module has had its error box; "not found" only went to
    // the log.
    if (c.LastErrorText == QString::fromUtf8(kReaderNotFoundText)) session->view.showMessage(c.LastErrorText);
    return kExitFailed;
}

const CommandRegistrar registrar({"search", "Find the module on a port (or all ports) and check its model.",
                                  &runSearch});

}  // namespace
}  // namespace qm9::cli
