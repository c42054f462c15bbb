#include "gui/UpdateWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef QM9_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

#include "gui/AboutDialog.h"
#include "gui/UpdateProgressDialog.h"
#include "gui/Forms.h"
#include "gui/LogText.h"
#include "gui/PortDialogs.h"
#include "settings/DeploymentKeys.h"
#include "gui/UpdateSettingsDialog.h"
#include "gui/StationWindow.h"
#include "platform/SerialPort.h"

namespace qm9::gui {

UpdateWindow* RXProgAppForm = nullptr;

namespace {

const char* const kDesignCaption = QT_TRANSLATE_NOOP("qm9::gui::UpdateWindow", "QM9 ファームウェアアップデート");
const QString kCaptionSuffix = QStringLiteral(" for QM9Z-J738N5KT");
const char* const kInitialiseQuestion = QT_TRANSLATE_NOOP(
    "qm9::gui::UpdateWindow",
    "R/WのEEPROMを初期化します。R/Wの設定は工場出荷時の値に戻ります。\n"
    "初期化前の設定はバックアップファイルに保存され、ログにそのファイル名が表示されます。\n"
    "初期化しますか?");

// The SHA-256 of a file's content; empty when it cannot be read.
QByteArray FileDigest(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The gauge: a blue bar on the button colour, without a border, and its
// percentage in the middle. No single text colour reads on both the blue and
// the light ground, so the text is drawn in the window's text colour over
// the ground and in white over the bar; the window is disabled while an
// update runs, and the gauge keeps these colours then.
class Gauge : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect();
        painter.fillRect(area, palette().color(QPalette::Active, QPalette::Button));
        const qint64 span = qint64(maximum()) - minimum();
        const qint64 done = std::clamp<qint64>(qint64(value()) - minimum(), 0, span);
        const int filled = span > 0 ? int(area.width() * done / span) : 0;
        const QRect bar(area.left(), area.top(), filled, area.height());
        painter.fillRect(bar, QColor(Qt::blue));
        if (!isTextVisible()) return;
        const QString label = text();
        painter.setClipRect(area.adjusted(filled, 0, 0, 0));
        painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        painter.drawText(area, int(alignment()), label);
        painter.setClipRect(bar);
        painter.setPen(QColor(Qt::white));
        painter.drawText(area, int(alignment()), label);
    }
};

// A window hint "short|long": the short part is the tooltip, the long part
// goes to the status bar.
void SetHint(QAction* action, const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

}  // namespace

UpdateWindow::UpdateWindow(QWidget* parent) : QMainWindow(parent) {
    CreateComponents();
    // The service menus and the address text stay hidden; the gauge starts
    // empty.
    MnCmd->menuAction()->setVisible(false);
    MnConfig->menuAction()->setVisible(false);
    STAddr->setVisible(false);
    CGauge1->setValue(0);
    // The verdict's two sounds (they need no settings).
    OpenSounds();
    // The core: default settings and options, the module's session and the
    // log panel, the built-in image. The window shares its thread with the
    // serial line, so the line keeps the window's events going while it
    // waits for the module: the window repaints, answers and takes a drop.
    core_ = std::make_unique<AppCore>(this, memoLog_.get(), [] {
        auto line = std::make_unique<SerialPort>();
        line->setWhileWaiting([] { QCoreApplication::processEvents(); });
        return line;
    });
    LoadDeploymentKeys();
    RXProgAppForm = this;
}

UpdateWindow::~UpdateWindow() {
    endSearchWait();
    core_.reset();
    if (RXProgAppForm == this) RXProgAppForm = nullptr;
}

// ---- construction ----------------------------------------------------------

void UpdateWindow::CreateComponents() {
    setObjectName(QStringLiteral("RXProgAppForm"));
    setWindowTitle(tr(kDesignCaption));
    setWindowIcon(QIcon(QStringLiteral(":/icons/qm9update.png")));
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    // Top strip: the tool bar and the address text.
    auto* strip = new QWidget(central);
    strip->setFixedHeight(30);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(strip);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(22, 22));
    TB_Write = new QToolButton(ToolBar1);
    TB_Write->setObjectName(QStringLiteral("TB_Write"));
    TB_Write->setIcon(QIcon(QStringLiteral(":/icons/qm9update.png")));
    TB_Write->setToolTip(tr("ファームアップデート"));
    TB_Write->setStatusTip(tr("ファームアップデート"));
    TB_Write->setAutoRaise(true);
    connect(TB_Write, &QToolButton::clicked, this, &UpdateWindow::updateModule);
    ToolBar1->addWidget(TB_Write);
    ToolBar1->addSeparator();
    stripLayout->addWidget(ToolBar1);
    STAddr = new QLabel(strip);
    STAddr->setObjectName(QStringLiteral("STAddr"));
    stripLayout->addWidget(STAddr);
    stripLayout->addStretch(1);
    column->addWidget(strip);

