#include "sim/PtySpeed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

namespace qm9::sim {

uint32_t PtyLineSpeed(int masterFd) {
#if defined(__linux__)
    // The master's mode ioctls report the slave's settings; termios2 carries
    // the rate as a number, standard or not.
    struct termios2 t {};
    if (::ioctl(masterFd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
#else
    struct termios t {};
    if (::tcgetattr(masterFd, &t) != 0) return 0;
    return static_cast<uint32_t>(::cfgetospeed(&t));  // the BSDs keep speeds as numbers
#endif
}

}  // namespace qm9::sim
