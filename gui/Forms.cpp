/*
 * Supplies what the windows have in common: fonts, message boxes, window placement, widgets that
 * shorten long text, and a radio button group. The boxes run through ExecModal(), which hands the
 * dialog to the installed driver or, without one, calls exec(). CentreOn() takes the size from
 * FrameSize() and the screen from AvailableArea(), then clamps the result with KeepInside(). The
 * eliding widgets keep their full text and shorten it only while painting, with the whole text as
 * a tooltip.
 */
#include "gui/Forms.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QStylePainter>

#ifdef QM9_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#endif

namespace qm9::gui {

namespace {

ModalDriver& Driver() {
    // Built on first use, so it exists however early a caller asks. It starts empty, which
    // ExecModal() takes as "run the dialog for real".
    static ModalDriver driver;
    return driver;
}

// Installed Japanese fonts that stand in for a Windows form font.
QStringList FallbacksFor(const QString& name) {
    if (name.contains(QStringLiteral("明朝")))
        return {QStringLiteral("MS Mincho"), QStringLiteral("IPAMincho"), QStringLiteral("IPAexMincho"),
                QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")};
    // The P is the full-width letter, as the forms write it. A name that matches neither test gets
    // the fixed-width list below.
    if (name.contains(QStringLiteral("Ｐゴシック")))
        return {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")};
    return {QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
            QStringLiteral("Noto Sans CJK JP")};
}

}  // namespace

QFont FormFont(const QString& name, int pixelSize) {
    QFont font;
    font.setFamilies(QStringList{name} + FallbacksFor(name));
    // Pixels rather than points: the forms place their widgets at fixed pixel positions, and text
    // sized by the screen's resolution could outgrow them.
    font.setPixelSize(pixelSize);
    return font;
}

QColor ButtonFaceColour() { return QApplication::palette().color(QPalette::Button); }

int ExecModal(QDialog& dialog) {
    if (Driver()) return Driver()(dialog);
    return dialog.exec();
}

ModalDriver SetModalDriver(ModalDriver driver) {
    // Taken out before it is overwritten, so that the caller can put the previous driver back
    // later.
    ModalDriver previous = std::move(Driver());
    Driver() = std::move(driver);
    return previous;
}

namespace {
void RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            const QString& button) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    // An ordinary box could open underneath a parent that stays on top, and its modality would
    // then block a window that hides it.
    if (parent && (parent->window()->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setDefaultButton(box.addButton(button, QMessageBox::AcceptRole));
    ExecModal(box);
}
}  // namespace

void OpenVerdictSounds(QObject* owner, QSoundEffect*& success, QSoundEffect*& failure) {
    success = failure = nullptr;
#ifdef QM9_HAVE_MULTIMEDIA
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Without an output device both pointers stay null, which PlayVerdictSound() takes as silence.
    if (device.isNull()) return;
    success = new QSoundEffect(device, owner);
    success->setObjectName(QStringLiteral("SuccessSound"));
    success->setSource(QUrl(QStringLiteral("qrc:/sounds/Sound_ring5.wav")));
    failure = new QSoundEffect(device, owner);
    failure->setObjectName(QStringLiteral("FailureSound"));
    failure->setSource(QUrl(QStringLiteral("qrc:/sounds/Sound_alarm1.wav")));
#else
    (void)owner;
#endif
}

void PlayVerdictSound(QSoundEffect* success, QSoundEffect* failure, bool ok) {
#ifdef QM9_HAVE_MULTIMEDIA
    if (QSoundEffect* sound = ok ? success : failure) sound->play();
#else
    (void)success;
    (void)failure;
    (void)ok;
#endif
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    RunBox(parent, QMessageBox::NoIcon, QApplication::applicationName(), text, QStringLiteral("OK"));
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    RunBox(parent, QMessageBox::Critical, QCoreApplication::translate("qm9::gui::Forms", "エラー"), text, QCoreApplication::translate("qm9::gui::Forms", "はい"));
}

void ShowInformationBox(QWidget* parent, const QString& title, const QString& text) {
    RunBox(parent, QMessageBox::Information, title, text, QStringLiteral("OK"));
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    if (parent && (parent->window()->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* yes = box.addButton(QCoreApplication::translate("qm9::gui::Forms", "はい"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("YesButton"));
    QPushButton* no = box.addButton(QCoreApplication::translate("qm9::gui::Forms", "いいえ"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("NoButton"));
    box.setDefaultButton(no);
    // Escape and the title bar's close button count as "no", and so does Enter through the default
    // button above. Only a deliberate choice gives true.
    box.setEscapeButton(no);
    ExecModal(box);
    // If the driver returns without a click, clickedButton() is null and the answer is false.
    return box.clickedButton() == yes;
}

void RunHandler(QWidget* parent, const std::function<void()>& handler) {
    try {
        // Exceptions derived from std::exception end here as an error box; others pass on to the
        // caller.
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(parent, QString::fromUtf8(e.what()));
    }
}

// ---- placement ---------------------------------------------------------------

QSize FrameSize(const QWidget* window, const QWidget* reference) {
    if (window->isVisible()) return window->frameGeometry().size();
    QSize decorations(0, 0);
    // A hidden window has no measured frame yet, so the borders are borrowed from the visible
    // reference. If that is 800x600 inside a frame of 816x639, the borders add 16x39, and a
    // 365x291 dialog counts as 381x330.
    if (reference && reference->window()->isVisible())
        decorations = reference->window()->frameGeometry().size() - reference->window()->size();
    return window->size() + decorations;
}

QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& area) {
    // With an area from 0 that is 1000 wide, a window of 300 wanted at 900 moves to 700. One of
    // 1200 gives min(900, -200) = -200, and the outer max brings it to 0: when the window is too
    // large, its top left corner stays visible.
    const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - size.height()));
    return QPoint(x, y);
}

QRect AvailableArea(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void CentreOn(QWidget* window, const QWidget* over) {
    const QWidget* owner = over ? over->window() : nullptr;
    // A hidden owner is no useful anchor; the window is then centred on its own screen.
    if (owner && !owner->isVisible()) owner = nullptr;
    const QSize frame = FrameSize(window, owner);
    const QRect area = AvailableArea(owner ? owner : window);
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    window->move(KeepInside(centre - QPoint(frame.width() / 2, frame.height() / 2), frame, area));
}

// ---- long texts ----------------------------------------------------------------

namespace {
// Shows `full` as the tooltip of `w` while it is drawn elided.
void TipWhenElided(QWidget* w, const QString& full, const QString& shown) {
    const QString tip = shown == full ? QString() : full;
    // This runs on each paint. Setting an unchanged tooltip would send the widget a needless
    // change event every time.
    if (w->toolTip() != tip) w->setToolTip(tip);
}
}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The label may be narrower than its text: the text is elided instead.
    setMinimumWidth(0);
    // A label's size hint follows its full text; with Ignored, a layout may give it less.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QString ElidedLabel::shownText() const {
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // QLabel's own paintEvent() is bypassed, as it would draw the unshortened text.
    QFrame::paintEvent(event);  // the frame only
    const QString shown = shownText();
    TipWhenElided(this, text(), shown);
    QPainter painter(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, r, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
    view()->setTextElideMode(Qt::ElideMiddle);
}

QRect ElidedComboBox::textRect() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

QString ElidedComboBox::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textRect().width() - 2);
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // Only the style option gets the short text; currentText() stays complete for callers that
    // read the choice.
    opt.currentText = shownText();
    TipWhenElided(this, currentText(), opt.currentText);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

namespace {
// Items no wider than the view, so that the view elides what does not fit.
class FitWidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Without this cap a long item would be laid out at its full width and cut off at the edge
        // instead of elided.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            size.setWidth(std::min(size.width(), view->viewport()->width()));
        return size;
    }
};
}  // namespace

void ElideItemsInTheMiddle(QListWidget* list) {
    if (!list) return;
    list->setTextElideMode(Qt::ElideMiddle);
    // The view does not take ownership of a delegate; the list as parent deletes it.
    list->setItemDelegate(new FitWidthDelegate(list));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setSpacing(2);
    if (columns < 1) columns = 1;
    // Rounded up, so that a partly filled last column fits. Five items in two columns give (5 + 1)
    // / 2 = 3 rows: items 0 to 2 fill column 0, item 3 goes to row 0 and item 4 to row 1 of column
    // 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    // Items run down the first column, then down the next.
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The id is the item's index, so itemIndex() can return checkedId() directly; that is -1
        // while nothing is checked.
        buttons_->addButton(button, i);
        grid->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
    }
}

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = buttons_->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: clear the group (an exclusive group refuses to uncheck).
    buttons_->setExclusive(false);
    for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
    buttons_->setExclusive(true);
}

int RadioGroup::count() const { return static_cast<int>(buttons_->buttons().size()); }

}  // namespace qm9::gui
