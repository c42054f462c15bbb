#pragma once
// TConfirm1Dlg: the stay-on-top progress and result dialog of an update,
// "マイコンへの書き込み". The update creates it, drives it, leaves the verdict
// in it until the operator has acknowledged it with OKBtn, and releases it.

#include <QDialog>

#include "app/AppCore.h"

class QLabel;
class QPushButton;

namespace qm9::gui {

class TConfirm1Dlg : public QDialog, public ProgressDialog {
    Q_OBJECT
public:
    explicit TConfirm1Dlg(QWidget* owner);
    ~TConfirm1Dlg() override;

    // ProgressDialog
    void setOkEnabled(bool on) override;
    void setEnabled(bool on) override;
    void setLabel1(const QString& text) override;
    void setLabel2(const QString& text) override;
    void setLabel1FontSize(int points) override;
    void setLabel1Colour(Colour colour) override;
    void showModeless() override;
    void bringToFront() override;
    // The verdict stays in view, the dialog modal to the whole program,
    // until the operator presses OKBtn (or closes the dialog, or Esc).
    void waitForAcknowledgement() override;
    void closeDialog() override;

    // Esc: only once the verdict is shown (until then nothing closes it).
    void reject() override;

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* OKBtn;

protected:
    // ✕ and Alt+F4 are refused while the update runs.
    void closeEvent(QCloseEvent* event) override;

private:
    bool closable_ = false;
};

// Where the progress dialog's frame goes so that it hides nothing the
// operator follows: beside the main window when the screen has room (right,
// then left); else just below `keep` (the main window's top part with the
// stage title and gauge), centred on the main window; else above the main
// window. `screen` is the available area, `mainFrame` the main window with
// its frame, `frame` the dialog's size with its frame.
QPoint ProgressDialogPlace(const QRect& screen, const QRect& mainFrame, const QRect& keep, const QSize& frame);

// The dialog while an update runs (null otherwise).
extern TConfirm1Dlg* Confirm1Dlg;

}  // namespace qm9::gui
