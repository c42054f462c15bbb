#pragma once
// An in-process line between a test and a simulated module: the test plays
// the host, sends bytes at its port speed and collects what the module sends
// back. Bytes the module sends at another speed than the host's port would
// be garbage on a real line; the link counts them and hands them back empty.
//
// The frame and packet builders here are the tests' own, spelled from the
// protocol, so that the simulator is checked independently of the host code.

#include <cstdint>
#include <vector>

#include "sim/SimDevice.h"

namespace qm9::test {

using Bytes = std::vector<uint8_t>;

class SimLink {
public:
    explicit SimLink(sim::SimDevice& device, uint32_t bps = 19200) : device_(device), bps_(bps) {}

    void setSpeed(uint32_t bps) { bps_ = bps; }
    uint32_t speed() const { return bps_; }

    // Sends the request and returns every byte the module answered with.
    Bytes exchange(const Bytes& request);
    // The outputs of the last exchange, as the module produced them.
    const std::vector<sim::Output>& lastOutputs() const { return last_; }
    int speedMismatches() const { return mismatches_; }

private:
    sim::SimDevice& device_;
    uint32_t bps_;
    std::vector<sim::Output> last_;
    int mismatches_ = 0;
};

// 02 00 cmd n payload 03 sum 0D
Bytes ModuleFrame(uint8_t command, const Bytes& payload);
// code n data SUM
Bytes BootPacket(uint8_t code, const Bytes& data);
// The bytes followed by their boot-mode SUM.
Bytes WithSum(Bytes bytes);
// A 32-bit number, big-endian.
Bytes Be32(uint32_t v);

// The whole working EEPROM (256 bytes) after a restore: as before, except
// the words the initialisation stamps (26, 32, 40..62), which come from the
// factory bank. Words 63..69 hold the module's own data, which the
// initialisation resets.
void ExpectSettingsKept(const sim::EepromModel::Bank& before, const sim::EepromModel::Bank& after,
                        const sim::EepromModel::Bank& factory);

// A configuration for tests: the given target and the test deployment keys.
sim::SimConfig TestSimConfig(int cpuType = 5, sim::DeviceState initial = sim::DeviceState::App);

}  // namespace qm9::test
