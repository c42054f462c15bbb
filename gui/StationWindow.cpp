#include "gui/StationWindow.h"

#include <csignal>
#include <optional>

#include <QCloseEvent>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "gui/Forms.h"
#include "gui/SlotTile.h"
#include "gui/StationLayout.h"
#include "platform/PortNames.h"
#include "records/RecordDatabase.h"
#include "records/RecordSink.h"
#include "records/RecordTarget.h"
#include "records/TextCheck.h"
#include "settings/DeploymentKeys.h"
#include "platform/PortLock.h"
#include "station/SlotWatch.h"

namespace qm9::gui {

namespace {

// Runs `call` in the thread of `context` (the window's), later; dropped
// when the context is gone by then.
template <typename Call>
void Post(QObject* context, Call&& call) {
    QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::QueuedConnection);
}

// Advice of a watched slot as the window's operator follows it: the
// station is stopped with its Stop button.
QString InTheWindow(QString line) {
    return line.replace(QStringLiteral("end the watch first (Ctrl+C)"), QStringLiteral("stop the station first (Stop)"));
}

// "slot A", "slots A, B".
QString SlotNames(const QStringList& names) {
    const int count = static_cast<int>(names.size());
    return QCoreApplication::translate("qm9::gui::StationWindow", "slot(s) %1", nullptr, count)
        .arg(names.join(QStringLiteral(", ")));
}

}  // namespace

// A lane: one slot's job, its automatic mode, the module session its thread made.
struct StationLane {
    int index = 0;
    UpdateJob job;
    std::unique_ptr<SlotWatch> watch;  // automatic mode
    // Made by the lane's thread before the watch runs: the watch's hooks
    // reach the session there.
    ModuleSession* session = nullptr;
    std::function<UnitOutcome(const SlotUnit& unit)> update;
    std::function<void(SlotState, const UnitOutcome*)> changed;
    // The run is this one unit (a rewrite in place asked for while the
    // station was stopped): `finish` ends it after the unit.
    bool oneUnit = false;
    std::function<void()> finish;
};

namespace {

// What a lane's session and update show, sent to its tile: log lines, messages, the
// stage and gauge. Message boxes of the single window become lines of the
// tile's log; nothing here waits for the operator.
class LaneOutput : public AppView, public LogSink, public Console {
public:
    explicit LaneOutput(SlotTile* tile) : tile_(tile) {}

