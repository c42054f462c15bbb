/*
 * Builds a two-tab settings dialog and runs one modal editing session over the core's settings and
 * options. EditSettings copies the stored values into the widgets, waits for the operator, and on
 * OK converts them back and hands the settings to the core. The dialog keeps no copy of the
 * settings, so cancelling needs no undo. The conversion helpers narrow edit values to the stored
 * integer widths and translate between combo box items and stored codes.
 */
#include "gui/UpdateSettingsDialog.h"

#include <cmath>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppCore.h"
#include "gui/Forms.h"

namespace qm9::gui {

// The dialog most recently constructed and still alive, otherwise null; the constructor and
// destructor maintain it.
UpdateSettingsDialog* ConfigDlg = nullptr;

namespace {

// "No range": wide enough for any value an operator types.
constexpr double kNoLimit = 1e15;

// Truncation toward zero of an edit's value, as a 64-bit integer.
int64_t Truncated(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The bounds sit just inside the 64-bit limits of about 9.223e18, because casting a double
    // beyond them is undefined. Edits limited to kNoLimit stay far below.
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(std::trunc(value));
}

// Keeps the low 32 bits and wraps instead of clamping: 4294967297 becomes 1, and 3000000000
// becomes -1294967296.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Wraps modulo 256: 300 becomes 44 and -1 becomes 255.
uint8_t Low8(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v)); }

// cpuType <-> item of CBSelCPU ("RX630", "RX63T", "RX231").
int CpuItemOf(int cpuType) { return cpuType == 6 ? 0 : cpuType == 7 ? 1 : 2; }
// Anything but items 0 and 1 gives 5, including the -1 that ItemIndexOf returns for typed text
// matching no item.
int CpuTypeOf(int item) { return item == 0 ? 6 : item == 1 ? 7 : 5; }

QFrame* CreamPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this a child widget does not paint its own background, and the cream colour would
    // not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, CreamColour());
    panel->setPalette(p);
    return panel;
}

