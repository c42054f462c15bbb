#include "station/SlotWatch.h"

#include "platform/TickTimer.h"

namespace qm9 {

QString SlotStateText(SlotState state) {
    switch (state) {
    case SlotState::PortMissing: return QStringLiteral("port missing");
    case SlotState::Empty: return QStringLiteral("waiting for a module");
    case SlotState::Updating: return QStringLiteral("updating");
    case SlotState::Verdict: return QStringLiteral("verdict");
    case SlotState::TakeOut: return QStringLiteral("take the module out");
    }
    return QString();
}

SlotWatch::SlotWatch(Hooks hooks, const StopFlag& stop) : hooks_(std::move(hooks)), stop_(stop) {}

void SlotWatch::setNextUnitId(const QString& id) {
    const std::lock_guard<std::mutex> lock(idMutex_);
    nextUnitId_ = id;
}

QString SlotWatch::nextUnitId() const {
    const std::lock_guard<std::mutex> lock(idMutex_);
    return nextUnitId_;
}

QString SlotWatch::takeUnitId() {
    const std::lock_guard<std::mutex> lock(idMutex_);
    QString id = nextUnitId_;
    nextUnitId_.clear();
    return id;
}

void SlotWatch::enter(SlotState state) {
    if (stateAnnounced_ && state == state_) return;
    state_ = state;
    stateAnnounced_ = true;
    if (hooks_.changed) hooks_.changed(state, haveOutcome_ ? &last_ : nullptr);
}

void SlotWatch::pause(const Stopwatch& sincePoll) {
    // Until the next poll is due, in short steps so that a stop is seen at
    // once; a poll that took its whole interval (a silent socket's
    // time-out) is followed by the next at once.
    while (!stop_.load() && sincePoll.elapsed() < static_cast<uint32_t>(kPollIntervalMs)) SleepMs(50);
}

void SlotWatch::run() {
    // The module of the last verdict is still in the socket: it is not
    // updated again until the socket was seen empty.
    bool occupied = false;
    // It answered since its verdict, so silence means it was taken out.
    bool answeredSinceVerdict = false;
    int silentPolls = 0;
    // What the module of the last verdict reports now, when known.
    QString versionLeft;
    while (!stop_.load()) {
        if (acknowledged_.exchange(false) && state_ == SlotState::Verdict)
            enter(occupied ? SlotState::TakeOut : SlotState::Empty);
        Stopwatch sincePoll;
        sincePoll.restart();
        QString version;
        const AppCore::Presence presence = hooks_.probe(version);
        if (stop_.load()) break;
        switch (presence) {
        case AppCore::Presence::PortMissing:
            // An adapter unplugged with its module: the slot keeps what it
            // knew of the module, so one put back is not updated twice.
            silentPolls = 0;
            enter(SlotState::PortMissing);
            break;
        case AppCore::Presence::NoAnswer:
            if (state_ == SlotState::PortMissing || !stateAnnounced_)
                enter(occupied ? SlotState::TakeOut : SlotState::Empty);
            if (occupied && ++silentPolls >= kSilentPollsForRemoval) {
                occupied = false;
                // A module silent since its verdict may still be in: its
                // verdict stays until acknowledged or the next module.
                if (answeredSinceVerdict || state_ != SlotState::Verdict) enter(SlotState::Empty);
            }
            break;
        case AppCore::Presence::Answering:
            silentPolls = 0;
            // Not the module updated here: swapped while the slot looked.
            if (occupied && !version.isEmpty() && !versionLeft.isEmpty() &&
                VersionNumber(version) != VersionNumber(versionLeft))
                occupied = false;
            if (occupied) {
                answeredSinceVerdict = true;
                if (state_ == SlotState::PortMissing) enter(SlotState::TakeOut);
                break;
            }
            enter(SlotState::Updating);
            last_ = hooks_.update(takeUnitId());
            haveOutcome_ = true;
            versionLeft = last_.record.result == QLatin1String("OK")        ? last_.record.versionAfter
                          : last_.record.result == QLatin1String("SKIPPED") ? last_.record.versionBefore
                                                                            : QString();
            ++units_;
            acknowledged_ = false;
            occupied = true;
            // A module that ended OK (or skipped) answered with its version
            // at the end, so its silence means it was taken out; after an
            // NG it may not answer at all.
            answeredSinceVerdict = !versionLeft.isEmpty();
            enter(SlotState::Verdict);
            if (stop_.load()) return;
            break;
        }
        pause(sincePoll);
    }
}

}  // namespace qm9