    // LogSink
    void append(const QString& line) override {
        ++lines_;
        post(line);
    }
    int lineCount() const override { return lines_; }
    void clear() override { lines_ = 0; }
    // Console
    void logLine(const QString& line) override { post(line); }
    void message(const QString& line) override { post(InTheWindow(line)); }
    void progress(const QString&, int, qint64, qint64, double) override {}
    // ControllerHost, AppView
    void showMessage(const QString& text) override { post(text); }
    void showError(const QString& text) override { post(text); }
    void setGauge(int percent) override {
        if (percent == percent_) return;
        percent_ = percent;
        QPointer<SlotTile> tile = tile_;
        Post(tile_, [tile, percent] { if (tile) tile->showGauge(percent); });
    }
    void setTitle(const QString& text) override {
        QPointer<SlotTile> tile = tile_;
        Post(tile_, [tile, text] { if (tile) tile->showStage(text); });
    }
    // The image's identity is the window's header.
    bool note(const QString&) override { return true; }

private:
    void post(const QString& line) {
        QPointer<SlotTile> tile = tile_;
        Post(tile_, [tile, line] { if (tile) tile->addLine(line); });
    }
    SlotTile* tile_;
    int lines_ = 0;
    int percent_ = -1;
};

// What every lane of a run shares; only read while lanes run.
struct RunShared {
    explicit RunShared(FirmwareAndKeys loaded) : supplies(std::move(loaded)) {}
    // The image and the keys every lane writes with.
    const FirmwareAndKeys supplies;
    StationWindow::SlotLinks links;
    // Set: running updates end at their next exchange.
    const StopFlag* stop = nullptr;
    records::RecordSink* record = nullptr;
};

// The body of a lane's thread: its session, then one unit (Start) or the
// slot's automatic mode until the stop.
void RunLane(StationLane& lane, const RunShared& run, SlotTile* tile, StationWindow* window,
             const std::function<void(const UnitOutcome&)>& outcomeTaken) {
    LaneOutput output(tile);
    const std::unique_ptr<ModuleSession> session =
        LaneSession(lane.job, run.supplies, output, output, run.stop, run.links ? run.links(lane.index) : nullptr);
    const UnitTools tools{*session, run.supplies, output};
    lane.session = session.get();
    QPointer<SlotTile> tileRef = tile;
    auto show = [&](SlotState state, const UnitOutcome* outcome) {
        std::optional<UnitOutcome> copy;
        if (outcome) copy = *outcome;
        const QString pending = lane.watch ? lane.watch->nextUnitId() : QString();
        const QString holder = lane.watch && state == SlotState::PortBusy ? lane.watch->busyHolder() : QString();
        const bool automatic = lane.watch != nullptr;
        Post(tile, [tileRef, state, copy, pending, holder, automatic] {
            if (!tileRef) return;
            tileRef->showState(state, copy ? &*copy : nullptr, holder);
            if (automatic) tileRef->showPending(pending);
        });
    };
    auto update = [&](const SlotUnit& unit) {
        const UpdateJob job = SlotUnitJob(lane.job, unit);
        // The scanned ID is this unit's now, no longer the next module's.
        const QString pending = lane.watch ? lane.watch->nextUnitId() : QString();
        Post(tile, [tileRef, id = job.unitId, pending, automatic = lane.watch != nullptr] {
            if (!tileRef) return;
            tileRef->showUnit(id);
            if (automatic) tileRef->showPending(pending);
        });
        UnitOutcome outcome = RunUnit(tools, job, output, run.record, *run.stop);
        session->Close();
        for (QString& line : outcome.advice) line = InTheWindow(line);
        // Counted once, when it ends (a watch tells a verdict it remembers
        // again at the next Start).
        Post(window, [outcomeTaken, outcome] { outcomeTaken(outcome); });
        // A rewrite in place asked for while the station was stopped: the
        // slot takes no further module after it.
        if (lane.oneUnit) lane.finish();
        return outcome;
    };
    if (lane.watch) {
        lane.update = update;
        lane.changed = show;
        lane.watch->run();
    } else {
        show(SlotState::Updating, nullptr);
        const UnitOutcome outcome = update(SlotUnit{lane.job.unitId, lane.job.rewrite, 0});
        show(SlotState::Verdict, &outcome);
    }
    lane.session = nullptr;
}

// The stop question's answers.
enum StopAnswer { kKeepRunning = QDialog::Rejected, kFinishFirst = QDialog::Accepted, kCutShort = 2 };

}  // namespace

StationWindow::StationWindow(Setup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(tr("QM9 ステーション - %1").arg(setup_.config.name));
    setWindowIcon(QIcon(QStringLiteral(":/icons/qm9update.png")));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The keys and the image, once for every lane.
    protoView_ = std::make_unique<AppView>();
    protoLog_ = std::make_unique<MemoryLog>();
    proto_ = std::make_unique<AppCore>(protoView_.get(), protoLog_.get());
    proto_->UseKeys(LoadKeysFile(FindKeysFile(setup_.keysFile)));

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(6, 4, 6, 2);
    column->setSpacing(3);
    // One row of controls and counters, one of the image: the rest is the
    // slots'.
    auto* controls = new QHBoxLayout;
    StartButton = NewButton(central, "StartButton", tr("Start"));
    StopButton = NewButton(central, "StopButton", tr("Stop"));
    SettingsButton = NewButton(central, "SettingsButton", tr("Settings..."));
    RunState = NewElidedLabel(central, "RunState");
    QFont stateFont = RunState->font();
    stateFont.setPixelSize(15);
    stateFont.setBold(true);
    RunState->setFont(stateFont);
    OkCount = NewLabel(central, "ShiftOk", 20, true);
    NgCount = NewLabel(central, "ShiftNg", 20, true);
    YieldLabel = NewLabel(central, "ShiftYield", 16, true);
    QPalette okPalette = OkCount->palette();
    okPalette.setColor(QPalette::WindowText, kOkColour);
    OkCount->setPalette(okPalette);
    QPalette ngPalette = NgCount->palette();
    ngPalette.setColor(QPalette::WindowText, kNgColour);
    NgCount->setPalette(ngPalette);
    ApartCount = NewLabel(central, "ShiftApart");
    controls->addWidget(StartButton);
    controls->addWidget(StopButton);
    controls->addStretch(1);
    for (QLabel* counter : {OkCount, NgCount, YieldLabel, ApartCount}) controls->addWidget(counter);
    controls->addStretch(1);
    controls->addWidget(SettingsButton);
    column->addLayout(controls);
    // What the station does, in a row of its own; the image beside it.
    auto* identity = new QHBoxLayout;
    ImageLabel = NewElidedLabel(central, "ImageIdentity");
    ExpectLabel = NewElidedLabel(central, "ExpectedVersion");
    identity->addWidget(RunState, 4);
    identity->addWidget(ImageLabel, 3);
    identity->addWidget(ExpectLabel, 2);
    column->addLayout(identity);
    connect(StartButton, &QPushButton::clicked, this, &StationWindow::start);
    connect(StopButton, &QPushButton::clicked, this, &StationWindow::stop);
    connect(SettingsButton, &QPushButton::clicked, this, &StationWindow::openSettings);
    // The tiles fill the window; a window made smaller than the tiles'
    // least size scrolls.
    scroll_ = new QScrollArea(central);
    scroll_->setObjectName(QStringLiteral("SlotScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    tileArea_ = new QWidget(scroll_);
    tileArea_->setObjectName(QStringLiteral("Slots"));
    tileArea_->installEventFilter(this);
    scroll_->setWidget(tileArea_);
    column->addWidget(scroll_, 1);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));

    if (proto_->image()) ImageLabel->setText(proto_->image()->identity().toLogLine());
    // A warning about the keys file stays in view.
    if (proto_->KeysReady() && protoLog_->lineCount() > 0) keysNote_ = protoLog_->lines.join(QLatin1Char(' '));
    OpenVerdictSounds(this, successSound_, failureSound_);
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] {
        for (SlotTile* tile : tiles_) tile->tick();
        showStatus();
    });
    noteExpiry_ = new QTimer(this);
    noteExpiry_->setSingleShot(true);
    connect(noteExpiry_, &QTimer::timeout, this, [this] {
        note_.clear();
        showStatus();
    });
    buildTiles();
    placeWindow();
    showCounters();
    readTodaysRecords();
    StopButton->setEnabled(false);
    RunState->setText(tr("stopped"));
    showStatus();
    // A line PC starts straight into automatic mode.
    if (setup_.config.automatic) QTimer::singleShot(0, this, &StationWindow::start);
}

