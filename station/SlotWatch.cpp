#include "station/SlotWatch.h"

#include "platform/TickTimer.h"
#include "reader/Discovery.h"

namespace qm9 {

using records::UnitResult;

QString SlotStateText(SlotState state) {
    switch (state) {
    case SlotState::PortMissing: return QStringLiteral("port missing");
    case SlotState::PortBusy: return QStringLiteral("port in use by another program");
    case SlotState::Empty: return QStringLiteral("waiting for a module");
    case SlotState::Updating: return QStringLiteral("updating");
    case SlotState::Verdict: return QStringLiteral("verdict");
    case SlotState::TakeOut: return QStringLiteral("take the module out");
    }
    return QString();
}

UpdateJob SlotUnitJob(const UpdateJob& lane, const SlotUnit& unit) {
    UpdateJob job = lane;
    if (!unit.unitId.isEmpty()) job.unitId = unit.unitId;
    job.rewrite = unit.rewrite;
    if (unit.speed > 0) job.settings.moduleSpeed = unit.speed;
    return job;
}

SlotWatch::SlotWatch(Hooks hooks, const StopFlag& stop, int usualSpeed, SlotMemory memory)
    : hooks_(std::move(hooks)), stop_(stop), usualSpeed_(usualSpeed), memory_(std::move(memory)) {
    if (memory_.state != SlotState::Verdict && memory_.state != SlotState::TakeOut) memory_.state = SlotState::Empty;
    if (!memory_.last) memory_.occupied = false;
    state_ = memory_.state;
    units_ = 0;
}

void SlotWatch::setNextUnitId(const QString& id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    memory_.nextUnitId = id;
}

QString SlotWatch::nextUnitId() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return memory_.nextUnitId;
}

QString SlotWatch::currentUnitId() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return memory_.unitId;
}

QString SlotWatch::busyHolder() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return holder_;
}

SlotMemory SlotWatch::memory() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    SlotMemory m = memory_;
    const SlotState now = state_;
    m.state = now == SlotState::PortMissing || now == SlotState::PortBusy ? beforePort_ : now;
    if (m.state == SlotState::Updating) m.state = m.last ? SlotState::Verdict : SlotState::Empty;
    return m;
}

bool SlotWatch::offersRewrite() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const SlotState now = state_;
    return memory_.last && memory_.last->rerunRewrites && (now == SlotState::Verdict || now == SlotState::TakeOut);
}

bool SlotWatch::requestRewrite(QString* why) {
    if (!offersRewrite()) {
        if (why)
            *why = state_ == SlotState::Updating
                       ? QStringLiteral("the slot is updating")
                       : QStringLiteral("the slot's module was not left without firmware: nothing to rewrite");
        return false;
    }
    rewriteAsked_ = true;
    return true;
}

void SlotWatch::enter(SlotState state) {
    if (stateAnnounced_ && state == state_) return;
    state_ = state;
    stateAnnounced_ = true;
    if (!hooks_.changed) return;
    std::optional<UnitOutcome> last;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (state != SlotState::Empty) last = memory_.last;
    }
    hooks_.changed(state, last ? &*last : nullptr);
}

void SlotWatch::pause(const Stopwatch& sincePoll) {
    // Until the next poll is due, in short steps so that a stop, an
    // acknowledgement or a rewrite asked for is seen at once; a poll that
    // took its whole interval (a silent socket's time-out) is followed by
    // the next at once.
    while (!stop_.load() && !rewriteAsked_.load() && sincePoll.elapsed() < static_cast<uint32_t>(kPollIntervalMs))
        SleepMs(50);
}

void SlotWatch::releaseDoneUnitId() {
    // A unit done and taken out lets go of its ID.
    if (memory_.last && (memory_.last->record.unitResult() == UnitResult::Ok ||
                         memory_.last->record.unitResult() == UnitResult::Skipped))
        memory_.unitId.clear();
}

void SlotWatch::takenOut() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        memory_.occupied = false;
        memory_.answeredSinceVerdict = false;
        memory_.versionLeft.clear();
        releaseDoneUnitId();
        memory_.last.reset();
    }
    enter(SlotState::Empty);
}

void SlotWatch::updateModule(int speed, bool rewrite) {
    enter(SlotState::Updating);
    SlotUnit unit;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!memory_.nextUnitId.isEmpty()) {
            memory_.unitId = memory_.nextUnitId;
            memory_.nextUnitId.clear();
        }
        unit.unitId = memory_.unitId;
    }
    unit.rewrite = rewrite;
    unit.speed = speed;
    UnitOutcome outcome = hooks_.update(unit);
    const UnitResult result = outcome.record.unitResult();
    const QString left = result == UnitResult::Ok        ? outcome.record.versionAfter
                         : result == UnitResult::Skipped ? outcome.record.versionBefore
                                                         : QString();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        memory_.last = std::move(outcome);
        memory_.versionLeft = left;
        memory_.speed = speed;
        memory_.occupied = true;
        // A module that ended OK (or skipped) answered with its version at
        // the end, so its silence means it was taken out; after an NG it
        // may not answer at all.
        memory_.answeredSinceVerdict = !left.isEmpty();
    }
    ++units_;
    acknowledged_ = false;
    rewriteAsked_ = false;
    silentPolls_ = 0;
    silence_.restart();
    enter(SlotState::Verdict);
}

