// The shift tally's count rules: what a unit is, what counts as OK and NG,
// and that empty and stopped slots are counted apart.

#include <gtest/gtest.h>

#include "records/Tally.h"

namespace qm9::records {
namespace {

struct Attempt {
    const char* unit;    // unit ID ("" for none)
    const char* slot;    // slot of run "r1"
    const char* result;
    // Final unless a case says otherwise; false marks an attempt that is to be retried.
    bool final = true;
};

struct Case {
    const char* name;
    std::vector<Attempt> attempts;
    TallyCounts expected;
};

// Results stay text, so a case can hold a word that is no known result. The run is the same for
// all, so attempts without a unit ID are told apart by slot and by where a final attempt falls.
std::vector<UnitRecord> Records(const std::vector<Attempt>& attempts) {
    std::vector<UnitRecord> out;
    for (const Attempt& a : attempts) {
        UnitRecord r;
        r.runId = QStringLiteral("r1");
        r.unitId = QString::fromUtf8(a.unit);
        r.slot = QString::fromUtf8(a.slot);
        r.result = QString::fromUtf8(a.result);
        r.finalAttempt = a.final;
        out.push_back(r);
    }
    return out;
}

void ExpectCounts(const TallyCounts& got, const TallyCounts& want, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got.units, want.units);
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.skipped, want.skipped);
    EXPECT_EQ(got.ng, want.ng);
    EXPECT_EQ(got.firstPass, want.firstPass);
    EXPECT_EQ(got.notFound, want.notFound);
    EXPECT_EQ(got.interrupted, want.interrupted);
    EXPECT_EQ(got.attempts, want.attempts);
    EXPECT_EQ(got.ngAttempts, want.ngAttempts);
    EXPECT_EQ(got.notFoundAttempts, want.notFoundAttempts);
    EXPECT_EQ(got.interruptedAttempts, want.interruptedAttempts);
}

// Asks for all eleven counts, so a case cannot leave one out; a shorter braced list would set the
// rest to 0 without a word.
TallyCounts C(int units, int ok, int skipped, int ng, int firstPass, int notFound, int interrupted, int attempts,
              int ngAttempts, int notFoundAttempts, int interruptedAttempts) {
    return {units, ok, skipped, ng, firstPass, notFound, interrupted, attempts, ngAttempts, notFoundAttempts,
            interruptedAttempts};
}

