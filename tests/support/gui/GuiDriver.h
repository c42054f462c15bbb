#pragma once
// Plays the operator in GUI tests: answers modal dialogs and message boxes
// (through the program's modal driver), presses keys the way the window
// system delivers them (shortcuts first), double-clicks with modifiers.

#include <functional>
#include <map>
#include <ostream>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStringList>

#include "gui/Forms.h"

// Exported by QtGui; QTest uses it the same way to let shortcuts see a key
// before the focus widget does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

// Readable Qt strings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}

namespace qm9::test {

// Installed for its lifetime. Message boxes are recorded and confirmed;
// another dialog runs the handler registered for its object name, or is
// cancelled.
class OperatorScript {
public:
    using Handler = std::function<int(QDialog&)>;

    OperatorScript() {
        previous_ = gui::SetModalDriver([this](QDialog& dialog) { return Answer(dialog); });
    }
    ~OperatorScript() { gui::SetModalDriver(std::move(previous_)); }
    OperatorScript(const OperatorScript&) = delete;
    OperatorScript& operator=(const OperatorScript&) = delete;

    void on(const QString& objectName, Handler handler) { handlers_[objectName] = std::move(handler); }

    QStringList boxes;         // texts of the message boxes, in order
    QStringList boxTitles;     // their window titles
    QStringList boxButtons;    // their buttons' texts, joined by "|"
    QStringList boxParents;    // object names of the windows they belong to
    QList<bool> boxOnTop;      // whether each stays on top of other windows
    QStringList dialogs;       // object names of the other dialogs, in order

private:
    int Answer(QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes << box->text();
            boxTitles << box->windowTitle();
            QStringList buttons;
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            boxButtons << buttons.join(QLatin1Char('|'));
            boxParents << (box->parentWidget() ? box->parentWidget()->objectName() : QString());
            boxOnTop << bool(box->windowFlags() & Qt::WindowStaysOnTopHint);
            return QDialog::Accepted;
        }
        dialogs << dialog.objectName();
        const auto it = handlers_.find(dialog.objectName());
        if (it == handlers_.end()) return QDialog::Rejected;
        return it->second(dialog);
    }

    gui::ModalDriver previous_;
    std::map<QString, Handler> handlers_;
};

// Clicks `button` of `dialog` and returns the dialog's result.
inline int Click(QDialog& dialog, const char* button) {
    if (auto* b = dialog.findChild<QAbstractButton*>(QLatin1String(button))) b->click();
    return dialog.result();
}

// A key press and release as the window system delivers them: a shortcut
// of the window gets the key first.
inline void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

inline void DoubleClick(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(5, 5);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(target, &event);
}

// Shows `window` as the active window, so that its shortcuts work.
inline void ShowActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

inline void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace qm9::test
