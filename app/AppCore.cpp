/*
 * Holds one module session, one optional firmware image and the state of the deployment keys, and
 * turns the front end's requests into calls on them. Construction builds the session through
 * RecreateConnection, which also loads the built-in image; from then on loading a file replaces
 * the image, and an update or a service handler works on whatever session and image are current.
 * Settings live in the session, while the options, the stop flag and the key error live here and
 * outlast it. A released session object stays in place, so later calls are gated by a flag, not by
 * a null pointer.
 */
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
    : makeLink_(std::move(makeLink)), view_(view), log_(log) {
    RecreateConnection();
}

AppCore::~AppCore() = default;

// The session object is kept, so its settings and keys can still be read; KeysReady and the
// rewrite-mode methods test the flag instead. RecreateConnection clears it.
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
    // This destroys the object the settings and keys came from, hence the copies by value above.
    // It also comes before makeLink_ runs, so the old and the new session never exist side by
    // side.
    session_.reset();
    session_ = std::make_unique<ModuleSession>(view_, log_, settings, nullptr, makeLink_ ? makeLink_() : nullptr);
    released_ = false;
    session_->UseKeys(keys);
    // A new session knows neither the stop flag nor the display options, so both are handed over
    // again from the members here.
    session_->StopOn(stopFlag_);
    ApplyDisplayFlags();
    image_ = RawImage(BuiltInImage(), QStringLiteral("built-in"), AreaOf(*session_));
}

void AppCore::ClearImage() { image_.reset(); }

bool AppCore::LoadFirmwareFile(const QString& path, IfUnusable ifUnusable) {
    ModuleSession& c = *session_;
    const bool keepPrevious = ifUnusable == IfUnusable::KeepPrevious;
    const ImageLoad load = LoadImageFile(path, AreaOf(c), image_ ? &*image_ : nullptr);
    if (!load.message.isEmpty()) view_->showMessage(load.message);

    QString why = load.why;
    bool whyShown = !load.message.isEmpty();
    // Only KeepPrevious asks whether the target could take the parsed image. That verdict replaces
    // the loader's reason and has not been shown yet, so the message at the end must still appear.
    if (load.image && keepPrevious) {
        why = ImageProblemFor(c, *load.image, options_);
        whyShown = false;
    }
    // The load's own lines (its CRC among them) describe the buffer it
    // made: shown when that buffer is used, not beside a kept image.
    const bool kept = keepPrevious && !(load.image && why.isEmpty());
    if (!kept)
        for (const QString& line : load.logLines) c.link.AddLog(line, Show::InDebug);
    if (load.image && why.isEmpty()) {
        image_ = load.image;
        AddLogLine(QStringLiteral("OK: Read ROM Data"), Show::Always);
        AddNoteLine(image_->identity().toLogLine());
        for (const QString& warning : load.warnings) AddNoteLine(warning);
        return true;
    }
    AddLogLine(QStringLiteral("NG: Read ROM Data"), Show::Always);
    if (!keepPrevious) {
        // Without wipedWith, the image loaded earlier remains even under LeaveAsLoaded.
        if (load.wipedWith) image_.reset();
        return false;
    }
    // The image loaded before stays.
    AddLogLine(image_ ? why + QStringLiteral(" (前のイメージのままです)") : why, Show::Always);
    if (image_) AddNoteLine(image_->identity().toLogLine());
    if (!whyShown) view_->showMessage(why);
    return false;
}

QString AppCore::ImageProblem() const {
    if (!image_) return QStringLiteral("読み込まれたイメージが分かりません。読み込み直してください");
    return ImageProblemFor(*session_, *image_, options_);
}

void AppCore::RefuseImage(const QString& reason) { qm9::RefuseImage(session_->link, *view_, reason); }

UpdateResult AppCore::RunFirmwareUpdate() {
    if (!image_) {
        AddLogLine(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), Show::Always);
        UpdateResult none;
        none.cause = QStringLiteral("no firmware image is loaded");
        return none;
    }
    return Update(*session_, *image_, Plan(), *view_);
}

// A failed load also replaces the keys held before, so an earlier set does not stay in use beside
// a recorded error.
void AppCore::UseKeys(const KeysLoadResult& keys) {
    keysPath_ = keys.path;
    if (keys.ok) {
        session_->UseKeys(keys.keys);
        keysError_.clear();
    } else {
        session_->UseKeys(DeploymentKeys{});
        keysError_ = keys.error;
    }
    if (!keys.warning.isEmpty()) AddLogLine(keys.warning, Show::Always);
}

bool AppCore::KeysReady() const { return keysError_.isEmpty() && !released_ && session_->keys().loaded; }

bool AppCore::CheckKeysAtStartUp() {
    if (KeysReady()) return true;
    const QString line = KeysMissingLine();
    const QString reason = keysError_.isEmpty() ? QStringLiteral("鍵ファイルがありません") : keysError_;
    AddLogLine(line, Show::Always);
    AddLogLine(reason, Show::Always);
    view_->showError(line + QStringLiteral("\n") + reason);
    return false;
}

void AppCore::ApplyDisplayFlags() { session_->ShowInLog(options_); }

void AppCore::AddNoteLine(const QString& text) {
    // Note takes the view by reference, so without a view the text goes to the log alone.
    if (view_)
        Note(session_->link, *view_, text);
    else
        AddLogLine(text, Show::Always);
}

void AppCore::AddLogLine(const QString& text, Show show) { session_->Log(text, show, options_); }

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
    if (log_) log_->clear();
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

// The pointer is stored as well as passed on, so that RecreateConnection can give it to the next
// session.
void AppCore::StopOn(const std::atomic<int>* flag) {
    stopFlag_ = flag;
    session_->StopOn(flag);
}

// The bench refers to members of this object, so one made before RecreateConnection must not be
// used after it. RestoreFactoryData writes the path of an unrestored backup through the last
// pointer.
ServiceBench AppCore::serviceBench() {
    return ServiceBench{*session_, *view_, options_, showServiceResults_,
                        eepromRestoreSource_ ? &*eepromRestoreSource_ : nullptr, eepromRestoreToAnotherModule_,
                        &unrestoredEepromBackup_};
}

// Needs a loaded image: value() throws std::bad_optional_access when image_ is empty.
FirmwareAndKeys AppCore::firmwareAndKeys() const {
    // The image's bytes are shared, not copied.
    return FirmwareAndKeys{image_.value(), session_->keys(), keysPath_, keysError_};
}

}  // namespace qm9
