#pragma once
// A controller whose port is open on a ScriptedPeer, with the test keys
// loaded and a log in memory. The peer answers over an in-process link on a
// virtual clock, so time-outs cost no time; a fixture that tests the serial
// path itself (port lists, ports that do not open) sets `line` to Pty in its
// constructor and builds its controllers on serial ports.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/ModuleSession.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"
#include "sim/InProcessLink.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestPaths.h"

namespace qm9::test {

// The far end of the fixture's link: whichever peer the test has now (a
// test may put a fresh one in place).
class CurrentPeer : public sim::FarEnd {
public:
    explicit CurrentPeer(std::unique_ptr<ScriptedPeer>& peer) : peer_(peer) {}
    std::vector<sim::Output> receive(const uint8_t* data, size_t n, uint32_t hostBps) override {
        return peer_ ? peer_->receive(data, n, hostBps) : std::vector<sim::Output>{};
    }

private:
    std::unique_ptr<ScriptedPeer>& peer_;
};

struct PeerFixture : ::testing::Test {
    ScriptedPeer::Line line = ScriptedPeer::Line::InProcess;
    std::optional<sim::VirtualClock> clock;  // in process only
    MemoryLog log;
    NullHost host;
    UpdateSettings settings;
    std::unique_ptr<ScriptedPeer> peer;
    CurrentPeer farEnd{peer};
    std::unique_ptr<ModuleSession> c;

    void SetUp() override {
        if (line == ScriptedPeer::Line::InProcess) clock.emplace();
        c = NewController();
        const KeysLoadResult keys = LoadKeysFile(TestKeysFile());
        ASSERT_TRUE(keys.ok) << keys.error.toStdString();
        c->UseKeys(keys.keys);
        peer = NewPeer();
    }
    // A controller on the fixture's line, reporting to `to` (the fixture's
    // host when none).
    std::unique_ptr<ModuleSession> NewController(ControllerHost* to = nullptr) {
        return std::make_unique<ModuleSession>(to ? to : &host, &log, settings, nullptr, NewLink());
    }
    // The line to the peer for another controller: in process, or none (a
    // serial port) on a pseudo-terminal.
    std::unique_ptr<ByteLink> NewLink() {
        if (line == ScriptedPeer::Line::Pty) return nullptr;
        return std::make_unique<sim::InProcessLink>(farEnd);
    }
    std::unique_ptr<ScriptedPeer> NewPeer() const { return std::make_unique<ScriptedPeer>(line); }
    void TearDown() override {
        c.reset();
        peer.reset();
    }

    // Opens the peer's terminal at `bps`.
    void Open(int bps = 19200) {
        c->link.Line->setBaudRate(bps);
        ASSERT_EQ(c->link.OpenPort(peer->path()), 1);
    }
    // All display flags on (debug, TX and RX dumps).
    void AllFlags() { c->link.ShowDebug = c->link.ShowSent = c->link.ShowReceived = 1; }
    // The received bytes after waiting for `count` of them.
    Bytes Sent(size_t count) {
        for (int i = 0; i < 200 && peer->received().size() < count; ++i) c->link.Delay(5);
        return peer->received();
    }
};

}  // namespace qm9::test
