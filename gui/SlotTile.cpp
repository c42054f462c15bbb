/*
 * Shows one slot of the station as a tile and keeps a verdict on it until the operator
 * acknowledges it, the watch sees the module leave or the next update starts. Reports arrive
 * through showState, which switches between a blank, a gauge and a verdict face and hands a
 * finished outcome to showOutcome. The flag held_ marks a verdict still on show and watched_ the
 * last state reported; the state text depends on both. Acknowledging may wait for the next report
 * before release drops the verdict, while clearBoard empties the tile for another module. The
 * operator's actions leave through optional callbacks.
 */
#include "gui/SlotTile.h"

#include <QClipboard>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Forms.h"
#include "gui/LogText.h"

namespace qm9::gui {

namespace {

// The scanner's input: a barcode scanner types the ID and ends it with
// Enter. Enter hands the ID on and goes no further: it never reaches a
// button or a shortcut of the window.
class ScannerField : public QLineEdit {
public:
    ScannerField(std::function<void(const QString&)> take, QWidget* parent)
        : QLineEdit(parent), take_(std::move(take)) {}

protected:
    // The text is copied and the field cleared before take_ runs, so the next scan starts in an
    // empty field. " A17 " is handed on as "A17"; an Enter on blanks alone hands on nothing.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        const QString id = text().trimmed();
        clear();
        if (!id.isEmpty()) take_(id);
    }

private:
    std::function<void(const QString&)> take_;
};

// The states a slot's watch reports, in the window's language.
[[maybe_unused]] const char* const kStateTexts[] = {
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "port missing"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "port in use by another program"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "waiting for a module"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "updating"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "verdict"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "take the module out"),
};
// The untranslated state text is itself the key of the lookup. A text that differs from its entry
// in kStateTexts finds no translation and is shown as it is.
QString StateText(SlotState state) {
    return QCoreApplication::translate("qm9::gui::SlotTile", SlotStateText(state).toUtf8().constData());
}

}  // namespace

// A skipped unit counts as passed: its tile gets the OK colour although the verdict reads SKIPPED.
bool Passed(const UnitOutcome& outcome) {
    const records::UnitResult result = outcome.record.unitResult();
    return result == records::UnitResult::Ok || result == records::UnitResult::Skipped;
}

