#pragma once
// Shared pieces of qm9cli's commands: the command table, option parsing,
// and a session (log, view, core) set up the way the desktop program is.

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QStringList>

#include "app/AppCore.h"
#include "cli/CliView.h"
#include "cli/Interrupt.h"
#include "station/UnitRun.h"

namespace qm9::cli {

// The table as printed by qm9cli --help.
const char* ExitStatusTable();

struct CliCommand {
    const char* name;
    const char* summary;  // one line for --help
    int (*run)(const QStringList& arguments);  // arguments[0] is the program
};

// Commands register themselves at start-up (one static per command file).
struct CommandRegistrar {
    explicit CommandRegistrar(const CliCommand& command);
};
const std::vector<CliCommand>& Commands();

// The options `parser` found, in the order given, as "--name" or "--name
// value" words; arguments that are no option (--simulate's count) are left
// out.
QStringList GivenOptions(const QCommandLineParser& parser);

// Prints "qm9cli: <message>" on standard error and returns kExitUsage.
int UsageError(const QString& message);

// Parses `arguments` with `parser`; on an unknown option or a missing value
// prints a one-line message and returns false (exit status 2).
bool ParseOrFail(QCommandLineParser& parser, const QStringList& arguments);

// Option values. Each returns nullopt for a bad value.
std::optional<int> ParseTarget(const QString& text);      // rx231|rx630|rx63t -> 5|6|7
std::optional<int> ParseRomSize(const QString& text);     // "256K", "1.5M", ... -> index
std::optional<int> ParseInteger(const QString& text, int minimum, int maximum);
// Refuses (message naming both, false) two ports that are one device.
bool RefuseSameDeviceTwice(const QStringList& ports);
// "did you mean" for `word` among `known`: the closest by edit distance,
// empty when none is close.
QString ClosestWord(const QString& word, const QStringList& known);
// --all: the devices of every port the system lists (and of running
// simulators), in the port dialog's order.
QStringList ListedPortDevices();
// --port: the device to open. Refuses (message, nullopt) an empty name and
// anything that exists but is no serial device (a file, a folder, a console,
// this program's own terminal) before it is opened.
std::optional<QString> PortOption(const QString& text);

// The speeds of the module's own command protocol (the module search tries
// these).
inline constexpr std::initializer_list<int> kModuleBitRates = {9600, 19200, 38400, 115200};
// A bit-rate option that must be one of `allowed`; otherwise prints the
// allowed values and returns nullopt.
std::optional<int> ParseBitRate(const QString& option, const QString& text, std::initializer_list<int> allowed);

// The log, the view and the core, as the desktop program has them.
struct Session {
    explicit Session(Console* console = &TerminalConsole()) : log(console), view(&log, console) {}
    StdoutLog log;
    CliView view;
    std::unique_ptr<AppCore> core;

    // Builds the core from the defaults changed by `adjust` before the
    // connection exists (so the image buffer is sized to the target).
    template <typename Adjust>
    static std::unique_ptr<Session> Create(Adjust adjust, Console* console = &TerminalConsole()) {
        auto s = std::make_unique<Session>(console);
        s->core = std::make_unique<AppCore>(&s->view, &s->log);
        adjust(s->core->settings(), s->core->options());
        s->core->StopOn(&InterruptFlag());
        s->core->RecreateConnection();
        return s;
    }

    // The same from a whole settings record and option fields.
    static std::unique_ptr<Session> Create(const UpdateSettings& settings, const UpdateOptions& options,
                                           Console* console = &TerminalConsole()) {
        return Create(
            [&](UpdateSettings& s, UpdateOptions& o) {
                s = settings;
                o = options;
            },
            console);
    }

    // Loads the deployment keys into the connection. Prints the warning if
    // any; on failure prints the message and returns false.
    bool LoadKeys(const QString& explicitPath);
};

// A command's options in groups, for its --help.
struct OptionGroup {
    QString title;  // "Port", "Image", "Target", "Station", "Output"
    QList<QCommandLineOption> options;
};
struct CommandHelp {
    QString name;      // "update"
    QString synopsis;  // what follows "qm9cli update", e.g. "[options]"
    QString description;
    std::vector<OptionGroup> groups;
    QStringList examples;  // whole command lines
};
// Columns to wrap help to: the terminal's on standard output, else
// $COLUMNS, else 80.
int HelpColumns();
// The text of `qm9cli NAME --help`.
QString HelpText(const CommandHelp& help);
// Adds the groups' options and -h/--help/--help-all to `parser`, then parses
// `arguments`. Returns the exit status when the command is done already
// (help printed: 0; bad usage: 2), nullopt when it goes on.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const CommandHelp& help, const QStringList& arguments);

// Groups shared by the commands that talk to a module.
QCommandLineOption ReaderBpsOption();  // Port group
OptionGroup TargetOptions(const QList<QCommandLineOption>& more = {});  // --target, --rom-size, more
OptionGroup OutputOptions();           // --debug, --tx, --rx, --no-progress
// Applies --debug/--tx/--rx, --target, --rom-size, --reader-bps. Returns
// false (after printing) on a bad value.
bool ApplyLinkOptions(const QCommandLineParser& parser, UpdateSettings& settings, UpdateOptions& options);

}  // namespace qm9::cli
