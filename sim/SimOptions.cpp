/*
 * Turns the simulator's command line and its control lines into checked settings.
 * SplitModuleArguments() takes out the options that concern several modules and builds one
 * argument list per module, in the form ParseSimOptions() reads; that function fills the
 * configuration, loads the keys and sets ok as its last step. Options that are not given leave the
 * defaults of the option structures in place. Reader keeps the first mistake it meets, and
 * ParseSimOptions() looks at it once the options have been read. ParseControlLine() stands apart
 * and checks one line against the number of sockets.
 */
#include "sim/SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "settings/Target.h"
#include "settings/DeploymentKeys.h"

namespace qm9::sim {

namespace {

// One row of the option table; ParseSimOptions() registers the rows with the parser, which also
// builds the help text from them.
struct OptionInfo {
    const char* name;
    const char* valueName;  // nullptr: a switch
    const char* help;
};

// The names must match those that ParseSimOptions() looks up: a row nobody reads is accepted
// without effect. The rows for --modules, --module and --control are here for the help text and
// for the parser's missing-value message, as SplitModuleArguments() has already removed
// well-formed uses of them.
const OptionInfo kOptions[] = {
    {"type", "5|6|7", "microcontroller: 5 RX231 (default), 6 RX630, 7 RX63T"},
    {"rom-size", "INDEX", "ROM-size index of the settings list (default 11, 256K)"},
    {"start", "app|loader|boot",
     "start in the module firmware (default), in the loader of a module whose update was cut short, or in the boot "
     "program (direct mode)"},
    {"command-speed", "BPS", "speed of the module's command protocol (default 19200)"},
    {"model", "TEXT",
     "model name the module reports, nine characters: cut, or padded with blanks (default J738N5KT); \\0, \\xNN "
     "and \\\\ stand for those bytes (e.g. 'J738\\0\\0\\0\\0\\0')"},
    {"serial", "TEXT",
     "the module's serial number in its factory data, up to 8 printable characters (default QM9S0001; module K of "
     "--modules: QM9S000K)"},
    {"version", "TEXT", "firmware version reported before an update (default \"Ver 1.08\"; escapes as for --model)"},
    {"new-version", "TEXT", "firmware version reported once new firmware was written (default \"Ver 1.09\")"},
    {"keys", "FILE", "deployment keys (default: the example keys file of the source tree)"},
    {"match-zeros", "N", "0x00 bytes the bit-rate matching needs before it answers (default 3)"},
    {"id-protection", "on|off", "the program/erase transition asks for an ID code (default on)"},
    {"accept-id", "WHICH", "auto (loader: first code, boot program: second), first, second, both, none"},
    {"power", "N", "power of the pass-through power read (default 512)"},
    {"ref-power", "N", "reference power of the pass-through power read (default 256)"},
    {"pacing", nullptr, "answer no faster than the hardware: wire time at the line speed plus operation times"},
    {"adapter-latency", "MS",
     "model a USB serial adapter whose latency timer holds a part-filled buffer MS after its last byte (FTDI: 16)"},
    {"program-ms", "MS", "time to program one 256-byte block (default 1.5)"},
    {"erase-ms", "MS", "time to erase 2 KB of a block (default 6)"},
    {"blank-check-ms", "MS", "time of the user-area blank check (default 3)"},
    {"crc-ms", "MS", "time of the loader's CRC (default 10)"},
    {"sum-check-ms", "MS", "time of a sum check (default 4)"},
    {"flash", "blank|random|FILE", "initial user-area content (default blank); a FILE holds it from the area's start"},
    {"seed", "N", "seed of the random flash (default 1)"},
    {"flash-out", "FILE", "write the user area here on exit"},
    {"stats", "FILE", "write the statistics here as JSON on exit"},
    {"log", "FILE", "write a transcript here (codes masked)"},
    {"modules", "N", "serve N modules (1 to 64), each on its own terminal with its own READY line"},
    {"module", "K:OPTION[=VALUE]", "with --modules: give module K (from 1) this option, e.g. 2:refuse-program=3 or 3:never-answer"},
    {"absent", nullptr,
     "start with an empty socket: the port is served but nothing answers until a module is put in (see --control)"},
    {"control", "PATH",
     "create a FIFO here that takes lines \"insert K\", \"remove K\", \"insert all\", \"remove all\": a fresh "
     "module (the start-up flash, EEPROM and version) is put into socket K, or its module taken out; each line is "
     "answered on standard output with \"OK <line>\" or \"ERROR <line>: <why>\". SIGUSR2 takes the module out of "
     "every full socket and puts one into every empty one, answered with a line \"OK insert K\" or \"OK remove K\" "
     "per socket"},
    {"link", "PATH", "publish the terminal as this link (default: a link in the runtime folder)"},
    {"no-link", nullptr, "publish no link; READY names the terminal itself"},
    {"refuse-program", "N", "fault: refuse the N-th programmed block"},
    {"refuse-erase", "N", "fault: refuse the N-th block erasure"},
    {"drop-reply", "KEY:N", "fault: no reply to the N-th command KEY (hex: 50, 9F, 4F90 ...)"},
    {"mute-reply", "KEY", "fault: no reply ever to command KEY (hex), as a device that does not know it"},
    {"power-loss-after", "N", "fault: fall silent after the N-th programmed block"},
    {"wrong-crc", nullptr, "fault: the loader reports a wrong CRC"},
    {"never-answer", nullptr, "fault: the module never answers"},
    {"silent-after-restart", nullptr, "fault: the loader's restart leaves a silent module"},
    {"flip-bits", "P[:SEED]", "fault: flip one bit of a reply byte with probability P"},
    {"unsolicited", "HEX", "fault: send these bytes whenever a host opens the port"},
    {"bad-read", "N[:COUNT]", "fault: a wrong byte in the N-th memory read (and COUNT reads in all)"},
    {"corrupt-reply", "KEY:N", "fault: one bit flipped in the reply to the N-th command KEY"},
    {"corrupt-at", "BYTE:BIT", "with --corrupt-reply: the bit flipped is bit BIT (0 to 7) of reply byte BYTE (from 0)"},
    {"power-loss-at", "KEY:N", "fault: fall silent for good at the N-th command KEY"},
};

// Typed access to the parsed options. It refers to the parser without owning it, so the parser
// must outlive it. integer() and milliseconds() write their target when the option is given and
// valid, and otherwise leave the default alone.
class Reader {
public:
    explicit Reader(const QCommandLineParser& p) : p_(p) {}
    bool has(const char* name) const { return p_.isSet(QString::fromLatin1(name)); }
    QString text(const char* name) const { return p_.value(QString::fromLatin1(name)); }

