#pragma once
// UpdateSettingsDialog: the settings dialog "環境設定" of the service menu "設定",
// and the command that loads it from the main window's settings and writes
// the confirmed values back.

#include <QDialog>
#include <QDoubleSpinBox>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;

namespace qm9 {
class AppCore;
}

namespace qm9::gui {

class RadioGroup;

// A numeric edit with up/down buttons and no range in force. With
// `fixedDecimals` it always shows that many decimals; otherwise it shows a
// value as briefly as it can and still takes fractions (2.9 stays 2.9 until
// the command truncates it).
class NumberEdit : public QDoubleSpinBox {
public:
    explicit NumberEdit(int fixedDecimals = -1, QWidget* parent = nullptr);

protected:
    QString textFromValue(double value) const override;

private:
    bool fixed_;
};

class UpdateSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateSettingsDialog(QWidget* owner = nullptr);
    ~UpdateSettingsDialog() override;

    // The item index of an editable combo box: the item whose text the box
    // shows, -1 when the text selects no item.
    static int ItemIndexOf(const QComboBox* box);

    QTabWidget* PageControl1;
    QComboBox* CBSelCPU;
    QComboBox* CBRomSize;
    NumberEdit* EdFreq;
    NumberEdit* EdTeibai1;
    NumberEdit* EdTeibai2;
    NumberEdit* EdSpeed;
    NumberEdit* EdResTime;
    RadioGroup* RGProgSpeed;
    QCheckBox* CBDispDebugInfo;
    QCheckBox* CBDispTxInfo;
    QCheckBox* CBDispRecInfo;
    QCheckBox* CBInit;
    QCheckBox* CBInitScanMode;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// The dialog while EditSettings runs (null otherwise).
extern UpdateSettingsDialog* ConfigDlg;

// The service command "環境設定...": shows UpdateSettingsDialog loaded from the
// main window's settings; "OK" writes the values back, copies the display
// flags and the whole settings record to the connection and re-derives the
// target. "キャンセル" changes nothing.
void EditSettings(AppCore& core, QWidget* owner);

}  // namespace qm9::gui
