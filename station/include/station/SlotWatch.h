#pragma once
// Automatic mode for one slot of a station: the slot polls its port for a
// module about once a second; a module that answers is updated at once;
// after its verdict the slot waits until the module is taken out, then for
// the next one. A module left in its socket is never updated twice.
//
// The verdict stays (state Verdict) until the module is taken out or the
// operator acknowledges it. "Taken out" is a module that answered after its
// verdict and then stayed silent for a few polls in a row, or one replaced
// by a module that reports another version than the updated one had after
// its update (a quick swap); a module that
// no longer answers after its verdict (an NG that left it without
// firmware) cannot be told from an empty socket, so its verdict stays
// until it is acknowledged or the next module answers.
//
// The slot runs in the thread that calls run(); the other calls may come
// from any thread.

#include <atomic>
#include <functional>
#include <mutex>

#include <QString>

#include "app/AppCore.h"
#include "platform/TickTimer.h"
#include "station/UnitRun.h"

namespace qm9 {

enum class SlotState {
    PortMissing,  // the port cannot be opened (adapter unplugged, busy)
    Empty,        // waiting for a module
    Updating,
    Verdict,      // the last unit's verdict, not yet taken out or acknowledged
    TakeOut,      // the verdict was acknowledged; the module is still in
};

// The state in words for a tile or a terminal line.
QString SlotStateText(SlotState state);

class SlotWatch {
public:
    struct Hooks {
        // Is a module in the socket, and the version it reports?
        // (AppCore::ProbeModule on the slot's port.)
        std::function<AppCore::Presence(QString& version)> probe;
        // Updates the module that answered; `unitId` is the ID scanned for
        // it (empty when none was).
        std::function<UnitOutcome(const QString& unitId)> update;
        // The slot's state changed; `outcome` is the last unit's (its
        // verdict in the Verdict state).
        std::function<void(SlotState state, const UnitOutcome* outcome)> changed;
    };

    // Silent polls in a row that mean a module was taken out (one lost
    // reply is not a removal).
    static constexpr int kSilentPollsForRemoval = 2;
    static constexpr int kPollIntervalMs = 1000;

    SlotWatch(Hooks hooks, const StopFlag& stop);

    // Polls, updates and waits until the stop flag is set (at the next
    // exchange of a running update, with that unit's verdict as usual).
    void run();

    // The operator saw the verdict (the tile's button).
    void acknowledge() { acknowledged_ = true; }
    // An ID from a scanner for the next module put into this slot; it
    // replaces one scanned before that was not used yet.
    void setNextUnitId(const QString& id);
    QString nextUnitId() const;

    SlotState state() const { return state_; }
    // Units updated (OK, NG, ...), SKIPPED included.
    int units() const { return units_; }

private:
    void enter(SlotState state);
    void pause(const Stopwatch& sincePoll);
    QString takeUnitId();

    Hooks hooks_;
    const StopFlag& stop_;
    std::atomic<bool> acknowledged_{false};
    std::atomic<SlotState> state_{SlotState::Empty};
    bool stateAnnounced_ = false;
    UnitOutcome last_;
    bool haveOutcome_ = false;
    std::atomic<int> units_{0};
    mutable std::mutex idMutex_;
    QString nextUnitId_;
};

}  // namespace qm9
