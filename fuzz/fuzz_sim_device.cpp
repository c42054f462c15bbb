// The simulated module's request parser: whatever a host sends, at whatever
// speed, the device answers or stays silent without leaving its buffers, and
// while the module's loader runs it never changes the loader's own 16 KB.
//
// Input: a configuration byte, a fault byte, then segments of
// [length, speed selector, bytes]. Speed selector 0: the device's own speed;
// 1-5: 9600, 19200, 38400, 115200, 250000 bps; 6: a host opens the port;
// 7: a power cycle.

#include <cstring>

#include "settings/Target.h"
#include "fuzz/FuzzSupport.h"
#include "sim/SimDevice.h"

using namespace qm9;
using namespace qm9::fuzz;
using namespace qm9::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t config = in.byte();
    const uint8_t faults = in.byte();

    SimConfig c;
    const int cpuTypes[] = {5, 6, 7, 5};
    c.cpuType = cpuTypes[config & 3];
    c.initialState = (config & 4) ? DeviceState::Boot : DeviceState::App;
    c.idProtection = !(config & 8);
    const IdAccept accepts[] = {IdAccept::Auto, IdAccept::First, IdAccept::Second, IdAccept::Both};
    c.idAccept = accepts[(config >> 4) & 3];
    c.romSizeIndex = (config & 0x40) ? 7 : 5;  // 64K or 32K: small flash, quick runs
    c.keys = FuzzKeys();
    c.flashFill = FlashFill::Random;  // erasures and writes show against random contents
    if (faults & 1) c.faults.refuseProgramBlock = 2;
    if (faults & 2) c.faults.refuseEraseBlock = 3;
    if (faults & 4) c.faults.silentAfterBlocks = 4;
    if (faults & 8) c.faults.wrongCrc = true;
    if (faults & 16) c.faults.flipProbability = 0.05;
    if (faults & 32) c.faults.badReadNth = 1;
    if (faults & 64) c.faults.unsolicited = {0x02, 0x4F, 0x30};
    if (faults & 128) {
        c.faults.dropReplyKey = 0x50;
        c.faults.dropReplyNth = 1;
    }

    SimDevice device(c);
    size_t transcriptLines = 0;
    device.setTranscript([&](const std::string& line) { transcriptLines += line.empty() ? 0 : 1; });
    const bool loaderOnly = c.initialState == DeviceState::App;
    const std::vector<uint8_t> before = device.flash();
    const uint32_t start = device.userAreaStart();
    const size_t loaderOffset = kLoaderAreaStart - start;

    const uint32_t speeds[] = {0, 9600, 19200, 38400, 115200, 250000};
    while (in.left() > 0) {
        const size_t length = in.byte();
        const uint8_t selector = in.byte() % 8;
        const std::vector<uint8_t> bytes = in.bytes(length);
        if (selector == 6) {
            device.hostOpened();
        } else if (selector == 7) {
            device.powerCycle();
        } else {
            device.receive(bytes.data(), bytes.size(), speeds[selector]);
        }
        for (const Output& o : device.takeOutput()) {
            QM9_FUZZ_CHECK(!o.bytes.empty());
            QM9_FUZZ_CHECK(o.delaySeconds >= 0);
        }
    }

    QM9_FUZZ_CHECK(device.flash().size() == before.size());
    if (loaderOnly) {
        // Nothing that reached the loader may have touched the loader.
        QM9_FUZZ_CHECK(std::memcmp(device.flash().data() + loaderOffset, before.data() + loaderOffset,
                                   before.size() - loaderOffset) == 0);
    }
    (void)device.statsJson();
    return 0;
}
