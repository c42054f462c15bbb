#pragma once
// One slot's tile in the station window, and the small parts the window
// shares with it.

#include <functional>
#include <optional>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>

#include "gui/StationConfig.h"
#include "station/SlotWatch.h"
#include "station/UnitRun.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qm9::gui {

class ElidedLabel;

inline const QColor kOkColour(Qt::blue);
inline const QColor kNgColour(Qt::red);

// OK, or SKIPPED (the module already held the image).
bool Passed(const UnitOutcome& outcome);
QLabel* NewLabel(QWidget* parent, const char* name, int pixelSize = 13, bool bold = false);
// A one-line label that elides what does not fit (ElidedLabel).
ElidedLabel* NewElidedLabel(QWidget* parent, const char* name, const QString& text = QString());
// A button the mouse presses: it takes no keyboard focus, so neither the
// scanner's Enter nor a space typed into the window presses it.
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text);

// One slot's tile: name and port, state and the ID scanned for the next
// module, the stage and gauge or the verdict, the operator's one sentence,
// versions and the unit it reports on, the scanner field; the cause, the
// recovery command and the log behind its Details button.
//
// A verdict stays on the tile until the operator acknowledges it (確認) or
// the slot sees its module taken out; a port that comes back or a new run
// of the station does not clear it. Taking the module out clears all the
// tile knew of that board (versions, seconds, log).
//
// Its rows keep their place and size whatever it shows; only the tile's
// size changes them (small letters and no log in a small tile).
class SlotTile : public QFrame {
    Q_DECLARE_TR_FUNCTIONS(qm9::gui::SlotTile)
public:
    SlotTile(int index, const StationSlot& slot, bool automatic, QWidget* parent);

    // The smallest tile that shows every row readably.
    static constexpr QSize kTileMinimum{230, 150};

    // The slot's state as its watch (automatic mode) or its run reports it.
    // `holder`: who holds the port when it is busy.
    void showState(SlotState state, const UnitOutcome* outcome, const QString& holder = QString());
    void showOutcome(const UnitOutcome& outcome);
    // The operator pressed 確認: in automatic mode the slot's watch says
    // next whether the module is still in (showState); without one the
    // tile is free at once.
    void acknowledge(bool watched);
    // The run takes no further module: a slot that does not write is no
    // longer watched.
    void showStopping();
    // The tile as no run has it: not polled, no verdict.
    void showIdle();
    void showStage(const QString& title);
    void showGauge(int percent);
    void addLine(const QString& line);
    // The unit the tile reports on (updating or its verdict).
    void showUnit(const QString& id);
    // The ID scanned for the next module put in.
    void showPending(const QString& id);
    QString pending() const;
    // A verdict not yet acknowledged or seen taken out.
    bool holdsVerdict() const;
    const UnitOutcome* heldOutcome() const { return held_ ? &outcome_ : nullptr; }
    bool updating() const;
    // The slot's port is gone (an adapter unplugged).
    bool portMissing() const;
    // Whether the tile offers the rewrite in place of a module left
    // without firmware.
    void setRewritable(bool rewritable);
    void tick();

    ElidedLabel* Name;
    ElidedLabel* Port;
    ElidedLabel* State;
    ElidedLabel* Stage;
    QProgressBar* Gauge;
    QLabel* Verdict;
    QLabel* Todo;
    QPushButton* Rewrite;
    ElidedLabel* Versions;
    QLabel* Seconds;
    ElidedLabel* UnitId;
    ElidedLabel* NextUnitId;
    QLineEdit* Scanner;
    QPushButton* DetailsButton;
    QPushButton* Ack;
    QPlainTextEdit* Log;
    // The details: the cause, the recovery commands and the log, for the
    // technician.
    QDialog* Details = nullptr;
    QLabel* Cause = nullptr;
    QLabel* Advice = nullptr;
    QPlainTextEdit* DetailsLog = nullptr;
    std::function<void(const QString&)> onScanned;
    std::function<void()> onAcknowledged;
    std::function<void()> onRewrite;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString idleText() const;
    void setStateText(const QString& text);
    // The tile's border: the verdict's colour, else a quiet one; always
    // of one width.
    void showBorder(const QColor& colour);
    // What the face shows: nothing, the gauge of a module being written,
    // or the verdict. Its place and size stay.
    enum class Face { Blank, Gauge, Verdict };
    void showFace(Face face);
    // The operator's sentence in its two lines: smaller letters for a
    // longer one.
    void showTodo(const QString& text);
    // One sentence the operator follows after a verdict.
    QString operatorAdvice(const UnitOutcome& outcome) const;
    // The details window of the slot, opened by its button.
    void makeDetails();
    void showDetails();
    // What the details hold, as copied: slot, port, unit, cause, commands.
    QString detailsText() const;
    // Lays the rows out for a tile `height` high: small letters and no log
    // below a tile's comfortable height.
    void fitTo(int height);
    // The verdict's letters as large as its place allows.
    void fitVerdict();
    // The verdict is seen; the board's facts stay until it is taken out.
    // `takeOut`: a watched slot asks for the module to be taken out until
    // it sees the socket empty or the next module.
    void release(bool takeOut);
    void clearVerdict();
    // Forgets the board: its verdict, versions, seconds, unit and log.
    void clearBoard();

    static constexpr int kBorder = 3;
    const bool automatic_;
    const StationSlot slot_;
    QColor border_;
    bool roomy_ = false;
    int todoSize_ = 12;
    // What the slot's watch last said; none while no run watches the slot.
    std::optional<SlotState> watched_;
    bool held_ = false;
    bool acknowledging_ = false;
    bool stopping_ = false;
    // The record of the last verdict the operator acknowledged.
    QString acknowledgedId_;
    // Acknowledged with the module perhaps still in.
    bool awaitingRemoval_ = false;
    bool rewritable_ = false;
    UnitOutcome outcome_;
    QString pending_;
    QElapsedTimer timer_;
};

}  // namespace qm9::gui