int SlotWatch::nextOtherSpeed(int primary) {
    std::vector<int> others;
    for (const SearchSpeed& speed : kSearchOneSpeeds)
        if (speed.bps != primary) others.push_back(speed.bps);
    if (others.empty()) return 0;
    return others[otherIndex_++ % others.size()];
}

void SlotWatch::run() {
    silence_.restart();
    silentPolls_ = 0;
    if (state_ != SlotState::Empty) enter(state_);
    while (!stop_.load()) {
        if (acknowledged_.exchange(false) && state_ == SlotState::Verdict) {
            // A module silent since an NG may still be in: the slot says to
            // take it out until the next module answers.
            bool mayBeIn;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                mayBeIn = memory_.occupied || !memory_.answeredSinceVerdict;
            }
            if (mayBeIn) enter(SlotState::TakeOut);
            else takenOut();
        }
        bool occupied, answered;
        int occupiedSpeed;
        QString versionLeft;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            occupied = memory_.occupied;
            answered = memory_.answeredSinceVerdict;
            occupiedSpeed = memory_.speed;
            versionLeft = memory_.versionLeft;
        }
        Stopwatch sincePoll;
        sincePoll.restart();
        if (rewriteAsked_.exchange(false)) {
            if (offersRewrite()) {
                updateModule(occupiedSpeed > 0 ? occupiedSpeed : usualSpeed_, true);
                if (stop_.load()) return;
            }
            continue;
        }
        const int primary = occupied && occupiedSpeed > 0 ? occupiedSpeed : usualSpeed_;
        QString version;
        int speed = primary;
        Presence presence = hooks_.probe(primary, false, version);
        if (presence == Presence::NoAnswer && !stop_.load()) {
            // Another speed, briefly: a module that speaks it is noticed
            // within a few rounds.
            if (const int other = nextOtherSpeed(primary); other > 0) {
                QString otherVersion;
                if (hooks_.probe(other, true, otherVersion) == Presence::Answering) {
                    presence = Presence::Answering;
                    speed = other;
                    version = otherVersion;
                }
            }
        }
        if (stop_.load()) break;
        const SlotState now = state_;
        const bool portProblem = now == SlotState::PortMissing || now == SlotState::PortBusy;
        switch (presence) {
        case Presence::PortMissing: {
            // An adapter unplugged with its module: the slot keeps what it
            // knew of the module, so one put back is not updated twice.
            const QString holder = hooks_.portHolder ? hooks_.portHolder() : QString();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                holder_ = holder;
            }
            if (!portProblem) beforePort_ = now;
            silentPolls_ = 0;
            silence_.restart();
            enter(holder.isEmpty() ? SlotState::PortMissing : SlotState::PortBusy);
            break;
        }
        case Presence::NoAnswer:
            if (portProblem) enter(beforePort_);
            else if (!stateAnnounced_) enter(now);
            if (!occupied) break;
            ++silentPolls_;
            if (!versionLeft.isEmpty()) {
                // An updated module: silence shorter than a removal is a
                // contact loss.
                if (silence_.elapsed() >= static_cast<uint32_t>(kRemovalMs)) takenOut();
            } else if (silentPolls_ >= kSilentPollsForRemoval) {
                if (answered || state_ != SlotState::Verdict) {
                    takenOut();
                } else {
                    // A module silent since its verdict may still be in:
                    // its verdict stays until acknowledged or the next
                    // module answers.
                    const std::lock_guard<std::mutex> lock(mutex_);
                    memory_.occupied = false;
                }
            }
            break;
        case Presence::Answering: {
            silentPolls_ = 0;
            // The module of the verdict, unless it reports another version
            // or speaks at another speed: swapped while the slot looked.
            const bool same = occupied && speed == occupiedSpeed &&
                              (versionLeft.isEmpty() || version.isEmpty() || version == versionLeft ||
                               SameVersion(version, versionLeft));
            if (same) {
                silence_.restart();
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    memory_.answeredSinceVerdict = true;
                }
                if (portProblem) enter(beforePort_);
                else if (!stateAnnounced_) enter(now);
                break;
            }
            if (occupied) {
                // Swapped: the module of the verdict was taken out.
                const std::lock_guard<std::mutex> lock(mutex_);
                releaseDoneUnitId();
            }
            updateModule(speed, false);
            if (stop_.load()) return;
            break;
        }
        }
        pause(sincePoll);
    }
}

}  // namespace qm9
