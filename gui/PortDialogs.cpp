/*
 * Builds the dialogs for opening a port, changing it, setting rewrite mode and waiting for a
 * search, and runs the first two as commands. RunOpenComDialog() copies a model into the dialog
 * with Fill(), runs it and copies the state back with ReadBack(), while ChangePort() passes the
 * chosen name straight to the core. The rewrite flag takes another path: the dialog writes it
 * through a pointer from the caller as soon as the rewrite settings are accepted. The dialogs are
 * modal and live on the stack, except the search window, which shows itself when constructed and
 * refuses to be closed by the operator.
 */
#include "gui/PortDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>

#include "app/AppCore.h"
#include "gui/Forms.h"
#include "reader/Discovery.h"
#include "platform/PortNames.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace qm9::gui {

namespace {

// Only marked for translation here; tr() looks the captions up when they are used, after the
// translators are installed. The context must stay the class name, or tr() would not find them.
const char* const kOpenCaption = QT_TRANSLATE_NOOP("qm9::gui::OpenPortDialog", "シリアルポートのオープン");
const char* const kOpenCaptionRewrite = QT_TRANSLATE_NOOP("qm9::gui::OpenPortDialog", "シリアルポートのオープン［再書込みモード］");

QPushButton* MakeButton(const QString& name, const QString& text, const QRect& geometry, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would
    // then take Enter away from the default button.
    b->setAutoDefault(false);
    return b;
}

// The OK / Cancel pair every dialog here has.
void MakeOkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, const QString& okText, int okX,
                  int cancelX, int y) {
    ok = MakeButton(QStringLiteral("OKBtn"), okText, QRect(okX, y, 75, 25), dialog);
    ok->setDefault(true);
    cancel = MakeButton(QStringLiteral("CancelBtn"), QCoreApplication::translate("qm9::gui::PortDialogs", "キャンセル"), QRect(cancelX, y, 75, 25), dialog);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void SetupDialog(QDialog* dialog, const QString& name, const QString& caption, int width, int height) {
    dialog->setObjectName(name);
    dialog->setWindowTitle(caption);
    dialog->setFixedSize(width, height);
    dialog->setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
}

void SetBaseColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    // Lists and text panels fill their background with this role; the button face colour makes
    // them blend into the dialog.
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

QString SerialDeviceNote() {
    QString text = QCoreApplication::translate("qm9::gui::PortDialogs", "シリアルポートは次のデバイスとして現れます。\n");
#ifdef Q_OS_MACOS
    text += QCoreApplication::translate("qm9::gui::PortDialogs", "  /dev/cu.usbserial-*, /dev/cu.usbmodem*  USB シリアル変換器\n");
#else
    text += QCoreApplication::translate("qm9::gui::PortDialogs",
                                        "  /dev/ttyUSB0, /dev/ttyUSB1, …  USB シリアル変換器\n"
                                        "  /dev/ttyACM0, …  USB CDC 機器\n"
                                        "  /dev/ttyS0, …  本体のシリアルポート\n"
                                        "\nポートを開くには、ユーザーが dialout グループに属している必要があります\n"
                                        "（例: sudo usermod -aG dialout ユーザー名 の後、ログインし直す）。\n");
#endif
    text += QCoreApplication::translate("qm9::gui::PortDialogs", "\n見つかったポート:\n");
    // Queried on each call, so a converter plugged in since the last look is listed.
    const auto ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) text += QCoreApplication::translate("qm9::gui::PortDialogs", "  なし\n");
    for (const QSerialPortInfo& info : ports) {
        text += QStringLiteral("  ") + info.systemLocation();
        // Either detail may be empty. The brackets appear only if at least one is known, and the
        // comma only between two.
        QStringList about;
        if (!info.description().isEmpty()) about << info.description();
        if (!info.manufacturer().isEmpty()) about << info.manufacturer();
        if (!about.isEmpty()) text += QStringLiteral("  (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
        text += QLatin1Char('\n');
    }
    return text;
}

}  // namespace

