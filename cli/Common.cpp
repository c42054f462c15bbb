/*
 * Gathers what the qm9cli commands have in common on the command line. A command registers itself
 * before main through a static CommandRegistrar, then hands its option groups to ParseCommandLine,
 * which uses the same groups to parse and to print help. Option values next go through small
 * parsers that return an empty optional or false once the problem is reported or left to the
 * caller, so a caller has only to stop with a usage status. Keys are loaded last, into a Session
 * that already exists. The command registry is the one piece of state held here.
 */
#include "cli/Common.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/PortNames.h"
#include "platform/SerialDevice.h"
#include "platform/SerialPort.h"
#include "reader/Discovery.h"
#include "settings/Target.h"
#include "settings/DeploymentKeys.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qm9::cli {

namespace {
// Built on first use, because registrars in other source files run during static initialisation,
// in an order the language does not fix between files. A plain global vector could still be
// unconstructed when the first of them pushes into it.
std::vector<CliCommand>& registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
}  // namespace

// Stores a copy of the command, so a registrar may be given a temporary, as update does.
CommandRegistrar::CommandRegistrar(const CliCommand& command) { registry().push_back(command); }

// The order follows static initialisation across source files, so a caller must not rely on it.
const std::vector<CliCommand>& Commands() { return registry(); }

// Rebuilds the options as a word list in the order given. The parser lists a repeated option's
// name once per use but returns its values together, so a counter per name pairs the nth use with
// the nth value: "--port A --force --port B" gives --port A, --force, --port B. A flag has no
// values and adds only its own word.
QStringList GivenOptions(const QCommandLineParser& parser) {
    QStringList words;
    QHash<QString, qsizetype> used;  // values taken so far, by option name
    for (const QString& name : parser.optionNames()) {
        words << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        const QStringList values = parser.values(name);
        if (!values.isEmpty()) words << values.value(used[name]++);
    }
    return words;
}

// Flushes standard output first, so that earlier output comes before the error when both streams
// go to one place. The status is returned so that an int command can write "return
// UsageError(...)"; functions with another return type use the comma operator to report and then
// yield their own failure value.
int UsageError(const QString& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "qm9cli: %s\n", message.toUtf8().constData());
    return kExitUsage;
}

bool ParseOrFail(QCommandLineParser& parser, const QStringList& arguments) {
    // Makes "-port" mean "--port" rather than the bundled letters -p -o -r -t. It must be set
    // before parse().
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(arguments)) {
        UsageError(parser.errorText());
        return false;
    }
    return true;
}

std::optional<int> ParseTarget(const QString& text) {
    if (const TargetInfo* t = TargetNamed(text)) return t->cpuType;
    return std::nullopt;
}

// The result is an index into kRomSizeTexts, not a size in bytes, and it is what romSizeIndex
// holds, so the table's order matters. Upper-casing the text lets "256k" match "256K".
std::optional<int> ParseRomSize(const QString& text) {
    const QString t = text.trimmed().toUpper();
    for (int i = 0; i < kRomSizeCount; ++i)
        if (t == QLatin1String(kRomSizeTexts[i])) return i;
    return std::nullopt;
}

std::optional<int> ParseInteger(const QString& text, int minimum, int maximum) {
    bool ok = false;
    // Read as 64 bits so that 3000000000 arrives whole and fails the range check instead of
    // wrapping in an int. Base 10 is fixed: "010" is ten and "0x10" is refused. Both limits are
    // inclusive, and they are ints, which makes the final cast lossless.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < minimum || v > maximum) return std::nullopt;
    return static_cast<int>(v);
}

