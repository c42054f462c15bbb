#include "app/AppCore.h"

#include <QFile>

#include "image/ProgramFile.h"
#include "reader/Discovery.h"

namespace qm9 {

namespace {
// The user area the connection's target has now.
UserArea AreaOf(const ModuleSession& c) { return UserArea{c.boot.UserAreaStart, c.boot.UserAreaEnd}; }
}  // namespace

AppCore::AppCore(AppView* view, LogSink* log, LinkFactory makeLink)
    : MakeLink(std::move(makeLink)), View(view), Log(log) {
    RecreateConnection();
}

AppCore::~AppCore() = default;

void AppCore::ReleaseConnection() {
    session_->Release();
    released_ = true;
}

QByteArray AppCore::BuiltInImage() {
    QFile resource(QStringLiteral(":/HexData1"));
    if (!resource.open(QIODevice::ReadOnly)) return QByteArray();
    return resource.readAll();
}

void AppCore::RecreateConnection() {
    // The new session takes the settings and keys of the one it replaces.
    const UpdateSettings settings = session_ ? session_->settings() : UpdateSettings{};
    const DeploymentKeys keys = session_ ? session_->keys() : DeploymentKeys{};
    session_.reset();
    session_ = std::make_unique<ModuleSession>(View, Log, settings, nullptr, MakeLink ? MakeLink() : nullptr);
    released_ = false;
    session_->UseKeys(keys);
    session_->StopOn(stopFlag_);
    ApplyDisplayFlags();
    LoadedImage = RawImage(BuiltInImage(), QStringLiteral("built-in"), AreaOf(*session_));
}

void AppCore::ClearImage() { LoadedImage.reset(); }

bool AppCore::LoadFirmwareFile(const QString& path, IfUnusable ifUnusable) {
    ModuleSession& c = *session_;
    const bool keepPrevious = ifUnusable == IfUnusable::KeepPrevious;
    const ImageLoad load = LoadImageFile(path, AreaOf(c), LoadedImage ? &*LoadedImage : nullptr);
    if (!load.message.isEmpty()) View->showMessage(load.message);

    QString why = load.why;
    bool whyShown = !load.message.isEmpty();
    if (load.image && keepPrevious) {
        why = ImageProblemFor(c, *load.image, Options);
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
    if (!LoadedImage) return QStringLiteral("読み込まれたイメージが分かりません。読み込み直してください");
    return ImageProblemFor(*session_, *LoadedImage, Options);
}

void AppCore::RefuseImage(const QString& reason) { qm9::RefuseImage(session_->link, *View, reason); }

UpdateResult AppCore::RunFirmwareUpdate() {
    if (!LoadedImage) {
        AddLogLine(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), Show::Always);
        UpdateResult none;
        none.cause = QStringLiteral("no firmware image is loaded");
        return none;
    }
    return Update(*session_, *LoadedImage, Plan(), *View);
}

void AppCore::UseKeys(const KeysLoadResult& keys) {
    KeysPath = keys.path;
    if (keys.ok) {
        session_->UseKeys(keys.keys);
        KeysError.clear();
    } else {
        session_->UseKeys(DeploymentKeys{});
        KeysError = keys.error;
    }
    if (!keys.warning.isEmpty()) AddLogLine(keys.warning, Show::Always);
}

bool AppCore::KeysReady() const { return KeysError.isEmpty() && !released_ && session_->keys().loaded; }

bool AppCore::CheckKeysAtStartUp() {
    if (KeysReady()) return true;
    const QString line = KeysMissingLine();
    const QString reason = KeysError.isEmpty() ? QStringLiteral("鍵ファイルがありません") : KeysError;
    AddLogLine(line, Show::Always);
    AddLogLine(reason, Show::Always);
    View->showError(line + QStringLiteral("\n") + reason);
    return false;
}

void AppCore::ApplyDisplayFlags() { session_->ShowInLog(Options); }

void AppCore::AddNoteLine(const QString& text) {
    if (View)
        Note(session_->link, *View, text);
    else
        AddLogLine(text, Show::Always);
}

void AppCore::AddLogLine(const QString& text, Show show) {
    if (show == Show::InDebug && Options.showDebug == 0) return;
    if (!Log) return;
    if (Log->lineCount() >= 1000) Log->clear();
    Log->append(text);
}

bool AppCore::SearchAtStartUp() {
    ModuleClient& module = session_->module;
    const SearchResult search = module.ConnectReader(settings().writeSpeedIndex);
    // Cancelled: the main window closes; CheckReaderFound does not run.
    if (search.dialogCancelled) return false;
    module.CheckReaderFound(search);
    // No module: the port is let go, so that another program (a station)
    // may have it.
    if (!search.found && !module.InRewriteMode()) session_->Release();
    return true;
}

UpdateResult AppCore::UpdateFoundModule() {
    return session_->Ready() ? RunFirmwareUpdate() : NoModuleToUpdate(*session_);
}

void AppCore::ClearLog() {
    if (Log) Log->clear();
}

void AppCore::CheckFound(bool found) { session_->CheckFound(found); }

bool AppCore::SwitchPort(const QString& name) {
    const bool ok = session_->SwitchPort(name);
    AddLogLine(QStringLiteral("Open ") + session_->PortName() + (ok ? QStringLiteral(" : OK") : QStringLiteral(" : NG")),
               Show::InDebug);
    return ok;
}

QStringList AppCore::ListPorts() const {
    QStringList ports;
    ListSerialPorts(ports);
    return ports;
}

bool AppCore::InRewriteMode() const { return !released_ && session_->InRewriteMode(); }

void AppCore::SetRewriteMode(bool on) {
    if (!released_) session_->SetRewriteMode(on);
}

void AppCore::StopOn(const std::atomic<int>* flag) {
    stopFlag_ = flag;
    session_->StopOn(flag);
}

FirmwareAndKeys AppCore::firmwareAndKeys() const {
    // The image's bytes are shared, not copied.
    return FirmwareAndKeys{LoadedImage.value(), session_->keys(), KeysPath, KeysError};
}

}  // namespace qm9
