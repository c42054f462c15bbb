/*
 * Supplies fonts, message boxes, an exception guard and a radio group to the program's windows.
 * The message boxes all pass through RunBox to ExecModal, which either runs the dialog or hands it
 * to an installed driver. RunHandler reports exceptions by the same route, so a driver also
 * answers those boxes. The driver is one process-wide value, and whoever replaces it gets the old
 * one back to restore later.
 */
#include "app/gui/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

namespace qm9::gui {

namespace {

// Created empty on the first call and returned by reference, so SetModalDriver can replace it in
// place.
ModalDriver& Driver() {
    static ModalDriver driver;
    return driver;
}

// Installed Japanese fonts that stand in for a Windows form font.
QStringList FallbacksFor(const QString& name) {
    if (name.contains(QStringLiteral("明朝")))
        return {QStringLiteral("MS Mincho"), QStringLiteral("IPAMincho"), QStringLiteral("IPAexMincho"),
                QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")};
    // The full-width Ｐ marks the proportional face: "ＭＳ ゴシック" lacks it and falls through to the
    // fixed-pitch list, as does any unrecognised name.
    if (name.contains(QStringLiteral("Ｐゴシック")))
        return {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")};
    return {QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
            QStringLiteral("Noto Sans CJK JP")};
}

}  // namespace

QFont FormFont(const QString& name, int pixelSize) {
    QFont font;
    // Families are tried in order, so the requested font wins wherever it is installed.
    font.setFamilies(QStringList{name} + FallbacksFor(name));
    font.setPixelSize(pixelSize);
    return font;
}

QColor ButtonFaceColour() { return QApplication::palette().color(QPalette::Button); }

int ExecModal(QDialog& dialog) {
    // With a driver, exec() is not called and the driver's return value becomes the result.
    if (Driver()) return Driver()(dialog);
    return dialog.exec();
}

ModalDriver SetModalDriver(ModalDriver driver) {
    ModalDriver previous = std::move(Driver());
    Driver() = std::move(driver);
    return previous;
}

namespace {
void RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            const QString& button) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    // As the default button, it is the one Enter presses.
    box.setDefaultButton(box.addButton(button, QMessageBox::AcceptRole));
    ExecModal(box);
}
}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text) {
    RunBox(parent, QMessageBox::NoIcon, QApplication::applicationName(), text, QStringLiteral("OK"));
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    RunBox(parent, QMessageBox::Critical, QStringLiteral("エラー"), text, QStringLiteral("はい"));
}

void ShowInformationBox(QWidget* parent, const QString& title, const QString& text) {
    RunBox(parent, QMessageBox::Information, title, text, QStringLiteral("OK"));
}

// Catches only exceptions derived from std::exception; others pass through to the caller. The
// message is read as UTF-8.
void RunHandler(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(parent, QString::fromUtf8(e.what()));
    }
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setSpacing(2);
    // Keeps the division below from dividing by zero.
    if (columns < 1) columns = 1;
    // Rounds up so that the last column may be short: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows, and item 4 lands in row 1, column 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    // Items run down the first column, then down the next.
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The button's id is its item index, which lets checkedId() serve as itemIndex(), with -1
        // when nothing is checked.
        buttons_->addButton(button, i);
        grid->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
    }
}

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    // An index without a button, such as -1 or one past the end, gives null and falls through to
    // clearing.
    if (QAbstractButton* b = buttons_->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: clear the group (an exclusive group refuses to uncheck).
    buttons_->setExclusive(false);
    for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
    // Exclusivity must come back, or later clicks could leave several buttons checked.
    buttons_->setExclusive(true);
}

int RadioGroup::count() const { return static_cast<int>(buttons_->buttons().size()); }

}  // namespace qm9::gui
