#pragma once
// The line speed a host set on a pseudo-terminal, read from the master side.
// Kept apart from everything that includes <termios.h>: on Linux the speed
// of a non-standard rate is only visible through termios2, whose header
// clashes with <termios.h>.

#include <cstdint>

namespace qm9::sim {

// The output speed in bps of the terminal behind `masterFd` (0 when it
// cannot be read).
uint32_t PtyLineSpeed(int masterFd);

}  // namespace qm9::sim
