#include "records/Tally.h"

namespace qm9::records {

Outcome OutcomeOf(const QString& result) {
    if (result == QLatin1String("OK")) return Outcome::Ok;
    if (result == QLatin1String("SKIPPED")) return Outcome::Skipped;
    if (result == QLatin1String("NOT_FOUND")) return Outcome::NotFound;
    if (result == QLatin1String("INTERRUPTED")) return Outcome::Interrupted;
    return Outcome::Ng;  // NG, and what no OK may come of
}

QString UnitKey(const QString& unitId, const QString& runId, const QString& slot, const QString& id) {
    if (!unitId.isEmpty()) return QStringLiteral("unit:") + unitId;
    if (!runId.isEmpty()) return QStringLiteral("run:") + runId + QLatin1Char('\x1f') + slot;
    return QStringLiteral("attempt:") + id;
}

namespace {
std::optional<double> Of(int part, int whole) {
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
    add(UnitKey(r.unitId, r.runId, r.slot, r.id), OutcomeOf(r.result), r.finalAttempt);
}

void Tally::add(const std::vector<UnitRecord>& records) {
    for (const UnitRecord& r : records) add(r);
}

void Tally::count(const Unit& unit, int sign) {
    switch (unit.state) {
    case Outcome::Ok:
    case Outcome::Skipped:
        counts_.units += sign;
        counts_.ok += sign;
        if (unit.state == Outcome::Skipped) counts_.skipped += sign;
        if (unit.firstVerdict && Passed(*unit.firstVerdict)) counts_.firstPass += sign;
        break;
    case Outcome::Ng:
        counts_.units += sign;
        counts_.ng += sign;
        break;
    case Outcome::NotFound: counts_.notFound += sign; break;
    case Outcome::Interrupted: counts_.interrupted += sign; break;
    }
}

int Tally::add(const QString& unitKey, Outcome outcome, bool finalAttempt) {
    ++counts_.attempts;
    if (outcome == Outcome::Ng) ++counts_.ngAttempts;
    if (outcome == Outcome::NotFound) ++counts_.notFoundAttempts;
    if (outcome == Outcome::Interrupted) ++counts_.interruptedAttempts;

    QString key = unitKey;
    if (key.startsWith(QLatin1String("run:"))) {
        auto& [held, closed] = slots_[key];
        if (closed) ++held;
        closed = finalAttempt;
        if (held > 0) key += QLatin1Char('#') + QString::number(held);
    }
    auto at = numbers_.find(key);
    if (at == numbers_.end()) {
        at = numbers_.insert(key, static_cast<int>(units_.size()));
        units_.push_back({});
    } else {
        count(units_[static_cast<size_t>(*at)], -1);
    }
    Unit& unit = units_[static_cast<size_t>(*at)];
    const bool verdict = outcome == Outcome::Ok || outcome == Outcome::Skipped || outcome == Outcome::Ng;
    if (verdict && !unit.firstVerdict) unit.firstVerdict = outcome;
    // An empty socket leaves a unit as it was.
    if (outcome != Outcome::NotFound) unit.state = outcome;
    count(unit, +1);
    return *at;
}

Outcome Tally::unitState(int unit) const { return units_.at(static_cast<size_t>(unit)).state; }

bool Tally::unitFirstPass(int unit) const {
    const Unit& u = units_.at(static_cast<size_t>(unit));
    return Passed(u.state) && u.firstVerdict && Passed(*u.firstVerdict);
}

}  // namespace qm9::records
