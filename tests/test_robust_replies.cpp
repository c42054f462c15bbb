// Replies that a healthy module never sends, over a real pseudo-terminal:
// a flood of noise far beyond the receive ring. Nothing is written outside
// the buffers, the exchange fails cleanly, and the next exchange works again.

#include <gtest/gtest.h>

#include "tests/support/PeerFixture.h"

using namespace qm9;
using namespace qm9::test;

namespace {

// ---- noise beyond the ring ---------------------------------------------------------

using NoiseFixture = PeerFixture;

// 20 KB of noise arrive in answer to an inquiry, more than the ring's
// 16383 unread bytes: the surplus is dropped and counted, the inquiry fails
// at once (the first byte is not its reply code), and once the next request
// has flushed the ring its own reply is read as if nothing had happened.
TEST_F(NoiseFixture, FloodBeyondTheRingThenAGoodReply) {
    constexpr int kNoise = 20000;
    Bytes noise(kNoise);
    for (int i = 0; i < kNoise; ++i) noise[i] = static_cast<uint8_t>(0x80 + i % 100);  // never 0x31
    peer->respond([&](const Bytes& pending, int, Bytes& reply) -> size_t {
        if (pending.empty()) return 0;
        if (pending[0] == 0x21) reply = noise;
        if (pending[0] == 0x22) reply = {0x32, 0x02, 0x01, 0x01, 0xCA};
        return 1;
    });
    Open();
    AllFlags();
    uint8_t buffer[258];
    int length = -1;
    EXPECT_EQ(c->boot.InquireClockModes(buffer, length), 0);
    EXPECT_EQ(length, -1);
    // Let the rest of the flood arrive, then look at the ring.
    for (int i = 0; i < 100 && c->link.RxAvailable() + static_cast<int>(c->link.RxOverflowBytes()) < kNoise; ++i) c->link.Delay(10);
    EXPECT_EQ(c->link.RxAvailable(), ModuleLink::kRingSize - 1);
    EXPECT_EQ(c->link.RxOverflowBytes(), static_cast<quint64>(kNoise - (ModuleLink::kRingSize - 1)));
    // The ring stays whole: every byte it counts can be read, then it is empty.
    int drained = 0;
    while (c->link.RxAvailable() > 0 && drained < ModuleLink::kRingSize) {
        c->link.RxReadByte();
        ++drained;
    }
    EXPECT_EQ(drained, ModuleLink::kRingSize - 1);

    EXPECT_EQ(c->boot.SendInquiry(0x22, 0x32, buffer, length), 1);  // the multiplication ratios
    EXPECT_EQ(length, 5);
    EXPECT_EQ(buffer[2], 0x01);
}

// The module's text replies: however long the noise after a sound reply,
// the version text taken is nine characters; noise alone is no reply.
TEST_F(NoiseFixture, VersionTextStaysNineCharactersWhateverArrives) {
    bool replyFirst = false;
    peer->respond([&replyFirst](const Bytes& pending, int, Bytes& reply) -> size_t {
        if (pending.empty() || pending.back() != 0x0D) return 0;  // a whole request, once
        reply = replyFirst ? TextReply("ZZZZZZZZZ") : Bytes{};
        reply.insert(reply.end(), 18000, 'Z');
        return pending.size();
    });
    Open();
    const ModuleResult noise = c->module.ReadRomVersion(false);
    EXPECT_FALSE(noise.ok);
    EXPECT_TRUE(noise.broken);
    EXPECT_TRUE(noise.text.isEmpty());
    EXPECT_TRUE(c->module.Version().isEmpty());  // nothing taken from the noise
    for (int i = 0; i < 200 && c->link.RxAvailable() + static_cast<int>(c->link.RxOverflowBytes()) < 18000; ++i) c->link.Delay(10);
    replyFirst = true;
    const ModuleResult version = c->module.ReadRomVersion(false);
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.text, QByteArray("ZZZZZZZZZ"));  // nothing taken past the text
    EXPECT_EQ(c->module.Version(), QStringLiteral("ZZZZZZZZZ"));
    // The peer's writes end only once the program has taken the flood.
    for (int i = 0; i < 200 && c->link.RxAvailable() + static_cast<int>(c->link.RxOverflowBytes()) < 18000 - 17; ++i) c->link.Delay(10);
}

}  // namespace
