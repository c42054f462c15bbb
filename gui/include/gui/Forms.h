#pragma once
// Small pieces every window of the desktop program shares: the form fonts,
// the form colours, modal dialogs and message boxes that tests can drive,
// where windows go on the screen, labels, lists and combo boxes that elide
// long paths in the middle, a radio group with an item index, and a guard
// that turns an exception escaping an event handler into an error box.

#include <exception>
#include <functional>

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QDialog;
class QListWidget;
class QObject;
class QSoundEffect;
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

// Message boxes come above `parent`'s window; when that window stays on top
// of the others (the search's wait dialog, the progress dialog), so do they.
// A plain message box with an OK button.
void ShowMessageBox(QWidget* parent, const QString& text);
// An error box with the single button "はい".
void ShowErrorBox(QWidget* parent, const QString& text);
// An information box with a title.
void ShowInformationBox(QWidget* parent, const QString& title, const QString& text);
// A question with the buttons "はい" and "いいえ"; "いいえ" is the default
// (Enter and Escape say no). True only for "はい".
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);

// Runs an event handler. An exception that leaves it (a port name that is
// not a number, a serial error, ...) is reported in an error box instead of
// ending the program.
void RunHandler(QWidget* parent, const std::function<void()>& handler);

// ---- sounds ----
// The verdict's two sounds (a ring for success, an alarm for failure),
// owned by `owner`; both stay null where there is no audio output (the
// verdict is then announced silently).
void OpenVerdictSounds(QObject* owner, QSoundEffect*& success, QSoundEffect*& failure);
// Plays one of them, without waiting.
void PlayVerdictSound(QSoundEffect* success, QSoundEffect* failure, bool ok);

// ---- placement ----
// The size of `window` with its frame. Before the window has been shown its
// frame is not known yet and is taken to be as wide as `reference`'s (the
// same window manager draws both); without a reference, no frame.
QSize FrameSize(const QWidget* window, const QWidget* reference);
// The position that keeps a frame of `size` at `wanted` as far as it lies
// inside `area` (moved, never resized; the top-left corner wins when the
// frame is larger than the area).
QPoint KeepInside(const QPoint& wanted, const QSize& size, const QRect& area);
// The available area of the screen `window` is on (the primary screen
// without one).
QRect AvailableArea(const QWidget* window);
// Moves `window` so that its frame is centred on `over`'s window (on the
// screen when `over` is null or not shown), inside the screen.
void CentreOn(QWidget* window, const QWidget* over);

// ---- long texts ----
// A label for a port or file path: a text too long for the label is shown
// with its middle elided ("/dev/serial/by-id/usb…-if00-port0"), never cut
// off; text() keeps the whole text, which is then also the tooltip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    // The text as drawn.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A combo box of port names that shows a long current text elided in the
// middle; the drop-down list does the same.
class ElidedComboBox : public QComboBox {
public:
    explicit ElidedComboBox(QWidget* parent = nullptr);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

// Makes the items of `list` as wide as the list and elides their middle
// when they are longer (instead of a sideways scroll bar).
void ElideItemsInTheMiddle(QListWidget* list);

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
