#include "cli/Common.h"

#include <QRegularExpression>

#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"

namespace qm9::cli {

namespace {
std::vector<CliCommand>& registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
}  // namespace

CommandRegistrar::CommandRegistrar(const CliCommand& command) { registry().push_back(command); }

const std::vector<CliCommand>& Commands() { return registry(); }

int UsageError(const QString& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "qm9cli: %s\n", message.toUtf8().constData());
    return kExitUsage;
}

bool ParseOrFail(QCommandLineParser& parser, const QStringList& arguments) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(arguments)) {
        UsageError(parser.errorText());
        return false;
    }
    return true;
}

std::optional<int> ParseTarget(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("rx231")) return 5;
    if (t == QLatin1String("rx630")) return 6;
    if (t == QLatin1String("rx63t")) return 7;
    return std::nullopt;
}

std::optional<int> ParseRomSize(const QString& text) {
    const QString t = text.trimmed().toUpper();
    for (int i = 0; i < kRomSizeCount; ++i)
        if (t == QLatin1String(kRomSizeTexts[i])) return i;
    return std::nullopt;
}

std::optional<int> ParseInteger(const QString& text, int minimum, int maximum) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < minimum || v > maximum) return std::nullopt;
    return static_cast<int>(v);
}

QString PortArgument(const QString& text) {
    if (text.startsWith(QLatin1String("COM")) || text.contains(QLatin1Char('/'))) return text;
    return DevicePathOf(text);
}

bool Session::LoadKeys(const QString& explicitPath) {
    const QString path = FindKeysFile(explicitPath);
    const KeysLoadResult r = LoadKeysFile(path);
    if (!r.warning.isEmpty()) view.showMessage(r.warning);
    if (!r.ok) {
        view.showMessage(r.error);
        core->KeysError = r.error;
        return false;
    }
    core->Controller->Keys = r.keys;
    core->KeysError.clear();
    return true;
}

void AddLinkOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"target", "Microcontroller: rx231 (default), rx630 or rx63t.", "type"},
        {"rom-size", "User-ROM size: 4K .. 2M (default 256K).", "size"},
        {"reader-bps", "Module command speed (default 19200).", "bps"},
        {"debug", "Show debug lines."},
        {"tx", "Dump transmitted bytes (with --debug)."},
        {"rx", "Dump received bytes (with --debug)."},
    });
}

bool ApplyLinkOptions(const QCommandLineParser& parser, UpdateSettings& settings, UpdateOptions& options) {
    if (parser.isSet("target")) {
        const auto t = ParseTarget(parser.value("target"));
        if (!t) return UsageError("bad --target: " + parser.value("target") + " (rx231, rx630 or rx63t)"), false;
        settings.fCPUType = *t;
    }
    if (parser.isSet("rom-size")) {
        const auto r = ParseRomSize(parser.value("rom-size"));
        if (!r) return UsageError("bad --rom-size: " + parser.value("rom-size") + " (4K .. 2M)"), false;
        settings.fROMSize = *r;
    }
    if (parser.isSet("reader-bps")) {
        const auto b = ParseInteger(parser.value("reader-bps"), 50, 4000000);
        if (!b) return UsageError("bad --reader-bps: " + parser.value("reader-bps")), false;
        settings.BaudRate = *b;
    }
    options.fDispDebugInfo = parser.isSet("debug") ? 1 : 0;
    options.fDispTxInfo = parser.isSet("tx") ? 1 : 0;
    options.fDispRecInfo = parser.isSet("rx") ? 1 : 0;
    return true;
}

}  // namespace qm9::cli
