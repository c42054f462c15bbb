#pragma once
// The millisecond stopwatch every wait uses: a 32-bit millisecond counter
// that wraps after about 49.7 days. Each controller owns a stopwatch, so
// controllers working side by side (a station's lanes) never restart each
// other's waits; code without a controller uses its thread's.

#include <cstdint>
#include <functional>

namespace qm9 {

// Mode 0 starts the stopwatch (returns 1); mode 1 returns 1 when at least
// `milliseconds` have passed since its start (modulo 2^32); other modes 0.
class Stopwatch {
public:
    int TickTimer(int mode, uint32_t milliseconds);

private:
    uint32_t start_ = 0;
};

// The same on the calling thread's stopwatch.
int TickTimer(int mode, uint32_t milliseconds);

// The 32-bit millisecond counter (a view of the monotonic clock).
uint32_t TickCount();

// Replace the counter (tests); an empty function restores the clock. Set it
// while no other thread is waiting.
void SetTickSource(std::function<uint32_t()> source);

// Sleep without pumping.
void SleepMs(int milliseconds);

// Replace sleeping (tests, fuzzers): the hook gets the milliseconds and
// returns at once, e.g. after advancing a fake tick source; an empty
// function restores real sleeping.
void SetSleepHook(std::function<void(int)> hook);

}  // namespace qm9
