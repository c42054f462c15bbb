// qm9cli: the update tool without a window, for production lines, service
// technicians and scripts. Exit status: see ExitStatusTable().

#include <QCoreApplication>

#include "cli/Common.h"
#include "cli/Interrupt.h"

using namespace qm9::cli;

namespace {
void printHelp() {
    std::printf("Usage: qm9cli COMMAND [options]\n\nCommands:\n");
    for (const auto& c : Commands()) std::printf("  %-9s %s\n", c.name, c.summary);
    std::printf("\nqm9cli COMMAND --help shows the options of a command.\n"
                "qm9cli --version prints the product version.\n\n"
                "Log lines (the desktop program's log panel) go to standard output; messages, warnings,\n"
                "hints and the progress line go to standard error.\n\n%s",
                ExitStatusTable());
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QM9Update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM9_VERSION));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        printHelp();
        return args.size() < 2 ? kExitUsage : kExitOk;
    }
    if (args[1] == QLatin1String("--version")) {
        std::printf("qm9cli %s\n", QM9_VERSION);
        return kExitOk;
    }
    for (const auto& c : Commands()) {
        if (args[1] == QLatin1String(c.name)) {
            QStringList rest = args.mid(1);
            rest[0] = args[0] + QLatin1Char(' ') + args[1];
            InstallInterruptHandlers();
            const int status = c.run(rest);
            // Work stopped by a signal ends with its conventional status,
            // unless the command had already finished successfully.
            return InterruptSignal() && status != kExitOk ? InterruptExitCode() : status;
        }
    }
    return UsageError(QStringLiteral("unknown command '%1' (see qm9cli --help)").arg(args[1]));
}
