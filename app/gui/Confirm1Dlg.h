#pragma once
// TConfirm1Dlg: the stay-on-top progress and result dialog of an update,
// "マイコンへの書き込み". The update creates it, drives it and releases it.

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
    void closeDialog() override;

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* OKBtn;
};

// The dialog while an update runs (null otherwise).
extern TConfirm1Dlg* Confirm1Dlg;

}  // namespace qm9::gui
