// Automatic mode of one slot against a scripted socket: what each poll
// finds (port missing, silence, a module and its version) and what each
// update ends with; the slot must update every module put in exactly once
// and keep each verdict until the module is taken out or acknowledged.
#include <gtest/gtest.h>

#include <QStringList>

#include "sim/InProcessLink.h"
#include "station/SlotWatch.h"

using namespace qm9;

namespace {

// One poll of the script: "-" port missing, "." no answer, "V1.00" a module
// reporting that version, "ack" the operator acknowledges before the poll,
// "id:X" a scanned ID before the poll.
struct Scripted {
    QStringList polls;
    QStringList results;        // what each update ends with: "OK", "NG", "SKIPPED"
    QString versionAfterOk = QStringLiteral("V2.00");
    QStringList trace;          // states and updates, in order
    QStringList unitIds;        // the ID each update was given
    StopFlag stop{0};

    QStringList run() {
        sim::VirtualClock clock;
        qsizetype poll = 0, update = 0;
        SlotWatch* self = nullptr;
        SlotWatch::Hooks hooks;
        hooks.probe = [&](QString& version) {
            while (poll < polls.size() && (polls[poll] == QLatin1String("ack") || polls[poll].startsWith("id:"))) {
                if (polls[poll] == QLatin1String("ack")) self->acknowledge();
                else self->setNextUnitId(polls[poll].mid(3));
                ++poll;
            }
            if (poll >= polls.size()) {
                stop = 2;
                return AppCore::Presence::NoAnswer;
            }
            const QString p = polls[poll++];
            if (p == QLatin1String("-")) return AppCore::Presence::PortMissing;
            if (p == QLatin1String(".")) return AppCore::Presence::NoAnswer;
            version = p;
            return AppCore::Presence::Answering;
        };
        hooks.update = [&](const QString& unitId) {
            UnitOutcome o;
            o.record.result = results.value(update++, QStringLiteral("OK"));
            o.record.versionBefore = polls.value(poll - 1);
            if (o.record.result == QLatin1String("OK")) o.record.versionAfter = versionAfterOk;
            unitIds << unitId;
            return o;
        };
        hooks.changed = [&](SlotState state, const UnitOutcome* outcome) {
            QString t = SlotStateText(state);
            if (state == SlotState::Verdict && outcome) t += QLatin1Char(' ') + outcome->record.result;
            trace << t;
        };
        SlotWatch watch(hooks, stop);
        self = &watch;
        watch.run();
        return trace;
    }
};

QStringList Trace(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items) out << QString::fromUtf8(i);
    return out;
}

}  // namespace

TEST(SlotWatch, FollowsModulesInAndOut) {
    struct Case {
        const char* name;
        QStringList polls;
        QStringList results;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"put in, updated, taken out, next",
         {".", "V1.00", "V2.00", "V2.00", ".", ".", "V1.00", "V2.00", ".", "."},
         {"OK", "OK"},
         Trace({"waiting for a module", "updating", "verdict OK", "waiting for a module", "updating", "verdict OK",
                "waiting for a module"})},
        {"a module left in is not updated twice, one lost reply is no removal",
         {"V1.00", "V2.00", ".", "V2.00", "V2.00", ".", "V2.00", "V2.00"},
         {"OK"},
         Trace({"updating", "verdict OK"})},
        {"an OK module taken out before the next poll",
         {"V1.00", ".", ".", "V1.00"},
         {"OK", "OK"},
         Trace({"updating", "verdict OK", "waiting for a module", "updating", "verdict OK"})},
        {"a quick swap: another version after an OK is another module",
         {"V1.00", "V2.00", "V1.00", "V2.00"},
         {"OK", "OK"},
         Trace({"updating", "verdict OK", "updating", "verdict OK"})},
        {"an NG module that went silent keeps its verdict until the next module",
         {"V1.00", ".", ".", ".", ".", "V1.00"},
         {"NG", "OK"},
         Trace({"updating", "verdict NG", "updating", "verdict OK"})},
        {"an NG module still answering: the same version is the same module until taken out",
         {"V1.00", "V1.00", "V1.00", ".", ".", "V1.00"},
         {"NG", "OK"},
         Trace({"updating", "verdict NG", "waiting for a module", "updating", "verdict OK"})},
        {"acknowledged while the module is in, then taken out",
         {"V1.00", "V2.00", "ack", "V2.00", ".", "."},
         {"OK"},
         Trace({"updating", "verdict OK", "take the module out", "waiting for a module"})},
        {"port missing and back: a module put back is not updated again",
         {".", "V1.00", "-", "-", "V2.00", ".", "."},
         {"OK"},
         Trace({"waiting for a module", "updating", "verdict OK", "port missing", "take the module out",
                "waiting for a module"})},
        {"an adapter plugged in with a module: updated",
         {"-", "V1.00"},
         {"OK"},
         Trace({"port missing", "updating", "verdict OK"})},
        {"a skipped module is not updated again",
         {"V2.00", "V2.00", "V2.00"},
         {"SKIPPED"},
         Trace({"updating", "verdict SKIPPED"})},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.polls = c.polls;
        s.results = c.results;
        EXPECT_EQ(s.run().join(" | "), c.expected.join(" | ")) << c.name;
    }
}

TEST(SlotWatch, AScannedIdGoesToTheNextModuleOnly) {
    Scripted s;
    s.polls = {"id:A1", ".", "V1.00", "id:B2", "V2.00", ".", ".", "V1.00", ".", ".", "V1.00"};
    s.run();
    EXPECT_EQ(s.unitIds, (QStringList{QStringLiteral("A1"), QStringLiteral("B2"), QString()}));
}

TEST(SlotWatch, AStopDuringAnUpdateEndsTheSlotAfterItsVerdict) {
    Scripted s;
    s.polls = {"V1.00", "V1.00", "V1.00"};
    sim::VirtualClock clock;
    int updates = 0;
    SlotWatch::Hooks hooks;
    hooks.probe = [&](QString& v) {
        v = QStringLiteral("V1.00");
        return AppCore::Presence::Answering;
    };
    hooks.update = [&](const QString&) {
        ++updates;
        s.stop = 2;  // Ctrl+C during the update
        UnitOutcome o;
        o.record.result = QStringLiteral("INTERRUPTED");
        return o;
    };
    QStringList states;
    hooks.changed = [&](SlotState state, const UnitOutcome*) { states << SlotStateText(state); };
    SlotWatch watch(hooks, s.stop);
    watch.run();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(states, (QStringList{QStringLiteral("updating"), QStringLiteral("verdict")}));
}

TEST(SlotWatch, PollsAboutOnceASecondEvenWhenASilentSocketTakesItsTimeOut) {
    sim::VirtualClock clock;
    StopFlag stop{0};
    std::vector<uint32_t> starts;
    SlotWatch::Hooks hooks;
    hooks.probe = [&](QString&) {
        starts.push_back(clock.now());
        // Every other poll waits out a whole time-out.
        if (starts.size() % 2 == 0) clock.advance(1000);
        if (starts.size() == 5) stop = 2;
        return AppCore::Presence::NoAnswer;
    };
    hooks.update = [](const QString&) { return UnitOutcome{}; };
    SlotWatch watch(hooks, stop);
    watch.run();
    ASSERT_EQ(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 1000u) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 1050u) << i;
    }
}