    // Stage title and gauge.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 2, 0);
    STTitle = new QLabel(central);
    STTitle->setObjectName(QStringLiteral("STTitle"));
    STTitle->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STTitle->setFont(FormFont(QStringLiteral("ＭＳ 明朝"), 24));
    QPalette titlePalette = STTitle->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::black);
    STTitle->setPalette(titlePalette);
    STTitle->setFixedHeight(36);
    row->addWidget(STTitle, 1);
    CGauge1 = new Gauge(central);
    CGauge1->setObjectName(QStringLiteral("CGauge1"));
    CGauge1->setRange(0, 100);
    CGauge1->setAlignment(Qt::AlignCenter);
    CGauge1->setFixedHeight(36);
    row->addWidget(CGauge1, 1);
    column->addLayout(row);

    // The log panel.
    SPTMemo = new QPlainTextEdit(central);
    SPTMemo->setObjectName(QStringLiteral("SPTMemo"));
    SPTMemo->setFont(FormFont(QStringLiteral("ＭＳ 明朝"), 13));
    SPTMemo->setMinimumHeight(211);
    SPTMemo->setAcceptDrops(false);  // dropped files belong to the window
    SPTMemo->setUndoRedoEnabled(false);  // a log keeps no edit history
    // The operator reads, selects and copies the log; nobody edits it.
    SPTMemo->setReadOnly(true);
    SPTMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette memoPalette = SPTMemo->palette();
    memoPalette.setColor(QPalette::Base, ButtonFaceColour());
    SPTMemo->setPalette(memoPalette);
    SPTMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SPTMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(SPTMemo->viewport()->mapToGlobal(pos)); });
    column->addWidget(SPTMemo, 1);
    memoLog_ = std::make_unique<MemoLog>(SPTMemo);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);

    CreateMenus();
    resize(499, 307 + menuBar()->sizeHint().height());
}