QSize StationWindow::chrome() const {
    // What the window needs besides its tiles: the rows above them, the
    // status bar, margins and the window's frame.
    const int above = StartButton->sizeHint().height() + RunState->sizeHint().height() + 16;
    // Before it is shown, a title bar of the usual height.
    const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 32;
    return {16, above + statusBar()->sizeHint().height() + frame};
}

void StationWindow::placeWindow() {
    const QRect area = AvailableArea(this);
    const int count = static_cast<int>(setup_.config.slotList.size());
    QSettings saved(setup_.programSettingsPath, QSettings::IniFormat);
    const QByteArray geometry = saved.value(QStringLiteral("station/geometry")).toByteArray();
    const int savedSlots = saved.value(QStringLiteral("station/slots"), 0).toInt();
    if (!geometry.isEmpty() && restoreGeometry(geometry)) {
        // More slots than when it was saved: room for them.
        if (count > savedSlots) grow();
        return;
    }
    resize(OpeningSize(count, area.size(), chrome()));
    CentreOn(this, nullptr);
}

void StationWindow::grow() {
    if (isMaximized() || isFullScreen()) return;
    const QRect area = AvailableArea(this);
    const QSize wanted = OpeningSize(static_cast<int>(setup_.config.slotList.size()), area.size(), chrome());
    const QSize size = this->size().expandedTo(wanted).boundedTo(area.size());
    if (size == this->size()) return;
    resize(size);
    // Kept on the screen.
    QRect frame = frameGeometry();
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    move(frame.topLeft());
}

void StationWindow::saveWindowPlace() {
    QSettings saved(setup_.programSettingsPath, QSettings::IniFormat);
    saved.setValue(QStringLiteral("station/geometry"), saveGeometry());
    saved.setValue(QStringLiteral("station/slots"), static_cast<int>(setup_.config.slotList.size()));
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tileArea_ && event->type() == QEvent::Resize) arrangeTiles();
    return QMainWindow::eventFilter(watched, event);
}

