/*
 * Supplies the millisecond clock, stopwatch and sleep; a tick source or sleep hook, once set,
 * replaces the real one for the whole process.
 */
#include "platform/TickTimer.h"

#include <chrono>
#include <thread>

namespace qm9 {

namespace {
std::function<uint32_t()>& tickSource() {
    static std::function<uint32_t()> source;
    return source;
}
std::function<void(int)>& sleepHook() {
    static std::function<void(int)> hook;
    return hook;
}
}  // namespace

uint32_t TickCount() {
    if (tickSource()) return tickSource()();
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Only the low 32 bits are kept, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SetTickSource(std::function<uint32_t()> source) { tickSource() = std::move(source); }

void Stopwatch::restart() { start_ = TickCount(); }

// Unsigned subtraction survives one wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
uint32_t Stopwatch::elapsed() const { return TickCount() - start_; }

void SetSleepHook(std::function<void(int)> hook) { sleepHook() = std::move(hook); }

void SleepMs(int milliseconds) {
    // Zero or a negative time returns at once without calling the hook.
    if (milliseconds > 0 && sleepHook()) {
        sleepHook()(milliseconds);
        return;
    }
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qm9