void UpdateWindow::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(tr("ファイル(&F)"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->menuAction()->setStatusTip(tr("ファイル関連のコマンド"));
    MnOpenPort = File1->addAction(tr("シリアルポートのオープン(&O)..."));
    MnOpenPort->setObjectName(QStringLiteral("MnOpenPort"));
    SetHint(MnOpenPort, tr("シリアルポートのオープン|起動時のポート選択をもう一度開く (再書込み設定もここから)"));
    connect(MnOpenPort, &QAction::triggered, this, &UpdateWindow::reopenPortDialog);
    MnStation = File1->addAction(tr("ステーション(&S)..."));
    MnStation->setObjectName(QStringLiteral("MnStation"));
    SetHint(MnStation, tr("ステーション|スロットごとにモジュールを同時にアップデートするステーションのウィンドウ"));
    connect(MnStation, &QAction::triggered, this, &UpdateWindow::openStation);
    File1->addSeparator();
    FileExit1 = File1->addAction(tr("終了(&X)"));
    FileExit1->setObjectName(QStringLiteral("FileExit1"));
    SetHint(FileExit1, tr("終了|アプリケーションの終了"));
    connect(FileExit1, &QAction::triggered, this, &UpdateWindow::exitProgram);

    MnCmd = bar->addMenu(tr("コマンド"));
    MnCmd->setObjectName(QStringLiteral("MnCmd"));
    MnConfig = bar->addMenu(tr("設定"));
    MnConfig->setObjectName(QStringLiteral("MnConfig"));
    CreateServiceMenus();

    MnFarm = bar->addMenu(tr("ファーム(&E)"));
    MnFarm->setObjectName(QStringLiteral("MnFarm"));
    N2 = MnFarm->addAction(tr("アップデート"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    SetHint(N2, tr("ファームアップデート"));
    connect(N2, &QAction::triggered, this, &UpdateWindow::updateModule);

    Help1 = bar->addMenu(tr("ヘルプ(&H)"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setStatusTip(tr("ヘルプトピック"));
    HelpAbout1 = Help1->addAction(tr("バージョン情報(&A)..."));
    HelpAbout1->setObjectName(QStringLiteral("HelpAbout1"));
    SetHint(HelpAbout1, tr("バージョン情報|プログラム情報，バージョン番号，著作権の表示"));
    connect(HelpAbout1, &QAction::triggered, this, &UpdateWindow::showAbout);

    // The popup menu of the window and the log panel. Its actions belong to
    // the window too, so F4 and F9 work wherever the focus is.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MnClear = PopupMenu1->addAction(tr("クリア"));
    MnClear->setObjectName(QStringLiteral("MnClear"));
    MnClear->setShortcut(QKeySequence(Qt::Key_F4));
    connect(MnClear, &QAction::triggered, this, &UpdateWindow::clearLog);
    PopupMenu1->addSeparator();
    MnProgram = PopupMenu1->addAction(tr("書込"));
    MnProgram->setObjectName(QStringLiteral("MnProgram"));
    MnProgram->setShortcut(QKeySequence(Qt::Key_F9));
    connect(MnProgram, &QAction::triggered, this, &UpdateWindow::updateModule);
    addAction(MnClear);
    addAction(MnProgram);

    // Cut, copy and paste act on the focused text control.
    enum class Edit { Cut, Copy, Paste };
    struct EditAction {
        const char* name;
        QKeySequence::StandardKey key;
        Edit edit;
    };
    static const EditAction kEdits[] = {
        {"EditCut1", QKeySequence::Cut, Edit::Cut},
        {"EditCopy1", QKeySequence::Copy, Edit::Copy},
        {"EditPaste1", QKeySequence::Paste, Edit::Paste},
    };
    for (const EditAction& e : kEdits) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(e.name));
        action->setShortcut(e.key);
        const Edit edit = e.edit;
        connect(action, &QAction::triggered, this, [edit] {
            QWidget* focus = QApplication::focusWidget();
            if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
                if (edit == Edit::Cut) memo->cut();
                if (edit == Edit::Copy) memo->copy();
                if (edit == Edit::Paste) memo->paste();
            } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
                if (edit == Edit::Cut) line->cut();
                if (edit == Edit::Copy) line->copy();
                if (edit == Edit::Paste) line->paste();
            }
        });
        addAction(action);
    }
}

void UpdateWindow::OpenSounds() { OpenVerdictSounds(this, SuccessSound, FailureSound); }

void UpdateWindow::LoadDeploymentKeys() {
    // Without keys the update refuses to start and says why; the operator
    // is told at the first show. A warning (for example a file others can
    // read) is shown in the log.
    core_->UseKeys(LoadKeysFile(FindKeysFile()));
}

// ---- commands --------------------------------------------------------------

void UpdateWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (startUpOnFirstShow_) QTimer::singleShot(0, this, &UpdateWindow::startUp);
}