void StationWindow::arrangeTiles() {
    auto* grid = qobject_cast<QGridLayout*>(tileArea_->layout());
    if (!grid) return;
    const int count = static_cast<int>(tiles_.size());
    const int columns = GridColumns(count, scroll_->viewport()->size());
    if (columns == columns_ && grid->count() == count) return;
    columns_ = columns;
    for (SlotTile* tile : tiles_) grid->removeWidget(tile);
    for (int r = 0; r < grid->rowCount(); ++r) grid->setRowStretch(r, 0);
    for (int c = 0; c < grid->columnCount(); ++c) grid->setColumnStretch(c, 0);
    const int rows = GridRows(count, columns);
    for (int i = 0; i < count; ++i) grid->addWidget(tiles_[static_cast<size_t>(i)], i / columns, i % columns);
    // Every tile the same size, whatever it shows.
    for (int r = 0; r < rows; ++r) grid->setRowStretch(r, 1);
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    tileArea_->setMinimumSize(columns * SlotTile::kTileMinimum.width() + (columns - 1) * grid->horizontalSpacing(),
                              rows * SlotTile::kTileMinimum.height() + (rows - 1) * grid->verticalSpacing());
}

StationWindow::~StationWindow() {
    stopAndWait();
    if (historyReader_) {
        historyReader_->wait();
        delete historyReader_;
    }
}

void StationWindow::buildTiles() {
    for (SlotTile* tile : tiles_) delete tile;
    tiles_.clear();
    delete tileArea_->layout();
    auto* grid = new QGridLayout(tileArea_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    const int count = static_cast<int>(setup_.config.slotList.size());
    for (int i = 0; i < count; ++i) {
        auto* tile = new SlotTile(i, setup_.config.slotList[i], setup_.config.automatic, tileArea_);
        tile->onScanned = [this, i](const QString& id) { scanned(i, id); };
        tile->onAcknowledged = [this, i] { acknowledged(i); };
        tile->onRewrite = [this, i] { rewriteInPlace(i); };
        tile->setRewritable(!running());
        tiles_.push_back(tile);
    }
    columns_ = 0;
    arrangeTiles();
    // Other slots: nothing known of their modules.
    memories_.assign(static_cast<size_t>(count), SlotMemory{});
    ackedWhileStopped_.assign(static_cast<size_t>(count), false);
    ExpectLabel->setText(setup_.config.expectVersion.isEmpty()
                             ? QString()
                             : tr("expected version %1: a module that reports it is skipped")
                                   .arg(setup_.config.expectVersion));
    showStatus();
}

void StationWindow::setNote(const QString& note) {
    note_ = note;
    // A note tells of something that happened: it goes after a while, and
    // with the run it belongs to.
    noteExpiry_->start(60000);
    showStatus();
}

QString StationWindow::stateText() const {
    // What stops the station from running comes first: it stays until
    // mended.
    if (const QString problem = whyNoRun(); !problem.isEmpty()) return problem;
    const int slotCount = static_cast<int>(tiles_.size());
    int writing = 0, verdicts = 0, missing = 0;
    for (const SlotTile* tile : tiles_) {
        writing += tile->updating() ? 1 : 0;
        verdicts += tile->holdsVerdict() ? 1 : 0;
        missing += tile->portMissing() ? 1 : 0;
    }
    QString text;
    if (!running()) {
        text = setup_.config.automatic ? tr("Stopped: Start watches %n slot(s).", nullptr, slotCount)
                                       : tr("Stopped: Start updates the modules in %n slot(s).", nullptr, slotCount);
    } else if (stopTaking_.load()) {
        text = tr("Stopping: %n slot(s) writing.", nullptr, writing);
    } else if (setup_.config.automatic) {
        text = tr("Automatic mode: %n slot(s) watched, %1 writing.", nullptr, static_cast<int>(lanes_.size()))
                   .arg(writing);
    } else {
        text = tr("Updating: %n slot(s) writing.", nullptr, writing);
    }
    if (verdicts > 0) text += QLatin1Char(' ') + tr("%n verdict(s) to read.", nullptr, verdicts);
    if (missing > 0) text += QLatin1Char(' ') + tr("%n port(s) missing: check the adapters.", nullptr, missing);
    if (!historyProblem_.isEmpty()) text += QLatin1Char(' ') + historyProblem_;
    if (!keysNote_.isEmpty()) text += QLatin1Char(' ') + keysNote_;
    return text;
}

void StationWindow::showStatus() {
    const QString text = note_.isEmpty() ? stateText() : stateText() + QStringLiteral(" \u2014 ") + note_;
    if (statusBar()->currentMessage() != text) statusBar()->showMessage(text);
}

StationLane* StationWindow::laneOf(int slot) const {
    for (const auto& lane : lanes_)
        if (lane->index == slot) return lane.get();
    return nullptr;
}

void StationWindow::scanned(int slot, const QString& id) {
    SlotTile* tile = tiles_[static_cast<size_t>(slot)];
    // What the records could not keep apart or show is no unit ID: the
    // operator is told at the field and scans again.
    if (const QString problem = records::NameProblem(id); !problem.isEmpty()) {
        tile->Scanner->setToolTip(tr("not a unit ID: %1").arg(problem));
        tile->NextUnitId->setText(tr("not a unit ID (%1): scan again").arg(problem));
        tile->NextUnitId->show();
        return;
    }
    tile->showPending(id);
    if (StationLane* lane = laneOf(slot); lane && lane->watch) lane->watch->setNextUnitId(id);
}

void StationWindow::acknowledged(int slot) {
    StationLane* lane = laneOf(slot);
    SlotWatch* watch = lane ? lane->watch.get() : nullptr;
    // With a watch the slot says next whether the module is still in.
    SlotTile* tile = tiles_[static_cast<size_t>(slot)];
    if (!watch && tile->holdsVerdict()) ackedWhileStopped_[static_cast<size_t>(slot)] = true;
    tile->acknowledge(watch != nullptr);
    if (watch) watch->acknowledge();
}

QString StationWindow::whyNoRun() const {
    QString problem = setup_.config.problem();
    if (problem.isEmpty() && !proto_->KeysReady()) problem = proto_->keysError();
    if (problem.isEmpty() && !proto_->image()) problem = tr("no firmware image is loaded");
    if (problem.isEmpty())
        if (const QString image = proto_->ImageProblem(); !image.isEmpty()) problem = image;
    return problem;
}

void StationWindow::start() {
    if (running()) return;
    QString problem = whyNoRun();
    const bool automatic = setup_.config.automatic;
    // Without automatic mode Start writes every slot again; a slot whose NG
    // has not been seen keeps it (and its advice) until 確認. An empty
    // socket's NOT_FOUND tells nothing of a module and holds nothing up.
    QStringList unseen;
    std::vector<int> chosen;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const UnitOutcome* held = tiles_[i]->heldOutcome();
        if (!automatic && held && !Passed(*held) && held->record.unitResult() != records::UnitResult::NotFound)
            unseen << setup_.config.slotList[static_cast<qsizetype>(i)].name;
        else
            chosen.push_back(static_cast<int>(i));
    }
    if (problem.isEmpty() && chosen.empty() && !unseen.isEmpty())
        problem = tr("every slot holds a verdict not yet acknowledged: read it and press 確認 first");
    if (!problem.isEmpty()) {
        ShowErrorBox(this, problem);
        return;
    }
    if (!launch(chosen, automatic ? Run::Watch : Run::Once)) return;
    if (!unseen.isEmpty()) setNote(tr("left out of this run until 確認: %1").arg(unseen.join(QStringLiteral(", "))));
}

