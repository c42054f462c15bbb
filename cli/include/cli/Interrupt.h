#pragma once
// Ctrl+C and its relatives. The first SIGINT, SIGTERM or SIGHUP sets a flag
// that every connection of this process watches: the running work stops at
// its next exchange boundary and the program ends with 130 (SIGINT) or 143
// (SIGTERM, SIGHUP) after telling the operator what the module is left
// with. A second signal ends the process at once.
//
// A reader of the output that goes away (a pipe into `head`, a closed
// terminal window's pipe) ends nothing: SIGPIPE is ignored, the lost output
// is lost, and the work runs to its end. Killed in the write, a module would
// be left without firmware.

#include <atomic>

namespace qm9::cli {

void InstallInterruptHandlers();

// Non-zero (the signal number) once a stop was asked for.
const std::atomic<int>& InterruptFlag();

// A command that runs until it is stopped (automatic mode) takes the first
// signal as "end": EndingFlag() is set, nothing is cut short, the running
// work finishes; the second signal sets InterruptFlag() as a first one
// does otherwise, the third ends the process at once.
void UseGentleStop();
// Non-zero (the signal number) once an end was asked for (gentle or not).
const std::atomic<int>& EndingFlag();
int InterruptSignal();

// 130 for SIGINT, 143 for SIGTERM and SIGHUP.
int InterruptExitCode();

// A command that a stop ends as its normal course (automatic mode) says so
// before it returns: its status already tells what the stop cut short.
void StopIsTheNormalEnd();
bool StopEndsNormally();

}  // namespace qm9::cli
