#pragma once
// What both front ends share around one module: its session (settings,
// search, port), the options, the keys and the image, the log, the firmware
// update and the service operations. The desktop program's main window
// (gui/) and qm9cli each provide an AppView and drive the same AppCore, so
// both run exactly the same sequences; a station runs one per slot.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/EepromBackup.h"
#include "app/ServiceItems.h"
#include "app/Update.h"
#include "app/UpdateEvents.h"
#include "app/UpdateResult.h"
#include "image/FirmwareImage.h"
#include "settings/UpdateSettings.h"
#include "app/ModuleSession.h"
#include "platform/FrontEnd.h"

namespace qm9 {

class AppCore {
public:
    // Makes the line of each new connection (none: a serial port).
    using LinkFactory = std::function<std::unique_ptr<ByteLink>()>;

    // As the main window is made: defaults, a connection with a copy of the
    // settings, log flags, built-in image. `view` and `log` are
    // not owned.
    AppCore(AppView* view, LogSink* log, LinkFactory makeLink = {});
    ~AppCore();

    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // ---- start-up, log, image, keys ----
    void AddLogLine(const QString& text, Show show);
    // A line of the program's own (not a specified log text): where the
    // front end keeps such lines, else the log, always shown.
    void AddNoteLine(const QString& text);
    // First show: the port dialog's search (ConnectReader) at writeSpeedIndex, then its check (CheckReaderFound). Returns
    // false when the port dialog was cancelled (the window closes). When no
    // module answered, the port is released (not left open at the last
    // speed tried): another program may use it.
    bool SearchAtStartUp();
    // The update button: the update of the module the search found, or,
    // when none was found, the reason again (its box) and a result that is
    // not OK.
    UpdateResult UpdateFoundModule();

    // The module this core talks to: its session (search, probe, port,
    // what the module answered, the settings of its exchanges). False
    // after ReleaseConnection (the window is closing).
    bool HasModule() const { return !released_; }
    ModuleSession& session() { return *session_; }
    const ModuleSession& session() const { return *session_; }
    // The settings of the module's exchanges (the session's, the only
    // copy): port, speeds, target.
    UpdateSettings& settings() { return session_->settings(); }
    const UpdateSettings& settings() const { return session_->settings(); }
    // The search's verdict as the start-up check takes it (an unsupported
    // model has its box, a module not found its message).
    void CheckFound(bool found);
    // Opens port `name` instead of the current one and takes it into the
    // settings; the log says "Open NAME : OK" or ": NG".
    bool SwitchPort(const QString& name);
    // Every port the port dialogs list.
    QStringList ListPorts() const;
    // Rewrite mode, as the port dialog sets it when the operator asks for it
    // (none once the connection is released).
    bool InRewriteMode() const;
    void SetRewriteMode(bool on);
    // The settings a dialog changed, for the next exchanges (port, speeds,
    // target).
    void ApplySettings(const UpdateSettings& settings) { session_->ApplySettings(settings); }
    // The image and the keys this core loaded, for the updates of a
    // station's lanes (which share them). Needs an image (image()).
    FirmwareAndKeys firmwareAndKeys() const;
    // While *flag is non-zero the work stops at the next exchange (see
    // ModuleLink::Interrupt); kept for every connection made later.
    void StopOn(const std::atomic<int>* flag);
    void ClearLog();
    // Copies the three display options into the connection.
    void ApplyDisplayFlags();
    // Replaces the connection (e.g. qm9cli after changing target options
    // before "construction"). Loads the built-in image again.
    void RecreateConnection();
    // The built-in firmware image (the :/HexData1 resource).
    static QByteArray BuiltInImage();
    // Lets go of the module for good (the window is closing).
    void ReleaseConnection();
    // Takes the deployment keys a keys file gave, or the reason there are
    // none (keysError()); a warning about the file goes to the log.
    void UseKeys(const KeysLoadResult& keys);
    // Start-up: when the keys could not be loaded, the operator learns it
    // now (log lines and an error box), not at the first update. True when
    // the keys are there.
    bool CheckKeysAtStartUp();
    // True when the keys are there; an update needs them.
    bool KeysReady() const;

