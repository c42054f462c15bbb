#pragma once
// Shared pieces of qm9cli's commands: the command table, option parsing,
// and a session (log, view, core) set up the way the desktop program is.

#include <memory>
#include <optional>

#include <QCommandLineParser>
#include <QStringList>

#include "app/AppCore.h"
#include "cli/CliView.h"

namespace qm9::cli {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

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

// Prints "qm9cli: <message>" on standard error and returns kExitUsage.
int UsageError(const QString& message);

// Parses `arguments` with `parser`; on an unknown option or a missing value
// prints a one-line message and returns false (exit status 2).
bool ParseOrFail(QCommandLineParser& parser, const QStringList& arguments);

// Option values. Each returns nullopt for a bad value.
std::optional<int> ParseTarget(const QString& text);      // rx231|rx630|rx63t -> 5|6|7
std::optional<int> ParseRomSize(const QString& text);     // "256K", "1.5M", ... -> index
std::optional<int> ParseInteger(const QString& text, int minimum, int maximum);
// A port argument: COMn, a device path, or a bare device name (ttyUSB0).
QString PortArgument(const QString& text);

// The log, the view and the core, as the desktop program has them.
struct Session {
    StdoutLog log;
    CliView view{&log};
    std::unique_ptr<AppCore> core;

    // Builds the core from the defaults changed by `adjust` before the
    // controller exists (so the image buffer is sized to the target).
    template <typename Adjust>
    static std::unique_ptr<Session> Create(Adjust adjust) {
        auto s = std::make_unique<Session>();
        s->core = std::make_unique<AppCore>(&s->view, &s->log);
        s->view.core = s->core.get();
        adjust(s->core->Settings, s->core->Options);
        s->core->RecreateController();
        return s;
    }

    // Loads the deployment keys into the controller. Prints the warning if
    // any; on failure prints the message and returns false.
    bool LoadKeys(const QString& explicitPath);
};

// Options shared by the commands that talk to a module.
void AddLinkOptions(QCommandLineParser& parser);
// Applies --debug/--tx/--rx, --target, --rom-size, --reader-bps. Returns
// false (after printing) on a bad value.
bool ApplyLinkOptions(const QCommandLineParser& parser, UpdateSettings& settings, UpdateOptions& options);

}  // namespace qm9::cli
