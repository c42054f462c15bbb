// Automatic mode of one slot against a scripted socket on the virtual
// clock: what each round of polls finds (port missing or held, silence, a
// module, its version and speed) and what each update ends with; the slot
// must update every module put in exactly once, keep each verdict until
// the module is taken out or acknowledged, and give each unit its ID.
#include <gtest/gtest.h>

#include <QStringList>

#include "sim/InProcessLink.h"
#include "station/SlotWatch.h"

using namespace qm9;

namespace {

constexpr int kUsual = 19200;

// One round of the script (the socket until the next round): "-" port
// missing, "busy" the port held by another program, "." no answer,
// "gone" no answer for a removal's time, "V1.00" a module reporting that
// version at the usual speed, "V1.00@38400" at another speed. Before a
// round: "ack" the operator acknowledges, "id:X" an ID is scanned,
// "rewrite" the operator asks for the rewrite in place.
// Results: "OK", "NG", "NG!" (an NG that left the module without
// firmware), "SKIPPED".
struct Scripted {
    QStringList polls;
    QStringList results;
    QString versionAfterOk = QStringLiteral("V2.00");
    QStringList trace;    // states, in order
    QStringList unitIds;  // the ID each update was given
    QStringList units;    // each update: its speed, "rewrite" when one
    bool rewriteRefused = false;
    StopFlag stop{0};
    SlotMemory memory;

