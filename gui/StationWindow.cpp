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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QClipboard>
#include <QGuiApplication>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "gui/Forms.h"
#include "gui/LogText.h"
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

const QColor kOkColour(Qt::blue);
const QColor kNgColour(Qt::red);

bool Passed(const UnitOutcome& outcome) {
    return outcome.record.result == QLatin1String("OK") || outcome.record.result == QLatin1String("SKIPPED");
}

// Runs `call` in the thread of `context` (the window's), later; dropped
// when the context is gone by then.
template <typename Call>
void Post(QObject* context, Call&& call) {
    QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::QueuedConnection);
}

// The scanner's input: a barcode scanner types the ID and ends it with
// Enter. Enter hands the ID on and goes no further: it never reaches a
// button or a shortcut of the window.
class ScannerField : public QLineEdit {
public:
    ScannerField(std::function<void(const QString&)> take, QWidget* parent)
        : QLineEdit(parent), take_(std::move(take)) {}

protected:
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

QLabel* NewLabel(QWidget* parent, const char* name, int pixelSize = 13, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A button the mouse presses: it takes no keyboard focus, so neither the
// scanner's Enter nor a space typed into the window presses it.
QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The states a slot's watch reports, in the window's language.
[[maybe_unused]] const char* const kStateTexts[] = {
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "port missing"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "port in use by another program"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "waiting for a module"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "updating"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "verdict"),
    QT_TRANSLATE_NOOP("qm9::gui::SlotTile", "take the module out"),
};
QString StateText(SlotState state) {
    return QCoreApplication::translate("qm9::gui::SlotTile", SlotStateText(state).toUtf8().constData());
}

}  // namespace

// One slot's tile: name and port, state, stage and gauge, the verdict with
// its cause and what to do, versions, seconds, the unit it reports on and
// the ID scanned for the next module.
//
// A verdict stays on the tile until the operator acknowledges it (確認) or
// the slot sees its module taken out; a port that comes back or a new run
// of the station does not clear it. Taking the module out clears all the
// tile knew of that board (versions, seconds, log).
class SlotTile : public QFrame {
    Q_DECLARE_TR_FUNCTIONS(qm9::gui::SlotTile)
public:
    SlotTile(int index, const StationSlot& slot, bool automatic, QWidget* parent)
        : QFrame(parent), automatic_(automatic), slot_(slot) {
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
        Name = new ElidedLabel(QString(), this);
        Name->setObjectName(QStringLiteral("SlotName"));
        Name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        Name->setText(slot.name);
        Name->setTextFormat(Qt::PlainText);
        Port = new ElidedLabel(slot.port, this);
        Port->setObjectName(QStringLiteral("SlotPort"));
        Seconds = NewLabel(this, "SlotSeconds");
        Seconds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top->addWidget(Name);
        top->addWidget(Port, 1);
        top->addWidget(Seconds);
        column->addLayout(top);
        // The state, and the ID scanned for the next module.
        auto* stateRow = new QHBoxLayout;
        State = new ElidedLabel(QString(), this);
        State->setObjectName(QStringLiteral("SlotState"));
        NextUnitId = new ElidedLabel(QString(), this);
        NextUnitId->setObjectName(QStringLiteral("SlotNextUnitId"));
        NextUnitId->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stateRow->addWidget(State, 1);
        stateRow->addWidget(NextUnitId, 1);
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
        Verdict->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        Stage = new ElidedLabel(QString(), face);
        Stage->setObjectName(QStringLiteral("SlotStage"));
        Stage->setAlignment(Qt::AlignCenter);
        Gauge = new QProgressBar(face);
        Gauge->setObjectName(QStringLiteral("SlotGauge"));
        Gauge->setRange(0, 100);
        Gauge->setAlignment(Qt::AlignCenter);
        Rewrite = NewButton(face, "SlotRewrite", tr("Power-cycled: rewrite in place"));
        Rewrite->setToolTip(tr("The module was left without firmware. Switch its power off and on, "
                               "leave it in its socket, then press this to write it again."));
        connect(Rewrite, &QPushButton::clicked, this, [this] { if (onRewrite) onRewrite(); });
        // The verdict above; below it the gauge while writing, the rewrite
        // button after a verdict that leaves the module without firmware.
        faceGrid->addWidget(Verdict, 0, 0);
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
        Versions = new ElidedLabel(QString(), this);
        Versions->setObjectName(QStringLiteral("SlotVersions"));
        UnitId = new ElidedLabel(QString(), this);
        UnitId->setObjectName(QStringLiteral("SlotUnitId"));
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
        for (QWidget* kept : std::initializer_list<QWidget*>{Verdict, Stage, Gauge, Rewrite, DetailsButton, Ack}) {
            QSizePolicy policy = kept->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            kept->setSizePolicy(policy);
        }
        makeDetails();
        Verdict->installEventFilter(this);
        fitTo(kTileMinimum.height());
        clearBoard();
        showIdle();
    }

