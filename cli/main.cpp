// qm9cli: the update tool without a window, for production lines, service
// technicians and scripts. Exit status: see ExitStatusTable().

#include <QCoreApplication>

#include "cli/Common.h"
#include "cli/Interrupt.h"
#include "platform/PortLock.h"

using namespace qm9;
using namespace qm9::cli;

namespace {
// Lists commands from the registry, so a newly registered one appears here by itself; only the
// help entry is written by hand, because main answers it without a registry entry.
QString UsageText() {
    QString text = QStringLiteral("Usage: qm9cli COMMAND [options]\n\nCommands:\n");
    for (const auto& c : Commands())
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(c.name), -9).arg(QString::fromUtf8(c.summary));
    // The spacing is typed to match the loop above: two spaces, a name padded to nine and one
    // space put each summary after twelve characters, as do two spaces, "help" and six spaces
    // here.
    text += QStringLiteral("  help      This help, or a command's: qm9cli help COMMAND.\n"
                           "\nqm9cli COMMAND --help (or qm9cli help COMMAND) shows the options of a command;\n"
                           "qm9cli --help-all shows every command's.\n"
                           "qm9cli --version (-V) prints the product version.\n\n"
                           "Log lines (the desktop program's log panel) go to standard output; messages,\n"
                           "warnings, hints and progress go to standard error.\n\n") +
            QString::fromUtf8(ExitStatusTable());
    return text;
}

// Matches the whole name, case included. The result points into the registry's own vector: the
// caller must not free it, and nullptr means no such command.
const CliCommand* FindCommand(const QString& name) {
    for (const auto& c : Commands())
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

int UnknownCommand(const QString& name) {
    // Seeded by hand so that a typo such as "hlep" can be matched to help as well.
    QStringList names{QStringLiteral("help")};
    for (const auto& c : Commands()) names << QString::fromLatin1(c.name);
    QString message = QStringLiteral("unknown command '%1'").arg(name);
    const QString close = ClosestWord(name, names);
    if (!close.isEmpty()) message += QStringLiteral(" (did you mean '%1'?)").arg(close);
    return UsageError(message + QStringLiteral("; see qm9cli --help"));
}

// A command's help, as `qm9cli COMMAND --help` prints it.
int PrintCommandHelp(const QString& program, const CliCommand& command) {
    // Runs the command with --help as its only argument, so its own option parsing prints the
    // text. The first element joins program and command name, the same shape main builds for a
    // real run.
    return command.run({program + QLatin1Char(' ') + QLatin1String(command.name), QStringLiteral("--help")});
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt derives default settings and data paths from this name, so it is set before any command
    // runs.
    QCoreApplication::setApplicationName(QStringLiteral("QM9Update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM9_VERSION));
    const QStringList args = QCoreApplication::arguments();
    // No command: what there is to run, where a script's error output goes.
    if (args.size() < 2) {
        std::fprintf(stderr, "%s", UsageText().toUtf8().constData());
        return kExitUsage;
    }
    const QString first = args[1];
    // How a port this program holds names it to another program.
    SetPortLockOwner(QStringLiteral("qm9cli ") + first +
                     (args.contains(QStringLiteral("--watch")) ? QStringLiteral(" --watch") : QString()));
    // The order of the tests matters: args[2] is read only once the size is known not to be 2, so
    // a bare "help" never indexes past the end.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        (first == QLatin1String("help") &&
         (args.size() == 2 || args[2] == QLatin1String("--help") || args[2] == QLatin1String("-h")))) {
        std::printf("%s", UsageText().toUtf8().constData());
        return kExitOk;
    }
    if (first == QLatin1String("help")) {
        // args[2] exists here, since a bare "help" has already returned.
        const CliCommand* command = FindCommand(args[2]);
        return command ? PrintCommandHelp(args[0], *command) : UnknownCommand(args[2]);
    }
    if (first == QLatin1String("--help-all")) {
        std::printf("%s", UsageText().toUtf8().constData());
        for (const auto& c : Commands()) {
            std::printf("\n");
            // Empties stdio's buffer first, so text a command writes by another route cannot
            // overtake it.
            std::fflush(stdout);
            PrintCommandHelp(args[0], c);
        }
        return kExitOk;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-V")) {
        std::printf("qm9cli %s\n", QM9_VERSION);
        return kExitOk;
    }
    if (const CliCommand* c = FindCommand(first)) {
        QStringList rest = args.mid(1);
        // For "qm9cli update --debug", rest is first {"update", "--debug"}, then {"qm9cli update",
        // "--debug"}: element 0 must be the program, not an argument.
        rest[0] = args[0] + QLatin1Char(' ') + args[1];
        // Must precede run, so that a signal during the command's work sets the flag instead of
        // killing the process.
        InstallInterruptHandlers();
        // With SIGTERM received, a status of 2 becomes 143 while 0 stays 0; without a signal the
        // command's status passes unchanged.
        const int status = c->run(rest);
        // Work stopped by a signal ends with its conventional status,
        // unless the command had already finished successfully or a stop
        // is how it ends.
        return InterruptSignal() && status != kExitOk && !StopEndsNormally() ? InterruptExitCode() : status;
    }
    if (first.startsWith(QLatin1Char('-'))) {
        QString message = QStringLiteral("%1 is no command; a command comes first").arg(first);
        // Strips one or two dashes because the candidates are bare words; the hint puts "--" back.
        const QString close = ClosestWord(first.mid(first.startsWith(QLatin1String("--")) ? 2 : 1),
                                          {QStringLiteral("help"), QStringLiteral("help-all"), QStringLiteral("version")});
        if (!close.isEmpty()) message += QStringLiteral(" (did you mean --%1?)").arg(close);
        return UsageError(message + QStringLiteral("; see qm9cli --help"));
    }
    return UnknownCommand(first);
}