    // The limits must fit T, because the value is cast after the range check. Text that is no
    // number, or too large for long long, clears ok and is refused as well.
    template <typename T>
    void integer(const char* name, T& out, long long min, long long max) {
        if (!has(name)) return;
        bool ok = false;
        // Base 0 follows the C prefixes: 512 and 0x200 are the same value, and 010 is 8.
        const long long v = text(name).toLongLong(&ok, 0);
        if (!ok || v < min || v > max) fail(name, "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        else out = static_cast<T>(v);
    }
    // The range is checked in milliseconds and the result stored in seconds, so 1.5 becomes
    // 0.0015.
    void milliseconds(const char* name, double& seconds) {
        if (!has(name)) return;
        bool ok = false;
        const double v = text(name).toDouble(&ok);
        if (!ok || v < 0 || v > 60000) fail(name, "milliseconds from 0 to 60000");
        else seconds = v / 1000.0;
    }
    // N or N:M into two integers (the second kept when absent).
    void pair(const char* name, int& first, int& second, int base = 10) {
        if (!has(name)) return;
        const QStringList parts = text(name).split(QLatin1Char(':'));
        bool ok1 = false, ok2 = true;
        // The base applies to the first number alone; the second is read as decimal. With base 16,
        // "9F:10" gives 159 and 10.
        const int a = parts.value(0).toInt(&ok1, base);
        // Without a second part the current value of second goes through the check below, so the
        // caller must have set it to at least 1.
        const int b = parts.size() > 1 ? parts[1].toInt(&ok2) : second;
        if (parts.size() > 2 || !ok1 || !ok2 || a < 0 || b < 1) fail(name, "N or N:M");
        // Stored even after a failure; the recorded error still makes ParseSimOptions() give up
        // before it reports success.
        first = a;
        second = b;
    }
    // The first message stays, so a follow-up check on the same bad value cannot replace the more
    // exact one.
    void fail(const char* name, const std::string& what) {
        if (error.empty()) error = std::string("--") + name + ": expected " + what;
    }

    std::string error;

private:
    const QCommandLineParser& p_;
};

// A text option's bytes: \0, \xNN and \\ stand for those bytes, so that a
// reply can carry NULs and other bytes a shell cannot pass.
std::optional<std::string> Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the whole text is refused.
        if (i + 1 >= text.size()) return std::nullopt;
        const char next = text[++i];
        // One digit and no octal escape: "\012" gives a NUL followed by the characters 1 and 2.
        if (next == '0') {
            out += '\0';
        } else if (next == '\\') {
            out += '\\';
        } else if (next == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both digits have been checked, so stoi cannot throw here: "\x4A" gives 0x4A, the
            // letter J. The index then moves past the two digits, and the loop's own step passes
            // the last of them.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// When the file cannot be opened, error gets the path and the system's reason, and out is left as
// it was.
bool ReadFile(const QString& path, QByteArray& out, std::string& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = path.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    out = f.readAll();
    return true;
}

}  // namespace

// Works in two passes. The first collects the shared arguments, the module count and the --module
// entries; the second hands out copies and adds what belongs to one module. The program name
// matches no option here and so heads each copy, where the parser expects it.
ModuleArguments SplitModuleArguments(const QStringList& arguments) {
    ModuleArguments r;
    QStringList base;
    int count = 1;
    QStringList perModule;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Accepts "--name value" and "--name=value". The first form moves i past the value, while
        // a still refers to the option. An option that ends the line without a value does not
        // match and stays in the shared list, where the parser reports it. The "=" in the
        // comparison keeps --module from matching --modules=4.
        auto valueOf = [&](const QString& name, QString& value) {
            if (a == name && i + 1 < arguments.size()) return value = arguments[++i], true;
            if (a.startsWith(name + QLatin1Char('='))) return value = a.mid(name.size() + 1), true;
            return false;
        };
        QString value;
        if (valueOf(QStringLiteral("--modules"), value)) {
            bool ok = false;
            count = value.toInt(&ok);
            if (!ok || count < 1 || count > 64) return r.error = "--modules: expected 1 to 64", r;
        } else if (valueOf(QStringLiteral("--control"), value)) {
            if (value.isEmpty()) return r.error = "--control: expected a path", r;
            r.control = value.toStdString();
        } else if (valueOf(QStringLiteral("--module"), value)) {
            // Kept for later because --modules, and with it the valid range of K, may still follow
            // on the line.
            perModule << value;
        } else {
            base << a;
        }
    }
    // Copied after the whole line was read, so a shared option reaches all modules wherever it
    // stands.
    r.modules.assign(static_cast<size_t>(count), base);
    for (const QString& entry : perModule) {
        // Without a colon the index is -1 and left() returns the whole entry; the test for colon <
        // 1 refuses that case together with an empty K.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int k = entry.left(colon).toInt(&ok);
        const QString option = entry.mid(colon + 1);
        if (colon < 1 || !ok || k < 1 || k > count || option.isEmpty())
            return r.error = "--module " + entry.toStdString() + ": expected K:OPTION[=VALUE] with K from 1 to " +
                             std::to_string(count),
                   r;
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        QStringList& args = r.modules[static_cast<size_t>(k - 1)];
        // "2:refuse-program=3" adds "--refuse-program" and "3" to the second list. Name and value
        // become separate arguments, the form the path loop below looks for. Being last in the
        // list, they win over a shared option of the same name, as the parser returns the last
        // value.
        args << QStringLiteral("--") + (eq < 0 ? option : option.left(eq));
        if (eq >= 0) args << option.mid(eq + 1);
    }
    if (count > 1) {
        // Each module its own serial number unless one is given.
        for (int k = 0; k < count; ++k) {
            QStringList& args = r.modules[static_cast<size_t>(k)];
            // Runs after the --module entries were added, so a serial number given that way counts
            // too. A shared --serial counts as given for every module.
            const bool given = std::any_of(args.begin(), args.end(), [](const QString& a) {
                return a == QLatin1String("--serial") || a.startsWith(QLatin1String("--serial="));
            });
            // Pads the number to four digits: the first module gets QM9S0001 and the twelfth
            // QM9S0012, both eight characters, the most that --serial accepts.
            if (!given)
                args << QStringLiteral("--serial") << QStringLiteral("QM9S%1").arg(k + 1, 4, 10, QLatin1Char('0'));
        }
        // Files and links of their own: "-K" after each name.
        for (int k = 0; k < count; ++k) {
            QStringList& args = r.modules[static_cast<size_t>(k)];
            // Starts at 1 to pass over the program name. For the second module "--log run.txt"
            // becomes "run.txt-2"; a path that came through --module gets the suffix as well.
            for (int i = 1; i + 1 < args.size(); ++i)
                if (args[i] == QLatin1String("--link") || args[i] == QLatin1String("--flash-out") ||
                    args[i] == QLatin1String("--stats") || args[i] == QLatin1String("--log"))
                    args[i + 1] += QStringLiteral("-%1").arg(k + 1);
        }
    }
    r.ok = true;
    return r;
}

// The caller must check ok before it uses the other fields, since some of them may be filled in
// before a later word is refused.
ControlCommand ParseControlLine(const std::string& line, int modules) {
    ControlCommand c;
    // Runs of blanks and a line end do not matter. An empty line gives no words, and value(0) then
    // yields an empty verb that counts as unknown.
    const QStringList words = QString::fromStdString(line).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    const bool known = verb == QLatin1String("insert") || verb == QLatin1String("remove") || verb == QLatin1String("drop");
    // drop needs three words and remove two. insert takes its own word count as the wanted one,
    // which leaves it to the limits of 2 and 3 below.
    const qsizetype wanted = verb == QLatin1String("drop") ? 3 : verb == QLatin1String("insert") ? words.size() : 2;
    if (!known || words.size() < 2 || words.size() > 3 || words.size() != wanted) {
        c.error = "expected insert K [BPS], remove K, drop K SECONDS (K a socket or all)";
        return c;
    }
    c.insert = verb == QLatin1String("insert");
    c.drop = verb == QLatin1String("drop");
    if (words.size() == 3) {
        bool ok = false;
        if (c.insert) {
            const uint bps = words[2].toUInt(&ok);
            if (!ok || bps < 300 || bps > 1000000) {
                // The echoed word is cut to 20 characters, which bounds the length of the answer.
                c.error = "bad command speed " + words[2].left(20).toStdString() + " (300 to 1000000 bps)";
                return c;
            }
            c.commandBps = bps;
        } else {
            const double seconds = words[2].toDouble(&ok);
            if (!ok || seconds <= 0 || seconds > 3600) {
                c.error = "bad time " + words[2].left(20).toStdString() + " (seconds, up to 3600)";
                return c;
            }
            // The fraction of a millisecond is cut off: 1.2345 seconds become 1234. The limit of
            // 3600 seconds gives 3600000, well within an int.
            c.dropMs = static_cast<int>(seconds * 1000);
        }
    }
    // For "all" the module field keeps its default; a number has to lie between 1 and the count of
    // sockets.
    if (words[1] != QLatin1String("all")) {
        bool ok = false;
        c.module = words[1].toInt(&ok);
        if (!ok || c.module < 1 || c.module > modules) {
            c.error = "no socket " + words[1].left(20).toStdString() + " (1 to " + std::to_string(modules) + ")";
            return c;
        }
    }
    c.ok = true;
    return c;
}

// Returns the first example file found, or an empty string that ParseSimOptions() turns into an
// error. The folders near the program go before the current one, and are skipped when no
// application object exists, because Qt needs one to know the program's path.
std::string DefaultSimKeysFile() {
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        folders << app + QStringLiteral("/../config") << app + QStringLiteral("/config");
    }
    folders << QDir::currentPath() + QStringLiteral("/config");
    for (const QString& folder : folders) {
        const QString path = QDir::cleanPath(folder + QStringLiteral("/keys.conf.example"));
        if (QFileInfo::exists(path)) return path.toStdString();
    }
    return {};
}

SimOptionsResult ParseSimOptions(const QStringList& arguments) {
    SimOptionsResult r;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The simulated QM9 module on a pseudo-terminal. Prints READY <path> and serves until "
                       "SIGINT or SIGTERM."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    parser.addOption(help);
    for (const OptionInfo& o : kOptions) {
        QCommandLineOption option(QString::fromLatin1(o.name), QString::fromUtf8(o.help));
        // Setting a value name is what makes the parser demand a value; without one the option is
        // a plain switch.
        if (o.valueName) option.setValueName(QString::fromLatin1(o.valueName));
        parser.addOption(option);
    }
    // parse() reports errors and leaves the process running, unlike process(), so the caller
    // decides how to print the text and exit.
    if (!parser.parse(arguments)) {
        r.text = parser.errorText().toStdString();
        return r;
    }
    if (parser.isSet(help)) {
        r.help = true;
        r.text = parser.helpText().toStdString();
        return r;
    }
    if (!parser.positionalArguments().isEmpty()) {
        r.text = "unexpected argument: " + parser.positionalArguments().first().toStdString();
        return r;
    }

    Reader in(parser);
    // Both names refer into the result, so each option read below lands there directly, even if
    // the parse fails later.
    SimProgramOptions& o = r.options;
    SimConfig& c = o.config;
    in.integer("type", c.cpuType, 5, 7);
    in.integer("rom-size", c.romSizeIndex, 0, 18);
    if (in.has("start")) {
        const QString s = in.text("start");
        if (s == QLatin1String("app")) c.initialState = DeviceState::App;
        else if (s == QLatin1String("loader")) c.initialState = DeviceState::Loader;
        else if (s == QLatin1String("boot")) c.initialState = DeviceState::Boot;
        else in.fail("start", "app, loader or boot");
    }
    in.integer("command-speed", c.commandBps, 300, 4000000);
    // The fields are bound as pointers, so writing through them changes the configuration. The
    // length is not checked here: SimDevice::romVersion() cuts or pads the two versions to nine
    // bytes.
    for (const auto& [name, field] : {std::pair{"model", &c.modelName}, std::pair{"version", &c.romVersionBefore},
                                      std::pair{"new-version", &c.romVersionAfter}}) {
        if (!in.has(name)) continue;
        const std::optional<std::string> bytes = Unescaped(in.text(name).toStdString());
        if (bytes) *field = *bytes;
        else in.fail(name, "text with \\0, \\xNN (two hex digits) or \\\\ as escapes");
    }
    if (in.has("serial")) {
        const std::string serial = in.text("serial").toStdString();
        // Excludes the blank as well as control characters. Bytes from 0x80 up fail too, whether
        // char is signed or not.
        const bool printable = std::all_of(serial.begin(), serial.end(), [](char ch) { return ch > 0x20 && ch < 0x7F; });
        if (serial.empty() || serial.size() > 8 || !printable) in.fail("serial", "1 to 8 printable characters");
        else c.serial = serial;
    }
    in.integer("match-zeros", c.matchZeros, 1, 30);
    if (in.has("id-protection")) {
        const QString s = in.text("id-protection");
        if (s == QLatin1String("on") || s == QLatin1String("off")) c.idProtection = s == QLatin1String("on");
        else in.fail("id-protection", "on or off");
    }
    if (in.has("accept-id")) {
        const QString s = in.text("accept-id");
        const std::pair<const char*, IdAccept> names[] = {{"auto", IdAccept::Auto},     {"first", IdAccept::First},
                                                          {"second", IdAccept::Second}, {"both", IdAccept::Both},
                                                          {"none", IdAccept::None}};
        bool known = false;
        for (const auto& [name, value] : names)
            if (s == QLatin1String(name)) {
                c.idAccept = value;
                known = true;
            }
        if (!known) in.fail("accept-id", "auto, first, second, both or none");
    }
    in.integer("power", c.power, 0, 65535);
    in.integer("ref-power", c.refPower, 0, 65535);
    c.pacing = in.has("pacing");
    in.milliseconds("adapter-latency", o.pty.adapterLatencySeconds);
    in.milliseconds("program-ms", c.times.programBlock);
    in.milliseconds("erase-ms", c.times.erase2K);
    in.milliseconds("blank-check-ms", c.times.blankCheck);
    in.milliseconds("crc-ms", c.times.crc);
    in.milliseconds("sum-check-ms", c.times.sumCheck);
    // The limit is that of a signed 64-bit number because integer() reads through long long.
    in.integer("seed", c.flashSeed, 0, std::numeric_limits<int64_t>::max());

    SimFaults& f = c.faults;
    in.integer("refuse-program", f.refuseProgramBlock, 1, 1 << 30);
    in.integer("refuse-erase", f.refuseEraseBlock, 1, 1 << 30);
    if (in.has("drop-reply")) {
        // Set before pair(), so that "50" alone means the first command 0x50, while "4F90:3" means
        // the third command 0x4F90.
        f.dropReplyNth = 1;
        in.pair("drop-reply", f.dropReplyKey, f.dropReplyNth, 16);
        if (f.dropReplyKey > 0xFFFF) in.fail("drop-reply", "a key of at most four hexadecimal digits");
    }
    if (in.has("mute-reply")) {
        // Stays 1 when no count follows the key; a count such as "50:2" changes it and is refused
        // below, as muting applies to every reply.
        int unused = 1;
        in.pair("mute-reply", f.muteReplyKey, unused, 16);
        if (f.muteReplyKey > 0xFFFF || unused != 1) in.fail("mute-reply", "a key of at most four hexadecimal digits");
    }
    for (auto [name, key, nth] : {std::tuple{"corrupt-reply", &f.corruptReplyKey, &f.corruptReplyNth},
                                  std::tuple{"power-loss-at", &f.powerLossKey, &f.powerLossNth}}) {
        if (!in.has(name)) continue;
        *nth = 1;
        in.pair(name, *key, *nth, 16);
        if (*key > 0xFFFF) in.fail(name, "a key of at most four hexadecimal digits");
    }
    if (in.has("corrupt-at")) {
        const QStringList parts = in.text("corrupt-at").split(QLatin1Char(':'));
        // A missing part reads as empty text, which fails the number conversion, so "5" alone is
        // refused without an index out of range.
        bool ok1 = false, ok2 = false;
        f.corruptByte = parts.value(0).toInt(&ok1);
        f.corruptBit = parts.value(1).toInt(&ok2);
        if (parts.size() != 2 || !ok1 || !ok2 || f.corruptByte < 0 || f.corruptByte > 65535 || f.corruptBit < 0 ||
            f.corruptBit > 7)
            in.fail("corrupt-at", "BYTE:BIT (a reply byte from 0, a bit from 0 to 7)");
        // The position has no effect by itself: SimDevice arms the bit flip through the key of
        // --corrupt-reply.
        if (!in.has("corrupt-reply")) in.fail("corrupt-at", "--corrupt-reply KEY:N beside it");
    }
    in.integer("power-loss-after", f.silentAfterBlocks, 1, 1 << 30);
    f.wrongCrc = in.has("wrong-crc");
    f.neverAnswer = in.has("never-answer");
    f.silentAfterRestart = in.has("silent-after-restart");
    if (in.has("flip-bits")) {
        const QStringList parts = in.text("flip-bits").split(QLatin1Char(':'));
        bool ok = false;
        f.flipProbability = parts.value(0).toDouble(&ok);
        bool seedOk = true;
        // "0.001:7" means probability 0.001 with seed 7; without the second part the default seed
        // stays. The same generator also picks the position for --corrupt-reply when --corrupt-at
        // is absent.
        if (parts.size() == 2) f.flipSeed = parts[1].toULongLong(&seedOk);
        if (!ok || !seedOk || parts.size() > 2 || f.flipProbability < 0 || f.flipProbability > 1)
            in.fail("flip-bits", "a probability from 0 to 1, optionally :SEED");
    }
    if (in.has("unsolicited")) {
        const QByteArray hex = in.text("unsolicited").toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        // fromHex() skips characters that are not hexadecimal digits, so the lengths are compared:
        // "50 9F" has five characters for two bytes and is refused, as is "ABC".
        if (bytes.isEmpty() || bytes.size() * 2 != hex.size()) in.fail("unsolicited", "hexadecimal bytes");
        f.unsolicited.assign(bytes.begin(), bytes.end());
    }
    in.pair("bad-read", f.badReadNth, f.badReadCount);

    if (in.has("flash")) {
        const QString s = in.text("flash");
        if (s == QLatin1String("blank")) {
            c.flashFill = FlashFill::Blank;
        } else if (s == QLatin1String("random")) {
            c.flashFill = FlashFill::Random;
        } else {
            QByteArray image;
            std::string error;
            // A file that cannot be read ends the parse at once, ahead of any mistake that Reader
            // has recorded.
            if (!ReadFile(s, image, error)) {
                r.text = "--flash: " + error;
                return r;
            }
            // The user area runs up to the end of the 32-bit address space: a start of 0xFFFC0000
            // leaves 0x40000 bytes, or 256 KB. The ROM-size index must have been read before this
            // point.
            const uint64_t areaSize = 0x100000000ULL - UserAreaStartFor(c.romSizeIndex);
            if (uint64_t(image.size()) > areaSize) {
                r.text = "--flash: " + s.toStdString() + " is larger than the user area";
                return r;
            }
            c.flashFill = FlashFill::Image;
            c.flashImage.assign(image.begin(), image.end());
        }
    }
    o.flashOut = in.text("flash-out").toStdString();
    o.statsPath = in.text("stats").toStdString();
    o.logPath = in.text("log").toStdString();
    o.pty.moduleInserted = !in.has("absent");
    o.pty.publishLink = !in.has("no-link");
    o.pty.linkPath = in.text("link").toStdString();
    if (in.has("no-link") && in.has("link")) in.fail("link", "either --link or --no-link");
    // Checked before the keys are looked for, so a mistaken option is reported without opening the
    // keys file.
    if (!in.error.empty()) {
        r.text = in.error;
        return r;
    }

    // A path given with --keys is used as it stands, with no fallback to the example file if it
    // cannot be loaded.
    o.keysPath = in.has("keys") ? in.text("keys").toStdString() : DefaultSimKeysFile();
    if (o.keysPath.empty()) {
        r.text = "no keys file: give one with --keys FILE";
        return r;
    }
    const KeysLoadResult keys = LoadKeysFile(QString::fromStdString(o.keysPath));
    if (!keys.ok) {
        r.text = keys.error.toStdString();
        return r;
    }
    // The example file of the source tree holds test values: its permissions do not matter.
    if (!keys.warning.isEmpty() && in.has("keys")) r.warnings.push_back(keys.warning.toStdString());
    c.keys = keys.keys;
    r.ok = true;
    return r;
}

}  // namespace qm9::sim
