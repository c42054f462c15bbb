// Boot-mode replies as the microcontroller (or anything on the line) might
// send them: acknowledgements, error replies, inquiry, data and lock-bit
// replies, arriving a few bytes at a time while the program waits. Each input
// picks one receive operation, service-menu handler or update step and plays
// the rest of the input as the line.
//
// Input: op, chunk size (0: everything at the first pump), flags, an op
// argument (one byte; five for the lock-bit read: code and address), then
// the bytes the line delivers. Flags: bits 0-1 pick the target (RX231,
// RX630, RX63T), bit 2 the loader path, bit 3 debug display. The direct
// decoder op (15) reads decoder, reply code and data instead of a line.

#include "boot/ServiceTexts.h"
#include "fuzz/FuzzSupport.h"

using namespace qm9;
using namespace qm9::fuzz;

namespace {

using World = LineWorld;

// The service items run by name, in a fixed order (an input's op picks one).
const char* const kItems[] = {
    "supported-devices", "device-select", "clock-modes", "clock-mode-select", "multiplication-ratios",
    "operating-frequencies", "user-boot-area-info", "user-area-info", "erase-block-info", "programming-size",
    "data-area-check", "data-area-info", "new-bitrate", "program-erase-state", "boot-status", "id-check",
    "user-boot-area-select", "user-area-select", "write-256", "erase-select", "block-erase", "memory-read",
    "sum-check-user-boot", "sum-check-user", "sum-check-data", "blank-check-user-boot", "blank-check-user",
    "read-lock-bit", "program-lock-bit", "enable-lock-bit", "disable-lock-bit",
};
constexpr int kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);

using Decoder = QStringList (*)(const uint8_t*, int);
const Decoder kDecoders[] = {
    &SupportedDeviceLines, &ClockModeLines,   &MultiplicationRatioLines, &OperatingFrequencyLines,
    &AreaLines,            &ProgrammingSizeLines, &DataAreaAvailabilityLines, &DataAreaLines,
    &BootStatusLines,      &SumCheckLines,
};
constexpr int kDecoderCount = static_cast<int>(sizeof kDecoders / sizeof kDecoders[0]);

// Raw receive operations (0-5), update steps (6-14), a decoder fed directly
// (15), then the service-menu handlers.
void Run(World& w, Input& in, int op, WriteVia via) {
    ModuleSession& c = w.app->session();
    const uint8_t code = in.byte();
    switch (op) {
    case 0: {
        // The caller's buffer is exactly the largest reply: a longer copy
        // would leave it.
        std::vector<uint8_t> buffer(kInquiryReplyMax);
        int length = -1;
        if (c.boot.ReceiveInquiryReply(code, 1000, buffer.data(), length)) {
            QM9_FUZZ_CHECK(length == buffer[1] + 3);
            QM9_FUZZ_CHECK(BootClient::BootChecksum(buffer.data(), length) == 0);
        }
        return;
    }
    case 1: {
        int length = -1;
        if (c.boot.ReceiveDataReply(code, 3000, length)) {
            QM9_FUZZ_CHECK(length >= 6 && length <= BootClient::kBufferSize);
            QM9_FUZZ_CHECK(BootClient::BootChecksum(c.boot.LastReply(), length) == 0);
        }
        return;
    }
    case 2: {
        uint8_t status = 0;
        c.boot.ReceiveLockBitStatus(1000, status);
        return;
    }
    case 3: c.boot.WaitAck(code, 1000); return;
    case 4: c.boot.WaitRxCount(1000, code * 80); return;  // up to past the ring's size
    case 5: c.boot.MatchBitRate(); return;
    case 6: c.boot.SetupBootSession(); return;
    case 7: c.boot.CheckIdCode(via); return;
    case 8: c.boot.EraseUserArea(via); return;
    case 9: c.boot.ProgramUserArea(*w.app->image(), w.view.addressText(), via); return;
    case 10: c.boot.VerifyUserArea(*w.app->image(), w.view.addressText(), via); return;
    case 11: c.boot.VerifyImageCrc(*w.app->image()); return;
    case 12: c.boot.SendRestart(); return;
    case 13: {
        int length = -1;
        if (c.boot.ReadMemory(0x01, 0xFFFC0000u + code * 256u, via, length, 256))
            QM9_FUZZ_CHECK(length >= 6 && length <= BootClient::kBufferSize);
        return;
    }
    case 14: {
        uint8_t status = 0;
        c.boot.ReadLockBit(in.u32(), status);
        return;
    }
    case 15: {
        // A well-formed reply of exactly its own length: a decoder may read
        // no byte past it.
        const Decoder decode = kDecoders[code % kDecoderCount];
        std::vector<uint8_t> reply;
        reply.push_back(in.byte());
        const std::vector<uint8_t> data = in.bytes(255);
        reply.push_back(static_cast<uint8_t>(data.size()));
        reply.insert(reply.end(), data.begin(), data.end());
        reply.push_back(BootClient::BootChecksum(reply.data(), static_cast<int>(reply.size())));
        decode(reply.data(), static_cast<int>(reply.size()));
        return;
    }
    default: RunServiceItem(*w.app, *FindServiceItem(QLatin1String(kItems[(op - 16) % kItemCount]))); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World& w = *new World;  // lives as long as the process
    Input in(data, size);
    const int op = in.byte() % (16 + kItemCount);
    const size_t chunk = in.byte() % 64;
    const uint8_t flags = in.byte();
    const int cpuTypes[] = {5, 6, 7, 5};
    const bool loader = flags & 4;
    AppCore& app = *w.app;
    ModuleSession& c = app.session();
    app.options().throughLoader = loader ? 1 : 0;
    app.options().showDebug = (flags & 8) ? 1 : 0;
    app.ApplyDisplayFlags();
    c.link.Settings.cpuType = cpuTypes[flags & 3];
    c.boot.SetTargetDevice(c.link.Settings.cpuType, c.link.Settings.romSizeIndex);

    // The op's own bytes come first, the line's bytes last.
    Input opInput(data + 3, size < 3 ? 0 : size - 3);
    const size_t opBytes = op == 14 ? 5 : 1;
    w.Play(op == 15 ? std::vector<uint8_t>() : std::vector<uint8_t>(data + std::min(size, 3 + opBytes), data + size),
           chunk);
    Run(w, opInput, op, app.options().writeVia());
    CheckRing(c);
    return 0;
}