void ShowDeviceManager(QWidget* parent) {
#ifdef Q_OS_WIN
    // The shell reports its own failures; nothing is shown here.
    ShellExecuteW(parent ? reinterpret_cast<HWND>(parent->winId()) : nullptr, L"open", L"devmgmt.msc", L"", L"",
                  SW_SHOWNORMAL);
#else
    ShowInformationBox(parent, QCoreApplication::translate("qm9::gui::PortDialogs", "ポートの確認"), SerialDeviceNote());
#endif
}

// ---- OpenPortDialog --------------------------------------------------------

OpenPortDialog::OpenPortDialog(bool* rewriteMode, QWidget* owner) : QDialog(owner), rewriteMode_(rewriteMode) {
    SetupDialog(this, QStringLiteral("OpenCom1Dlg"), tr("ダイアログ"), 365, 291);

    Label1 = new QLabel(tr("COMポート"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(104, 8, 80, 14);

    STComPort = new ElidedLabel(QStringLiteral("COM11"), this);
    STComPort->setObjectName(QStringLiteral("STComPort"));
    STComPort->setGeometry(16, 32, 233, 16);
    STComPort->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STComPort->setAlignment(Qt::AlignCenter);

    LBComPort = new QListWidget(this);
    LBComPort->setObjectName(QStringLiteral("LBComPort"));
    LBComPort->setGeometry(16, 56, 233, 121);
    LBComPort->setSelectionMode(QAbstractItemView::SingleSelection);
    LBComPort->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ElideItemsInTheMiddle(LBComPort);
    SetBaseColour(LBComPort, ButtonFaceColour());
    // Mouse events over the list go to its viewport and not to the dialog, so
    // mouseDoubleClickEvent() would miss them. eventFilter() picks up the double-click there.
    LBComPort->viewport()->installEventFilter(this);
    // A click, or a selection moved with the keyboard.
    connect(LBComPort, &QListWidget::itemClicked, this, &OpenPortDialog::showSelectedPort);
    // Both signals are needed: the keyboard moves the selection without a click, and clicking the
    // item that is already selected changes no selection.
    connect(LBComPort, &QListWidget::itemSelectionChanged, this, &OpenPortDialog::showSelectedPort);

    Button1 = MakeButton(QStringLiteral("Button1"), tr("ポートの確認..."), QRect(259, 27, 100, 25), this);
    connect(Button1, &QPushButton::clicked, this, &OpenPortDialog::showPorts);
    MnBtErr = MakeButton(QStringLiteral("MnBtErr"), tr("再書込み設定..."), QRect(259, 71, 100, 25), this);
    connect(MnBtErr, &QPushButton::clicked, this, &OpenPortDialog::chooseRewriteMode);

    StaticText1 = new QLabel(tr("書込スピード"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(264, 106, 80, 16);

    CB_WrSpeed = new QComboBox(this);
    CB_WrSpeed->setObjectName(QStringLiteral("CB_WrSpeed"));
    CB_WrSpeed->setGeometry(263, 123, 94, 20);

    RGComSpeed = new RadioGroup(QString(), {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"),
                                            QStringLiteral("38.4kbps"), QStringLiteral("115.2kbps")},
                                1, this);
    RGComSpeed->setObjectName(QStringLiteral("RGComSpeed"));
    RGComSpeed->setFont(FormFont(QStringLiteral("ＭＳ ゴシック"), 12));
    RGComSpeed->setGeometry(262, 142, 97, 72);

    CBAutoCheck = new QCheckBox(tr("Auto Check"), this);
    CBAutoCheck->setObjectName(QStringLiteral("CBAutoCheck"));
    CBAutoCheck->setGeometry(17, 186, 137, 17);

    MakeOkCancel(this, OKBtn, CancelBtn, tr("Open"), 73, 217, 220);

    // What キャンセル does here: at start-up it ends the program.
    STCancelNote = new QLabel(this);
    STCancelNote->setObjectName(QStringLiteral("STCancelNote"));
    STCancelNote->setGeometry(16, 250, 341, 36);
    STCancelNote->setWordWrap(true);
    STCancelNote->setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 11));
    // The start-up wording is the default; RunOpenComDialog() sets the one that fits its caller.
    SetCancelEndsProgram(true);

    // The speed group only carries the speed chosen for rewrite mode.
    RGComSpeed->hide();
}

void OpenPortDialog::SetCancelEndsProgram(bool ends) {
    STCancelNote->setText(ends ? tr("キャンセル: プログラムを終了します") : tr("キャンセル: ポートはそのままです"));
}

void OpenPortDialog::Fill(const PortDialogModel& model) {
    // The model carries the untranslated caption, which serves as the lookup key. A text without a
    // translation comes back unchanged, so a caption already translated by ReadBack() can be
    // filled in again.
    setWindowTitle(tr(model.caption.toUtf8().constData()));
    CBAutoCheck->setChecked(model.autoCheck);
    CBAutoCheck->setEnabled(model.autoCheckEnabled);
    CB_WrSpeed->clear();
    CB_WrSpeed->addItems(model.writeSpeeds);
    CB_WrSpeed->setCurrentIndex(model.writeSpeedIndex);
    // The write-speed box appears only through a Ctrl+double-click.
    CB_WrSpeed->hide();
    StaticText1->hide();
    // A sorted list box: the items in text order.
    QStringList ports = model.ports;
    // Sorts a copy, because model.selected still counts in the model's own order.
    SortPortNames(ports);
    LBComPort->clear();
    LBComPort->addItems(ports);
    // The index is turned into a name and looked up in the sorted list. With ports COM3, COM1 and
    // selected 0, the name is COM3, which sits in row 1 if sorting gives COM1, COM3. An index of
    // -1 or past the end selects nothing.
    if (model.selected >= 0 && model.selected < model.ports.size())
        LBComPort->setCurrentRow(static_cast<int>(ports.indexOf(model.ports[model.selected])));
    // Must follow the selection above: setCurrentRow() triggers showSelectedPort(), which would
    // overwrite the shown port with the selected one.
    STComPort->setText(model.shownPort);
    RGComSpeed->setItemIndex(model.comSpeedIndex);
}

void OpenPortDialog::ReadBack(PortDialogModel& model) const {
    model.caption = windowTitle();
    // The ports come back in the list's sorted order, so the list and the index below have to be
    // replaced together. After the COM3, COM1 example the model holds COM1, COM3 with selected 1.
    model.ports.clear();
    for (int i = 0; i < LBComPort->count(); ++i) model.ports << LBComPort->item(i)->text();
    const auto selected = LBComPort->selectedItems();
    // With no selection the model gets -1, while shownPort still names the port above the list.
    model.selected = selected.isEmpty() ? -1 : LBComPort->row(selected.first());
    model.shownPort = STComPort->text();
    model.writeSpeedIndex = CB_WrSpeed->currentIndex();
    model.comSpeedIndex = RGComSpeed->itemIndex();
    model.autoCheck = CBAutoCheck->isChecked();
    model.autoCheckEnabled = CBAutoCheck->isEnabled();
}

void OpenPortDialog::showSelectedPort() {
    const auto selected = LBComPort->selectedItems();
    if (!selected.isEmpty()) {
        STComPort->setText(selected.first()->text());
        return;
    }
    // A Ctrl+click (the first half of the Ctrl+double-click that shows the
    // write speed) clears the selection: the port shown above the list stays
    // the chosen one, and the one Open searches.
    const auto shown = LBComPort->findItems(STComPort->text(), Qt::MatchExactly);
    // Selecting the item emits itemSelectionChanged and enters this method once more. The
    // selection is no longer empty then, so it ends in the first branch. If the shown port is not
    // in the list, nothing is selected.
    if (!shown.isEmpty()) shown.first()->setSelected(true);
}

void OpenPortDialog::toggleWriteSpeed(Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier)) return;
    // Asks whether the label would show inside this dialog, so the answer is right even while the
    // dialog itself is hidden. The label's state decides for the box too, which keeps the pair
    // together.
    const bool visible = StaticText1->isVisibleTo(this);
    StaticText1->setVisible(!visible);
    CB_WrSpeed->setVisible(!visible);
}

