#include "app/AppCore.h"

#include <QFile>

#include "image/ProgramFile.h"

namespace qm9 {

namespace {
// The user area the controller's target has now.
UserArea AreaOf(const TFlashWrRXCont& c) { return UserArea{c.UserAreaStart, c.UserAreaEnd}; }
}  // namespace

AppCore::AppCore(AppView* view, LogSink* log, LinkFactory makeLink)
    : MakeLink(std::move(makeLink)), View(view), Log(log) {
    // Defaults of the record and the options (value-initialised members).
    Settings = UpdateSettings{};
    Options = UpdateOptions{};
    RecreateController();
}

AppCore::~AppCore() { ReleaseController(); }

void AppCore::ReleaseController() { Controller.reset(); }

QByteArray AppCore::BuiltInImage() {
    QFile resource(QStringLiteral(":/HexData1"));
    if (!resource.open(QIODevice::ReadOnly)) return QByteArray();
    return resource.readAll();
}

void AppCore::RecreateController() {
    DeploymentKeys keys;
    if (Controller) keys = Controller->Keys;
    Controller.reset();
    Controller = std::make_unique<TFlashWrRXCont>(View, Log, Settings, nullptr, MakeLink ? MakeLink() : nullptr);
    Controller->Keys = keys;
    ApplyDisplayFlags();
    LoadedImage = RawImage(BuiltInImage(), QStringLiteral("built-in"), AreaOf(*Controller));
}

void AppCore::ClearImage() { LoadedImage.reset(); }

bool AppCore::LoadFirmwareFile(const QString& path, IfUnusable ifUnusable) {
    TFlashWrRXCont& c = *Controller;
    const bool keepPrevious = ifUnusable == IfUnusable::KeepPrevious;
    const ImageLoad load = LoadImageFile(path, AreaOf(c), LoadedImage ? &*LoadedImage : nullptr);
    if (!load.message.isEmpty()) View->showMessage(load.message);
    for (const QString& line : load.logLines) c.AddLog(line, 0);

    QString why = load.why;
    bool whyShown = !load.message.isEmpty();
    if (load.image && keepPrevious) {
        why = load.image->identity().problemFor(c.UserAreaStart, c.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
        whyShown = false;
    }
    if (load.image && why.isEmpty()) {
        LoadedImage = load.image;
        AddLogLine(QStringLiteral("OK: Read ROM Data"), 1);
        AddNoteLine(LoadedImage->identity().toLogLine());
        return true;
    }
    AddLogLine(QStringLiteral("NG: Read ROM Data"), 1);
    if (!keepPrevious) {
        if (load.wipedWith) LoadedImage.reset();
        return false;
    }
    // The image loaded before stays.
    AddLogLine(LoadedImage ? why + QStringLiteral(" (前のイメージのままです)") : why, 1);
    if (!whyShown) View->showMessage(why);
    return false;
}

QString AppCore::ImageProblem() const {
    const TFlashWrRXCont& c = *Controller;
    if (!LoadedImage) return QStringLiteral("読み込まれたイメージが分かりません。読み込み直してください");
    return LoadedImage->identity().problemFor(c.UserAreaStart, c.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
}

void AppCore::RefuseImage(const QString& reason) {
    AddLogLine(QStringLiteral("NG: ROM Data: ") + reason, 1);
    View->showMessage(reason);
}

void AppCore::UseKeys(const KeysLoadResult& keys) {
    KeysPath = keys.path;
    if (keys.ok) {
        Controller->Keys = keys.keys;
        KeysError.clear();
    } else {
        Controller->Keys = DeploymentKeys{};
        KeysError = keys.error;
    }
    if (!keys.warning.isEmpty()) AddLogLine(keys.warning, 1);
}

bool AppCore::KeysReady() const { return KeysError.isEmpty() && Controller && Controller->Keys.loaded; }

QString AppCore::KeysMissingLine() {
    return QStringLiteral("鍵ファイルが読み込まれていないため、アップデートを開始できません。");
}

bool AppCore::CheckKeysAtStartUp() {
    if (KeysReady()) return true;
    const QString line = KeysMissingLine();
    const QString reason = KeysError.isEmpty() ? QStringLiteral("鍵ファイルがありません") : KeysError;
    AddLogLine(line, 1);
    AddLogLine(reason, 1);
    View->showError(line + QStringLiteral("\n") + reason);
    return false;
}

void AppCore::ApplyDisplayFlags() {
    Controller->fDispDebugInfo = Options.fDispDebugInfo;
    Controller->fDispTxInfo = Options.fDispTxInfo;
    Controller->fDispRecInfo = Options.fDispRecInfo;
}

void AppCore::AddNoteLine(const QString& text) {
    if (!View || !View->note(text)) AddLogLine(text, 1);
}

void AppCore::AddLogLine(const QString& text, int force) {
    if (force == 0 && Options.fDispDebugInfo == 0) return;
    if (!Log) return;
    if (Log->lineCount() >= 1000) Log->clear();
    Log->append(text);
}

bool AppCore::FormShow() {
    const int found = Controller->ConnectReader(Settings.BpsMode);
    // Cancelled: the main window closes; CheckReaderFound does not run.
    if (Controller->PortDialogCancelled) return false;
    // Rewrite mode opened the chosen port without a search, which would have
    // recorded it here: the update opens this record's port, so it must be
    // the chosen one.
    if (Controller->RewriteMode) Settings.Port = Controller->Settings.Port;
    Controller->CheckReaderFound(found);
    return true;
}

void AppCore::TB_WriteClick() {
    if (Controller->ReaderReady)
        RunFirmwareUpdate();
    else
        Controller->ShowLastError();
}

void AppCore::MnClearClick() {
    if (Log) Log->clear();
}

}  // namespace qm9
