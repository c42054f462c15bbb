#include "app/AppCore.h"

#include <QFile>

#include "image/ProgramFile.h"
#include "platform/PortNames.h"
#include "reader/Discovery.h"

namespace qm9 {

namespace {
// The user area the connection's target has now.
UserArea AreaOf(const ModuleConnection& c) { return UserArea{c.boot.UserAreaStart, c.boot.UserAreaEnd}; }
}  // namespace

AppCore::AppCore(AppView* view, LogSink* log, LinkFactory makeLink)
    : MakeLink(std::move(makeLink)), View(view), Log(log) {
    // Defaults of the record and the options (value-initialised members).
    Settings = UpdateSettings{};
    Options = UpdateOptions{};
    RecreateConnection();
}

AppCore::~AppCore() { ReleaseConnection(); }

void AppCore::ReleaseConnection() { Connection.reset(); }

QByteArray AppCore::BuiltInImage() {
    QFile resource(QStringLiteral(":/HexData1"));
    if (!resource.open(QIODevice::ReadOnly)) return QByteArray();
    return resource.readAll();
}

void AppCore::RecreateConnection() {
    DeploymentKeys keys;
    if (Connection) keys = Connection->module.Keys;
    Connection.reset();
    Connection = std::make_unique<ModuleConnection>(View, Log, Settings, nullptr, MakeLink ? MakeLink() : nullptr);
    Connection->UseKeys(keys);
    Connection->link.Interrupt = stopFlag_;
    ApplyDisplayFlags();
    LoadedImage = RawImage(BuiltInImage(), QStringLiteral("built-in"), AreaOf(*Connection));
}

void AppCore::ClearImage() { LoadedImage.reset(); }

bool AppCore::LoadFirmwareFile(const QString& path, IfUnusable ifUnusable) {
    ModuleConnection& c = *Connection;
    const bool keepPrevious = ifUnusable == IfUnusable::KeepPrevious;
    const ImageLoad load = LoadImageFile(path, AreaOf(c), LoadedImage ? &*LoadedImage : nullptr);
    if (!load.message.isEmpty()) View->showMessage(load.message);

    QString why = load.why;
    bool whyShown = !load.message.isEmpty();
    if (load.image && keepPrevious) {
        why = load.image->identity().problemFor(c.boot.UserAreaStart, c.boot.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
        whyShown = false;
    }
    // The load's own lines (its CRC among them) describe the buffer it
    // made: shown when that buffer is used, not beside a kept image.
    const bool kept = keepPrevious && !(load.image && why.isEmpty());
    if (!kept)
        for (const QString& line : load.logLines) c.link.AddLog(line, Show::InDebug);
    if (load.image && why.isEmpty()) {
        LoadedImage = load.image;
        AddLogLine(QStringLiteral("OK: Read ROM Data"), Show::Always);
        AddNoteLine(LoadedImage->identity().toLogLine());
        for (const QString& warning : load.warnings) AddNoteLine(warning);
        return true;
    }
    AddLogLine(QStringLiteral("NG: Read ROM Data"), Show::Always);
    if (!keepPrevious) {
        if (load.wipedWith) LoadedImage.reset();
        return false;
    }
    // The image loaded before stays.
    AddLogLine(LoadedImage ? why + QStringLiteral(" (前のイメージのままです)") : why, Show::Always);
    if (LoadedImage) AddNoteLine(LoadedImage->identity().toLogLine());
    if (!whyShown) View->showMessage(why);
    return false;
}

QString AppCore::ImageProblem() const {
    const ModuleConnection& c = *Connection;
    if (!LoadedImage) return QStringLiteral("読み込まれたイメージが分かりません。読み込み直してください");
    return LoadedImage->identity().problemFor(c.boot.UserAreaStart, c.boot.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
}

void AppCore::RefuseImage(const QString& reason) {
    AddLogLine(QStringLiteral("NG: ROM Data: ") + reason, Show::Always);
    View->showMessage(reason);
}

void AppCore::UseKeys(const KeysLoadResult& keys) {
    KeysPath = keys.path;
    if (keys.ok) {
        Connection->UseKeys(keys.keys);
        KeysError.clear();
    } else {
        Connection->UseKeys(DeploymentKeys{});
        KeysError = keys.error;
    }
    if (!keys.warning.isEmpty()) AddLogLine(keys.warning, Show::Always);
}

bool AppCore::KeysReady() const { return KeysError.isEmpty() && Connection && Connection->module.Keys.loaded; }

QString AppCore::KeysMissingLine() {
    return QStringLiteral("鍵ファイルが読み込まれていないため、アップデートを開始できません。");
}

bool AppCore::CheckKeysAtStartUp() {
    if (KeysReady()) return true;
    const QString line = KeysMissingLine();
    const QString reason = KeysError.isEmpty() ? QStringLiteral("鍵ファイルがありません") : KeysError;
    AddLogLine(line, Show::Always);
    AddLogLine(reason, Show::Always);
    View->showError(line + QStringLiteral("\n") + reason);
    return false;
}

void AppCore::ApplyDisplayFlags() {
    Connection->link.ShowDebug = Options.fDispDebugInfo;
    Connection->link.ShowSent = Options.fDispTxInfo;
    Connection->link.ShowReceived = Options.fDispRecInfo;
}

void AppCore::AddNoteLine(const QString& text) {
    if (!View || !View->note(text)) AddLogLine(text, Show::Always);
}

void AppCore::AddLogLine(const QString& text, Show show) {
    if (show == Show::InDebug && Options.fDispDebugInfo == 0) return;
    if (!Log) return;
    if (Log->lineCount() >= 1000) Log->clear();
    Log->append(text);
}

bool AppCore::FormShow() {
    const int found = Connection->module.ConnectReader(Settings.BpsMode);
    // Cancelled: the main window closes; CheckReaderFound does not run.
    if (Connection->module.PortDialogCancelled) return false;
    // Rewrite mode opened the chosen port without a search, which would have
    // recorded it here: the update opens this record's port, so it must be
    // the chosen one.
    if (Connection->module.RewriteMode) Settings.Port = Connection->link.Settings.Port;
    Connection->module.CheckReaderFound(found);
    // No module: the port is let go, so that another program (a station)
    // may have it.
    if (!found && !Connection->module.RewriteMode) ReleasePort();
    return true;
}

void AppCore::TB_WriteClick() {
    if (Connection->module.ReaderReady)
        RunFirmwareUpdate();
    else
        Connection->module.ShowLastError();
}

void AppCore::MnClearClick() {
    if (Log) Log->clear();
}

bool AppCore::SearchPort(const QString& port) {
    Connection->link.ConfigurePortFromSettings();
    const bool found = Connection->module.SearchReaderOnPort(port) != 0;
    if (found) {
        // As a found module is recorded in the main window's settings: the
        // update opens the port at the speed that answered.
        Settings.Port = Connection->link.Settings.Port;
        Settings.BaudRate = Connection->link.Settings.BaudRate;
    }
    return found;
}

AppCore::Presence AppCore::ProbeModule(const QString& port, int speed, bool quick, QString* version) {
    ModuleLink& link = Connection->link;
    const int usual = link.Settings.BaudRate;
    if (speed > 0) link.Settings.BaudRate = speed;
    link.ReplyWaitLimitMs = quick ? kQuickProbeMs : 0;
    const ModuleClient::Presence presence = Connection->module.ProbePresence(port);
    link.ReplyWaitLimitMs = 0;
    link.Settings.BaudRate = usual;
    switch (presence) {
    case ModuleClient::Presence::Answering:
        if (version) *version = ModuleVersion();
        return Presence::Answering;
    case ModuleClient::Presence::NoAnswer: return Presence::NoAnswer;
    case ModuleClient::Presence::PortMissing: break;
    }
    return Presence::PortMissing;
}

void AppCore::CheckFound(bool found) { Connection->module.CheckReaderFound(found ? 1 : 0); }

void AppCore::OpenForRewrite() {
    Connection->module.OpenForRewrite(Connection->link.Settings.Port);
    Connection->module.CheckReaderFound(0);
}

bool AppCore::OpenPort() {
    Connection->link.ConfigurePortFromSettings();
    return Connection->link.OpenPort(Settings.Port) != 0;
}

bool AppCore::SwitchPort(const QString& name) {
    ModuleLink& link = Connection->link;
    const bool ok = IsPortName(name) && link.OpenPort(name) != 0;
    QString line = QStringLiteral("Open ") + link.Line->portName();
    if (ok) {
        Settings.Port = link.Line->portName();
        link.Settings = Settings;
        line += QStringLiteral(" : OK");
    } else {
        line += QStringLiteral(" : NG");
    }
    AddLogLine(line, Show::InDebug);
    return ok;
}

void AppCore::ClosePort() {
    if (Connection) Connection->link.ClosePort();
}

void AppCore::ReleasePort() {
    if (Connection) Connection->link.Line->release();
}

QString AppCore::PortName() const { return Connection ? Connection->link.Line->portName() : QString(); }

QStringList AppCore::ListPorts() const {
    QStringList ports;
    ListSerialPorts(ports);
    return ports;
}

bool AppCore::ModuleReady() const { return Connection && Connection->module.ReaderReady != 0; }

QString AppCore::ModuleModel() const {
    return Connection ? ModuleClient::ShownText(Connection->module.ModelName).trimmed() : QString();
}

QString AppCore::ModelReply() const {
    return Connection && Connection->module.LastExchangeOk ? Connection->module.ModelReplyText() : QString();
}

QString AppCore::ModuleVersion() const {
    return Connection ? ModuleClient::ShownText(Connection->module.RomVersion).trimmed() : QString();
}

int AppCore::ModuleSpeed() const { return Connection ? Connection->link.Settings.BaudRate : 0; }

QString AppCore::ModuleError() const { return Connection ? Connection->module.LastErrorText : QString(); }

QString AppCore::AskModelQuietly() {
    ModuleLink& link = Connection->link;
    const bool debug = link.ShowDebug, sent = link.ShowSent, received = link.ShowReceived;
    link.ShowDebug = link.ShowSent = link.ShowReceived = false;
    link.ConfigurePortFromSettings();
    QString model;
    if (link.OpenPort(Settings.Port) &&
        (Connection->module.ReadModelName(0) || Connection->module.ReadModelName(0)))
        model = ModuleModel();
    link.ClosePort();
    link.ShowDebug = debug;
    link.ShowSent = sent;
    link.ShowReceived = received;
    return model;
}

bool AppCore::ModelSupported() { return Connection->module.IsSupportedModel(0) != 0; }

int* AppCore::RewriteModeFlag() { return Connection ? &Connection->module.RewriteMode : nullptr; }

void AppCore::ApplySettings(const UpdateSettings& settings) {
    if (!Connection) return;
    Connection->link.Settings = settings;
    Connection->boot.SetTargetDevice(settings.fCPUType, settings.fROMSize);
}

void AppCore::StopOn(const std::atomic<int>* flag) {
    stopFlag_ = flag;
    if (Connection) Connection->link.Interrupt = flag;
}

void AppCore::ShareKeysAndImage(const AppCore& from) {
    if (Connection && from.Connection) Connection->UseKeys(from.Connection->module.Keys);
    // The image's bytes are shared and only read.
    LoadedImage = from.LoadedImage;
}

}  // namespace qm9