void UpdateWindow::startUp() {
    pump();
    bringToFront();
    setWindowTitle(windowTitle() + kCaptionSuffix);
    bool keepOpen = true;
    RunCore([this, &keepOpen] {
        core_->CheckKeysAtStartUp();
        keepOpen = core_->SearchAtStartUp();
    });
    // Port dialog cancelled: the window closes; nothing touches the
    // connection any more.
    if (!keepOpen && core_->HasModule()) close();
}

bool UpdateWindow::RunCore(const std::function<void()>& handler) {
    // One handler at a time: the waits inside a handler let other events
    // run, and none of them may start a second exchange on the port.
    if (!core_->HasModule() || busy_ > 0) return false;
    ++busy_;
    RunHandler(this, handler);
    --busy_;
    // A close asked for meanwhile happens now that the connection is idle.
    if (busy_ == 0 && closeRequested_) close();
    else if (busy_ == 0 && !pendingDrop_.isEmpty()) QTimer::singleShot(0, this, &UpdateWindow::LoadPendingDrop);
    return true;
}

std::optional<HandlerResult> UpdateWindow::RunItem(const ServiceItem& item) {
    if (SendsIdCode(item) && busy_ == 0 && core_->HasModule() && !IdCodesMaySend()) return std::nullopt;
    // The initialisation resets the module's settings: only when the
    // operator says so.
    if (ResetsModuleSettings(item) && busy_ == 0 && core_->HasModule() &&
        !AskYesNo(this, tr("初期化"), tr(kInitialiseQuestion)))
        return std::nullopt;
    std::optional<HandlerResult> result;
    RunCore([this, &item, &result] { result = RunServiceItem(*core_, item); });
    return result;
}

bool UpdateWindow::IdCodesMaySend() {
    if (!refusedKeys_) return true;
    const QByteArray now = FileDigest(core_->keysPath());
    if (!now.isEmpty() && now != *refusedKeys_) {
        refusedKeys_.reset();
        core_->AddLogLine(QStringLiteral("鍵ファイルが変わったため、読み込み直しました (the keys file changed and was read again)"),
                          Show::Always);
        core_->UseKeys(LoadKeysFile(core_->keysPath()));
        return true;
    }
    const QString line =
        QStringLiteral("この R/W は鍵ファイルの ID コードを拒否しました。鍵ファイルが変わるまで ID コードは送りません "
                       "(the module refused the ID codes; none is sent again until the keys file changes)");
    core_->AddLogLine(line, Show::Always);
    showMessage(line);
    return false;
}

void UpdateWindow::updateModule() {
    if (busy_ == 0 && core_->HasModule() && !IdCodesMaySend()) return;
    std::optional<UpdateResult> result;
    RunCore([this, &result] { result = core_->UpdateFoundModule(); });
    if (result) lastUpdate_ = result;
    // The microcontroller may erase itself after repeated refusals: a
    // refused code is never sent again as it was.
    if (result && result->refusal == Refusal::IdCode) refusedKeys_ = FileDigest(core_->keysPath());
}

void UpdateWindow::clearLog() { core_->ClearLog(); }

void UpdateWindow::showAbout() {
    if (!AboutBox) new AboutDialog(this);
    ExecModal(*AboutBox);
}

void UpdateWindow::exitProgram() { close(); }

void UpdateWindow::openStation() {
    // The station's own configuration, from its settings file; a window of
    // its own that goes when it is closed.
    StationWindow::Setup setup;
    setup.config = StationConfig::Load(setup.settingsPath);
    auto* station = new StationWindow(std::move(setup));
    station->setAttribute(Qt::WA_DeleteOnClose);
    CentreOn(station, this);
    station->show();
}

void UpdateWindow::editSettings() {
    RunCore([this] { gui::EditSettings(*core_, this); });
}