void StationWindow::rewriteInPlace(int slot) {
    SlotTile* tile = tiles_[static_cast<size_t>(slot)];
    const UnitOutcome* held = tile->heldOutcome();
    if (!held || !held->rerunRewrites) return;
    if (running()) {
        // The slot's watch writes the module again at its next round.
        const StationLane* lane = laneOf(slot);
        QString why = tr("the station is running without watching this slot");
        if (lane && lane->watch && lane->watch->requestRewrite(&why)) return;
        setNote(tr("rewrite in place of slot %1: %2").arg(setup_.config.slotList[slot].name, why));
        return;
    }
    if (const QString problem = whyNoRun(); !problem.isEmpty()) {
        ShowErrorBox(this, problem);
        return;
    }
    launch({slot}, Run::Rewrite, held->record.unitId);
}

bool StationWindow::launch(const std::vector<int>& chosen, Run kind, const QString& unitId) {
    const bool automatic = kind == Run::Watch;
    // A slot's module is watched in automatic mode; so is a rewrite in
    // place there, so that the slot's memory of its module stays whole.
    const bool watched = automatic || (kind == Run::Rewrite && setup_.config.automatic);
    lanes_.clear();
    stop_ = 0;
    stopTaking_ = 0;
    closeWhenStopped_ = false;
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList given;
    for (const QString& target : setup_.config.records) given << QStringLiteral("--record") << target;
    if (!setup_.config.expectVersion.isEmpty())
        given << QStringLiteral("--expect-version") << setup_.config.expectVersion;
    for (const int i : chosen) {
        const StationSlot& slot = setup_.config.slotList[i];
        auto lane = std::make_unique<StationLane>();
        lane->index = i;
        UpdateJob& job = lane->job;
        job.settings = proto_->settings();
        job.options = proto_->options();
        job.options.expectVersion = setup_.config.expectVersion;
        job.expectVersion = setup_.config.expectVersion;
        job.port = PortArgument(slot.port);
        job.settings.port = job.port;
        if (!IsPortName(job.port)) {
            lanes_.clear();
            ShowErrorBox(this, tr("slot %1: bad port %2").arg(slot.name, slot.port));
            return false;
        }
        job.program = QStringLiteral("qm9cli");
        job.given = given;
        job.messagePrefix = QString();
        job.station = setup_.config.name;
        job.runId = runId;
        job.label = slot.name;
        SlotTile* tile = tiles_[static_cast<size_t>(i)];
        if (watched) {
            // The watch holds the port: the advice after an NG names the
            // tile's button before any command line.
            job.rewriteInPlace = QStringLiteral("press \u201cPower-cycled: rewrite in place\u201d on its tile");
            SlotWatch::Hooks hooks;
            StationLane* self = lane.get();
            hooks.probe = [self](int speed, bool quick, QString& version) {
                return self->session->Probe(self->job.port, speed, quick, &version);
            };
            hooks.update = [self](const SlotUnit& unit) { return self->update(unit); };
            hooks.portHolder = [self] { return PortLockHolder(self->job.port); };
            hooks.changed = [self](SlotState state, const UnitOutcome* outcome) { self->changed(state, outcome); };
            // The watch takes no module once stopTaking_ is set; a running
            // update ends only with stop_. It goes on from what the slot's
            // last watch knew of the module in the socket.
            lane->watch = std::make_unique<SlotWatch>(hooks, stopTaking_, job.settings.moduleSpeed,
                                                      memories_[static_cast<size_t>(i)]);
            lane->watch->setNextUnitId(tile->pending());
            if (ackedWhileStopped_[static_cast<size_t>(i)]) lane->watch->acknowledge();
            ackedWhileStopped_[static_cast<size_t>(i)] = false;
            if (kind == Run::Rewrite) {
                lane->oneUnit = true;
                lane->finish = [this] { stopTaking_ = SIGINT; };
                lane->watch->requestRewrite();
            }
        } else if (kind == Run::Rewrite) {
            // The module left without firmware, power-cycled in its socket:
            // written again without a search, as the same unit.
            job.rewrite = true;
            job.unitId = unitId;
        } else {
            job.unitId = tile->pending();
            tile->showPending(QString());
        }
        lanes_.push_back(std::move(lane));
    }

    auto shared = std::make_shared<RunShared>(proto_->firmwareAndKeys());
    shared->links = setup_.links;
    shared->stop = &stop_;
    const QStringList targets = setup_.config.records;
    QPointer<StationWindow> self = this;
    std::vector<std::pair<StationLane*, SlotTile*>> work;
    for (const auto& lane : lanes_) work.emplace_back(lane.get(), tiles_[static_cast<size_t>(lane->index)]);
    auto outcomeTaken = [this](const UnitOutcome& outcome) { takeOutcome(outcome); };
    coordinator_ = QThread::create([shared, targets, work, self, window = this, outcomeTaken] {
        auto say = [self](const QString& line) {
            Post(self.data(), [self, line] { if (self) self->setNote(line); });
        };
        // Where the records go is settled first, here: a database may take
        // its time to answer.
        records::RecordSink record(say);
        if (QString error; !record.open(targets, error)) {
            Post(self.data(), [self, error] {
                if (self) ShowErrorBox(self.data(), error + QStringLiteral("; nothing was sent"));
            });
            return;
        }
        shared->record = record.empty() ? nullptr : &record;
        std::vector<std::unique_ptr<QThread>> threads;
        for (const auto& [lane, tile] : work) {
            threads.emplace_back(QThread::create(
                [lane = lane, tile = tile, shared, window, outcomeTaken] {
                    RunLane(*lane, *shared, tile, window, outcomeTaken);
                }));
            threads.back()->setObjectName(QStringLiteral("lane %1").arg(lane->job.label));
        }
        for (auto& thread : threads) thread->start();
        for (auto& thread : threads) thread->wait();
        // What a database did not take waits in its spool.
        record.finish();
    });
    coordinator_->setObjectName(QStringLiteral("station run"));
    connect(coordinator_, &QThread::finished, this, &StationWindow::endRun);
    StartButton->setEnabled(false);
    SettingsButton->setEnabled(false);
    StopButton->setEnabled(true);
    RunState->setText(automatic                ? tr("automatic: put modules in")
                      : kind == Run::Rewrite ? tr("rewriting %1").arg(SlotNames(QStringList{setup_.config.slotList[chosen.front()].name}))
                                             : tr("updating"));
    note_.clear();
    showStatus();
    // In a watched run the watch takes a rewrite asked for on its tile.
    for (SlotTile* tile : tiles_) tile->setRewritable(watched);
    clock_->start();
    coordinator_->start();
    return true;
}

