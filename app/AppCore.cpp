#include "app/AppCore.h"

#include <QFile>

#include "image/ProgramFile.h"

namespace qm9 {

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
    const QByteArray image = BuiltInImage();
    Controller->LoadImageFromStream(image);
    const uint64_t size = static_cast<uint64_t>(image.size());
    LoadedImage = DescribeImage(*Controller, QStringLiteral("built-in"), ImageFormat::Raw, size,
                                Controller->UserAreaStart, Controller->UserAreaStart + size - 1);
}

void AppCore::ClearImage() {
    Controller->ResetImageBuffer();
    LoadedImage.reset();
}

bool AppCore::LoadFirmwareFile(const QString& path, IfUnusable ifUnusable) {
    TFlashWrRXCont& c = *Controller;
    const bool keepPrevious = ifUnusable == IfUnusable::KeepPrevious;
    // The image as it was, put back when the file is not taken.
    std::vector<uint8_t> previousBuffer;
    const bool previousLoaded = c.ImageLoaded;
    if (keepPrevious) previousBuffer = c.ImageBuffer;

    const ImageFileLoad load = LoadImageFile(c, path);
    QString why = load.why;
    bool whyShown = load.whyShown;
    if (load.result && keepPrevious) {
        why = load.identity->problemFor(c.UserAreaStart, c.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
        whyShown = false;
    }
    if (load.result && why.isEmpty()) {
        LoadedImage = load.identity;
        AddLogLine(QStringLiteral("OK: Read ROM Data"), 1);
        AddNoteLine(LoadedImage->toLogLine());
        return true;
    }
    AddLogLine(QStringLiteral("NG: Read ROM Data"), 1);
    if (!keepPrevious) {
        if (!c.ImageLoaded) LoadedImage.reset();
        return false;
    }
    c.ImageBuffer.swap(previousBuffer);
    c.ImagePosition = 0;
    c.ImageLoaded = previousLoaded;
    AddLogLine(previousLoaded ? why + QStringLiteral(" (前のイメージのままです)") : why, 1);
    if (!whyShown) View->showMessage(why);
    return false;
}

QString AppCore::ImageProblem() const {
    const TFlashWrRXCont& c = *Controller;
    if (!LoadedImage) return QStringLiteral("読み込まれたイメージが分かりません。読み込み直してください");
    return LoadedImage->problemFor(c.UserAreaStart, c.UserAreaEnd, Options.fCpuProg != 0, Options.withoutLoader);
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
