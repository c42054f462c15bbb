// The in-process link between a host and the simulated module: answers are
// due when the pty server would deliver them, announced only while the host
// waits or pumps, lost when the port closes or the module loses power; bytes
// at another speed than the module's get no answer.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>

#include "sim/InProcessLink.h"
#include "tests/support/SimLink.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const Bytes kVersionRequest = ModuleFrame(0x4F, {0x90, 0x00});

struct LinkFixture : ::testing::Test {
    sim::VirtualClock clock;
    int announced = 0;

    // A link to `device`, open at 19200, counting what it announces.
    std::unique_ptr<sim::InProcessLink> Open(sim::SimDevice& device) {
        auto link = std::make_unique<sim::InProcessLink>(device);
        QObject::connect(link.get(), &ByteLink::rxChar, [this](int n) { announced += n; });
        link->setBaudRate(19200);
        EXPECT_TRUE(link->open());
        return link;
    }
    static int Send(sim::InProcessLink& link, const Bytes& bytes) {
        return link.write(bytes.data(), static_cast<int>(bytes.size()));
    }
    // The answer the module gives to `request`, as a device of its own
    // produces it.
    static sim::Output ModelledAnswer(const sim::SimConfig& config, const Bytes& request) {
        sim::SimDevice twin(config);
        twin.receive(request, 19200);
        const auto out = twin.takeOutput();
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? sim::Output{} : out.front();
    }
};

TEST_F(LinkFixture, PacedAnswerArrivesAfterItsModelledTimeAndIsAnnouncedWhileWaiting) {
    sim::SimConfig config = TestSimConfig();
    config.pacing = true;
    sim::SimDevice device(config);
    auto link = Open(device);
    const sim::Output expected = ModelledAnswer(config, kVersionRequest);
    const int dueMs = static_cast<int>(std::ceil((expected.delaySeconds + expected.wireSeconds()) * 1000.0));
    ASSERT_GT(dueMs, 1);

    const uint32_t sent = clock.now();
    ASSERT_EQ(Send(*link, kVersionRequest), static_cast<int>(kVersionRequest.size()));
    EXPECT_EQ(link->bytesAvailable(), 0);
    link->waitForData(dueMs - 1);  // not yet
    EXPECT_EQ(link->bytesAvailable(), 0);
    EXPECT_EQ(announced, 0);
    link->waitForData(1000);       // ends when the answer is due, not after a second
    EXPECT_EQ(clock.now() - sent, static_cast<uint32_t>(dueMs));
    EXPECT_EQ(announced, static_cast<int>(expected.bytes.size()));
    Bytes got(expected.bytes.size());
    EXPECT_EQ(link->read(got.data(), static_cast<int>(got.size())), static_cast<int>(got.size()));
    EXPECT_EQ(got, expected.bytes);
    EXPECT_EQ(link->bytesAvailable(), 0);
}

TEST_F(LinkFixture, UnpacedAnswerIsThereAtOnceButAnnouncedOnlyByTheEventLoopOrAWait) {
    sim::SimDevice device(TestSimConfig());
    auto link = Open(device);
    Send(*link, kVersionRequest);
    EXPECT_EQ(announced, 0);  // never from inside write()
    EXPECT_GT(link->bytesAvailable(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, link->bytesAvailable());
}

TEST_F(LinkFixture, ClosingOrPowerLossLosesWhatWasNotRead) {
    sim::SimConfig config = TestSimConfig();
    config.pacing = true;
    sim::SimDevice device(config);
    auto link = Open(device);
    Send(*link, kVersionRequest);
    link->powerCycle();  // the answer was still on its way
    link->waitForData(1000);
    EXPECT_EQ(link->bytesAvailable(), 0);
    EXPECT_EQ(announced, 0);

    Send(*link, kVersionRequest);
    link->waitForData(1000);
    ASSERT_GT(link->bytesAvailable(), 0);
    link->close();
    EXPECT_FALSE(link->isOpen());
    ASSERT_TRUE(link->open());
    link->waitForData(1000);
    EXPECT_EQ(link->bytesAvailable(), 0);
}

TEST_F(LinkFixture, BytesAtAnotherSpeedAreNoiseAndGetNoAnswer) {
    sim::SimDevice device(TestSimConfig());
    auto link = Open(device);
    link->setBaudRate(9600);
    Send(*link, kVersionRequest);
    link->waitForData(100);
    EXPECT_EQ(link->bytesAvailable(), 0);
    EXPECT_EQ(device.stats().noiseBytes, kVersionRequest.size());
}

TEST_F(LinkFixture, UnsolicitedBytesOfAnOpeningArriveAfterTheirDelay) {
    sim::SimConfig config = TestSimConfig();
    config.faults.unsolicited = {0xAA, 0x55};
    sim::SimDevice device(config);
    const uint32_t opened = clock.now();
    auto link = Open(device);
    EXPECT_EQ(link->bytesAvailable(), 0);
    link->waitForData(1000);
    EXPECT_EQ(clock.now() - opened, 20u);
    EXPECT_EQ(link->bytesAvailable(), 2);
}

}  // namespace