QStringList StationWindow::writingSlots() const {
    QStringList names;
    for (size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i]->updating()) names << setup_.config.slotList[static_cast<qsizetype>(i)].name;
    return names;
}

int StationWindow::askHowToStop(const QStringList& writing, bool closing) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("StopQuestion"));
    dialog.setWindowTitle(closing ? tr("Close the station") : tr("Stop the station"));
    auto* column = new QVBoxLayout(&dialog);
    auto* text = new QLabel(&dialog);
    text->setObjectName(QStringLiteral("StopText"));
    text->setWordWrap(true);
    const int count = static_cast<int>(writing.size());
    const QString names = writing.join(QStringLiteral(", "));
    text->setText((closing ? tr("Slot(s) %1 writing a module.\n\n"
                                "Let the running updates finish, then close: no slot takes another module. "
                                "Cutting them short leaves those modules without firmware; each tile then says "
                                "how to recover.", nullptr, count)
                           : tr("Slot(s) %1 writing a module.\n\n"
                                "Let the running updates finish, then stop: no slot takes another module. "
                                "Cutting them short leaves those modules without firmware; each tile then says "
                                "how to recover.", nullptr, count))
                      .arg(names));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    auto* finish = new QPushButton(closing ? tr("Finish, then close") : tr("Finish, then stop"),
                                   &dialog);
    finish->setObjectName(QStringLiteral("FinishBtn"));
    finish->setDefault(true);
    auto* cut = new QPushButton(tr("Cut short now"), &dialog);
    cut->setObjectName(QStringLiteral("CutShortBtn"));
    cut->setAutoDefault(false);
    auto* keep = new QPushButton(tr("Keep running"), &dialog);
    keep->setObjectName(QStringLiteral("KeepRunningBtn"));
    keep->setAutoDefault(false);
    connect(finish, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kFinishFirst); });
    connect(cut, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kCutShort); });
    connect(keep, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kKeepRunning); });
    buttons->addWidget(finish);
    buttons->addStretch(1);
    buttons->addWidget(cut);
    buttons->addWidget(keep);
    column->addLayout(buttons);
    const int answer = ExecModal(dialog);
    return answer == kFinishFirst || answer == kCutShort ? answer : kKeepRunning;
}

