#pragma once
// The shift tally: how many units a station (or a set of records) saw, how
// many ended OK or NG, how many passed first time; written once, read by the
// yield report, the station window's counters and --watch's summary.
//
// The count rules:
//  - A unit is its unit ID where one was recorded; else one slot of one run
//    (a watching station puts one module after the other in a slot: after
//    an attempt marked final, the next attempt there is the next unit);
//    else the attempt alone.
//  - A unit's state is its last attempt's, NOT_FOUND attempts aside (an
//    empty socket says nothing about a module that was there before). A
//    unit with nothing but NOT_FOUND attempts is "not found".
//  - OK and SKIPPED (the module already had the version) are OK; NG, and a
//    result this program does not know, are NG; INTERRUPTED is interrupted.
//  - units = ok + ng: NOT_FOUND and INTERRUPTED are counted apart, never as
//    NG units nor as NG attempts, and never lower a yield.
//  - A unit passed first time when it is OK and its first attempt that
//    reached a verdict (OK, SKIPPED or NG) passed: firstPass <= ok.
//  - Yields are of `units`; with no unit there is none ("-"), not 0 %.
//
// Feed attempts in the order they happened, one at a time as units end
// (a window, --watch) or a whole list (the report). Not thread-safe: one
// tally belongs to one thread.

#include <cstdint>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>

#include "records/Record.h"

namespace qm9::records {

inline bool Passed(UnitResult result) { return result == UnitResult::Ok || result == UnitResult::Skipped; }

// The key of the unit an attempt belongs to, before the tally tells apart
// the modules one slot of one run held one after the other: "unit:ID",
// "run:RUN<US>SLOT" or "attempt:ID".
QString UnitKey(const QString& unitId, const QString& runId, const QString& slot, const QString& id);

struct TallyCounts {
    // Units, by their state (see the rules above).
    int units = 0;      // ok + ng
    int ok = 0;         // SKIPPED ones included
    int skipped = 0;    // of ok: the module already had the version
    int ng = 0;
    int firstPass = 0;  // of ok
    int notFound = 0;
    int interrupted = 0;
    // Attempts, by their own result.
    int attempts = 0;  // every attempt
    int ngAttempts = 0;
    int notFoundAttempts = 0;
    int interruptedAttempts = 0;

    // Of `units`; none without a unit.
    std::optional<double> firstPassYield() const;
    std::optional<double> finalYield() const;
};

// One unit under the count rules, for a tally of one's own (the report
// keeps one per unit in each group of a breakdown).
struct UnitState {
    bool seen = false;
    std::optional<UnitResult> firstVerdict;  // its first OK, SKIPPED or NG attempt
    UnitResult state = UnitResult::NotFound;
    // One more attempt of this unit: counted into `counts` (the attempt,
    // and the unit moved to its new state).
    void add(UnitResult outcome, TallyCounts& counts);
    bool firstPass() const { return Passed(state) && firstVerdict && Passed(*firstVerdict); }
};

// A yield as the report and the counters show it: "97.5%", or "-" for none.
QString YieldText(std::optional<double> yield);

class Tally {
public:
    // One attempt of a record.
    void add(const UnitRecord& record);
    // Every attempt of a list, oldest first.
    void add(const std::vector<UnitRecord>& records);
    // One attempt by its unit key (UnitKey), its outcome and whether it
    // was its unit's last one. Returns the unit's number: 0, 1, ... in the
    // order units were first seen.
    int add(const QString& unitKey, UnitResult outcome, bool finalAttempt);

    const TallyCounts& counts() const { return counts_; }
    // Units seen so far, not found and interrupted ones included.
    int unitsSeen() const { return static_cast<int>(units_.size()); }
    // The state a unit is counted by now (see the rules above).
    UnitResult unitState(int unit) const;
    // Whether the unit is counted as passed first time now.
    bool unitFirstPass(int unit) const;

private:
    TallyCounts counts_;
    std::vector<UnitState> units_;
    QHash<QString, int> numbers_;
    // One slot of one run: the modules it held so far, and whether the last
    // attempt there was final.
    QHash<QString, std::pair<int, bool>> slots_;
};

}  // namespace qm9::records