QLabel* NewLabel(QWidget* parent, const char* name, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

ElidedLabel* NewElidedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Without focus and without a default role the button cannot take the keyboard away from the
// scanner field when it is clicked, and an Enter does not press it.
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

SlotTile::SlotTile(int index, const StationSlot& slot, bool automatic, QWidget* parent)
    : QFrame(parent), automatic_(automatic), slot_(slot) {
    // The index counts from 0 and the object names from 1: index 0 makes SlotTile1.
    setObjectName(QStringLiteral("SlotTile%1").arg(index + 1));
    setFrameStyle(QFrame::NoFrame);
    // Room for the border that paintEvent draws.
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    showBorder(palette().color(QPalette::Mid));
    // The grid gives every tile the same size; what a tile shows never
    // changes it, so a click aimed at a field meets it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(kTileMinimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    Name = NewElidedLabel(this, "SlotName");
    Name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Name->setText(slot.name);
    Name->setTextFormat(Qt::PlainText);
    Port = NewElidedLabel(this, "SlotPort", slot.port);
    Seconds = NewLabel(this, "SlotSeconds");
    Seconds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(Name);
    top->addWidget(Port, 1);
    top->addWidget(Seconds);
    column->addLayout(top);
    // The state, and the ID scanned for the next module.
    auto* stateRow = new QHBoxLayout;
    State = NewElidedLabel(this, "SlotState");
    NextUnitId = NewElidedLabel(this, "SlotNextUnitId");
    NextUnitId->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stateRow->addWidget(State, 3);
    stateRow->addWidget(NextUnitId, 2);
    // The state has the row until an ID waits for the next module.
    NextUnitId->hide();
    column->addLayout(stateRow);
    // The face: the verdict, or the stage and gauge while the module is
    // written; the rewrite button in the gauge's place.
    auto* face = new QWidget(this);
    face->setObjectName(QStringLiteral("SlotFace"));
    face->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* faceGrid = new QGridLayout(face);
    faceGrid->setContentsMargins(0, 0, 0, 0);
    faceGrid->setSpacing(2);
    Verdict = NewLabel(face, "SlotVerdict", 40, true);
    Verdict->setAlignment(Qt::AlignCenter);
    // With an ignored size hint, the font that fitVerdict chooses cannot change the room it was
    // measured from.
    Verdict->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Stage = NewElidedLabel(face, "SlotStage");
    Stage->setAlignment(Qt::AlignCenter);
    Gauge = new QProgressBar(face);
    Gauge->setObjectName(QStringLiteral("SlotGauge"));
    Gauge->setRange(0, 100);
    Gauge->setAlignment(Qt::AlignCenter);
    Rewrite = NewButton(face, "SlotRewrite", tr("Power-cycled: rewrite in place"));
    Rewrite->setToolTip(tr("The module was left without firmware. Switch its power off and on, "
                           "leave it in its socket, then press this to write it again."));
    // The callback is looked up at the click, not here, so it may be set after the tile is built
    // or left unset.
    connect(Rewrite, &QPushButton::clicked, this, [this] { if (onRewrite) onRewrite(); });
    // The verdict above; below it the gauge while writing, the rewrite
    // button after a verdict that leaves the module without firmware.
    faceGrid->addWidget(Verdict, 0, 0);
    // Stage shares its cell with Verdict, and Rewrite shares one with Gauge. showFace keeps the
    // two of a pair from being visible together.
    faceGrid->addWidget(Stage, 0, 0, Qt::AlignBottom);
    faceGrid->addWidget(Gauge, 1, 0);
    faceGrid->addWidget(Rewrite, 1, 0, Qt::AlignHCenter);
    faceGrid->setRowStretch(0, 1);
    column->addWidget(face, 1);
    // What the operator does now, in one sentence.
    Todo = NewLabel(this, "SlotTodo", 13, true);
    Todo->setWordWrap(true);
    Todo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Todo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(Todo);
    auto* facts = new QHBoxLayout;
    Versions = NewElidedLabel(this, "SlotVersions");
    UnitId = NewElidedLabel(this, "SlotUnitId");
    UnitId->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    facts->addWidget(Versions, 3);
    facts->addWidget(UnitId, 2);
    column->addLayout(facts);
    auto* scan = new QHBoxLayout;
    Scanner = new ScannerField([this](const QString& id) { if (onScanned) onScanned(id); }, this);
    Scanner->setObjectName(QStringLiteral("SlotScanner"));
    Scanner->setPlaceholderText(tr("unit ID (scan)"));
    Scanner->setMinimumWidth(60);
    DetailsButton = NewButton(this, "SlotDetailsButton", tr("Details"));
    DetailsButton->setToolTip(tr("The cause, the recovery command and the slot's log"));
    connect(DetailsButton, &QPushButton::clicked, this, [this] { showDetails(); });
    Ack = NewButton(this, "SlotAck", tr("確認"));
    connect(Ack, &QPushButton::clicked, this, [this] { if (onAcknowledged) onAcknowledged(); });
    scan->addWidget(Scanner, 1);
    scan->addWidget(DetailsButton);
    scan->addWidget(Ack);
    column->addLayout(scan);
    // A scanned ID is text, never markup.
    UnitId->setTextFormat(Qt::PlainText);
    NextUnitId->setTextFormat(Qt::PlainText);
    Log = new QPlainTextEdit(this);
    Log->setObjectName(QStringLiteral("SlotLog"));
    Log->setReadOnly(true);
    Log->setMaximumBlockCount(500);
    Log->setFocusPolicy(Qt::ClickFocus);
    Log->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(Log, 1);
    // These parts keep their place in the layout while hidden, so the rest does not move when they
    // come and go. Log is left out: hidden in a small tile, it gives its room to the face.
    for (QWidget* kept : std::initializer_list<QWidget*>{Verdict, Stage, Gauge, Rewrite, DetailsButton, Ack}) {
        QSizePolicy policy = kept->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        kept->setSizePolicy(policy);
    }
    // The dialog has to exist before clearBoard runs, because that clears Cause, Advice and
    // DetailsLog, which are created in makeDetails.
    makeDetails();
    // The layout resizes the label on its own, for instance when Log appears, so the tile's
    // resizeEvent is not enough to keep the verdict's font fitted.
    Verdict->installEventFilter(this);
    // Sets the first fonts and fixed heights. resizeEvent calls fitTo again only when the tile
    // crosses the limit between small and roomy.
    fitTo(kTileMinimum.height());
    clearBoard();
    showIdle();
}

void SlotTile::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QPen pen(border_, kBorder);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // A pen is centred on the line it draws. Moving the rectangle in by half the pen's width puts
    // the whole stroke inside the tile: with a border of 4, the line runs 2 pixels in and covers
    // pixels 0 to 4.
    painter.drawRect(QRectF(rect()).adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0));
}

void SlotTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Name->setMaximumWidth(std::max(kTileMinimum.width() / 2, width() * 2 / 3));
    if ((height() >= 280) != roomy_) fitTo(height());
    else if (event->oldSize().width() != width()) showTodo(Todo->text());
}

bool SlotTile::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class's answer is returned, so the label still handles
    // its own resize.
    if (watched == Verdict && event->type() == QEvent::Resize) fitVerdict();
    return QFrame::eventFilter(watched, event);
}

// The outcome is used for a verdict and the holder for a busy port; the other states ignore them.
// The previous state is kept in a local because an empty slot means different things after a
// verdict and after a missing port.
void SlotTile::showState(SlotState state, const UnitOutcome* outcome, const QString& holder) {
    const std::optional<SlotState> before = watched_;
    // Set before the calls below, since setStateText and clearVerdict read it: the board cleared
    // for an update must not be given the blank face, and a slot being written must not be shown
    // as stopping.
    watched_ = state;
    switch (state) {
    case SlotState::Updating:
        // Another board: what the tile showed belongs to the last one.
        clearBoard();
        setStateText(StateText(state));
        Gauge->setValue(0);
        showFace(Face::Gauge);
        timer_.start();
        Seconds->setText(tr("%1 s").arg(0));
        break;
    case SlotState::Verdict:
        // A new run's watch tells the verdict it remembers again; one
        // the operator acknowledged meanwhile stays acknowledged.
        if (outcome && (held_ || outcome->record.id != acknowledgedId_)) showOutcome(*outcome);
        break;
    case SlotState::Empty:
    case SlotState::TakeOut:
        if (held_ && acknowledging_) {
            // Acknowledged. A module the slot cannot hear (one left
            // without firmware is silent) may still be in.
            release(true);
            break;
        }
        // Seen taken out: from its verdict, or after it was seen. A
        // verdict not seen stays otherwise (the port came back, the
        // station started again: the slot cannot tell which module
        // left).
        if (state == SlotState::Empty &&
            (before == SlotState::Verdict || (before == SlotState::TakeOut && !held_)))
            clearBoard();
        // A held verdict outranks the removal request, and that outranks the reported state. After
        // release(true) on an Empty report, further Empty reports therefore go on asking to take
        // the module out, until clearBoard resets awaitingRemoval_ at the next update.
        setStateText(StateText(held_ ? SlotState::Verdict : awaitingRemoval_ ? SlotState::TakeOut : state));
        break;
    case SlotState::PortMissing:
    case SlotState::PortBusy: {
        // A verdict not yet acknowledged stays.
        if (!held_) showFace(Face::Blank);
        QString text = StateText(state);
        if (state == SlotState::PortBusy && !holder.isEmpty()) text += QStringLiteral(": ") + holder;
        // With a held verdict the port's trouble is put in brackets behind it, as in "verdict
        // (port missing)"; without one it stands alone.
        setStateText(held_ ? StateText(SlotState::Verdict) + QStringLiteral(" (") + text + QLatin1Char(')')
                           : text);
        break;
    }
    }
}