// Compares each port with those before it by DeviceIdentity, not by spelling, so a link and its
// target count as one device. It stops at the first clash.
bool RefuseSameDeviceTwice(const QStringList& ports) {
    for (qsizetype i = 0; i < ports.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (DeviceIdentity(ports[i]) == DeviceIdentity(ports[j])) {
                UsageError(ports[i] == ports[j]
                               ? QStringLiteral("--port %1 is named twice; nothing was sent").arg(ports[i])
                               : QStringLiteral("--port %1 and --port %2 are the same device (%3): one module "
                                                "cannot be two lanes; nothing was sent")
                                     .arg(ports[j], ports[i], DeviceIdentity(ports[i])));
                return false;
            }
    return true;
}

// Returns the known word nearest to a mistyped one, ignoring case, or an empty string when none is
// close enough to suggest.
QString ClosestWord(const QString& word, const QStringList& known) {
    // Edit distance with a swap of neighbours counting as one edit.
    auto distance = [](const QString& a, const QString& b) {
        const qsizetype n = a.size(), m = b.size();
        // d[i][j] is the number of edits that turn the first i characters of a into the first j of
        // b. Row 0 and column 0 are pure insertions and deletions, which also covers an empty
        // word.
        std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
        for (qsizetype i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
        for (qsizetype j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
        for (qsizetype i = 1; i <= n; ++i)
            for (qsizetype j = 1; j <= m; ++j) {
                const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two neighbours in swapped order cost one edit instead of two: for "prot" against
                // "port", at i = j = 3, this takes d[1][1] + 1 = 1, and the matching "t" leaves
                // the distance at 1.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[n][m];
    };
    QString best;
    // An exclusive limit that grows with the word: 4 letters give 2, so one edit is accepted; 9
    // letters give 4, so up to three are. On a tie the earlier candidate stays, because only a
    // smaller distance replaces it.
    int bestDistance = std::max<int>(1, static_cast<int>(word.size()) / 3) + 1;
    for (const QString& candidate : known) {
        const int d = distance(word.toLower(), candidate.toLower());
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

QStringList ListedPortDevices() {
    QStringList listed, devices;
    ListSerialPorts(listed);
    for (const QString& name : listed) devices << PortArgument(name);
    // Duplicates are dropped after PortArgument, since different listed names may lead to the same
    // device path. This compares text only; ReadOptions compares by DeviceIdentity as well.
    devices.removeDuplicates();
    return devices;
}

std::optional<QString> PortOption(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return UsageError(QStringLiteral("--port needs a port name")), std::nullopt;
    const QString device = PortArgument(trimmed);
    QString reason;
    // Only a definite NotSerial is refused here. Any other answer lets the name through, and the
    // device path is returned in place of the text typed.
    if (CheckSerialDevice(device, &reason) == SerialDeviceCheck::NotSerial)
        return UsageError(QStringLiteral("--port %1: %2; nothing was sent").arg(device, reason)), std::nullopt;
    return device;
}

std::optional<int> ParseBitRate(const QString& option, const QString& text, std::initializer_list<int> allowed) {
    // Text that is no number leaves v empty and falls through to the same message as a number
    // outside the list, so both show the allowed rates.
    const auto v = ParseInteger(text, 1, std::numeric_limits<int>::max());
    for (int rate : allowed)
        if (v && *v == rate) return v;
    QStringList names;
    for (int rate : allowed) names << QString::number(rate);
    UsageError(QStringLiteral("bad --%1: %2 (allowed: %3)").arg(option, text, names.join(QStringLiteral(", "))));
    return std::nullopt;
}

// Shows the problems to the user, then passes the result to the core even when loading failed. The
// caller must therefore stop on false, as runUpdate does.
bool Session::LoadKeys(const QString& explicitPath) {
    KeysLoadResult r = LoadKeysFile(FindKeysFile(explicitPath));
    // A terminal's user reads the warning and the error as messages, not
    // as log lines.
    if (!r.warning.isEmpty()) view.showMessage(r.warning);
    if (!r.ok) view.showMessage(r.error);
    // Already shown above, so the core receives the result without it.
    r.warning.clear();
    core->UseKeys(r);
    return r.ok;
}

// Plain text, not built from the exit constants: a change to a status or to the order of
// precedence has to be made here too. By that order, one port NG (1) and another that cannot be
// opened (4) end the run with 1.
const char* ExitStatusTable() {
    return "Exit status (with several ports, the first of 130/143, 2, 1, 4, 3, 0 that a port\n"
           "has decides):\n"
           "  0        every operation OK (or skipped as already current)\n"
           "  1        an operation ran and failed (NG)\n"
           "  2        bad usage, configuration, keys, image or record file, or one device\n"
           "           named twice: nothing was sent; or a user area other than the module's:\n"
           "           refused before the erase\n"
           "  3        a port opened but no module answered on a port that was named (with\n"
           "           --all: on no port at all); fewer modules found than --expect-count\n"
           "  4        a named port could not be opened (missing, busy, no permission)\n"
           "  130/143  interrupted (SIGINT / SIGTERM or SIGHUP)\n"
           "update --watch, ended by Ctrl+C or SIGTERM: the worst unit's status (130/143\n"
           "only when the stop cut an update short), 3 when no module was put in.\n";
}

// The rates are written out by hand, while ApplyLinkOptions checks against kModuleBitRates, so the
// two must be kept in step. The default is only described, not given to the parser; without the
// option moduleSpeed keeps the value it had.
QCommandLineOption ReaderBpsOption() {
    return {"reader-bps", "Module command speed: 9600, 19200 (default), 38400 or 115200.", "bps"};
}

// ApplyLinkOptions reads the two options listed here; a command that adds its own in `more` has to
// read those itself.
OptionGroup TargetOptions(const QList<QCommandLineOption>& more) {
    OptionGroup group{QStringLiteral("Target"),
                      {{"target", "Microcontroller: rx231 (default), rx630 or rx63t.", "type"},
                       {"rom-size", "User-ROM size: 4K .. 2M (default 256K).", "size"}}};
    group.options << more;
    return group;
}

OptionGroup OutputOptions() {
    return {QStringLiteral("Output"),
            {{"debug", "Show debug lines."},
             {"tx", "Dump transmitted bytes (with --debug)."},
             {"rx", "Dump received bytes (with --debug)."},
             {"no-progress", "No progress line (it is drawn only when standard error is a terminal)."}}};
}

int HelpColumns() {
#ifdef Q_OS_UNIX
    struct winsize size {};
    // The terminal is asked only when standard output is one, and a reported width of 0 counts as
    // unknown. Then COLUMNS decides, and 80 if that is unset or not a positive number. Widths are
    // held to 40 to 160, so 300 becomes 160.
    if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return std::clamp<int>(size.ws_col, 40, 160);
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? std::clamp(columns, 40, 160) : 80;
}

namespace {
// `text` wrapped to `width` columns. A line break after a full stop or a
// colon stays; any other is a space.
// Help text wrapped to `width`: lines run together into sentences (a line
// ending in "." or ":" ends one); an empty line is kept between paragraphs,
// and a line that begins with two spaces (an item of a list) stands as it is.
QString Wrapped(const QString& text, int width) {
    QStringList sentences{QString()};
    // Runs parallel to `sentences`; the two must grow together, which is why new entries are added
    // only through next().
    QList<bool> asIs{false};
    auto next = [&](bool keep) {
        sentences << QString();
        asIs << keep;
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1String("  "))) {
            if (!sentences.last().isEmpty()) next(false);
            // A blank line is stored as "\n" to tell it from an entry that is still empty, which
            // the output loop skips.
            sentences.last() = line.trimmed().isEmpty() ? QStringLiteral("\n") : line;
            asIs.last() = true;
            next(false);
            continue;
        }
        if (!sentences.last().isEmpty()) sentences.last() += QLatin1Char(' ');
        sentences.last() += line.trimmed();
        if (line.endsWith(QLatin1Char('.')) || line.endsWith(QLatin1Char(':'))) next(false);
    }
    QStringList out;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString& sentence = sentences[i];
        if (sentence.isEmpty()) continue;
        if (asIs[i]) {
            out << (sentence == QLatin1String("\n") ? QString() : sentence);
            continue;
        }
        QString line;
        for (const QString& word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A word longer than the width gets a line of its own and overruns it, as words are
            // never split. At width 10, "erase write" needs 5 + 1 + 5 = 11 and is broken.
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                out << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}
}  // namespace

QString HelpText(const CommandHelp& help) {
    // One column is left free, since a line that fills the last one can make a terminal wrap and
    // show an empty line.
    const int width = HelpColumns() - 1;
    QString text = Wrapped(QStringLiteral("Usage: qm9cli %1 %2").arg(help.name, help.synopsis), width) +
                   QLatin1Char('\n') + Wrapped(help.description, width) + QLatin1Char('\n');
    auto optionLine = [width](const QCommandLineOption& option) {
        QStringList names;
        for (const QString& n : option.names()) names << (n.size() == 1 ? "-" : "--") + n;
        QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty()) left += QStringLiteral(" <%1>").arg(option.valueName());
        // The description wrapped to the terminal, indented under itself.
        QStringList lines{QString()};
        for (const QString& word : option.description().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Descriptions start at column 28, so the indent counts towards the width: in 80
            // columns 79 - 28 = 51 characters remain for text.
            if (!lines.last().isEmpty() && 28 + lines.last().size() + 1 + word.size() > width) lines << QString();
            if (!lines.last().isEmpty()) lines.last() += QLatin1Char(' ');
            lines.last() += word;
        }
        const QString indent(28, QLatin1Char(' '));
        const QString body = lines.join(QLatin1Char('\n') + indent);
        // Names shorter than the indent share a line with the description and keep at least one
        // space before it. "  --expect-version <version>" is exactly 28 long, so its description
        // starts on the next line.
        if (left.size() < 28) return left.leftJustified(28) + body;
        return left + QLatin1Char('\n') + indent + body;
    };
    for (const OptionGroup& group : help.groups) {
        if (group.options.isEmpty()) continue;
        text += QStringLiteral("\n%1:\n").arg(group.title);
        for (const QCommandLineOption& option : group.options) text += optionLine(option) + QLatin1Char('\n');
    }
    // Help is registered by ParseCommandLine and belongs to no group, so it is added by hand.
    text += QStringLiteral("\nGeneral:\n") + optionLine(QCommandLineOption({"h", "help"}, "This help.")) + "\n";
    if (!help.examples.isEmpty()) {
        text += QStringLiteral("\nExamples:\n");
        for (const QString& e : help.examples) text += QStringLiteral("  ") + e + QLatin1Char('\n');
    }
    text += QStringLiteral("\nExit status: see qm9cli --help.\n");
    return text;
}

// Returns an exit status when the command is finished, by an error or by printing help, and
// nothing when it should go on. The parser must be fresh, because the options are added to it
// here.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const CommandHelp& help, const QStringList& arguments) {
    parser.addOption({{"h", "help"}, "This help."});
    parser.addOption({"help-all", "This help."});
    QStringList known{QStringLiteral("help")};
    for (const OptionGroup& group : help.groups) {
        parser.addOptions(group.options);
        for (const QCommandLineOption& option : group.options) known << option.names();
    }
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(arguments)) {
        // The option as it was typed, the closest known one, and where the
        // command's options are listed.
        const QStringList unknown = parser.unknownOptionNames();
        // Parsing can fail without an unknown option, for instance when a value is missing; the
        // parser's own text serves then.
        if (unknown.isEmpty()) return UsageError(parser.errorText() + QStringLiteral(" (see qm9cli %1 --help)").arg(help.name));
        const QString& name = unknown.first();
        const QString dashes = name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
        QString message = QStringLiteral("unknown option %1%2").arg(dashes, name);
        const QString close = ClosestWord(name, known);
        if (!close.isEmpty())
            message += QStringLiteral(" (did you mean %1%2?)").arg(close.size() == 1 ? "-" : "--", close);
        return UsageError(message + QStringLiteral("; see qm9cli %1 --help").arg(help.name));
    }
    // Looked at only after a successful parse, so a mistyped option next to --help is reported
    // instead of the help being shown.
    if (parser.isSet("help") || parser.isSet("help-all")) {
        std::printf("%s", HelpText(help).toUtf8().constData());
        return kExitOk;
    }
    return std::nullopt;
}

// The target, ROM size and speed change only when their option is given, so the caller's defaults
// stand otherwise; the debug flags are overwritten either way. A false return may leave settings
// partly changed, so the caller should give up the run.
bool ApplyLinkOptions(const QCommandLineParser& parser, UpdateSettings& settings, UpdateOptions& options) {
    if (parser.isSet("target")) {
        const auto t = ParseTarget(parser.value("target"));
        if (!t) return UsageError("bad --target: " + parser.value("target") + " (rx231, rx630 or rx63t)"), false;
        settings.cpuType = *t;
    }
    if (parser.isSet("rom-size")) {
        const auto r = ParseRomSize(parser.value("rom-size"));
        if (!r) return UsageError("bad --rom-size: " + parser.value("rom-size") + " (4K .. 2M)"), false;
        settings.romSizeIndex = *r;
    }
    if (parser.isSet("reader-bps")) {
        const auto b = ParseBitRate(QStringLiteral("reader-bps"), parser.value("reader-bps"), kModuleBitRates);
        if (!b) return false;
        settings.moduleSpeed = *b;
    }
    SetProgressWanted(!parser.isSet("no-progress"));
    options.showDebug = parser.isSet("debug") ? 1 : 0;
    options.showSent = parser.isSet("tx") ? 1 : 0;
    options.showReceived = parser.isSet("rx") ? 1 : 0;
    return true;
}

}  // namespace qm9::cli
