#pragma once
// UpdateWindow: the main window of the desktop program. It holds the
// AppCore (settings, options, the connection, the update and the service
// handlers) and is the core's AppView: log panel, stage title, gauge,
// update commands, dialogs, message boxes and sounds.

#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include "app/AppCore.h"
#include "gui/MemoLog.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSoundEffect;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace qm9::gui {

class SearchWaitDialog;

class UpdateWindow : public QMainWindow, public AppView {
    Q_OBJECT
public:
    explicit UpdateWindow(QWidget* parent = nullptr);
    ~UpdateWindow() override;

    AppCore& core() { return *core_; }
    // The result of the last update the update command ran (none yet).
    const std::optional<UpdateResult>& lastUpdate() const { return lastUpdate_; }
    // The file of the last drop (its first file), loaded or not.
    const QString& droppedFileName() const { return droppedFileName_; }

    // ---- commands ----
    // The start-up: the caption suffix, the keys check, the port dialog and
    // the module search. Runs by itself once the window is first shown,
    // unless turned off below.
    void startUp();
    // Updates the module found with the chosen image (the tool button,
    // Ctrl+U, F9 and the popup's 書込).
    void updateModule();
    // Empties the log panel (F4).
    void clearLog();
    // The version dialog.
    void showAbout();
    // Closes the window, and with it the program.
    void exitProgram();
    // Opens the station window.
    void openStation();
    // Files dropped on the window: the first one is loaded as a program file.
    void HandleDroppedFiles(const QList<QUrl>& urls);
    // The service command "環境設定...".
    void editSettings();
    // The service command "COMポートの設定...".
    void changePort();
    // The start-up port dialog again (with its rewrite-mode button): a new
    // search, or rewrite mode, without a restart. キャンセル leaves the
    // window and the port as they were.
    void reopenPortDialog();

    // Tests and scripted runs: do not run startUp() on the first show.
    void setStartUpOnFirstShow(bool on) { startUpOnFirstShow_ = on; }
    // Tests and scripted runs: answers the start-up port dialog instead of
    // the operator (the dialog is not shown).
    std::function<bool(PortDialogModel&)> PortChooser;

    // ---- ControllerHost ----
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    void setGauge(int percent) override;
    void setStatusText(const QString& text) override;
    bool choosePort(PortDialogModel& model) override;
    void beginSearchWait(const QString& caption, const QString& label) override;
    void setSearchWaitLabel(const QString& label) override;
    void endSearchWait() override;
    void disableUpdateCommands() override;
    void closeMainWindow() override;

    // ---- AppView ----
    void setTitle(const QString& text) override;
    void setBlockAddress(const QString& text) override;
    void setMainEnabled(bool on) override;
    void setUpdateCommandsEnabled(bool on) override;
    std::unique_ptr<ProgressDialog> createProgressDialog() override;
    void playSound(bool success) override;
    void bringToFront() override;

    // ---- components ----
    QToolBar* ToolBar1;
    QToolButton* TB_Write;
    QLabel* STAddr;
    QLabel* STTitle;
    QProgressBar* CGauge1;
    QPlainTextEdit* SPTMemo;
    QStatusBar* StatusBar;
    QMenu* File1;
    QMenu* MnCmd;
    QMenu* MnConfig;
    QMenu* MnFarm;
    QMenu* Help1;
    QMenu* PopupMenu1;
    QAction* MnStation;
    QAction* MnOpenPort;
    QAction* FileExit1;
    QAction* HelpAbout1;
    QAction* N2;
    QAction* MnClear;
    QAction* MnProgram;
    QSoundEffect* SuccessSound = nullptr;
    QSoundEffect* FailureSound = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Lets the window process its pending events once.
    void pump();
    void CreateComponents();
    void CreateMenus();
    void CreateServiceMenus();
    void OpenSounds();
    void LoadDeploymentKeys();
    // Ends the search's wait, releases the connection and the sounds.
    void ReleaseOnClose();
    // The window a message box belongs to.
    QWidget* BoxParent();
    // Runs a handler that uses the connection: only while the connection
    // exists and no other such handler runs. False when it did not run.
    bool RunCore(const std::function<void()>& handler);
    // Runs a service item from the menus, after what the operator must
    // allow first; its result, or nothing when it did not run.
    std::optional<HandlerResult> RunItem(const ServiceItem& item);
    // Whether ID codes may go to the module: not after it refused them,
    // until the keys file changes (then the keys are read again).
    bool IdCodesMaySend();
    // A file dropped while a handler ran, loaded when it ends.
    void LoadPendingDrop();

    std::unique_ptr<MemoLog> memoLog_;
    std::unique_ptr<AppCore> core_;
    QPointer<SearchWaitDialog> searchWait_;
    bool startUpOnFirstShow_ = true;
    bool shown_ = false;
    int busy_ = 0;  // handlers using the connection that are running
    bool closeRequested_ = false;
    bool reopeningPort_ = false;  // the port dialog was reopened from the menu
    // The SHA-256 of the keys file whose ID codes the module refused; set
    // while no ID code may be sent.
    std::optional<QByteArray> refusedKeys_;
    QList<QUrl> pendingDrop_;
    std::optional<UpdateResult> lastUpdate_;
    QString droppedFileName_;
};

// The process-wide main window (set while it exists).
extern UpdateWindow* RXProgAppForm;

}  // namespace qm9::gui
