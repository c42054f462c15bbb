#pragma once
// The operator's station: one tile per slot of a fixture, each slot's
// module updated by a lane of its own. Without automatic mode, Start
// updates the module in every slot once; in automatic mode each slot polls
// its port, updates a module put in, keeps the verdict until the module is
// taken out (or the verdict acknowledged) and waits for the next one.
//
// Each lane (its core, its connection and port) lives in its own thread;
// the window never waits on a port and hears of the lanes through queued
// calls. Stopping is safe by default: Stop (or closing the window) while
// slots write asks first; its default lets the running updates finish and
// takes no further module, and cutting them short (each lane ends at its
// next exchange, its unit recorded and advised) is a choice of its own.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "app/AppCore.h"
#include "gui/Language.h"
#include "gui/StationConfig.h"
#include "records/Tally.h"
#include "station/SlotWatch.h"
#include "station/UnitRun.h"

class QLabel;
class QScrollArea;
class QPushButton;
class QSoundEffect;
class QThread;
class QTimer;

namespace qm9::gui {

class ElidedLabel;
class SlotTile;
struct StationLane;

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    // The line of each connection a slot's lane makes (slot index); none:
    // the slot's serial port. Tests join slots to simulated modules.
    using SlotLinks = std::function<std::unique_ptr<ByteLink>(int slot)>;

    struct Setup {
        QString settingsPath = StationConfig::DefaultPath();
        // The program's own settings: the window's size and place, the
        // language.
        QString programSettingsPath = ProgramSettingsPath();
        // What the station runs with: the settings file's configuration,
        // changed by the command line.
        StationConfig config;
        QString keysFile;  // empty: where the desktop program looks
        SlotLinks links;
    };

    explicit StationWindow(Setup setup, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The Start and Stop buttons. Stop asks first while slots write.
    void start();
    void stop();
    // No slot takes another module; running updates finish, then the run
    // ends (and the window closes when `thenClose`).
    void finishThenStop(bool thenClose = false);
    // Every running update ends at its next exchange, recorded and advised.
    void cutShort(bool thenClose = false);
    // True while lanes run (until every lane has ended and the records are
    // handed on).
    bool running() const { return coordinator_ != nullptr; }
    const StationConfig& config() const { return setup_.config; }

    QPushButton* StartButton;
    QPushButton* StopButton;
    QPushButton* SettingsButton;
    ElidedLabel* ImageLabel;
    ElidedLabel* ExpectLabel;
    QLabel* OkCount;
    QLabel* NgCount;
    QLabel* YieldLabel;
    QLabel* ApartCount;
    ElidedLabel* RunState;

signals:
    // Every lane of a run has ended.
    void runEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a run of the station is: Start without automatic mode (each
    // slot once), automatic mode, or the rewrite in place of one slot's
    // module left without firmware.
    enum class Run { Once, Watch, Rewrite };
    void buildTiles();
    // The tiles in the rows and columns that fit the window best.
    void arrangeTiles();
    // The window's size and place: as saved, else what shows every tile.
    void placeWindow();
    // Room for every slot, within the screen.
    void grow();
    void saveWindowPlace();
    // What the window needs besides its tiles.
    QSize chrome() const;
    // The status bar: the station's state now, and a note of what just
    // happened (it goes after a while and with a new run).
    void showStatus();
    QString stateText() const;
    void setNote(const QString& note);
    // Why no slot can be written now (settings, keys, image); empty: none.
    QString whyNoRun() const;
    // Runs the `chosen` slots; false when it could not start (the operator was told).
    bool launch(const std::vector<int>& chosen, Run kind, const QString& unitId = QString());
    // The tile's rewrite button: after the operator power-cycled the module.
    void rewriteInPlace(int slot);
    void openSettings();
    // A unit's verdict: the shift's counters and the sound.
    void takeOutcome(const UnitOutcome& outcome);
    void takeAttempt(const records::UnitRecord& attempt);
    // The shift's counters start from what the station recorded today.
    void readTodaysRecords();
    void takeHistory(const std::vector<records::UnitRecord>& today, const QString& problem);
    void endRun();
    void showCounters();
    void stopAndWait();
    // Keeps what each watch of the ended run knew of its slot's module.
    void keepMemories();
    // The names of the slots writing a module now.
    QStringList writingSlots() const;
    // Asks how to stop while `writing` slots write: a StopAnswer.
    int askHowToStop(const QStringList& writing, bool closing);
    void askAndStop(bool closing);
    StationLane* laneOf(int slot) const;
    void scanned(int slot, const QString& id);
    void acknowledged(int slot);

    Setup setup_;
    // Loads the keys and the image once for every lane.
    std::unique_ptr<AppView> protoView_;
    std::unique_ptr<MemoryLog> protoLog_;
    std::unique_ptr<AppCore> proto_;
    QScrollArea* scroll_ = nullptr;
    QWidget* tileArea_ = nullptr;
    int columns_ = 0;
    QString note_;
    QTimer* noteExpiry_ = nullptr;
    QString historyProblem_;
    QString keysNote_;
    std::vector<SlotTile*> tiles_;
    std::vector<std::unique_ptr<StationLane>> lanes_;
    QThread* coordinator_ = nullptr;
    // Cuts running updates short.
    StopFlag stop_{0};
    // The slots take no further module.
    StopFlag stopTaking_{0};
    bool closeWhenStopped_ = false;
    QTimer* clock_ = nullptr;  // the running tiles' seconds
    // The shift's counters: this station's units of the day.
    records::Tally tally_;
    bool historyRead_ = false;
    std::vector<records::UnitRecord> waiting_;
    QThread* historyReader_ = nullptr;
    // Per slot: what the last watch knew of the module in the socket (a
    // module left in is not written again after Stop/Start), and a verdict
    // acknowledged while no watch ran.
    std::vector<SlotMemory> memories_;
    std::vector<bool> ackedWhileStopped_;
    QSoundEffect* successSound_ = nullptr;
    QSoundEffect* failureSound_ = nullptr;
};

}  // namespace qm9::gui