void UpdateWindow::changePort() {
    RunCore([this] { gui::ChangePort(*core_, this); });
}

void UpdateWindow::reopenPortDialog() {
    if (reopeningPort_) return;
    reopeningPort_ = true;
    RunCore([this] { core_->SearchAtStartUp(); });
    reopeningPort_ = false;
}

void UpdateWindow::HandleDroppedFiles(const QList<QUrl>& urls) {
    bringToFront();
    // A drop while the search or a service command runs is loaded when it
    // has ended, not lost.
    if (busy_ > 0) {
        pendingDrop_ = urls;
        const QString name = urls.isEmpty() ? QString() : QDir::toNativeSeparators(urls.first().toLocalFile());
        core_->AddLogLine(QStringLiteral("ドロップされたファイルは処理の終了後に読み込みます: ") + name +
                              QStringLiteral(" (the dropped file is loaded when the running work ends)"),
                          Show::Always);
        return;
    }
    RunCore([this, &urls] {
        // Only the first file of a drop counts.
        droppedFileName_ = urls.isEmpty() ? QString() : urls.first().toLocalFile();
        if (droppedFileName_.isEmpty()) return;
        // A file that cannot be used leaves the image that was there.
        core_->LoadFirmwareFile(droppedFileName_, AppCore::IfUnusable::KeepPrevious);
    });
}

void UpdateWindow::LoadPendingDrop() {
    if (busy_ > 0 || pendingDrop_.isEmpty()) return;
    const QList<QUrl> urls = std::exchange(pendingDrop_, {});
    HandleDroppedFiles(urls);
}

void UpdateWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void UpdateWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Loading may show a message box: let the drag finish first.
    QTimer::singleShot(0, this, [this, urls] { HandleDroppedFiles(urls); });
}

void UpdateWindow::contextMenuEvent(QContextMenuEvent* event) { PopupMenu1->popup(event->globalPos()); }

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // While an update runs the window is disabled and cannot be closed.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // While a handler (the start-up search, a service command) is using the
    // connection, the window closes as soon as it is done.
    if (busy_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    closeRequested_ = false;
    ReleaseOnClose();
    event->accept();
}

void UpdateWindow::ReleaseOnClose() {
    endSearchWait();
    core_->ReleaseConnection();
#ifdef QM9_HAVE_MULTIMEDIA
    delete SuccessSound;
    delete FailureSound;
#endif
    SuccessSound = nullptr;
    FailureSound = nullptr;
}

// ---- ControllerHost --------------------------------------------------------

void UpdateWindow::pump() { QCoreApplication::processEvents(); }

QWidget* UpdateWindow::BoxParent() {
    // A box raised during a search or an update comes above the dialog that
    // stays on top meanwhile, not behind it.
    if (searchWait_ && searchWait_->isVisible()) return searchWait_;
    if (Confirm1Dlg && Confirm1Dlg->isVisible()) return Confirm1Dlg;
    return this;
}

void UpdateWindow::showMessage(const QString& text) { ShowMessageBox(BoxParent(), text); }

void UpdateWindow::showError(const QString& text) { ShowErrorBox(BoxParent(), text); }

void UpdateWindow::setGauge(int percent) { CGauge1->setValue(percent); }

void UpdateWindow::setStatusText(const QString& text) {
    if (text.isEmpty())
        StatusBar->clearMessage();
    else
        StatusBar->showMessage(text);
}

bool UpdateWindow::choosePort(PortDialogModel& model) {
    // Reopened from the menu, the dialog is a new choice: rewrite mode only
    // when its button is pressed again. キャンセル keeps the old one.
    const bool rewriteBefore = core_->InRewriteMode();
    if (reopeningPort_) core_->SetRewriteMode(false);
    bool confirmed = false;
    if (PortChooser) {
        confirmed = PortChooser(model);
    } else {
        bool rewrite = core_->InRewriteMode();
        confirmed = RunOpenComDialog(model, &rewrite, this, !reopeningPort_);
        core_->SetRewriteMode(rewrite);
    }
    if (!confirmed) core_->SetRewriteMode(rewriteBefore);
    // The search's verdict (or rewrite mode) decides the update commands
    // anew; a refused keys file keeps them off.
    if (confirmed && reopeningPort_) setUpdateCommandsEnabled(!refusedKeys_);
    return confirmed;
}