void OpenPortDialog::showPorts() { ShowDeviceManager(this); }

void OpenPortDialog::chooseRewriteMode() {
    bool local = false;
    // Without a flag from the caller the choice still changes this dialog, but the local is gone
    // afterwards, and the next call starts unticked.
    bool& mode = rewriteMode_ ? *rewriteMode_ : local;
    RewriteModeDialog dialog(this);
    dialog.CBReWrite->setChecked(mode);
    CentreOn(&dialog, this);
    // Cancel leaves the flag, the check box and the caption as they were.
    if (ExecModal(dialog) != QDialog::Accepted) return;
    const bool rewrite = dialog.CBReWrite->isChecked();
    // Takes effect at once: cancelling the port dialog afterwards does not undo it.
    mode = rewrite;
    if (rewrite) {
        // Unticked as well as disabled, since ReadBack() reports both states. Leaving rewrite mode
        // only enables the box again; the earlier tick does not come back.
        CBAutoCheck->setChecked(false);
        CBAutoCheck->setEnabled(false);
        setWindowTitle(tr(kOpenCaptionRewrite));
    } else {
        CBAutoCheck->setEnabled(true);
        setWindowTitle(tr(kOpenCaption));
    }
}

void OpenPortDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    // Handles double-clicks on the dialog's bare surface; those on the list arrive through
    // eventFilter().
    toggleWriteSpeed(event->modifiers());
    QDialog::mouseDoubleClickEvent(event);
}

