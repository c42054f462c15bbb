#pragma once
// The serial link's dialogs: the start-up port dialog OpenPortDialog, the
// rewrite-mode dialog RewriteModeDialog, the search's wait dialog
// SearchWaitDialog and the COM-port dialog ChangePortDialog of the service
// menu "設定".

#include <QDialog>

#include "platform/FrontEnd.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qm9 {
class AppCore;
}

namespace qm9::gui {

class RadioGroup;

// Shows where the operator looks up the machine's serial ports: the
// Device Manager on Windows, elsewhere a short note with the ports found.
void ShowDeviceManager(QWidget* parent);

class OpenPortDialog : public QDialog {
    Q_OBJECT
public:
    // `*rewriteMode` (may be null): whether the operator asked for rewrite
    // mode; chooseRewriteMode sets it.
    OpenPortDialog(bool* rewriteMode, QWidget* owner = nullptr);

    // Fills the controls from `model` (caption, ports, selection, ...).
    void Fill(const PortDialogModel& model);
    // Writes what the operator chose back into `model`; `ports` becomes the
    // list box's items (sorted as text) so that `selected` indexes it.
    void ReadBack(PortDialogModel& model) const;

    // The note under the buttons: キャンセル ends the program (at start-up)
    // or leaves the port as it is (the dialog reopened from the menu).
    void SetCancelEndsProgram(bool ends);

    // Shows the port selected in the list above it.
    void showSelectedPort();
    // A double-click with `modifiers` held: with Ctrl it shows or hides the
    // write-speed box and its label; without, nothing.
    void toggleWriteSpeed(Qt::KeyboardModifiers modifiers);
    // "ポートの確認...": where the machine's serial ports are looked up.
    void showPorts();
    // "再書込み設定...": asks whether to rewrite a module whose update
    // failed, and retitles the dialog to match.
    void chooseRewriteMode();

    QLabel* Label1;
    QLabel* STComPort;
    QListWidget* LBComPort;
    QPushButton* Button1;
    QPushButton* MnBtErr;
    QLabel* StaticText1;
    QComboBox* CB_WrSpeed;
    RadioGroup* RGComSpeed;
    QCheckBox* CBAutoCheck;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLabel* STCancelNote;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool* rewriteMode_;
};

class RewriteModeDialog : public QDialog {
    Q_OBJECT
public:
    explicit RewriteModeDialog(QWidget* owner = nullptr);

    QCheckBox* CBReWrite;
    QPlainTextEdit* Memo1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

class SearchWaitDialog : public QDialog {
    Q_OBJECT
public:
    // Visible from its creation on; stays on top of the other windows. The
    // operator cannot close it (no close box, and ✕, Alt+F4 and Esc are
    // refused): it goes when its owner deletes it at the end of the search.
    explicit SearchWaitDialog(QWidget* owner = nullptr);

    void reject() override;

    QFrame* Panel1;
    QLabel* Label1;
    QPushButton* Button1;
    QFrame* Panel2;
    QProgressBar* ProgressBar1;

protected:
    void closeEvent(QCloseEvent* event) override;
};

class ChangePortDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePortDialog(QWidget* owner = nullptr);

    // Lists `ports` and shows `current` when it is among them (otherwise
    // nothing is shown).
    void TiePorts(const QStringList& ports, const QString& current);
    // "ポートの確認...": where the machine's serial ports are looked up.
    void showPorts();

    QComboBox* ComComboBox1;
    QPushButton* BTCheckPort;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// The start-up port dialog as ConnectReader asks for it: fills the dialog
// from `model`, runs it, reads the choice back. True when confirmed with
// "Open". `cancelEndsProgram`: the dialog says that キャンセル ends the
// program (start-up) rather than leaving the port as it is.
bool RunOpenComDialog(PortDialogModel& model, bool* rewriteMode, QWidget* owner, bool cancelEndsProgram = true);

// The service command "COMポートの設定...": opens the port chosen in
// ChangePortDialog instead of the current one and takes it into the settings.
void ChangePort(AppCore& core, QWidget* owner);

}  // namespace qm9::gui