void SlotTile::showOutcome(const UnitOutcome& outcome) {
    const records::UnitRecord& r = outcome.record;
    // Set before setStateText, which would otherwise write the stopping text over the verdict's
    // while a run is ending.
    held_ = true;
    outcome_ = outcome;
    setStateText(StateText(SlotState::Verdict));
    Stage->clear();
    const bool passed = Passed(outcome);
    Verdict->setText(passed ? (r.unitResult() == records::UnitResult::Ok ? QStringLiteral("OK") : tr("SKIPPED"))
                            : QStringLiteral("NG"));
    showFace(Face::Verdict);
    // Fitted after the text is set, because "OK" and "SKIPPED" need different sizes in the same
    // room.
    fitVerdict();
    QPalette palette = Verdict->palette();
    palette.setColor(QPalette::WindowText, passed ? kOkColour : kNgColour);
    Verdict->setPalette(palette);
    showBorder(passed ? kOkColour : kNgColour);
    // "OK 22.6 s" says no more than the verdict and the seconds.
    Cause->setText(r.unitResult() == records::UnitResult::Ok ? QString() : outcome.verdictLine);
    // What to do, without a line the cause already says: for the
    // technician, one click away; the operator reads one sentence.
    QStringList advice = outcome.advice;
    // Cause must be filled by now, as its end is compared with each line. A cause "no answer:
    // check the plug" removes the advice "check the plug" and leaves other lines.
    advice.removeIf([&](const QString& line) { return Cause->text().endsWith(line); });
    Advice->setText(advice.join(QLatin1Char('\n')));
    showTodo(operatorAdvice(outcome));
    // A blank version becomes a dash: an unread old version and "Ver 1.09" show as "- → Ver 1.09".
    auto orDash = [](const QString& t) { return t.trimmed().isEmpty() ? QStringLiteral("-") : t.trimmed(); };
    Versions->setText(orDash(r.versionBefore) + QStringLiteral(" → ") + orDash(r.versionAfter));
    Seconds->setText(tr("%1 s").arg(r.seconds, 0, 'f', 1));
    showUnit(r.unitId);
    Ack->setEnabled(true);
    Rewrite->setVisible(outcome.rerunRewrites && rewritable_);
    Rewrite->setEnabled(true);
}

// While the watch still reports the verdict, this only notes the wish; showState releases the
// verdict at the next Empty or TakeOut report, or showIdle does when the run ends. In other states
// it is released at once. Without a held verdict nothing happens.
void SlotTile::acknowledge(bool watched) {
    if (!held_) return;
    if (watched && watched_ == SlotState::Verdict) {
        acknowledging_ = true;
        // Disabled so that the wish is not sent twice; showOutcome enables the button again.
        Ack->setEnabled(false);
        return;
    }
    // The watch holds no verdict of its own (the port came back, the
    // station started again): it cannot tell whether the module is in.
    release(watched);
    // release has just written the take-out or idle text, but a missing port is what the operator
    // has to know about.
    if (watched_ == SlotState::PortMissing) setStateText(StateText(SlotState::PortMissing));
}

// The flag stays set until showIdle, so that later reports cannot replace the text through
// setStateText. A slot still writing, or one with a held verdict, goes on showing that.
void SlotTile::showStopping() {
    stopping_ = true;
    if (!held_ && watched_ != SlotState::Updating) setStateText(tr("stopping: takes no module"));
}