void StationWindow::stop() { askAndStop(false); }

void StationWindow::askAndStop(bool closing) {
    if (!running() || stop_.load()) {
        if (closing) closeWhenStopped_ = true;
        return;
    }
    const QStringList writing = writingSlots();
    if (writing.isEmpty()) {
        finishThenStop(closing);
        return;
    }
    // The lanes go on while the operator reads.
    const int answer = askHowToStop(writing, closing);
    if (!running()) {
        if (closing && answer != kKeepRunning) close();
        return;
    }
    if (answer == kFinishFirst) finishThenStop(closing);
    if (answer == kCutShort) cutShort(closing);
}

void StationWindow::finishThenStop(bool thenClose) {
    if (!running()) return;
    closeWhenStopped_ = closeWhenStopped_ || thenClose;
    if (stop_.load()) return;
    stopTaking_ = SIGINT;
    const QStringList writing = writingSlots();
    RunState->setText(writing.isEmpty()
                          ? tr("stopping...")
                          : tr("stopping: %1 first (Stop again to cut short)", nullptr, static_cast<int>(writing.size()))
                                .arg(SlotNames(writing)));
    showStatus();
    for (SlotTile* tile : tiles_) tile->showStopping();
}

void StationWindow::cutShort(bool thenClose) {
    if (!running()) return;
    closeWhenStopped_ = closeWhenStopped_ || thenClose;
    // Every lane ends at its next exchange, its unit recorded and advised.
    stopTaking_ = SIGINT;
    stop_ = SIGINT;
    StopButton->setEnabled(false);
    RunState->setText(tr("stopping: each slot ends at its next exchange..."));
    showStatus();
}

