#pragma once
// Automatic mode for one slot of a station: the slot polls its port for a
// module about once a second; a module that answers is updated at once;
// after its verdict the slot waits until the module is taken out, then for
// the next one. Two promises:
//
// - A board is written once per insertion. A module left in its socket is
//   not updated again: not across a contact loss shorter than a removal
//   (kRemovalMs of silence), not across Stop/Start (the owner keeps the
//   slot's memory() and hands it to the next watch), not across an adapter
//   unplugged and plugged back.
// - A verdict stays on its slot until the operator acknowledges it or the
//   module is taken out. A port that comes back does not clear it.
//
// The poll: each round asks at the slot's usual speed (the module of the
// last verdict: at the speed it answered at) with the reader's full reply
// time; when that stays silent, one of the search's other speeds is asked
// with a short listen (ModuleSession::kQuickProbeMs), a different one each round, so a
// module at any speed the search tries is noticed within about four
// seconds while an empty socket is still asked at its usual speed about
// once a second.
//
// "Taken out":
// - after an OK or SKIPPED (the module answered with its version at the
//   end): silence of kRemovalMs, or a module that reports another version,
//   or answers at another speed, than the one left in (a quick swap);
// - after any other verdict: kSilentPollsForRemoval silent polls; a module
//   that answers after them is a new insertion (a re-seated board with a
//   bad contact is tried again). A module silent since such a verdict (an
//   NG that left it without firmware) cannot be told from an empty socket:
//   its verdict stays until acknowledged or the next module answers.
//
// Unit IDs: an ID scanned for the slot waits as the next unit ID; the next
// update takes it and from then on it belongs to the unit in the slot
// (currentUnitId) until that unit ends OK (or SKIPPED) and is taken out, or
// another ID is scanned: a bad contact's NG and the good update after it
// carry the same ID.
//
// The slot runs in the thread that calls run(); acknowledge(),
// requestRewrite(), setNextUnitId() and the getters may be called from any
// thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "platform/TickTimer.h"
#include "station/UnitRun.h"

namespace qm9 {

enum class SlotState {
    PortMissing,  // the port cannot be opened (adapter unplugged)
    PortBusy,     // another program holds the port (busyHolder() names it)
    Empty,        // waiting for a module
    Updating,
    Verdict,      // the last unit's verdict, not yet taken out or acknowledged
    TakeOut,      // the verdict was acknowledged; the module is still in
};

// The state in words for a tile or a terminal line.
QString SlotStateText(SlotState state);

// One update the slot asks its owner for.
struct SlotUnit {
    QString unitId;      // the unit's ID (scanned), empty when none was
    bool rewrite = false;  // the module was left without firmware: open without a search
    int speed = 0;       // the command speed the module answered at (the rewrite's speed)
};

// What a slot knows of the module in its socket, kept by the owner across
// Stop/Start: SlotWatch::memory() after run() returned, handed to the next
// SlotWatch. A value; copy it freely.
struct SlotMemory {
    // Verdict or TakeOut while a module of a verdict is known to be in
    // (or may be); Empty otherwise.
    SlotState state = SlotState::Empty;
    std::optional<UnitOutcome> last;  // the last unit's outcome (the verdict shown)
    bool occupied = false;            // that module may still be in the socket
    bool answeredSinceVerdict = false;
    QString versionLeft;  // what it reports after an OK or SKIPPED; empty otherwise
    int speed = 0;        // the command speed it answered at
    QString unitId;       // the ID bound to the unit in the slot
    QString nextUnitId;   // an ID scanned and not used yet
};

class SlotWatch {
public:
    struct Hooks {
        // Is a module in the socket, and the version it reports? Asked at
        // `speed`; `quick`: listen only ModuleSession::kQuickProbeMs for the answer
        // (ModuleSession::Probe(port, speed, quick, &version)).
        std::function<Presence(int speed, bool quick, QString& version)> probe;
        // Updates the module that answered (see SlotUnit). The owner runs
        // RunUnit with SlotUnitJob(lane's job, unit).
        std::function<UnitOutcome(const SlotUnit& unit)> update;
        // The slot's state changed; `outcome` is the last unit's (its
        // verdict in the Verdict and TakeOut states; null once the module
        // was taken out).
        std::function<void(SlotState state, const UnitOutcome* outcome)> changed;
        // Who holds the port when it cannot be opened ("qm9cli (pid 123)"),
        // empty when nobody does (missing). Optional.
        std::function<QString()> portHolder;
    };

    // Silent polls in a row that mean a module without an OK verdict was
    // taken out (one lost reply is not a removal).
    static constexpr int kSilentPollsForRemoval = 2;
    // Silence that means an updated module was taken out; shorter silence
    // is a contact loss.
    static constexpr int kRemovalMs = 8000;
    static constexpr int kPollIntervalMs = 1000;

    // `usualSpeed`: the module command speed of the slot's settings.
    // `memory`: what the previous watch of this slot knew (memory()).
    SlotWatch(Hooks hooks, const StopFlag& stop, int usualSpeed, SlotMemory memory = {});

    // Polls, updates and waits until the stop flag is set (at the next
    // exchange of a running update, with that unit's verdict as usual).
    void run();

    // The operator saw the verdict (the tile's button).
    void acknowledge() { acknowledged_ = true; }
    // The operator power-cycled a module that was left without firmware
    // and asks for its rewrite in place (the tile's button, `rewrite N` on
    // the watch's input). False, with `why`, when the slot has no such
    // module (offersRewrite()).
    bool requestRewrite(QString* why = nullptr);
    // The last verdict left the module without firmware and it was not
    // taken out: a rewrite in place is what helps.
    bool offersRewrite() const;
    // An ID from a scanner for the slot: the next update takes it (it
    // replaces one scanned before that was not used yet).
    void setNextUnitId(const QString& id);
    QString nextUnitId() const;
    // The ID of the unit the slot's verdict is about (or that is updating).
    QString currentUnitId() const;

    SlotState state() const { return state_; }
    // Who holds the port in the PortBusy state.
    QString busyHolder() const;
    // Units updated (OK, NG, ...), SKIPPED included.
    int units() const { return units_; }
    // What the slot knows now; meant for after run() returned.
    SlotMemory memory() const;

private:
    void enter(SlotState state);
    void pause(const Stopwatch& sincePoll);
    void takenOut();
    void releaseDoneUnitId();  // under mutex_
    void updateModule(int speed, bool rewrite);
    int nextOtherSpeed(int primary);

    Hooks hooks_;
    const StopFlag& stop_;
    const int usualSpeed_;
    std::atomic<bool> acknowledged_{false};
    std::atomic<bool> rewriteAsked_{false};
    std::atomic<SlotState> state_{SlotState::Empty};
    bool stateAnnounced_ = false;
    SlotState beforePort_ = SlotState::Empty;  // the state a missing or busy port interrupted
    std::atomic<int> units_{0};
    size_t otherIndex_ = 0;
    int silentPolls_ = 0;
    Stopwatch silence_;  // since the module of the verdict last answered

    mutable std::mutex mutex_;  // guards the fields below
    SlotMemory memory_;
    QString holder_;
};

// The job of one slot unit: the lane's job with the unit's ID (its record
// and the --unit-id PORT=ID of its recovery commands), rewrite mode and
// the module's speed.
UpdateJob SlotUnitJob(const UpdateJob& lane, const SlotUnit& unit);

}  // namespace qm9