bool OpenPortDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBComPort->viewport() && event->type() == QEvent::MouseButtonDblClick)
        toggleWriteSpeed(static_cast<QMouseEvent*>(event)->modifiers());
    // The event is only observed. Returning true instead would keep the double-click from the
    // list.
    return QDialog::eventFilter(watched, event);
}

// ---- RewriteModeDialog -----------------------------------------------------

RewriteModeDialog::RewriteModeDialog(QWidget* owner) : QDialog(owner) {
    // This dialog stores nothing itself. chooseRewriteMode() sets the check box before the run and
    // reads it after acceptance.
    SetupDialog(this, QStringLiteral("ConfErrDlg"), tr("書き込みエラー時の設定"), 366, 245);

    CBReWrite = new QCheckBox(tr("再書き込みを行う"), this);
    CBReWrite->setObjectName(QStringLiteral("CBReWrite"));
    CBReWrite->setGeometry(24, 22, 185, 17);
    QPalette p = CBReWrite->palette();
    // Both roles are coloured because styles differ in which one they use for a check box's text.
    p.setColor(QPalette::WindowText, Qt::blue);
    p.setColor(QPalette::ButtonText, Qt::blue);
    CBReWrite->setPalette(p);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 56, 345, 137);
    Memo1->setReadOnly(true);
    Memo1->setFont(FormFont(QStringLiteral("ＭＳ ゴシック"), 13));
    SetBaseColour(Memo1, ButtonFaceColour());
    Memo1->setPlainText(QStringList{
        tr("書き込みに失敗した場合"),
        tr("　・上のチェックボックスにチェックをいれる"),
        tr("　・R/Wの電源を入れ直す"),
        tr("　・再度書き込みを行う"),
        QString(),
        tr("ベリファイに失敗した場合"),
        tr("　・上のチェックボックスにチェックをいれない"),
        tr("　・R/Wの電源を入れ直す"),
        tr("　・再度書き込みを行う"),
    }.join(QLatin1Char('\n')));

    MakeOkCancel(this, OKBtn, CancelBtn, tr("設定"), 79, 207, 212);
}

// ---- SearchWaitDialog ------------------------------------------------------

