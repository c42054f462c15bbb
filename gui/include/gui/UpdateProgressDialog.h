#pragma once
// UpdateProgressDialog: the stay-on-top progress and result dialog of an
// update, "マイコンへの書き込み". The update creates it, drives it, leaves the
// verdict in it until the operator has acknowledged it with its 確認 button,
// and releases it. The update holds it through a ProgressDialogHandle, which
// outlives it.

#include <functional>
#include <memory>

#include <QDialog>
#include <QPointer>

#include "app/AppCore.h"

class QLabel;
class QPushButton;

namespace qm9::gui {

class UpdateProgressDialog : public QDialog, public ProgressDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* owner);
    ~UpdateProgressDialog() override;

    // ProgressDialog
    void setOkEnabled(bool on) override;
    void setEnabled(bool on) override;
    void setHeadline(const QString& text) override;
    void setSubline(const QString& text) override;
    void setHeadlineSize(int points) override;
    void setHeadlineColour(Colour colour) override;
    void showModeless() override;
    void bringToFront() override;
    // The verdict stays in view, the dialog modal to the whole program,
    // until the operator presses 確認: a press of the button itself (it
    // takes no keyboard focus and is no default button), so that neither
    // Esc nor the Enter a barcode scanner sends acknowledges anything.
    void waitForAcknowledgement() override;
    void closeDialog() override;

    // Esc does nothing; closeDialog() closes.
    void reject() override;

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* OKBtn;

protected:
    // Alt+F4 and the window system's close are refused: the update closes
    // the dialog.
    void closeEvent(QCloseEvent* event) override;
    // Minimised anyway (the window has no minimise button, but a window
    // manager may offer one, and take the main window with it): both come
    // back.
    void changeEvent(QEvent* event) override;

private:
    class WindowLossWatch;
    std::unique_ptr<WindowLossWatch> windowLoss_;
    bool closable_ = false;
};

// The update's hold on its progress dialog. The dialog is a window of the
// main window's and may be destroyed without the update knowing (by the
// window system, by another part of the program); the handle then forgets
// it, and shows the verdict to be acknowledged in a new one made by
// `make`. Once the verdict is acknowledged a minimised owner is restored.
class ProgressDialogHandle : public ProgressDialog {
public:
    ProgressDialogHandle(QWidget* owner, std::function<UpdateProgressDialog*()> make);
    ~ProgressDialogHandle() override;
    ProgressDialogHandle(const ProgressDialogHandle&) = delete;
    ProgressDialogHandle& operator=(const ProgressDialogHandle&) = delete;

    void setOkEnabled(bool on) override;
    void setEnabled(bool on) override;
    void setHeadline(const QString& text) override;
    void setSubline(const QString& text) override;
    void setHeadlineSize(int points) override;
    void setHeadlineColour(Colour colour) override;
    void showModeless() override;
    void bringToFront() override;
    void waitForAcknowledgement() override;
    void closeDialog() override;

private:
    // The dialog, made again with what it showed when it was destroyed.
    UpdateProgressDialog& dialog();

    QWidget* owner_;
    std::function<UpdateProgressDialog*()> make_;
    QPointer<UpdateProgressDialog> dialog_;
    // What the dialog shows.
    bool okEnabled_ = true;
    bool enabled_ = true;
    QString headline_, subline_;
    int headlinePoints_ = 0;  // 0: as made
    Colour colour_ = Colour::Default;
    bool shown_ = false;
};

// Where the progress dialog's frame goes so that it hides nothing the
// operator follows: beside the main window when the screen has room (right,
// then left); else just below `keep` (the main window's top part with the
// stage title and gauge), centred on the main window; else above the main
// window. `screen` is the available area, `mainFrame` the main window with
// its frame, `frame` the dialog's size with its frame.
QPoint ProgressDialogPlace(const QRect& screen, const QRect& mainFrame, const QRect& keep, const QSize& frame);

// Where the main window's frame goes before the progress dialog is placed:
// where it is when the dialog fits beside it; moved sideways so that both
// fit side by side where the screen is wide enough for both but not at the
// main window's place (a 1024-pixel screen with the window in the middle),
// so that the dialog does not cover the log; else where it is.
QPoint MainWindowPlaceForProgress(const QRect& screen, const QRect& mainFrame, const QSize& frame);

// The dialog while an update runs (null otherwise).
extern UpdateProgressDialog* Confirm1Dlg;

}  // namespace qm9::gui
