/*
 * Turns termination signals into two lock-free flags that running work can poll. The first signal
 * sets g_ending and, unless the gentle stop is on, g_signal too; with the gentle stop, it takes a
 * second signal to set g_signal. One more signal after that ends the process at once.
 */
#include "cli/Interrupt.h"

#include <csignal>

#include <QtGlobal>

#include "station/UnitRun.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qm9::cli {

namespace {
std::atomic<int> g_signal{0};
std::atomic<int> g_ending{0};
std::atomic<bool> g_gentle{false};
std::atomic<bool> g_stopIsTheEnd{false};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onSignal(int signal) {
    int expected = 0;
    // A gentle first stop only ends the taking of new work.
    if (g_ending.compare_exchange_strong(expected, signal) && g_gentle.load()) return;
    // A failed exchange stores the flag's current value in expected. Without this reset a second
    // SIGINT would match the SIGINT already held in g_signal, and the exit below would be missed.
    expected = 0;
    if (!g_signal.compare_exchange_strong(expected, signal)) {
        // Second signal: the operator means it.
#ifdef Q_OS_UNIX
        _exit(StopExitCode(signal));
#else
        std::_Exit(StopExitCode(signal));
#endif
    }
}
}  // namespace

void InstallInterruptHandlers() {
#ifdef Q_OS_UNIX
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#else
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#endif
}

const std::atomic<int>& InterruptFlag() { return g_signal; }

void UseGentleStop() { g_gentle = true; }

const std::atomic<int>& EndingFlag() { return g_ending; }

int InterruptSignal() { return g_signal.load(); }

int InterruptExitCode() { return StopExitCode(g_signal.load()); }

void StopIsTheNormalEnd() { g_stopIsTheEnd = true; }

bool StopEndsNormally() { return g_stopIsTheEnd.load(); }

}  // namespace qm9::cli
