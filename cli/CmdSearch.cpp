// qm9cli search: the start-up search of the desktop program without its
// dialogs: one port at 19200, 38400, 9600 and 115200 bps, or (--all) every
// listed port at 9600, 19200, 38400 and 115200 bps; then the model check.

#include "cli/Common.h"
#include "reader/Discovery.h"

namespace qm9::cli {
namespace {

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
           ReaderBpsOption()}},
         TargetOptions(),
         OutputOptions()},
        {QStringLiteral("qm9cli search --port /dev/ttyUSB0"), QStringLiteral("qm9cli search --all")}};
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    if (!parser.positionalArguments().isEmpty())
        return UsageError("unexpected argument: " + parser.positionalArguments().first());
    const bool all = parser.isSet("all");
    if (!all && !parser.isSet("port")) return UsageError("search needs --port PORT (or --all)");
    QString port;
    if (parser.isSet("port")) {
        const auto checked = PortOption(parser.value("port"));
        if (!checked) return kExitUsage;
        port = *checked;
    }

    UpdateSettings settings;
    UpdateOptions options;
    if (!ApplyLinkOptions(parser, settings, options)) return kExitUsage;
    auto session = Session::Create([&](UpdateSettings& s, UpdateOptions& o) {
        s = settings;
        o = options;
    });
    if (!port.isEmpty()) session->view.portChoice = port;
    session->view.autoCheck = all;

    AppCore& core = *session->core;
    core.FormShow();
    const TFlashWrRXCont& c = *core.Controller;
    if (c.ReaderReady) return kExitOk;
    // An unsupported module has had its error box; "not found" only went to
    // the log.
    if (c.LastErrorText == QString::fromUtf8(kReaderNotFoundText)) {
        session->view.showMessage(c.LastErrorText);
        return kExitNotFound;
    }
    return kExitFailed;
}

const CommandRegistrar registrar({"search", "Find the module on a port (or all ports) and check its model.",
                                  &runSearch});

}  // namespace
}  // namespace qm9::cli
