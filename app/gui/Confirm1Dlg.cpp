/*
 * Builds a small fixed-size window of two labels and one button, then lets its owner change text,
 * colour, size and enabled state through thin setters. It is shown without blocking, so the caller
 * keeps running and later setter calls alter what is displayed. The constructor publishes the
 * dialog in a global pointer, which the destructor withdraws.
 */
#include "app/gui/Confirm1Dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/gui/Forms.h"

namespace qm9::gui {

TConfirm1Dlg* Confirm1Dlg = nullptr;

namespace {
// Sets both roles because labels draw with WindowText and buttons with ButtonText.
void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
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
    // If a newer dialog has taken over the pointer, destroying this one must leave it alone.
    if (Confirm1Dlg == this) Confirm1Dlg = nullptr;
}

void TConfirm1Dlg::setOkEnabled(bool on) { OKBtn->setEnabled(on); }

// The qualified call is needed: a plain setEnabled here would call itself without end.
void TConfirm1Dlg::setEnabled(bool on) { QDialog::setEnabled(on); }

void TConfirm1Dlg::setLabel1(const QString& text) { Label1->setText(text); }

void TConfirm1Dlg::setLabel2(const QString& text) { Label2->setText(text); }

void TConfirm1Dlg::setLabel1FontSize(int points) {
    // Editing a copy keeps the family; the point size replaces the pixel size set in the
    // constructor.
    QFont f = Label1->font();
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

// Closing only hides the dialog here; the object and the global pointer last until destruction.
void TConfirm1Dlg::closeDialog() { close(); }

}  // namespace qm9::gui
