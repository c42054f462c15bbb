// The module's replies to its own framed commands, as anything on the line
// might send them: the version and model texts, status replies, EEPROM
// reads, the pass-through power read, the program-mode answer, and the
// maintenance handlers built on them.
//
// Input: op, chunk size (0: everything at the first pump), an op argument,
// then the bytes the line delivers.

#include "app/Maintenance.h"
#include "fuzz/FuzzSupport.h"

using namespace qm9;
using namespace qm9::fuzz;

namespace {

using World = LineWorld;

using Operation = HandlerResult (*)(const ServiceBench&);
const Operation kHandlers[] = {
    &ReadRomVersion, &EnterBootMode, &InitialiseEeprom, &ReadFactoryData, &RestoreFactorySettings, &ReadPowerReference,
};
constexpr int kHandlerCount = static_cast<int>(sizeof kHandlers / sizeof kHandlers[0]);
constexpr int kOps = 10 + kHandlerCount;

void Run(World& w, int op, uint8_t arg) {
    ModuleSession& c = w.app->session();
    switch (op) {
    case 0: {
        // A text taken is nine characters, and the kept one is shown from it.
        const ModuleResult version = c.module.ReadRomVersion((arg & 1) != 0);
        if (version.ok) QM9_FUZZ_CHECK(version.text.size() == 9 && c.module.Version() == ModuleClient::ShownText(version.text));
        return;
    }
    case 1: {
        const ModuleResult model = c.module.ReadModelName((arg & 1) != 0);
        QM9_FUZZ_CHECK(model.ok ? model.text.size() == 9 && c.module.ModelReplyText().size() >= 9
                                : model.text.isEmpty() && c.module.ModelReplyText().isEmpty());
        return;
    }
    case 2: c.module.EnterProgramMode(); return;
    case 3: c.module.SendModeSet(); return;
    case 4: c.module.SendTxOnOff(arg); return;
    case 5: c.module.CheckReaderFound(SearchResult{.found = true}); return;
    case 6: c.module.IsSupportedModel((arg & 1) != 0); return;
    case 7: {
        // The caller's buffer holds exactly the reply past its status.
        int length = 3 + arg;
        std::vector<uint8_t> reply(static_cast<size_t>(arg));
        const uint8_t payload[] = {0x84, 0x00};
        if (c.module.SendPassThrough(0x4F, payload, 2, reply.data(), length).ok) QM9_FUZZ_CHECK(length == arg);
        return;
    }
    case 8: {
        // The destination holds exactly the words asked for.
        const uint8_t count = arg % 64;
        std::vector<uint8_t> words(2u * count);
        c.module.ReadEeprom(0xFE, 1, words.data(), count);
        return;
    }
    case 9: {
        const uint8_t data[2] = {arg, 0};
        c.module.SendEepromCommand(0xFF, 0x29, data, 1);
        return;
    }
    default: kHandlers[(op - 10) % kHandlerCount](w.app->serviceBench()); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World& w = *[] {
        auto* world = new World;  // lives as long as the process
        world->app->options().showDebug = 1;
        world->app->ApplyDisplayFlags();
        return world;
    }();
    Input in(data, size);
    const int op = in.byte() % kOps;
    const size_t chunk = in.byte() % 32;
    const uint8_t arg = in.byte();
    w.Play(in.rest(), chunk);
    Run(w, op, arg);
    CheckRing(w.app->session());
    return 0;
}