QCheckBox* MakeCheck(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

// A negative fixedDecimals selects free format: up to six decimals are accepted and textFromValue
// drops the trailing zeros.
NumberEdit::NumberEdit(int fixedDecimals, QWidget* parent) : QDoubleSpinBox(parent), fixed_(fixedDecimals >= 0) {
    setDecimals(fixed_ ? fixedDecimals : 6);
    // The spin box default range ends at 99.99, and setValue would silently clamp larger settings
    // to it.
    setRange(-kNoLimit, kNoLimit);
    setGroupSeparatorShown(false);
    setAccelerated(true);
}

// Free format shows 12.500000 as 12.5 and 3.000000 as 3; fixed format keeps its zeros, as in
// 12.50.
QString NumberEdit::textFromValue(double value) const {
    QString text = QDoubleSpinBox::textFromValue(value);
    if (fixed_) return text;
    const QString point = locale().decimalPoint();
    // Zeros are cut only behind a decimal point, so the zeros of a whole number such as 100
    // survive.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

UpdateSettingsDialog::UpdateSettingsDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ConfigDlg"));
    setWindowTitle(tr("環境設定"));
    setFixedSize(468, 249);
    setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, 468, 214);

    // ---- "マイコン設定" ----
    QFrame* cpuPanel = CreamPanel(nullptr);
    // Created without a parent; addTab below gives the panel to the tab widget, which then owns
    // it.
    cpuPanel->setObjectName(QStringLiteral("TabSheet1"));
    auto* cpuGrid = new QGridLayout(cpuPanel);
    cpuGrid->setContentsMargins(16, 10, 16, 10);
    cpuGrid->setVerticalSpacing(3);
    int row = 0;
    // Captures row by reference, so the order of the calls sets the order on the form.
    auto addRow = [&](const QString& label, QWidget* edit, const QString& unit = QString()) {
        cpuGrid->addWidget(new QLabel(label, cpuPanel), row, 0);
        cpuGrid->addWidget(edit, row, 1);
        if (!unit.isEmpty()) cpuGrid->addWidget(new QLabel(unit, cpuPanel), row, 2);
        ++row;
    };
    CBSelCPU = new QComboBox(cpuPanel);
    CBSelCPU->setObjectName(QStringLiteral("CBSelCPU"));
    // The operator may type free text, which NoInsert keeps out of the list. Text and current
    // index can then disagree, which is why reading goes through ItemIndexOf.
    CBSelCPU->setEditable(true);
    CBSelCPU->setInsertPolicy(QComboBox::NoInsert);
    CBSelCPU->addItems({QStringLiteral("RX630"), QStringLiteral("RX63T"), QStringLiteral("RX231")});
    addRow(tr("マイコン"), CBSelCPU);

    CBRomSize = new QComboBox(cpuPanel);
    CBRomSize->setObjectName(QStringLiteral("CBRomSize"));
    CBRomSize->setEditable(true);
    CBRomSize->setInsertPolicy(QComboBox::NoInsert);
    // The item position is what gets stored as romSizeIndex, so the order of kRomSizeTexts
    // matters.
    for (const char* text : kRomSizeTexts) CBRomSize->addItem(QString::fromLatin1(text));
    addRow(tr("ROMサイズ"), CBRomSize);

    auto makeEdit = [&](const QString& name, int decimals) {
        auto* edit = new NumberEdit(decimals, cpuPanel);
        edit->setObjectName(name);
        return edit;
    };
    EdFreq = makeEdit(QStringLiteral("EdFreq"), 2);
    addRow(tr("入力周波数"), EdFreq, QStringLiteral("MHz"));
    EdTeibai1 = makeEdit(QStringLiteral("EdTeibai1"), -1);
    addRow(tr("逓倍比１"), EdTeibai1);
    EdTeibai2 = makeEdit(QStringLiteral("EdTeibai2"), -1);
    addRow(tr("逓倍比２"), EdTeibai2);
    EdSpeed = makeEdit(QStringLiteral("EdSpeed"), -1);
    addRow(tr("通信スピード"), EdSpeed);
    EdResTime = makeEdit(QStringLiteral("EdResTime"), -1);
    addRow(tr("リセット後の待ち時間"), EdResTime);
    // An empty fourth column takes the spare width and keeps labels, edits and units together on
    // the left.
    cpuGrid->setColumnStretch(3, 1);
    PageControl1->addTab(cpuPanel, tr("マイコン設定"));

    // ---- "プログラム設定" ----
    QFrame* progPanel = CreamPanel(nullptr);
    progPanel->setObjectName(QStringLiteral("TabSheet2"));
    auto* progLayout = new QVBoxLayout(progPanel);
    progLayout->setContentsMargins(10, 8, 10, 8);
    // The position of the chosen button is stored as writeSpeedIndex, so reordering these captions
    // changes the meaning of saved settings.
    RGProgSpeed = new RadioGroup(tr("R/Wスピード"),
                                 {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                                  QStringLiteral("56.7kbps"), QStringLiteral("115.2kbps")},
                                 5, progPanel);
    RGProgSpeed->setObjectName(QStringLiteral("RGProgSpeed"));
    progLayout->addWidget(RGProgSpeed);

    auto* groups = new QHBoxLayout;
    auto* debugGroup = new QGroupBox(tr("デバッグ表示"), progPanel);
    auto* debugLayout = new QVBoxLayout(debugGroup);
    CBDispDebugInfo = MakeCheck(QStringLiteral("CBDispDebugInfo"), tr("デバッグ用表示"), debugGroup);
    CBDispTxInfo = MakeCheck(QStringLiteral("CBDispTxInfo"), tr("送信ログの表示"), debugGroup);
    CBDispRecInfo = MakeCheck(QStringLiteral("CBDispRecInfo"), tr("受信ログの表示"), debugGroup);
    debugLayout->addWidget(CBDispDebugInfo);
    debugLayout->addWidget(CBDispTxInfo);
    debugLayout->addWidget(CBDispRecInfo);
    groups->addWidget(debugGroup);

    auto* bootGroup = new QGroupBox(tr("User　Bootモード時"), progPanel);
    auto* bootLayout = new QVBoxLayout(bootGroup);
    CBInit = MakeCheck(QStringLiteral("CBInit"), tr("初期化"), bootGroup);
    CBInitScanMode = MakeCheck(QStringLiteral("CBInitScanMode"), tr("初期化（ScanMode　J738KT）"), bootGroup);
    bootLayout->addWidget(CBInit);
    bootLayout->addWidget(CBInitScanMode);
    bootLayout->addStretch(1);
    groups->addWidget(bootGroup);
    progLayout->addLayout(groups);
    PageControl1->addTab(progPanel, tr("プログラム設定"));
    PageControl1->setCurrentIndex(0);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(296, 220, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(tr("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(380, 220, 75, 25);
    // Otherwise Cancel would become the default button when focused, and Enter would discard the
    // edits.
    CancelBtn->setAutoDefault(false);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    ConfigDlg = this;
}

UpdateSettingsDialog::~UpdateSettingsDialog() {
    // A newer dialog may have taken the pointer over; it must not be cleared then.
    if (ConfigDlg == this) ConfigDlg = nullptr;
}

// Finds the item for the text shown, not merely the last one selected. With RX630 selected and
// RX231 typed over it, the result is 2; text matching no item gives -1. The current index is tried
// first, so that among items with equal texts the selected one wins.
int UpdateSettingsDialog::ItemIndexOf(const QComboBox* box) {
    const QString text = box->currentText();
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) return current;
    return box->findText(text, Qt::MatchExactly);
}

// Both references point into the core, so each write-back assignment changes live state at once.
// Nothing is written before the dialog is accepted.
void EditSettings(AppCore& core, QWidget* owner) {
    UpdateSettings& s = core.settings();
    UpdateOptions& o = core.options();
    UpdateSettingsDialog dialog(owner);

    // Load, in this order.
    dialog.RGProgSpeed->setItemIndex(s.writeSpeedIndex);
    dialog.CBDispDebugInfo->setChecked(o.showDebug != 0);
    dialog.CBDispTxInfo->setChecked(o.showSent != 0);
    dialog.CBDispRecInfo->setChecked(o.showReceived != 0);
    // The edit rounds to its two decimals, so a stored 12.288 becomes 12.29 after OK even if left
    // untouched.
    dialog.EdFreq->setValue(s.inputClockMhz);
    dialog.EdTeibai1->setValue(s.clockRatio1);
    dialog.EdTeibai2->setValue(s.clockRatio2);
    dialog.EdSpeed->setValue(s.bootSpeed);
    dialog.EdResTime->setValue(o.restartWaitMs);
    dialog.CBInit->setChecked(o.initialiseEeprom != 0);
    dialog.CBInitScanMode->setChecked(o.initialiseScanMode != 0);
    dialog.CBSelCPU->setCurrentIndex(CpuItemOf(s.cpuType));
    // An index outside the list selects no item instead of pointing at a wrong size.
    dialog.CBRomSize->setCurrentIndex(s.romSizeIndex >= 0 && s.romSizeIndex < kRomSizeCount ? s.romSizeIndex : -1);

    if (ExecModal(dialog) != QDialog::Accepted) return;

    // Write back, in this order.
    s.writeSpeedIndex = dialog.RGProgSpeed->itemIndex();
    o.showDebug = dialog.CBDispDebugInfo->isChecked() ? 1 : 0;
    o.showSent = dialog.CBDispTxInfo->isChecked() ? 1 : 0;
    o.showReceived = dialog.CBDispRecInfo->isChecked() ? 1 : 0;
    // Runs after the three display flags are stored, and only when a module exists to receive
    // them.
    if (core.HasModule()) core.ApplyDisplayFlags();
    s.inputClockMhz = static_cast<float>(dialog.EdFreq->value());
    // The fraction is cut, then the low byte kept: 2.9 is stored as 2, and 256 as 0.
    s.clockRatio1 = Low8(Truncated(dialog.EdTeibai1->value()));
    s.clockRatio2 = Low8(Truncated(dialog.EdTeibai2->value()));
    s.bootSpeed = Low32(Truncated(dialog.EdSpeed->value()));
    o.restartWaitMs = Low32(Truncated(dialog.EdResTime->value()));
    o.initialiseEeprom = dialog.CBInit->isChecked() ? 1 : 0;
    o.initialiseScanMode = dialog.CBInitScanMode->isChecked() ? 1 : 0;
    s.cpuType = CpuTypeOf(UpdateSettingsDialog::ItemIndexOf(dialog.CBSelCPU));
    s.romSizeIndex = UpdateSettingsDialog::ItemIndexOf(dialog.CBRomSize);
    // Comes last, when every edited field of the settings holds its new value.
    core.ApplySettings(s);
}

}  // namespace qm9::gui