void SlotTile::showIdle() {
    // Both resets come first: setStateText would still write the stopping text while stopping_ is
    // set, and clearVerdict looks at watched_. A verdict not acknowledged stays on show after the
    // run.
    stopping_ = false;
    watched_.reset();
    // Acknowledged just before the run ended.
    if (held_ && acknowledging_) release(false);
    if (!held_) showFace(Face::Blank);
    Stage->clear();
    if (!held_) setStateText(idleText());
}

void SlotTile::showStage(const QString& title) { Stage->setText(LogLineText(title)); }

void SlotTile::showGauge(int percent) { Gauge->setValue(percent); }

// The line goes to both logs. The tile's log keeps the last 500 lines and the dialog's the last
// 2000, so the dialog reaches further back.
void SlotTile::addLine(const QString& line) {
    const QString shown = LogLineText(line);
    Log->appendPlainText(shown);
    DetailsLog->appendPlainText(shown);
}

void SlotTile::showUnit(const QString& id) {
    UnitId->setText(id.isEmpty() ? QString() : tr("unit ID: %1").arg(id));
}

// The bare ID is kept apart because the label adds translated words to it. clearBoard leaves it
// alone: it belongs to the next module and must survive the start of an update. An empty ID hides
// the label and gives the row back to the state.
void SlotTile::showPending(const QString& id) {
    pending_ = id;
    Scanner->setToolTip(id);
    NextUnitId->setText(id.isEmpty() ? QString() : tr("next unit ID: %1").arg(id));
    NextUnitId->setVisible(!id.isEmpty());
}

QString SlotTile::pending() const { return pending_; }

bool SlotTile::holdsVerdict() const { return held_; }

bool SlotTile::updating() const { return watched_ == SlotState::Updating; }

bool SlotTile::portMissing() const { return watched_ == SlotState::PortMissing; }

void SlotTile::setRewritable(bool rewritable) {
    rewritable_ = rewritable;
    // outcome_ outlives its verdict, so held_ has to be checked too; otherwise the button could
    // appear for a module already released.
    Rewrite->setVisible(held_ && outcome_.rerunRewrites && rewritable_);
}

void SlotTile::tick() {
    // Whole seconds, rounded down: 1999 ms shows 1 s. After the update the tick does nothing, so
    // the exact time written by showOutcome stays.
    if (watched_ == SlotState::Updating)
        Seconds->setText(tr("%1 s").arg(timer_.elapsed() / 1000));
}

QString SlotTile::idleText() const {
    return automatic_ ? tr("stopped: Start watches this slot") : tr("Start updates the module in this slot");
}

void SlotTile::setStateText(const QString& text) {
    // While stopping, a slot that neither writes nor holds a verdict shows the stopping text,
    // whatever text was passed in.
    if (stopping_ && !held_ && watched_ != SlotState::Updating) {
        State->setText(tr("stopping: takes no module"));
        return;
    }
    State->setText(text);
}

void SlotTile::showBorder(const QColor& colour) {
    border_ = colour;
    update();
}

void SlotTile::showFace(Face face) {
    Stage->setVisible(face == Face::Gauge);
    Gauge->setVisible(face == Face::Gauge);
    Verdict->setVisible(face == Face::Verdict);
    // Leaving the verdict face also wipes its text and hides the rewrite button, so neither can
    // return with a later face. The colour and the cause are left to clearVerdict.
    if (face != Face::Verdict) {
        Verdict->clear();
        Rewrite->hide();
    }
}

void SlotTile::showTodo(const QString& text) {
    QFont font = Todo->font();
    for (int size = todoSize_; size >= 9; --size) {
        font.setPixelSize(size);
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, Todo->width()), 10000),
                                                             Qt::TextWordWrap, text);
        if (needed.height() <= Todo->height()) break;
    }
    Todo->setFont(font);
    Todo->setText(text);
}

