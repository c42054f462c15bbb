#pragma once
// The millisecond stopwatch every wait uses: a 32-bit millisecond counter
// that wraps after about 49.7 days. Each line to a module owns a stopwatch,
// so lanes working side by side never restart each other's waits.

#include <cstdint>
#include <functional>

namespace qm9 {

// Milliseconds since the last restart, modulo 2^32 (so a wait that spans
// the counter's wrap-around still measures right).
class Stopwatch {
public:
    void restart();
    uint32_t elapsed() const;

private:
    uint32_t start_ = 0;
};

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
