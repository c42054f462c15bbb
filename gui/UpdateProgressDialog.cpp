#include "gui/UpdateProgressDialog.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "gui/Forms.h"
#include "gui/LogText.h"

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define QM9_WATCH_XCB 1
#endif

namespace qm9::gui {

UpdateProgressDialog* Confirm1Dlg = nullptr;

namespace {
void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    w->setPalette(p);
}
}  // namespace

#ifdef QM9_WATCH_XCB
// Another program (a window manager, a script) may destroy the dialog's
// window under it. The dialog then goes as well, so that its owner makes it
// again with the same texts, instead of waiting for a press on a window
// nobody can see with the main window disabled behind it.
class UpdateProgressDialog::WindowLossWatch : public QAbstractNativeEventFilter {
public:
    explicit WindowLossWatch(UpdateProgressDialog* dialog) : dialog_(dialog) { qApp->installNativeEventFilter(this); }
    ~WindowLossWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const WId own = dialog_->internalWinId();
        if (own == 0 || static_cast<const xcb_destroy_notify_event_t*>(message)->window != own) return false;
        // Not from inside the window system's event: once it is handled.
        QTimer::singleShot(0, dialog_, [dialog = dialog_] { delete dialog; });
        return false;
    }

private:
    UpdateProgressDialog* dialog_;
};
#else
class UpdateProgressDialog::WindowLossWatch {
public:
    explicit WindowLossWatch(UpdateProgressDialog*) {}
};
#endif

UpdateProgressDialog::UpdateProgressDialog(QWidget* owner)
    // A title and nothing else: no minimise, maximise or close button.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Confirm1Dlg"));
    setWindowTitle(tr("マイコンへの書き込み"));
    setFixedSize(313, 190);
    setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    SetTextColour(this, Qt::blue);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 40, 297, 97);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(FormFont(QStringLiteral("ＭＳ ゴシック"), 12));
    SetTextColour(Label1, Qt::blue);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 12, 289, 22);
    Label2->setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    SetTextColour(Label2, MaroonColour());

    OKBtn = new QPushButton(tr("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(119, 156, 75, 25);
    OKBtn->setAutoDefault(false);
    OKBtn->setFocusPolicy(Qt::NoFocus);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    if (QGuiApplication::platformName() == QLatin1String("xcb")) windowLoss_ = std::make_unique<WindowLossWatch>(this);
    Confirm1Dlg = this;
}

UpdateProgressDialog::~UpdateProgressDialog() {
    if (Confirm1Dlg == this) Confirm1Dlg = nullptr;
}

void UpdateProgressDialog::setOkEnabled(bool on) { OKBtn->setEnabled(on); }

void UpdateProgressDialog::setEnabled(bool on) { QDialog::setEnabled(on); }

void UpdateProgressDialog::setHeadline(const QString& text) { Label1->setText(LogLineText(text)); }

void UpdateProgressDialog::setSubline(const QString& text) { Label2->setText(LogLineText(text)); }

void UpdateProgressDialog::setHeadlineSize(int points) {
    QFont f = Label1->font();
    f.setPointSize(points);
    Label1->setFont(f);
}

void UpdateProgressDialog::setHeadlineColour(Colour colour) {
    SetTextColour(Label1, colour == Colour::Red ? QColor(Qt::red) : QColor(Qt::blue));
}

void UpdateProgressDialog::showModeless() {
    setModal(false);
    show();
}

void UpdateProgressDialog::bringToFront() {
    raise();
    activateWindow();
}

void UpdateProgressDialog::waitForAcknowledgement() {
    // Modality takes effect when a window is shown: show it again as modal
    // to the whole program, where it stays until the operator answers.
    hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    bringToFront();
    ExecModal(*this);
}

void UpdateProgressDialog::closeDialog() {
    closable_ = true;
    close();
}

void UpdateProgressDialog::reject() {
    if (closable_) QDialog::reject();  // closeDialog() only
}

void UpdateProgressDialog::closeEvent(QCloseEvent* event) {
    if (!closable_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UpdateProgressDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Not from inside the state change itself.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* owner = parentWidget(); owner && owner->isMinimized())
            owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
        setWindowState(windowState() & ~Qt::WindowMinimized);
        bringToFront();
    });
}

// ---- ProgressDialogHandle ----