void StationWindow::endRun() {
    if (!coordinator_) return;
    coordinator_->wait();
    delete coordinator_;
    coordinator_ = nullptr;
    keepMemories();
    lanes_.clear();
    clock_->stop();
    // Nobody watches the slots now; their verdicts stay, and a module left
    // without firmware can be written again in its socket.
    for (SlotTile* tile : tiles_) {
        tile->showIdle();
        tile->setRewritable(true);
    }
    StartButton->setEnabled(true);
    SettingsButton->setEnabled(true);
    StopButton->setEnabled(false);
    RunState->setText(tr("stopped"));
    showStatus();
    emit runEnded();
    if (closeWhenStopped_) close();
}

void StationWindow::keepMemories() {
    // What each watch knew of its slot's module goes to the next run.
    for (const auto& lane : lanes_)
        if (lane->watch && static_cast<size_t>(lane->index) < memories_.size())
            memories_[static_cast<size_t>(lane->index)] = lane->watch->memory();
}

void StationWindow::stopAndWait() {
    if (!coordinator_) return;
    disconnect(coordinator_, nullptr, this, nullptr);
    stopTaking_ = SIGINT;
    stop_ = SIGINT;
    coordinator_->wait();
    delete coordinator_;
    coordinator_ = nullptr;
    lanes_.clear();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (!running()) {
        saveWindowPlace();
        event->accept();
        return;
    }
    // The lanes end first (the window shows it), then the window closes.
    event->ignore();
    askAndStop(true);
}

void StationWindow::takeOutcome(const UnitOutcome& outcome) {
    takeAttempt(outcome.record);
    PlayVerdictSound(successSound_, failureSound_, Passed(outcome));
}

void StationWindow::takeAttempt(const records::UnitRecord& attempt) {
    // Until the day's records are read, this session's wait behind them.
    if (!historyRead_) {
        waiting_.push_back(attempt);
        return;
    }
    tally_.add(attempt);
    showCounters();
}

void StationWindow::readTodaysRecords() {
    // The counters go on from what this station recorded today before the
    // window opened, read from its own record target (a database may take
    // its time: off the window's thread).
    records::RecordFilter filter;
    filter.since = QDateTime(QDate::currentDate(), QTime(0, 0));
    filter.until = QDateTime::currentDateTime();
    filter.stations = {setup_.config.name};
    const QStringList targets = setup_.config.records;
    QPointer<StationWindow> self = this;
    historyReader_ = QThread::create([self, targets, filter] {
        std::vector<records::UnitRecord> today;
        QString problem;
        for (const QString& name : targets) {
            QString error;
            const auto target = records::ParseRecordTarget(name, error);
            // A file not written yet holds nothing.
            if (target && target->kind == records::RecordTarget::Kind::File && !QFile::exists(target->path)) {
                problem.clear();
                break;
            }
            if (target && records::ReadRecords(*target, filter, today, error)) {
                problem.clear();
                break;
            }
            today.clear();
            if (problem.isEmpty()) problem = name + QStringLiteral(": ") + error;
        }
        Post(self.data(), [self, today = std::move(today), problem] {
            if (self) self->takeHistory(today, problem);
        });
    });
    historyReader_->setObjectName(QStringLiteral("shift records"));
    historyReader_->start();
}

void StationWindow::takeHistory(const std::vector<records::UnitRecord>& today, const QString& problem) {
    historyRead_ = true;
    tally_.add(today);
    for (const records::UnitRecord& attempt : waiting_) tally_.add(attempt);
    waiting_.clear();
    showCounters();
    if (!problem.isEmpty()) historyProblem_ = tr("The counters start at 0: today's records could not be read (%1).").arg(problem);
    showStatus();
}

void StationWindow::showCounters() {
    const records::TallyCounts& c = tally_.counts();
    OkCount->setText(tr("OK %1").arg(c.ok));
    NgCount->setText(tr("NG %1").arg(c.ng));
    YieldLabel->setText(tr("first-pass yield %1").arg(records::YieldText(c.firstPassYield())));
    QStringList apart;
    if (c.interrupted > 0) apart << tr("interrupted %1").arg(c.interrupted);
    if (c.notFound > 0) apart << tr("not found %1").arg(c.notFound);
    ApartCount->setText(apart.join(QStringLiteral(", ")));
}

void StationWindow::openSettings() {
    if (running() || !EditStationConfig(setup_.config, setup_.settingsPath, this, setup_.programSettingsPath)) return;
    setWindowTitle(tr("QM9 ステーション - %1").arg(setup_.config.name));
    note_.clear();
    historyProblem_.clear();
    buildTiles();
    grow();
}

}  // namespace qm9::gui