    // The smallest tile that shows every row readably.
    static constexpr QSize kTileMinimum{230, 150};

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        QPen pen(border_, kBorder);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0));
    }
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        Name->setMaximumWidth(std::max(kTileMinimum.width() / 2, width() * 2 / 3));
        if ((height() >= 280) != roomy_) fitTo(height());
        else if (event->oldSize().width() != width()) showTodo(Todo->text());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Verdict && event->type() == QEvent::Resize) fitVerdict();
        return QFrame::eventFilter(watched, event);
    }

public:

    // The slot's state as its watch (automatic mode) or its run reports it.
    // `holder`: who holds the port when it is busy.
    void showState(SlotState state, const UnitOutcome* outcome, const QString& holder = QString()) {
        const std::optional<SlotState> before = watched_;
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
            setStateText(StateText(held_ ? SlotState::Verdict : awaitingRemoval_ ? SlotState::TakeOut : state));
            break;
        case SlotState::PortMissing:
        case SlotState::PortBusy: {
            // A verdict not yet acknowledged stays.
            if (!held_) showFace(Face::Blank);
            QString text = StateText(state);
            if (state == SlotState::PortBusy && !holder.isEmpty()) text += QStringLiteral(": ") + holder;
            setStateText(held_ ? StateText(SlotState::Verdict) + QStringLiteral(" (") + text + QLatin1Char(')')
                               : text);
            break;
        }
        }
    }

    void showOutcome(const UnitOutcome& outcome) {
        const records::UnitRecord& r = outcome.record;
        held_ = true;
        outcome_ = outcome;
        setStateText(StateText(SlotState::Verdict));
        Stage->clear();
        const bool passed = Passed(outcome);
        Verdict->setText(passed ? (r.result == QLatin1String("OK") ? QStringLiteral("OK") : tr("SKIPPED"))
                                : QStringLiteral("NG"));
        showFace(Face::Verdict);
        fitVerdict();
        QPalette palette = Verdict->palette();
        palette.setColor(QPalette::WindowText, passed ? kOkColour : kNgColour);
        Verdict->setPalette(palette);
        showBorder(passed ? kOkColour : kNgColour);
        // "OK 22.6 s" says no more than the verdict and the seconds.
        Cause->setText(r.result == QLatin1String("OK") ? QString() : outcome.verdictLine);
        // What to do, without a line the cause already says: for the
        // technician, one click away; the operator reads one sentence.
        QStringList advice = outcome.advice;
        advice.removeIf([&](const QString& line) { return Cause->text().endsWith(line); });
        Advice->setText(advice.join(QLatin1Char('\n')));
        showTodo(operatorAdvice(outcome));
        auto orDash = [](const QString& t) { return t.trimmed().isEmpty() ? QStringLiteral("-") : t.trimmed(); };
        Versions->setText(orDash(r.versionBefore) + QStringLiteral(" → ") + orDash(r.versionAfter));
        Seconds->setText(tr("%1 s").arg(r.seconds, 0, 'f', 1));
        showUnit(r.unitId);
        Ack->setEnabled(true);
        Rewrite->setVisible(outcome.rerunRewrites && rewritable_);
        Rewrite->setEnabled(true);
    }

    // The operator pressed 確認: in automatic mode the slot's watch says
    // next whether the module is still in (showState); without one the
    // tile is free at once.
    void acknowledge(bool watched) {
        if (!held_) return;
        if (watched && watched_ == SlotState::Verdict) {
            acknowledging_ = true;
            Ack->setEnabled(false);
            return;
        }
        // The watch holds no verdict of its own (the port came back, the
        // station started again): it cannot tell whether the module is in.
        release(watched);
        if (watched_ == SlotState::PortMissing) setStateText(StateText(SlotState::PortMissing));
    }

    // The run takes no further module: a slot that does not write is no
    // longer watched.
    void showStopping() {
        stopping_ = true;
        if (!held_ && watched_ != SlotState::Updating) setStateText(tr("stopping: takes no module"));
    }
    // The tile as no run has it: not polled, no verdict.
    void showIdle() {
        stopping_ = false;
        watched_.reset();
        // Acknowledged just before the run ended.
        if (held_ && acknowledging_) release(false);
        if (!held_) showFace(Face::Blank);
        Stage->clear();
        if (!held_) setStateText(idleText());
    }
    void showStage(const QString& title) { Stage->setText(LogLineText(title)); }
    void showGauge(int percent) { Gauge->setValue(percent); }
    void addLine(const QString& line) {
        const QString shown = LogLineText(line);
        Log->appendPlainText(shown);
        DetailsLog->appendPlainText(shown);
    }
    // The unit the tile reports on (updating or its verdict).
    void showUnit(const QString& id) {
        UnitId->setText(id.isEmpty() ? QString() : tr("unit ID: %1").arg(id));
    }
    // The ID scanned for the next module put in.
    void showPending(const QString& id) {
        pending_ = id;
        Scanner->setToolTip(id);
        NextUnitId->setText(id.isEmpty() ? QString() : tr("next unit ID: %1").arg(id));
    }
    QString pending() const { return pending_; }
    // A verdict not yet acknowledged or seen taken out.
    bool holdsVerdict() const { return held_; }
    const UnitOutcome* heldOutcome() const { return held_ ? &outcome_ : nullptr; }
    bool updating() const { return watched_ == SlotState::Updating; }
    // Whether the tile offers the rewrite in place of a module left
    // without firmware.
    void setRewritable(bool rewritable) {
        rewritable_ = rewritable;
        Rewrite->setVisible(held_ && outcome_.rerunRewrites && rewritable_);
    }
    void tick() {
        if (watched_ == SlotState::Updating)
            Seconds->setText(tr("%1 s").arg(timer_.elapsed() / 1000));
    }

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

