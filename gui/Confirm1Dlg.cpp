/*
 * Shows a fixed-size message window that stays on top, first modeless and later as a modal
 * question, and works out where a window fits beside another. Both phases share closable_: while
 * it is false, reject() and closeEvent() keep the window open. waitForAcknowledgement() and
 * closeDialog() set it, and nothing here clears it. ProgressDialogPlace() stands apart and only
 * computes a position.
 */
#include "gui/Confirm1Dlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "gui/Forms.h"

namespace qm9::gui {

TConfirm1Dlg* Confirm1Dlg = nullptr;

namespace {
void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    // Labels draw their text with one role and buttons with the other; setting both lets one
    // helper serve either.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    w->setPalette(p);
}
}  // namespace

TConfirm1Dlg::TConfirm1Dlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Confirm1Dlg"));
    setWindowTitle(QStringLiteral("マイコンへの書き込み"));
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

    OKBtn = new QPushButton(QStringLiteral("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(119, 156, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    Confirm1Dlg = this;
}

TConfirm1Dlg::~TConfirm1Dlg() {
    // A dialog built later may have taken over the pointer, and that one must stay registered.
    if (Confirm1Dlg == this) Confirm1Dlg = nullptr;
}

void TConfirm1Dlg::setOkEnabled(bool on) { OKBtn->setEnabled(on); }

void TConfirm1Dlg::setEnabled(bool on) { QDialog::setEnabled(on); }

void TConfirm1Dlg::setLabel1(const QString& text) { Label1->setText(text); }

void TConfirm1Dlg::setLabel2(const QString& text) { Label2->setText(text); }

void TConfirm1Dlg::setLabel1FontSize(int points) {
    QFont f = Label1->font();
    // Replaces the pixel size that FormFont() set; the family stays.
    f.setPointSize(points);
    Label1->setFont(f);
}

void TConfirm1Dlg::setLabel1Colour(Colour colour) {
    SetTextColour(Label1, colour == Colour::Red ? QColor(Qt::red) : QColor(Qt::blue));
}

void TConfirm1Dlg::showModeless() {
    setModal(false);
    show();
}

void TConfirm1Dlg::bringToFront() {
    raise();
    activateWindow();
}

void TConfirm1Dlg::waitForAcknowledgement() {
    // Set before the wait, so that Escape and the title bar's close button end it as well as the
    // button.
    closable_ = true;
    // Modality takes effect when a window is shown: show it again as modal
    // to the whole program, where it stays until the operator answers.
    hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    bringToFront();
    OKBtn->setFocus();
    ExecModal(*this);
}

void TConfirm1Dlg::closeDialog() {
    // Without this, closeEvent() would ignore the close() below.
    closable_ = true;
    close();
}

void TConfirm1Dlg::reject() {
    if (closable_) QDialog::reject();
}

void TConfirm1Dlg::closeEvent(QCloseEvent* event) {
    if (!closable_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QPoint ProgressDialogPlace(const QRect& screen, const QRect& mainFrame, const QRect& keep, const QSize& frame) {
    constexpr int kGap = 8;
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
        // Clamping can push a place back over what it must leave free, so the overlap is tested
        // afterwards. With a screen from 0 to 1023, a main frame from 100 to 899 and a window 300
        // wide, the right side wants 899 + 1 + 8 = 908, is clamped to 724 and overlaps; the left
        // wants 100 - 8 - 300 = -208, becomes 0 and overlaps too.
        const QPoint at = KeepInside(c.at, frame, screen);
        if (!QRect(at, frame).intersects(c.mustNotCover)) return at;
    }
    // No room anywhere: below title and gauge, as far as the screen allows.
    return KeepInside(candidates[2].at, frame, screen);
}

}  // namespace qm9::gui