void UpdateWindow::beginSearchWait(const QString& caption, const QString& label) {
    endSearchWait();
    searchWait_ = new SearchWaitDialog(this);
    searchWait_->Button1->hide();
    searchWait_->Panel2->hide();
    searchWait_->ProgressBar1->hide();
    searchWait_->setWindowTitle(caption);
    searchWait_->Label1->setText(label);
    pump();
    if (!searchWait_) return;
    searchWait_->show();
    searchWait_->raise();
    searchWait_->activateWindow();
    pump();
}

void UpdateWindow::setSearchWaitLabel(const QString& label) {
    if (searchWait_) searchWait_->Label1->setText(label);
}

void UpdateWindow::endSearchWait() {
    // The wait dialog refuses to be closed; it is simply removed.
    if (!searchWait_) return;
    delete searchWait_;
}

void UpdateWindow::disableUpdateCommands() { setUpdateCommandsEnabled(false); }


void UpdateWindow::closeMainWindow() {
    // The dialog reopened from the menu was cancelled: the window stays.
    if (reopeningPort_) return;
    // The connection asks from inside a handler: the window closes once the
    // handler has returned.
    if (busy_ > 0)
        closeRequested_ = true;
    else
        QTimer::singleShot(0, this, &QWidget::close);
}

// ---- AppView ---------------------------------------------------------------

void UpdateWindow::setTitle(const QString& text) { STTitle->setText(LogLineText(text)); }

void UpdateWindow::setBlockAddress(const QString& text) { STAddr->setText(text); }

void UpdateWindow::setMainEnabled(bool on) { setEnabled(on); }

void UpdateWindow::setUpdateCommandsEnabled(bool on) {
    TB_Write->setEnabled(on);
    MnFarm->setEnabled(on);
    MnFarm->menuAction()->setEnabled(on);
}

std::unique_ptr<ProgressDialog> UpdateWindow::createProgressDialog() {
    // The update's lines are followed from its start.
    memoLog_->follow();
    return std::make_unique<ProgressDialogHandle>(this, [this] {
        auto* dialog = new UpdateProgressDialog(this);
        // Placed where it hides neither the stage title nor the gauge (nor
        // the tool bar and menus above them), beside the window (and so
        // off its log) wherever the screen is wide enough for both.
        QRect mainFrame = frameGeometry();
        const QSize dialogFrame = FrameSize(dialog, this);
        QPoint shift;
        if (!isMaximized() && !isFullScreen())
            shift = MainWindowPlaceForProgress(AvailableArea(this), mainFrame, dialogFrame) - mainFrame.topLeft();
        if (!shift.isNull()) {
            move(pos() + shift);
            mainFrame.translate(shift);
        }
        const QPoint gaugeBottom = CGauge1->mapToGlobal(QPoint(0, CGauge1->height() - 1)) + shift;
        const QPoint titleBottom = STTitle->mapToGlobal(QPoint(0, STTitle->height() - 1)) + shift;
        const QRect keep(mainFrame.topLeft(),
                         QPoint(mainFrame.right(), std::max(gaugeBottom.y(), titleBottom.y())));
        dialog->move(ProgressDialogPlace(AvailableArea(this), mainFrame, keep, dialogFrame));
        return dialog;
    });
}

void UpdateWindow::playSound(bool success) { PlayVerdictSound(SuccessSound, FailureSound, success); }

void UpdateWindow::bringToFront() {
    raise();
    activateWindow();
}

}  // namespace qm9::gui
