#pragma once
// The main window's state and behaviour without widgets: the settings record
// and options, FailureStage, the log entry AddLogLine, the firmware update
// and the handlers of the service menus. The desktop program's main window
// (app/gui) and qm9cli each provide an AppView and drive the same AppCore,
// so both run exactly the same sequences.
//
// Members are defined beside what they call:
//   app/AppCore.cpp             construction, AddLogLine, start-up, gates,
//                               the firmware image and its identity
//   app/Update.cpp              RunFirmwareUpdate
//   reader/MaintenanceMenu.cpp  "設定" menu handlers, RestoreFactoryData,
//                               SetPowerReference
//   boot/ServiceMenu.cpp        "コマンド" menu handlers

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/UpdateSettings.h"
#include "image/ImageIdentity.h"
#include "link/Controller.h"
#include "platform/FrontEnd.h"

namespace qm9 {

// TConfirm1Dlg as the update sequence drives it.
class ProgressDialog {
public:
    enum class Colour { Default, Blue, Red };
    virtual ~ProgressDialog() = default;
    virtual void setOkEnabled(bool on) = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void setLabel1(const QString& text) = 0;
    virtual void setLabel2(const QString& text) = 0;
    virtual void setLabel1FontSize(int points) = 0;
    virtual void setLabel1Colour(Colour colour) = 0;
    virtual void showModeless() = 0;
    virtual void bringToFront() = 0;
    // Close and release (the dialog does not wait for the operator).
    virtual void closeDialog() = 0;
};

// What the main window is to the core, beyond ControllerHost.
class AppView : public ControllerHost {
public:
    virtual void setTitle(const QString& text) = 0;            // STTitle
    virtual AddressText* addressText() = 0;                     // STAddr
    virtual void setMainEnabled(bool on) = 0;                   // the whole window
    virtual void setUpdateCommandsEnabled(bool on) = 0;         // TB_Write and MnFarm
    virtual std::unique_ptr<ProgressDialog> createProgressDialog() = 0;  // Confirm1Dlg
    virtual void playSound(bool success) = 0;                   // asynchronous
    virtual void bringToFront() = 0;
    // Progress of long work for front ends that draw it (bytes done of total).
    virtual void progressBytes(qint64 done, qint64 total) { (void)done; (void)total; }
};

// Result of the last service-menu handler (qm9cli service reports it).
enum class HandlerResult { None, Ok, Ng };

class AppCore {
public:
    // Construction steps 3-8 of the main window: defaults, controller with a
    // copy of the settings, log flags, built-in image. `view` and `log` are
    // not owned.
    AppCore(AppView* view, LogSink* log);
    ~AppCore();

    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // ---- app/AppCore.cpp ----
    void AddLogLine(const QString& text, int force);
    // First show: ConnectReader with BpsMode and CheckReaderFound. Returns
    // false when the port dialog was cancelled (the window closes).
    bool FormShow();
    void TB_WriteClick();
    void MnClearClick();
    // Copies the three display options into the controller.
    void ApplyDisplayFlags();
    // Replaces the controller (e.g. qm9cli after changing target options
    // before "construction"). Loads the built-in image again.
    void RecreateController();
    // The built-in firmware image (the :/HexData1 resource).
    static QByteArray BuiltInImage();
    // Releases the controller (FormCloseQuery).
    void ReleaseController();

    // What a firmware file that cannot be used leaves behind.
    enum class IfUnusable {
        // Only an image an update could write is taken: a file that cannot
        // be read, parsed or used (nothing placed) leaves the image that was
        // there, and a log line and a message say why.
        KeepPrevious,
        // The loaders' own results stand: a failed parse leaves the buffer
        // wiped and nothing loaded; a file that places nothing loads.
        LeaveAsLoaded,
    };
    // Loads a firmware file (Intel HEX, S-records or a raw image, told by
    // its content) into the controller's image, as a dropped file is: logs
    // "OK: Read ROM Data" and the image's identity line, or "NG: Read ROM
    // Data". Returns true when the file's image was taken.
    bool LoadFirmwareFile(const QString& path, IfUnusable ifUnusable);
    // An erased buffer of the target's size and no image loaded.
    void ClearImage();
    // Why the loaded image cannot be written into the chosen target's user
    // area; empty when it can.
    QString ImageProblem() const;
    // An update refused for `reason` before anything is sent: the NG line in
    // the log and the message.
    void RefuseImage(const QString& reason);
    // What the image buffer holds: the built-in image after construction,
    // else the last file taken; empty when nothing is loaded.
    std::optional<ImageIdentity> LoadedImage;

    // ---- app/Update.cpp ----
    void RunFirmwareUpdate();
    // True when the last update ended with "アップデートが正常に終了しました。".
    bool LastUpdateSucceeded = false;

    // ---- reader/MaintenanceMenu.cpp ----
    int SetPowerReference();
    int RestoreFactoryData();
    void Open1Click();
    void Clsoe1Click();
    void Rom1Click();
    void Boot1Click();
    void MnInitClick();
    void MngetInitDataClick();
    void mnSetFactInitClick();
    void MnGetPowerClick();

    // ---- boot/ServiceMenu.cpp ----
    void MnBitRateClick();
    void MnSupportDeviceClick();
    void MnDeviceSelectClick();
    void MnClockInfoClick();
    void MnSelectClockModeClick();
    void MnTeibaiInfoClick();
    void MnGetClockInfoClick();
    void MnBootAreaInfoClick();
    void MnUserAreaInfoClick();
    void MnEraseBlockInfoClick();
    void MnWriteSizeinfoClick();
    void MnDataAreaChkClick();
    void MnDataAreaInfoClick();
    void MnSelectBitRateClick();
    void MnEraseStatusSetClick();
    void MnBootProgInfoClick();
    void MnRX210_IDCheckClick();
    void MnCmdCheckClick();
    void MnSelUserBootAreaClick();
    void MnSelUSerAreaClick();
    void MnWrite256BytesClick();
    void MnSelEraseClick();
    void MnBlockEraseClick();
    void MnMemReadClick();
    void MnUserBootSumCheckClick();
    void MnUserAreaSumCheckClick();
    void MnDataSumCheckClick();
    void MnUserBootBlankCheckClick();
    void MnUserAreaBlankCheckClick();
    void MnReadLockBitStatusClick();
    void MnProgLockBitClick();
    void MnEnLockBitClick();
    void MnDisaLockBitClick();
    // Items that do nothing.
    void MnReadStsClick() {}
    void MnVer1Click() {}
    void MnEraseClick() {}
    void MnClrStsClick() {}
    void MnSetProgModeClick() {}
    void MnSetReStartClick() {}
    void MnCRC1Click() {}

    // ---- state ----
    UpdateSettings Settings;
    UpdateOptions Options;
    int FailureStage = 0;
    QString DroppedFileName;
    HandlerResult LastHandlerResult = HandlerResult::None;
    std::unique_ptr<TFlashWrRXCont> Controller;
    AppView* View = nullptr;
    LogSink* Log = nullptr;
    // Set when the keys could not be loaded: the update does not start.
    QString KeysError;
};

}  // namespace qm9
