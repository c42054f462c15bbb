#pragma once
// A controller whose port is open on a ScriptedPeer, with the test keys
// loaded and a log in memory.

#include <gtest/gtest.h>

#include <memory>

#include "link/Controller.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestPaths.h"

namespace qm9::test {

struct PeerFixture : ::testing::Test {
    MemoryLog log;
    NullHost host;
    UpdateSettings settings;
    std::unique_ptr<TFlashWrRXCont> c;
    std::unique_ptr<ScriptedPeer> peer;

    void SetUp() override {
        c = std::make_unique<TFlashWrRXCont>(&host, &log, settings);
        const KeysLoadResult keys = LoadKeysFile(TestKeysFile());
        ASSERT_TRUE(keys.ok) << keys.error.toStdString();
        c->Keys = keys.keys;
        peer = std::make_unique<ScriptedPeer>();
        ASSERT_FALSE(peer->path().isEmpty());
    }
    void TearDown() override {
        c.reset();
        peer.reset();
    }

    // Opens the peer's terminal at `bps`.
    void Open(int bps = 19200) {
        c->CommX1->setBaudRate(bps);
        ASSERT_EQ(c->OpenPort(static_cast<uint8_t>(PortNumberOf(peer->path()))), 1);
    }
    // All display flags on (debug, TX and RX dumps).
    void AllFlags() { c->fDispDebugInfo = c->fDispTxInfo = c->fDispRecInfo = 1; }
    // The received bytes after waiting for `count` of them (the peer reads
    // on its own thread).
    Bytes Sent(size_t count) {
        for (int i = 0; i < 200 && peer->received().size() < count; ++i) c->Delay(5);
        return peer->received();
    }
};

}  // namespace qm9::test
