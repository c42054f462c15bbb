#pragma once
// Small pieces every window of the desktop program shares: the form fonts,
// the form colours, modal dialogs and message boxes that tests can drive,
// a radio group with an item index, and a guard that turns an exception
// escaping an event handler into an error box.

#include <exception>
#include <functional>

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QDialog;
class QWidget;

namespace qm9::gui {

// The form fonts by their Windows names ("ＭＳ 明朝", "ＭＳ ゴシック",
// "ＭＳ Ｐゴシック"). Where those fonts are not installed the request falls
// back to a Japanese font that is (IPA or Noto CJK), then to the system's.
QFont FormFont(const QString& name, int pixelSize);

// The system colours of the forms.
QColor ButtonFaceColour();
inline QColor CreamColour() { return QColor(255, 251, 240); }
inline QColor MaroonColour() { return QColor(128, 0, 0); }

// Shows `dialog` modally and returns its result code. A driver installed
// with SetModalDriver plays the operator instead (tests, scripted runs): it
// receives the dialog, may fill and click it, and returns the result code.
using ModalDriver = std::function<int(QDialog&)>;
int ExecModal(QDialog& dialog);
// Installs `driver` (empty: show dialogs to the operator); returns the
// previous one.
ModalDriver SetModalDriver(ModalDriver driver);

// A plain message box with an OK button.
void ShowMessageBox(QWidget* parent, const QString& text);
// An error box with the single button "はい".
void ShowErrorBox(QWidget* parent, const QString& text);
// An information box with a title.
void ShowInformationBox(QWidget* parent, const QString& title, const QString& text);

// Runs an event handler. An exception that leaves it (a port name that is
// not a number, a serial error, ...) is reported in an error box instead of
// ending the program.
void RunHandler(QWidget* parent, const std::function<void()>& handler);

// A group of radio buttons read and written by item index (-1: none).
class RadioGroup : public QGroupBox {
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    int count() const;

private:
    QButtonGroup* buttons_;
};

}  // namespace qm9::gui
