/*
 * Plays the host towards a simulated module and builds the bytes both sides exchange. SimLink
 * hands a request straight to the device and collects its output in the same call, without threads
 * or waiting. The builders add the two checksums in use: a plain sum for module frames and a
 * negated one for boot packets.
 */
#include "tests/support/SimLink.h"

#include <gtest/gtest.h>

#include "settings/DeploymentKeys.h"
#include "tests/support/TestPaths.h"

namespace qm9::test {

Bytes SimLink::exchange(const Bytes& request) {
    device_.receive(request.data(), request.size(), bps_);
    last_ = device_.takeOutput();
    Bytes reply;
    for (const sim::Output& o : last_) {
        // Output at another speed is counted and left out of the reply, but stays visible through
        // lastOutputs().
        if (o.bps != bps_) {
            ++mismatches_;
            continue;
        }
        reply.insert(reply.end(), o.bytes.begin(), o.bytes.end());
    }
    return reply;
}

Bytes ModuleFrame(uint8_t command, const Bytes& payload) {
    Bytes f{0x02, 0x00, command, static_cast<uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x03);
    // The sum runs from 02 to 03 inclusive and keeps its low byte. Command 30 without payload
    // gives 02 00 30 00 03 35 0D. The length is one byte, so a payload may hold at most 255.
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x0D);
    return f;
}

Bytes WithSum(Bytes bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // Makes all bytes add up to 0 modulo 256: 10 01 05 sums to 16, so EA follows. A sum of 0 gives
    // 0x100, which the cast turns into 00.
    bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    return bytes;
}

Bytes BootPacket(uint8_t code, const Bytes& data) {
    Bytes p{code, static_cast<uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    return WithSum(p);
}

Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

sim::SimConfig TestSimConfig(int cpuType, sim::DeviceState initial) {
    sim::SimConfig c;
    c.cpuType = cpuType;
    c.initialState = initial;
    c.keys = LoadKeysFile(TestKeysFile()).keys;
    return c;
}

void ExpectSettingsKept(const sim::EepromModel::Bank& before, const sim::EepromModel::Bank& after,
                        const sim::EepromModel::Bank& factory) {
    // If an own word equalled the factory's, the comparison below could not tell kept from
    // overwritten. ASSERT_NE leaves the function at the first such word.
    for (int w = sim::EepromModel::kOwnFirst; w <= sim::EepromModel::kOwnLast; ++w)
        ASSERT_NE(before[w], factory[w]) << "the module's own word " << w << " must differ from the factory bank";
    for (int w = 0; w < sim::EepromModel::kWords; ++w) {
        const bool stamped = w == 26 || w == 32 || (w >= 40 && w <= 62);
        EXPECT_EQ(after[w], stamped ? factory[w] : before[w]) << "word " << w;
    }
}

}  // namespace qm9::test