// The order of the checks decides: an outcome that allows both a rewrite in place and a plain
// rerun gets the rewrite sentence. What no check catches goes to the technician.
QString SlotTile::operatorAdvice(const UnitOutcome& outcome) const {
    const records::UnitResult result = outcome.record.unitResult();
    if (result == records::UnitResult::Ok)
        return automatic_ ? tr("Take the module out and put in the next one.") : tr("Take the module out.");
    if (result == records::UnitResult::Skipped) return tr("Already up to date: take the module out.");
    if (result == records::UnitResult::NotFound)
        return automatic_ ? tr("Take the module out and put it in again.")
                          : tr("No module answered: seat the module, then press Start.");
    if (outcome.rerunRewrites)
        return tr("Re-seat the module, then press \u201cPower-cycled: rewrite in place\u201d.");
    if (outcome.rerunnable)
        return automatic_ ? tr("Take the module out and put it in again.")
                          : tr("Take the module out, put it in again, then press Start.");
    return tr("Put the module aside and call the technician.");
}

void SlotTile::makeDetails() {
    // Created once and reused. As the tile's child it is deleted with the tile, and Qt::Window
    // makes it a window of its own. Its labels are kept up to date while it is closed.
    Details = new QDialog(this, Qt::Window);
    Details->setObjectName(QStringLiteral("SlotDetails"));
    Details->setWindowTitle(tr("Slot %1: details").arg(slot_.name));
    auto* column = new QVBoxLayout(Details);
    auto* where = new QLabel(tr("Port: %1").arg(slot_.port), Details);
    where->setObjectName(QStringLiteral("SlotDetailsPort"));
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(where);
    Cause = new QLabel(Details);
    Cause->setObjectName(QStringLiteral("SlotCause"));
    Advice = new QLabel(Details);
    Advice->setObjectName(QStringLiteral("SlotAdvice"));
    for (QLabel* label : {Cause, Advice}) {
        label->setWordWrap(true);
        // Cause and advice may contain characters such as "<", which must appear as they are.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    }
    QFont bold = Cause->font();
    bold.setBold(true);
    Cause->setFont(bold);
    DetailsLog = new QPlainTextEdit(Details);
    DetailsLog->setObjectName(QStringLiteral("SlotDetailsLog"));
    DetailsLog->setReadOnly(true);
    DetailsLog->setMaximumBlockCount(2000);
    column->addWidget(DetailsLog, 1);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(tr("Copy to the clipboard"), Details);
    copy->setObjectName(QStringLiteral("SlotCopy"));
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(detailsText()); });
    auto* close = new QPushButton(tr("Close"), Details);
    close->setObjectName(QStringLiteral("SlotDetailsClose"));
    connect(close, &QPushButton::clicked, Details, &QDialog::close);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    Details->resize(640, 420);
}

void SlotTile::showDetails() {
    // Centred only when it was closed, so a dialog the operator has moved is brought to the front
    // without jumping back.
    if (!Details->isVisible()) CentreOn(Details, this);
    Details->show();
    Details->raise();
    Details->activateWindow();
}

