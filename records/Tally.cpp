/*
 * Turns unit records into yield counts. Each record is reduced to a unit key, a result and a
 * final-attempt flag; the tally finds or creates the unit for that key, and the unit then corrects
 * the shared counts. Attempts have to be added oldest first, because a unit's first verdict and
 * its current state depend on their order.
 */
#include "records/Tally.h"

namespace qm9::records {

// The unit's id comes first, so that its retries in other runs or slots meet in one unit; with
// neither id nor run, the attempt's own id is the key.
QString UnitKey(const QString& unitId, const QString& runId, const QString& slot, const QString& id) {
    if (!unitId.isEmpty()) return QStringLiteral("unit:") + unitId;
    if (!runId.isEmpty()) return QStringLiteral("run:") + runId + QLatin1Char('\x1f') + slot;
    return QStringLiteral("attempt:") + id;
}

namespace {
std::optional<double> Of(int part, int whole) {
    // No units means no yield, which YieldText shows as a dash.
    if (whole <= 0) return std::nullopt;
    return static_cast<double>(part) / whole;
}
}  // namespace

std::optional<double> TallyCounts::firstPassYield() const { return Of(firstPass, units); }
std::optional<double> TallyCounts::finalYield() const { return Of(ok, units); }

QString YieldText(std::optional<double> yield) {
    if (!yield) return QStringLiteral("-");
    return QString::number(*yield * 100.0, 'f', 1) + QLatin1Char('%');
}

void Tally::add(const UnitRecord& r) {
    add(UnitKey(r.unitId, r.runId, r.slot, r.id), UnitResultOf(r.result), r.finalAttempt);
}

void Tally::add(const std::vector<UnitRecord>& records) {
    for (const UnitRecord& r : records) add(r);
}

namespace {
// What a unit in `unit`'s state adds to the unit columns.
void CountUnit(const UnitState& unit, int sign, TallyCounts& counts) {
    switch (unit.state) {
    case UnitResult::Ok:
    case UnitResult::Skipped:
        counts.units += sign;
        counts.ok += sign;
        if (unit.state == UnitResult::Skipped) counts.skipped += sign;
        if (unit.firstPass()) counts.firstPass += sign;
        break;
    case UnitResult::Ng:
        counts.units += sign;
        counts.ng += sign;
        break;
    case UnitResult::NotFound: counts.notFound += sign; break;
    case UnitResult::Interrupted: counts.interrupted += sign; break;
    }
}
}  // namespace

void UnitState::add(UnitResult outcome, TallyCounts& counts) {
    ++counts.attempts;
    if (outcome == UnitResult::Ng) ++counts.ngAttempts;
    if (outcome == UnitResult::NotFound) ++counts.notFoundAttempts;
    if (outcome == UnitResult::Interrupted) ++counts.interruptedAttempts;
    // What the unit counted so far must come out before its state or first verdict changes, so
    // that it counts once: NG then OK gives attempts 2, units 1, ng 0, ok 1.
    if (seen) CountUnit(*this, -1, counts);
    seen = true;
    const bool verdict = outcome == UnitResult::Ok || outcome == UnitResult::Skipped || outcome == UnitResult::Ng;
    if (verdict && !firstVerdict) firstVerdict = outcome;
    // An empty socket leaves a unit as it was.
    if (outcome != UnitResult::NotFound) state = outcome;
    CountUnit(*this, +1, counts);
}

int Tally::add(const QString& unitKey, UnitResult outcome, bool finalAttempt) {
    QString key = unitKey;
    if (key.startsWith(QLatin1String("run:"))) {
        auto& [held, closed] = slots_[key];
        // Without a unit id, a final attempt closes the unit, and the next attempt in that slot
        // starts another: the first keeps the plain key, the second gets "#1".
        if (closed) ++held;
        closed = finalAttempt;
        if (held > 0) key += QLatin1Char('#') + QString::number(held);
    }
    auto at = numbers_.find(key);
    if (at == numbers_.end()) {
        // The number is the unit's index in units_, so it is taken before the push.
        at = numbers_.insert(key, static_cast<int>(units_.size()));
        units_.push_back({});
    }
    units_[static_cast<size_t>(*at)].add(outcome, counts_);
    return *at;
}

UnitResult Tally::unitState(int unit) const { return units_.at(static_cast<size_t>(unit)).state; }

bool Tally::unitFirstPass(int unit) const { return units_.at(static_cast<size_t>(unit)).firstPass(); }

}  // namespace qm9::records