ProgressDialogHandle::ProgressDialogHandle(QWidget* owner, std::function<UpdateProgressDialog*()> make)
    : owner_(owner), make_(std::move(make)), dialog_(make_()) {}

ProgressDialogHandle::~ProgressDialogHandle() { delete dialog_.data(); }

UpdateProgressDialog& ProgressDialogHandle::dialog() {
    if (dialog_) return *dialog_;
    dialog_ = make_();
    dialog_->setOkEnabled(okEnabled_);
    dialog_->setEnabled(enabled_);
    if (headlinePoints_) dialog_->setHeadlineSize(headlinePoints_);
    if (colour_ != Colour::Default) dialog_->setHeadlineColour(colour_);
    dialog_->setHeadline(headline_);
    dialog_->setSubline(subline_);
    if (shown_) dialog_->showModeless();
    return *dialog_;
}

void ProgressDialogHandle::setOkEnabled(bool on) {
    okEnabled_ = on;
    if (dialog_) dialog_->setOkEnabled(on);
}

void ProgressDialogHandle::setEnabled(bool on) {
    enabled_ = on;
    if (dialog_) dialog_->setEnabled(on);
}

void ProgressDialogHandle::setHeadline(const QString& text) {
    headline_ = text;
    if (dialog_) dialog_->setHeadline(text);
}

void ProgressDialogHandle::setSubline(const QString& text) {
    subline_ = text;
    if (dialog_) dialog_->setSubline(text);
}

void ProgressDialogHandle::setHeadlineSize(int points) {
    headlinePoints_ = points;
    if (dialog_) dialog_->setHeadlineSize(points);
}

void ProgressDialogHandle::setHeadlineColour(Colour colour) {
    colour_ = colour;
    if (dialog_) dialog_->setHeadlineColour(colour);
}

void ProgressDialogHandle::showModeless() {
    shown_ = true;
    if (dialog_) dialog_->showModeless();
}

void ProgressDialogHandle::bringToFront() {
    if (dialog_) dialog_->bringToFront();
}

void ProgressDialogHandle::waitForAcknowledgement() {
    // A dialog destroyed while the operator had not yet acknowledged the
    // verdict is made again; one that keeps being destroyed leaves the
    // verdict in a message box.
    constexpr int kTries = 3;
    for (int i = 0; i < kTries; ++i) {
        dialog().waitForAcknowledgement();
        if (dialog_) return;
    }
    ShowMessageBox(owner_, subline_);
}

void ProgressDialogHandle::closeDialog() {
    if (dialog_) dialog_->closeDialog();
    if (owner_ && owner_->isMinimized()) owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
}

namespace {
constexpr int kGap = 8;
}

QPoint MainWindowPlaceForProgress(const QRect& screen, const QRect& mainFrame, const QSize& frame) {
    const bool fitsRight = mainFrame.right() + 1 + kGap + frame.width() <= screen.right() + 1;
    const bool fitsLeft = mainFrame.left() - kGap - frame.width() >= screen.left();
    const int both = mainFrame.width() + kGap + frame.width();
    if (fitsRight || fitsLeft || both > screen.width()) return mainFrame.topLeft();
    // The pair centred on the screen, the main window on the left.
    return {screen.left() + (screen.width() - both) / 2, mainFrame.top()};
}

QPoint ProgressDialogPlace(const QRect& screen, const QRect& mainFrame, const QRect& keep, const QSize& frame) {
    const int centredX = mainFrame.center().x() - frame.width() / 2;
    struct Candidate {
        QPoint at;
        QRect mustNotCover;
    };
    const Candidate candidates[] = {
        {{mainFrame.right() + 1 + kGap, mainFrame.top()}, mainFrame},             // right of the main window
        {{mainFrame.left() - kGap - frame.width(), mainFrame.top()}, mainFrame},  // left of it
        {{centredX, keep.bottom() + 1 + kGap}, keep},                             // below title and gauge
        {{centredX, mainFrame.top() - kGap - frame.height()}, mainFrame},         // above the main window
    };
    for (const Candidate& c : candidates) {
        const QPoint at = KeepInside(c.at, frame, screen);
        if (!QRect(at, frame).intersects(c.mustNotCover)) return at;
    }
    // No room anywhere: below title and gauge, as far as the screen allows.
    return KeepInside(candidates[2].at, frame, screen);
}

}  // namespace qm9::gui