TEST(ShiftTally, CountRules) {
    // The last attempt decides a unit's state, but NOT_FOUND after a verdict changes nothing: NG,
    // NOT_FOUND stays 1 NG unit, while OK, INTERRUPTED leaves no unit. First pass needs a passing
    // first verdict and an OK end; empty or stopped attempts are no verdicts. Without an ID a
    // final attempt closes the unit, so OK, NG (not final), NG, OK in one slot is 3 modules, 2 of
    // them first pass. With an ID, later attempts join the unit even after a final one.
    const std::vector<Case> cases = {
        // update --all on a PC with an unused port: one module OK, one port empty.
        {"empty port is no unit", {{"", "ttyUSB0", "OK"}, {"", "ttyS0", "NOT_FOUND"}}, C(1, 1, 0, 0, 1, 1, 0, 2, 0, 1, 0)},
        {"stopped slot is no NG", {{"", "a", "OK"}, {"", "b", "INTERRUPTED"}}, C(1, 1, 0, 0, 1, 0, 1, 2, 0, 0, 1)},
        {"retried to OK", {{"U1", "a", "NG", false}, {"U1", "a", "OK"}}, C(1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0)},
        {"skipped is OK and first pass", {{"U1", "a", "SKIPPED"}}, C(1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0)},
        {"unknown result is NG", {{"U1", "a", "EXPLODED"}}, C(1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0)},
        {"empty socket after a verdict keeps it", {{"U1", "a", "NG"}, {"U1", "a", "NOT_FOUND"}},
         C(1, 0, 0, 1, 0, 0, 0, 2, 1, 1, 0)},
        {"not found, then found", {{"U1", "a", "NOT_FOUND"}, {"U1", "a", "OK"}}, C(1, 1, 0, 0, 1, 0, 0, 2, 0, 1, 0)},
        {"interrupted, then OK: first verdict passed", {{"U1", "a", "INTERRUPTED"}, {"U1", "a", "OK"}},
         C(1, 1, 0, 0, 1, 0, 0, 2, 0, 0, 1)},
        {"OK, then stopped in a second update", {{"U1", "a", "OK"}, {"U1", "a", "INTERRUPTED"}},
         C(0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1)},
        {"OK then NG is NG, never first pass", {{"U1", "a", "OK"}, {"U1", "b", "NG"}}, C(1, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0)},
        // A watching slot: a final attempt ends its unit, the next one is another module.
        {"one slot, three modules",
         {{"", "a", "OK"}, {"", "a", "NG", false}, {"", "a", "NG"}, {"", "a", "OK"}},
         C(3, 2, 0, 1, 2, 0, 0, 4, 2, 0, 0)},
        {"unit ID joins slots and runs", {{"U1", "a", "NG"}, {"U1", "b", "OK"}}, C(1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0)},
        {"nothing", {}, C(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Fed from a list and one at a time, the tally is the same.
        Tally all;
        all.add(Records(c.attempts));
        ExpectCounts(all.counts(), c.expected, c.name);
        // Attempts of one unit now arrive in separate calls, so the tally has to remember its
        // units between them.
        Tally one;
        for (const UnitRecord& r : Records(c.attempts)) one.add(r);
        ExpectCounts(one.counts(), c.expected, c.name);
    }
}

TEST(ShiftTally, YieldsOfUnitsOnlyAndNoneWithoutUnits) {
    Tally tally;
    EXPECT_EQ(YieldText(tally.counts().finalYield()), QStringLiteral("-"));
    EXPECT_EQ(YieldText(tally.counts().firstPassYield()), QStringLiteral("-"));
    // An empty port adds an attempt but no unit, so there is still nothing to divide by.
    tally.add(Records({{"", "ttyS0", "NOT_FOUND"}}));
    EXPECT_EQ(YieldText(tally.counts().finalYield()), QStringLiteral("-"));
    // U1, U2 and U3 are the units: 2 of 3 end OK, 66.7%, and U2 alone passes first time, 33.3%. U4
    // has no verdict; counted as a unit it would pull the final yield down to 50.0%.
    tally.add(Records({{"U1", "a", "NG", false}, {"U1", "a", "OK"}, {"U2", "a", "OK"}, {"U3", "a", "NG"},
                       {"U4", "b", "INTERRUPTED"}}));
    EXPECT_EQ(YieldText(tally.counts().finalYield()), QStringLiteral("66.7%"));
    EXPECT_EQ(YieldText(tally.counts().firstPassYield()), QStringLiteral("33.3%"));
}

TEST(ShiftTally, UnitNumbersFollowFirstSight) {
    Tally tally;
    // add returns the unit's number, counted from 0 in the order units are first seen.
    EXPECT_EQ(tally.add(UnitKey("U1", "r", "a", "x"), UnitResult::Ng, false), 0);
    EXPECT_EQ(tally.add(UnitKey("", "r", "b", "y"), UnitResult::Ok, true), 1);
    // The same unit ID leads back to unit 0 although the last part of the key differs.
    EXPECT_EQ(tally.add(UnitKey("U1", "r", "a", "z"), UnitResult::Ok, true), 0);
    EXPECT_EQ(tally.unitsSeen(), 2);
    // The state follows the latest attempt, first pass does not: U1 is OK now, but its first
    // verdict was NG.
    EXPECT_EQ(tally.unitState(0), UnitResult::Ok);
    EXPECT_FALSE(tally.unitFirstPass(0));
    EXPECT_TRUE(tally.unitFirstPass(1));
}

}  // namespace
}  // namespace qm9::records
