#include "app/AppCore.h"

#include <QFile>

namespace qm9 {

AppCore::AppCore(AppView* view, LogSink* log) : View(view), Log(log) {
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
    Controller = std::make_unique<TFlashWrRXCont>(View, Log, Settings);
    Controller->Keys = keys;
    ApplyDisplayFlags();
    Controller->LoadImageFromStream(BuiltInImage());
}

void AppCore::ApplyDisplayFlags() {
    Controller->fDispDebugInfo = Options.fDispDebugInfo;
    Controller->fDispTxInfo = Options.fDispTxInfo;
    Controller->fDispRecInfo = Options.fDispRecInfo;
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