SearchWaitDialog::SearchWaitDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    // The window flags request a title bar without naming a close button; reject() and
    // closeEvent() cover the other ways to close it.
    SetupDialog(this, QStringLiteral("Guage1Dlg"), tr("変換実行中"), 333, 125);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, 333, 125);

    // Child of the panel, so its position counts from the panel's corner. It elides because the
    // text set later may be longer than the 313 pixels here.
    Label1 = new ElidedLabel(QString(), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 19, 313, 25);
    Label1->setAlignment(Qt::AlignCenter);

    Button1 = MakeButton(QStringLiteral("Button1"), tr("&Cancel"), QRect(129, 87, 75, 25), Panel1);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setGeometry(8, 54, 318, 20);

    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(1, 1, 316, 18);

    // Constructing the dialog is enough to bring it up. This show() does not wait, so the creator
    // goes on running and has to let events through for the window to be painted.
    show();
}

// QDialog turns Escape into reject(); doing nothing here keeps the window up.
void SearchWaitDialog::reject() {}

// An ignored close event also makes close() fail, so code that wants the window gone has to hide
// or destroy it.
void SearchWaitDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- ChangePortDialog ------------------------------------------------------

ChangePortDialog::ChangePortDialog(QWidget* owner) : QDialog(owner) {
    SetupDialog(this, QStringLiteral("PortSetDlg"), tr("COMポートの設定"), 322, 107);

    ComComboBox1 = new ElidedComboBox(this);
    ComComboBox1->setObjectName(QStringLiteral("ComComboBox1"));
    ComComboBox1->setGeometry(8, 19, 218, 20);
    ComComboBox1->addItem(QStringLiteral("COM12"));

    BTCheckPort = MakeButton(QStringLiteral("BTCheckPort"), tr("ポートの確認..."), QRect(232, 17, 87, 25), this);
    connect(BTCheckPort, &QPushButton::clicked, this, &ChangePortDialog::showPorts);

    MakeOkCancel(this, OKBtn, CancelBtn, tr("設定"), 59, 187, 70);
}

void ChangePortDialog::TiePorts(const QStringList& ports, const QString& current) {
    ComComboBox1->clear();
    ComComboBox1->addItems(ports);
    // If the current port is not listed, findText() gives -1 and the box shows no choice.
    // Accepting then yields an empty name, which ChangePort() treats as no change, rather than
    // switching to whichever port came first.
    ComComboBox1->setCurrentIndex(ComComboBox1->findText(current, Qt::MatchExactly));
}

void ChangePortDialog::showPorts() { ShowDeviceManager(this); }

// ---- commands --------------------------------------------------------------

bool RunOpenComDialog(PortDialogModel& model, bool* rewriteMode, QWidget* owner, bool cancelEndsProgram) {
    OpenPortDialog dialog(rewriteMode, owner);
    dialog.Fill(model);
    dialog.SetCancelEndsProgram(cancelEndsProgram);
    // Centring comes before the run because the dialog is still hidden; its frame size is
    // estimated from the owner's borders.
    CentreOn(&dialog, owner);
    const bool confirmed = ExecModal(dialog) == QDialog::Accepted;
    // Read back after a cancel too, so the model changes either way and the caller must go by the
    // return value.
    dialog.ReadBack(model);
    return confirmed;
}

void ChangePort(AppCore& core, QWidget* owner) {
    // Everything below reads or switches the port of the core's session, so without a module no
    // dialog appears.
    if (!core.HasModule()) return;
    ChangePortDialog dialog(owner);
    dialog.TiePorts(core.ListPorts(), core.session().PortName());
    CentreOn(&dialog, owner);
    if (ExecModal(dialog) != QDialog::Accepted) return;
    // Read after the dialog has closed, which works because it is a local object and its widgets
    // live until this function returns.
    const QString chosen = dialog.ComComboBox1->currentText();
    // Nothing chosen (no port listed) or the port already in use: no change.
    if (chosen.isEmpty() || chosen == core.session().PortName()) return;
    core.SwitchPort(chosen);
}

}  // namespace qm9::gui