private:
    QString idleText() const {
        return automatic_ ? tr("stopped: Start watches this slot") : tr("Start updates the module in this slot");
    }
    void setStateText(const QString& text) {
        if (stopping_ && !held_ && watched_ != SlotState::Updating) {
            State->setText(tr("stopping: takes no module"));
            return;
        }
        State->setText(text);
    }
    // The tile's border: the verdict's colour, else a quiet one; always
    // of one width.
    void showBorder(const QColor& colour) {
        border_ = colour;
        update();
    }
    // What the face shows: nothing, the gauge of a module being written,
    // or the verdict. Its place and size stay.
    enum class Face { Blank, Gauge, Verdict };
    void showFace(Face face) {
        Stage->setVisible(face == Face::Gauge);
        Gauge->setVisible(face == Face::Gauge);
        Verdict->setVisible(face == Face::Verdict);
        if (face != Face::Verdict) {
            Verdict->clear();
            Rewrite->hide();
        }
    }
    // The operator's sentence in its two lines: smaller letters for a
    // longer one.
    void showTodo(const QString& text) {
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
    // One sentence the operator follows after a verdict.
    QString operatorAdvice(const UnitOutcome& outcome) const {
        const QString& result = outcome.record.result;
        if (result == QLatin1String("OK"))
            return automatic_ ? tr("Take the module out and put in the next one.") : tr("Take the module out.");
        if (result == QLatin1String("SKIPPED")) return tr("Already up to date: take the module out.");
        if (result == QLatin1String("NOT_FOUND"))
            return automatic_ ? tr("Take the module out and put it in again.")
                              : tr("No module answered: seat the module, then press Start.");
        if (outcome.rerunRewrites)
            return tr("Re-seat the module, then press \u201cPower-cycled: rewrite in place\u201d.");
        if (outcome.rerunnable)
            return automatic_ ? tr("Take the module out and put it in again.")
                              : tr("Take the module out, put it in again, then press Start.");
        return tr("Put the module aside and call the technician.");
    }
    // The details window of the slot, opened by its button.
    void makeDetails() {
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
    void showDetails() {
        if (!Details->isVisible()) CentreOn(Details, this);
        Details->show();
        Details->raise();
        Details->activateWindow();
    }
public:
    // What the details hold, as copied: slot, port, unit, cause, commands.
    QString detailsText() const {
        QStringList lines{tr("Slot %1: details").arg(slot_.name), tr("Port: %1").arg(slot_.port)};
        if (held_ && !outcome_.record.unitId.isEmpty()) lines << tr("unit ID: %1").arg(outcome_.record.unitId);
        if (!Cause->text().isEmpty()) lines << Cause->text();
        if (!Advice->text().isEmpty()) lines << Advice->text();
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // Lays the rows out for a tile `height` high: small fonts and no log
    // below a tile's comfortable height. Only the window's size changes it.
    void fitTo(int height) {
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
        NextUnitId->setFixedHeight(line);
        // The buttons as wide as their words: the scanner field gets the rest.
        for (QPushButton* button : {DetailsButton, Ack})
            button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 18);
        // A long slot name leaves room for its port.
        Name->setMaximumWidth(std::max(kTileMinimum.width() / 2, width() * 2 / 3));
        Log->setVisible(roomy);
        roomy_ = roomy;
    }
    // The verdict's letters as large as its place allows.
    void fitVerdict() {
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
private:
    // The verdict is seen; the board's facts stay until it is taken out.
    // `takeOut`: a watched slot asks for the module to be taken out until
    // it sees the socket empty or the next module.
    void release(bool takeOut) {
        acknowledgedId_ = outcome_.record.id;
        held_ = false;
        acknowledging_ = false;
        awaitingRemoval_ = takeOut;
        clearVerdict();
        setStateText(takeOut ? StateText(SlotState::TakeOut) : idleText());
    }
    void clearVerdict() {
        Verdict->clear();
        Cause->clear();
        Advice->clear();
        Todo->clear();
        Rewrite->hide();
        showBorder(palette().color(QPalette::Mid));
        Ack->setEnabled(false);
        if (watched_ != SlotState::Updating) showFace(Face::Blank);
    }
    // Forgets the board: its verdict, versions, seconds, unit and log.
    void clearBoard() {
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

// A lane: one slot's job, its automatic mode, the core its thread made.
struct StationLane {
    int index = 0;
    UpdateJob job;
    std::unique_ptr<SlotWatch> watch;  // automatic mode
    // Made by the lane's thread before the watch runs: the watch's hooks
    // reach the core there.
    AppCore* core = nullptr;
    std::function<UnitOutcome(const SlotUnit& unit)> update;
    std::function<void(SlotState, const UnitOutcome*)> changed;
    // The run is this one unit (a rewrite in place asked for while the
    // station was stopped): `finish` ends it after the unit.
    bool oneUnit = false;
    std::function<void()> finish;
};

namespace {

// What a lane's core shows, sent to its tile: log lines, messages, the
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
    const AppCore* proto = nullptr;
    ImageIdentity image;
    StationWindow::SlotLinks links;
    // Set: running updates end at their next exchange.
    const StopFlag* stop = nullptr;
    records::RecordSink* record = nullptr;
};

// The body of a lane's thread: its core, then one unit (Start) or the
// slot's automatic mode until the stop.
void RunLane(StationLane& lane, const RunShared& run, SlotTile* tile, StationWindow* window,
             const std::function<void(const UnitOutcome&)>& outcomeTaken) {
    LaneOutput output(tile);
    AppCore::LinkFactory makeLink;
    if (run.links) makeLink = [links = run.links, slot = lane.index] { return links(slot); };
    AppCore core(&output, &output, makeLink);
    core.Settings = lane.job.settings;
    core.Options = lane.job.options;
    core.StopOn(run.stop);
    core.RecreateConnection();
    core.ShareKeysAndImage(*run.proto);
    lane.core = &core;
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
        UnitOutcome outcome = RunUnit(core, job, run.image, output, run.record, *run.stop);
        core.ClosePort();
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
    lane.core = nullptr;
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
    RunState = new ElidedLabel(QString(), central);
    RunState->setObjectName(QStringLiteral("RunState"));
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
    controls->addWidget(RunState, 1);
    for (QLabel* counter : {OkCount, NgCount, YieldLabel, ApartCount}) controls->addWidget(counter);
    controls->addWidget(SettingsButton);
    column->addLayout(controls);
    auto* identity = new QHBoxLayout;
    ImageLabel = new ElidedLabel(QString(), central);
    ImageLabel->setObjectName(QStringLiteral("ImageIdentity"));
    ExpectLabel = new ElidedLabel(QString(), central);
    ExpectLabel->setObjectName(QStringLiteral("ExpectedVersion"));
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

    if (proto_->LoadedImage) ImageLabel->setText(proto_->LoadedImage->identity().toLogLine());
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
    const int above = StartButton->sizeHint().height() + ImageLabel->sizeHint().height() + 16;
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
    int writing = 0, verdicts = 0;
    for (const SlotTile* tile : tiles_) {
        writing += tile->updating() ? 1 : 0;
        verdicts += tile->holdsVerdict() ? 1 : 0;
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
    if (problem.isEmpty() && !proto_->KeysReady()) problem = proto_->KeysError;
    if (problem.isEmpty() && !proto_->LoadedImage) problem = tr("no firmware image is loaded");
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
        if (!automatic && held && !Passed(*held) && held->record.result != QLatin1String("NOT_FOUND"))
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
        job.settings = proto_->Settings;
        job.options = proto_->Options;
        job.options.expectVersion = setup_.config.expectVersion;
        job.expectVersion = setup_.config.expectVersion;
        job.port = PortArgument(slot.port);
        try {
            job.settings.Port = PortNumberOf(job.port);
        } catch (const ConversionError&) {
            job.settings.Port = 0;
        }
        if (job.settings.Port < 1 || job.settings.Port > 255) {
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
                return self->core->ProbeModule(self->job.port, speed, quick, &version);
            };
            hooks.update = [self](const SlotUnit& unit) { return self->update(unit); };
            hooks.portHolder = [self] { return PortLockHolder(self->job.port); };
            hooks.changed = [self](SlotState state, const UnitOutcome* outcome) { self->changed(state, outcome); };
            // The watch takes no module once stopTaking_ is set; a running
            // update ends only with stop_. It goes on from what the slot's
            // last watch knew of the module in the socket.
            lane->watch = std::make_unique<SlotWatch>(hooks, stopTaking_, job.settings.BaudRate,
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

    auto shared = std::make_shared<RunShared>();
    shared->proto = proto_.get();
    shared->image = proto_->LoadedImage->identity();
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