    // What a firmware file that cannot be used leaves behind.
    enum class IfUnusable {
        // Only an image an update could write is taken: a file that cannot
        // be read, parsed or used (nothing placed) leaves the image that was
        // there, and a log line and a message say why.
        KeepPrevious,
        // The loader's own result stands: a failed parse leaves no image;
        // a file that places nothing loads.
        LeaveAsLoaded,
    };
    // Loads a firmware file (Intel HEX, S-records or a raw image, told by
    // its content) for the connection's user area, as a dropped file is
    // (Intel HEX records over the image loaded before): logs "OK: Read ROM
    // Data" and the image's identity line, or "NG: Read ROM Data". Returns
    // true when the file's image was taken.
    bool LoadFirmwareFile(const QString& path, IfUnusable ifUnusable);
    // No image loaded (a file's Intel HEX records then lie over an erased area).
    void ClearImage();
    // Why the loaded image cannot be written into the chosen target's user
    // area; empty when it can.
    QString ImageProblem() const;
    // An update refused for `reason` before anything is sent: the NG line in
    // the log and the message.
    void RefuseImage(const QString& reason);
    // The image an update writes: the built-in image after construction,
    // else the last file taken; empty when nothing is loaded.
    const std::optional<FirmwareImage>& image() const { return image_; }
    // Takes `image` as the one to write, as a file that loaded would.
    void UseImage(FirmwareImage image) { image_ = std::move(image); }

    // ---- the firmware update ----
    // The firmware update of the loaded image (Update() over the session);
    // the view's verdict() announces its result too.
    UpdateResult RunFirmwareUpdate();
    // How this core's updates go: the options and the keys file.
    UpdatePlan Plan() const { return UpdatePlan{options_, keysPath_, keysError_}; }
    // The options of the update and the service operations (the way of
    // writing, the restart wait, the log's display flags: see
    // ApplyDisplayFlags).
    UpdateOptions& options() { return options_; }
    const UpdateOptions& options() const { return options_; }
    // Why the keys could not be loaded (empty when they were), and the keys
    // file they came from (for messages about it).
    const QString& keysError() const { return keysError_; }
    const QString& keysPath() const { return keysPath_; }

    // ---- the "設定" menu: module maintenance ----
    // The operations of the "設定" items and eeprom-restore, which their
    // rows in the service-item table run; each returns how it ended. The
    // "コマンド" items' operations live with their rows.
    int SetPowerReference();
    // The EEPROM initialisation that keeps the module's settings
    // (InitialiseKeepingSettings with the options' variant): 1 when done.
    int RestoreFactoryData();
    // The file of the EEPROM settings that the last RestoreFactoryData took
    // from the module and could not put back; empty otherwise.
    const QString& UnrestoredEepromBackup() const { return unrestoredEepromBackup_; }
    // eeprom-restore (command line only): writes back the backup that
    // RestoreEepromFrom chose.
    HandlerResult RestoreEepromFromBackup();
    // The backup eeprom-restore writes; with `toAnotherModule` a backup of
    // another module (or one that names none) may go into the module on the
    // port: a deliberate transfer.
    void RestoreEepromFrom(EepromBackup backup, bool toAnotherModule) {
        eepromRestoreSource_ = std::move(backup);
        eepromRestoreToAnotherModule_ = toAnotherModule;
    }
    // Whether `backup` may be written into the module on the port, by the
    // module's model and factory data read there; `why` says why not.
    enum class RestoreTarget { Writable, Unanswered, Refused };
    RestoreTarget CheckRestoreTarget(const EepromBackup& backup, QString& why);
    HandlerResult OpenModulePort();
    HandlerResult CloseModulePort();
    HandlerResult ReadRomVersion();
    HandlerResult EnterBootMode();
    // The EEPROM initialisation (variant 0), after a backup file of the
    // module's settings has been saved (named in the log); no file, no
    // initialisation. The front ends ask the operator first.
    HandlerResult InitialiseEeprom();
    HandlerResult ReadFactoryData();
    HandlerResult RestoreFactorySettings();
    HandlerResult ReadPowerReference();

    // The service items' results (inquiry answers, measured power) always
    // go to the log, not only with the debug display (qm9cli service).
    void ShowServiceResultsAlways(bool on) { showServiceResults_ = on; }
    bool showsServiceResults() const { return showServiceResults_; }
    // How the next connection's line is made (RecreateConnection); none:
    // a serial port.
    void MakeLinksWith(LinkFactory makeLink) { makeLink_ = std::move(makeLink); }
    // Where the core's events and log lines go (not owned).
    AppView& view() { return *view_; }
    LogSink* log() { return log_; }

private:
    // The refusal of CheckRestoreTarget once the module's factory data are read.
    QString CheckedRestoreTarget(ModuleSession& c, const EepromBackup& backup, const uint8_t* factory);
    UpdateOptions options_;
    bool showServiceResults_ = false;
    LinkFactory makeLink_;
    AppView* view_ = nullptr;
    LogSink* log_ = nullptr;
    // Set when the keys could not be loaded: the update does not start.
    QString keysError_;
    QString keysPath_;
    std::optional<FirmwareImage> image_;
    std::optional<EepromBackup> eepromRestoreSource_;
    bool eepromRestoreToAnotherModule_ = false;
    std::unique_ptr<ModuleSession> session_;
    bool released_ = false;
    QString unrestoredEepromBackup_;
    const std::atomic<int>* stopFlag_ = nullptr;
};

}  // namespace qm9