    QStringList run() {
        sim::VirtualClock clock;
        qsizetype poll = 0, update = 0;
        QString socket;
        SlotWatch* self = nullptr;
        SlotWatch::Hooks hooks;
        hooks.probe = [&](int speed, bool quick, QString& version) {
            if (!quick) {
                for (; poll < polls.size(); ++poll) {
                    const QString& p = polls[poll];
                    if (p == QLatin1String("ack")) self->acknowledge();
                    else if (p.startsWith(QLatin1String("id:"))) self->setNextUnitId(p.mid(3));
                    else if (p == QLatin1String("rewrite")) rewriteRefused |= !self->requestRewrite();
                    else break;
                }
                if (poll >= polls.size()) {
                    stop = 2;
                    return Presence::NoAnswer;
                }
                socket = polls[poll++];
                if (socket == QLatin1String("gone")) clock.advance(SlotWatch::kRemovalMs);
            }
            if (socket == QLatin1String("-") || socket == QLatin1String("busy")) return Presence::PortMissing;
            const QString module = socket.section(QLatin1Char('@'), 0, 0);
            const int moduleSpeed = socket.contains(QLatin1Char('@')) ? socket.section(QLatin1Char('@'), 1).toInt() : kUsual;
            if (socket == QLatin1String(".") || socket == QLatin1String("gone") || moduleSpeed != speed) {
                clock.advance(quick ? ModuleSession::kQuickProbeMs : 1000);
                return Presence::NoAnswer;
            }
            clock.advance(60);
            version = module;
            return Presence::Answering;
        };
        hooks.portHolder = [&] { return socket == QLatin1String("busy") ? QStringLiteral("qm9cli (pid 42)") : QString(); };
        hooks.update = [&](const SlotUnit& unit) {
            UnitOutcome o;
            QString result = results.value(update++, QStringLiteral("OK"));
            o.rerunRewrites = result.endsWith(QLatin1Char('!'));
            result.remove(QLatin1Char('!'));
            o.record.result = result;
            o.record.versionBefore = socket.section(QLatin1Char('@'), 0, 0);
            if (result == QLatin1String("OK")) o.record.versionAfter = versionAfterOk;
            unitIds << unit.unitId;
            units << QString::number(unit.speed) + (unit.rewrite ? QStringLiteral(" rewrite") : QString());
            // The update's own time.
            clock.advance(20000);
            return o;
        };
        hooks.changed = [&](SlotState state, const UnitOutcome* outcome) {
            QString t = SlotStateText(state);
            if ((state == SlotState::Verdict || state == SlotState::TakeOut) && outcome)
                t += QLatin1Char(' ') + outcome->record.result;
            if (state == SlotState::PortBusy) t += QLatin1Char(' ') + self->busyHolder();
            trace << t;
        };
        SlotWatch watch(hooks, stop, kUsual, memory);
        self = &watch;
        watch.run();
        memory = watch.memory();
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
        QString versionAfterOk = QStringLiteral("V2.00");
    };
    const std::vector<Case> cases = {
        {"put in, updated, taken out, next",
         {".", "V1.00", "V2.00", "V2.00", "gone", "V1.00", "V2.00", "gone"},
         {"OK", "OK"},
         Trace({"waiting for a module", "updating", "verdict OK", "waiting for a module", "updating", "verdict OK",
                "waiting for a module"})},
        {"contacts that drop out for seconds: the same module, not updated again",
         {"V1.00", "V2.00", ".", ".", ".", ".", "V2.00", ".", ".", "V2.00", "V2.00"},
         {"OK"},
         Trace({"updating", "verdict OK"})},
        {"a swap within one poll between QM9-Vx.yy modules is another module",
         {"QM9-V1.00", "QM9-V1.00", "QM9-V2.00"},
         {"OK", "OK"},
         Trace({"updating", "verdict OK", "updating", "verdict OK"}),
         QStringLiteral("QM9-V2.00")},
        {"a swap for a module at another speed",
         {"V1.00", "V2.00", "V1.00@38400", "V2.00@38400", "V2.00@38400"},
         {"OK", "OK"},
         Trace({"updating", "verdict OK", "updating", "verdict OK"})},
        {"an NG module that went silent keeps its verdict until the next module",
         {"V1.00", ".", ".", ".", ".", "V1.00"},
         {"NG", "OK"},
         Trace({"updating", "verdict NG", "updating", "verdict OK"})},
        {"an NG module still answering is the same module until taken out",
         {"V1.00", "V1.00", "V1.00", ".", ".", "V1.00"},
         {"NG", "OK"},
         Trace({"updating", "verdict NG", "waiting for a module", "updating", "verdict OK"})},
        {"acknowledged while the module is in, then taken out",
         {"V1.00", "V2.00", "ack", "V2.00", "gone"},
         {"OK"},
         Trace({"updating", "verdict OK", "take the module out OK", "waiting for a module"})},
        {"an acknowledged NG whose module is silent: take it out, until the next module",
         {"V1.00", ".", ".", "ack", ".", ".", "V1.00"},
         {"NG", "OK"},
         Trace({"updating", "verdict NG", "take the module out NG", "updating", "verdict OK"})},
        {"port missing and back: the verdict stays, a module put back is not updated again",
         {".", "V1.00", "-", "-", "V2.00", "gone"},
         {"OK"},
         Trace({"waiting for a module", "updating", "verdict OK", "port missing", "verdict OK",
                "waiting for a module"})},
        {"an NG verdict stays when its port comes back",
         {"V1.00", "-", ".", "."},
         {"NG"},
         Trace({"updating", "verdict NG", "port missing", "verdict NG"})},
        {"an adapter plugged in with a module: updated",
         {"-", "V1.00"},
         {"OK"},
         Trace({"port missing", "updating", "verdict OK"})},
        {"a port another program holds names it",
         {"busy", "V1.00"},
         {"OK"},
         Trace({"port in use by another program qm9cli (pid 42)", "updating", "verdict OK"})},
        {"a skipped module is not updated again",
         {"V2.00", "V2.00", ".", "V2.00"},
         {"SKIPPED"},
         Trace({"updating", "verdict SKIPPED"})},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.polls = c.polls;
        s.results = c.results;
        s.versionAfterOk = c.versionAfterOk;
        EXPECT_EQ(s.run().join(" | "), c.expected.join(" | ")) << c.name;
    }
}

TEST(SlotWatch, AModuleAtAnySpeedTheSearchTriesIsNoticedWithinFiveSeconds) {
    for (const int speed : {9600, 19200, 38400, 115200}) {
        for (const uint32_t insertedAfter : {0u, 700u, 1500u, 2600u, 4100u}) {
            sim::VirtualClock clock;
            StopFlag stop{0};
            const uint32_t insertedAt = clock.now() + 3000 + insertedAfter;
            uint32_t updatedAt = 0;
            int updatedSpeed = 0;
            std::vector<uint32_t> usualPolls;
            SlotWatch::Hooks hooks;
            hooks.probe = [&](int asked, bool quick, QString& version) {
                if (!quick && asked == kUsual && updatedAt == 0) usualPolls.push_back(clock.now());
                if (clock.now() > insertedAt + 30000) stop = 2;
                if (clock.now() >= insertedAt && asked == speed) {
                    clock.advance(60);
                    version = QStringLiteral("V1.00");
                    return Presence::Answering;
                }
                clock.advance(quick ? ModuleSession::kQuickProbeMs : 1000);
                return Presence::NoAnswer;
            };
            hooks.update = [&](const SlotUnit& unit) {
                updatedAt = clock.now();
                updatedSpeed = unit.speed;
                stop = 2;
                UnitOutcome o;
                o.record.setResult(records::UnitResult::Ok);
                return o;
            };
            SlotWatch watch(hooks, stop, kUsual);
            watch.run();
            ASSERT_NE(updatedAt, 0u) << speed;
            EXPECT_LE(updatedAt - insertedAt, 5000u) << speed << " bps, inserted after " << insertedAfter;
            EXPECT_EQ(updatedSpeed, speed);
            // An empty socket is still asked at its usual speed about once
            // a second.
            for (size_t i = 1; i < usualPolls.size(); ++i)
                EXPECT_LE(usualPolls[i] - usualPolls[i - 1], 1400u) << speed;
        }
    }
}

TEST(SlotWatch, AScannedIdBelongsToTheUnitUntilItEndsOkAndIsTakenOut) {
    {
        // A bad contact: the NG and the good update after it are one unit.
        Scripted s;
        s.polls = {"id:A-0001", "V1.00", ".", ".", "V1.00", "V2.00", "gone", "V1.00"};
        s.results = {"NG", "OK", "OK"};
        s.run();
        EXPECT_EQ(s.unitIds, (QStringList{"A-0001", "A-0001", QString()}));
    }
    {
        // The next ID scanned while a verdict shows goes to the next module.
        Scripted s;
        s.polls = {"id:A1", ".", "V1.00", "id:B2", "V2.00", "gone", "V1.00", "V2.00", "gone", "V1.00"};
        s.run();
        EXPECT_EQ(s.unitIds, (QStringList{"A1", "B2", QString()}));
    }
    {
        // Another ID scanned for a failed unit replaces it.
        Scripted s;
        s.polls = {"id:A1", "V1.00", ".", ".", "id:C3", "V1.00"};
        s.results = {"NG", "OK"};
        s.run();
        EXPECT_EQ(s.unitIds, (QStringList{"A1", "C3"}));
        EXPECT_EQ(s.memory.unitId, QStringLiteral("C3"));
    }
}

TEST(SlotWatch, RemembersItsModuleAcrossStopAndStart) {
    Scripted first;
    first.polls = {"id:A1", "V1.00", "V2.00"};
    first.run();
    ASSERT_EQ(first.units.size(), 1);
    EXPECT_EQ(first.memory.state, SlotState::Verdict);

    // Started again with the module left in: its verdict, no second write.
    Scripted again;
    again.memory = first.memory;
    again.polls = {"V2.00", "V2.00", "ack", "V2.00"};
    EXPECT_EQ(again.run().join(" | "), QStringLiteral("verdict OK | take the module out OK"));
    EXPECT_TRUE(again.units.isEmpty());

    // Swapped while the slot was stopped: the next module is updated, not
    // under the unit ID of the one taken out.
    Scripted swapped;
    swapped.memory = first.memory;
    swapped.polls = {"V1.00"};
    swapped.run();
    EXPECT_EQ(swapped.unitIds, (QStringList{QString()}));
}

TEST(SlotWatch, AModuleLeftWithoutFirmwareIsRewrittenInPlaceOnRequest) {
    Scripted s;
    s.polls = {"rewrite", "V1.00", ".", ".", "rewrite", ".", "V2.00"};
    s.results = {"NG!", "OK"};
    s.run();
    // The first request (nothing to rewrite yet) is refused; the second
    // rewrites at the speed the module answered at, under the same unit.
    EXPECT_TRUE(s.rewriteRefused);
    EXPECT_EQ(s.units, (QStringList{"19200", "19200 rewrite"}));
    EXPECT_EQ(s.trace.join(" | "), QStringLiteral("updating | verdict NG | updating | verdict OK"));
}

TEST(SlotWatch, AStopDuringAnUpdateEndsTheSlotAfterItsVerdict) {
    sim::VirtualClock clock;
    StopFlag stop{0};
    int updates = 0;
    SlotWatch::Hooks hooks;
    hooks.probe = [&](int, bool, QString& v) {
        v = QStringLiteral("V1.00");
        return Presence::Answering;
    };
    hooks.update = [&](const SlotUnit&) {
        ++updates;
        stop = 2;  // Ctrl+C during the update
        UnitOutcome o;
        o.record.setResult(records::UnitResult::Interrupted);
        return o;
    };
    QStringList states;
    hooks.changed = [&](SlotState state, const UnitOutcome*) { states << SlotStateText(state); };
    SlotWatch watch(hooks, stop, kUsual);
    watch.run();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(states, (QStringList{QStringLiteral("updating"), QStringLiteral("verdict")}));
}

TEST(SlotWatch, PollsAboutOnceASecondEvenWhenASilentSocketTakesItsTimeOut) {
    sim::VirtualClock clock;
    StopFlag stop{0};
    std::vector<uint32_t> starts;
    SlotWatch::Hooks hooks;
    hooks.probe = [&](int, bool quick, QString&) {
        if (quick) return Presence::NoAnswer;  // other speeds: at once
        starts.push_back(clock.now());
        // Every other poll waits out a whole time-out.
        if (starts.size() % 2 == 0) clock.advance(1000);
        if (starts.size() == 5) stop = 2;
        return Presence::NoAnswer;
    };
    hooks.update = [](const SlotUnit&) { return UnitOutcome{}; };
    SlotWatch watch(hooks, stop, kUsual);
    watch.run();
    ASSERT_EQ(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 1000u) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 1050u) << i;
    }
}