QString SlotTile::detailsText() const {
    QStringList lines{tr("Slot %1: details").arg(slot_.name), tr("Port: %1").arg(slot_.port)};
    // The ID comes from outcome_, which remains after release, so it is added only while the
    // verdict is held. Cause and Advice need no such check: clearVerdict empties them.
    if (held_ && !outcome_.record.unitId.isEmpty()) lines << tr("unit ID: %1").arg(outcome_.record.unitId);
    if (!Cause->text().isEmpty()) lines << Cause->text();
    if (!Advice->text().isEmpty()) lines << Advice->text();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Fonts are set first, because the fixed heights and widths below are measured from them. Fixed
// sizes keep a change of text from moving the other parts.
void SlotTile::fitTo(int height) {
    const bool roomy = height >= 280;
    const int text = roomy ? 13 : 11;
    for (QWidget* part : std::initializer_list<QWidget*>{Port, Seconds, Stage, Versions, UnitId, NextUnitId, Scanner,
                                                         DetailsButton, Ack, Rewrite, Gauge, Log}) {
        QFont font = part->font();
        font.setPixelSize(text);
        part->setFont(font);
    }
    todoSize_ = roomy ? 14 : 12;
    for (auto [label, size] : {std::pair<QWidget*, int>{Name, roomy ? 18 : 14}, {State, roomy ? 15 : 12},
                               {Todo, todoSize_}}) {
        QFont font = label->font();
        font.setPixelSize(size);
        font.setBold(true);
        label->setFont(font);
    }
    const int line = QFontMetrics(State->font()).height();
    State->setFixedHeight(line);
    Todo->setFixedHeight(QFontMetrics(Todo->font()).lineSpacing() * 2 + 2);
    showTodo(Todo->text());
    for (QWidget* part : std::initializer_list<QWidget*>{Versions, UnitId, Port, Seconds})
        part->setFixedHeight(QFontMetrics(part->font()).height());
    // Room for the longest count of seconds: the port beside it stays.
    Seconds->setFixedWidth(QFontMetrics(Seconds->font()).horizontalAdvance(tr("%1 s").arg(QStringLiteral("9999.9"))));
    Gauge->setFixedHeight(QFontMetrics(Gauge->font()).height() + 4);
    // As high as State, with which it shares a row, though its own font is smaller.
    NextUnitId->setFixedHeight(line);
    // The buttons as wide as their words: the scanner field gets the rest.
    for (QPushButton* button : {DetailsButton, Ack})
        button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 18);
    // A long slot name leaves room for its port.
    Name->setMaximumWidth(std::max(kTileMinimum.width() / 2, width() * 2 / 3));
    // A small tile has no room for the log; its lines still arrive and can be read in the details
    // dialog.
    Log->setVisible(roomy);
    roomy_ = roomy;
}

// Measures the text at 100 pixels and scales it to 90 percent of the width and 80 percent of the
// height, taking the smaller. If "OK" is 150 wide at 100 pixels, a room of 300 by 100 gives 180 by
// width and 80 by height, so 80. An empty label is measured as "NG".
void SlotTile::fitVerdict() {
    const QString text = Verdict->text().isEmpty() ? QStringLiteral("NG") : Verdict->text();
    QFont font = Verdict->font();
    font.setPixelSize(100);
    const int wide = std::max(1, QFontMetrics(font).horizontalAdvance(text));
    const QRect room = Verdict->contentsRect();
    const int byWidth = room.width() * 90 / wide;
    const int byHeight = room.height() * 80 / 100;
    const int size = std::clamp(std::min(byWidth, byHeight), 12, 200);
    if (font.pixelSize() == Verdict->font().pixelSize() && size == Verdict->font().pixelSize()) return;
    font.setPixelSize(size);
    Verdict->setFont(font);
}

// Remembers the record's ID, so that showState can ignore the same verdict when it is reported
// again. Versions, unit ID, seconds and log stay readable until clearBoard.
void SlotTile::release(bool takeOut) {
    acknowledgedId_ = outcome_.record.id;
    held_ = false;
    acknowledging_ = false;
    awaitingRemoval_ = takeOut;
    clearVerdict();
    setStateText(takeOut ? StateText(SlotState::TakeOut) : idleText());
}

void SlotTile::clearVerdict() {
    Verdict->clear();
    Cause->clear();
    Advice->clear();
    Todo->clear();
    Rewrite->hide();
    showBorder(palette().color(QPalette::Mid));
    Ack->setEnabled(false);
    // During an update the face is left alone, since showState puts up the gauge itself right
    // after clearing the board.
    if (watched_ != SlotState::Updating) showFace(Face::Blank);
}

// Resets what belongs to the module that was in the slot. acknowledgedId_ is kept on purpose: a
// later run may still report the old verdict.
void SlotTile::clearBoard() {
    held_ = false;
    acknowledging_ = false;
    awaitingRemoval_ = false;
    clearVerdict();
    Stage->clear();
    Versions->clear();
    Seconds->clear();
    showUnit(QString());
    Log->clear();
    DetailsLog->clear();
}

}  // namespace qm9::gui
