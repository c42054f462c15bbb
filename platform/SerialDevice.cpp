#include "platform/SerialDevice.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace qm9 {

namespace {
SerialDeviceCheck notSerial(QString* reason, const QString& text) {
    if (reason) *reason = text;
    return SerialDeviceCheck::NotSerial;
}

#ifdef Q_OS_UNIX
// True when `st` is the terminal one of our own standard streams is on.
bool isOwnTerminal(const struct stat& st) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (isatty(fd) && fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == st.st_rdev) return true;
    }
    return false;
}
#endif
}  // namespace

SerialDeviceCheck CheckSerialDevice(const QString& device, QString* reason) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return SerialDeviceCheck::Missing;
    if (S_ISDIR(st.st_mode)) return notSerial(reason, QStringLiteral("a folder, not a serial device"));
    if (S_ISREG(st.st_mode)) return notSerial(reason, QStringLiteral("a regular file, not a serial device"));
    if (!S_ISCHR(st.st_mode)) return notSerial(reason, QStringLiteral("not a serial device"));
    // Linux majors: 5 is /dev/tty, /dev/console and /dev/ptmx; 4 below
    // minor 64 the virtual consoles. None of them is a module's port.
    const unsigned major_ = major(st.st_rdev);
    const unsigned minor_ = minor(st.st_rdev);
    if (major_ == 5 || (major_ == 4 && minor_ < 64))
        return notSerial(reason, QStringLiteral("a console or the controlling terminal, not a serial device"));
    if (isOwnTerminal(st)) return notSerial(reason, QStringLiteral("the terminal this program runs in"));
    // A character device that is not a terminal (/dev/null, a disk, ...).
    // Opened without blocking on modem lines and without becoming our
    // controlling terminal; nothing is written.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const bool tty = isatty(fd);
        ::close(fd);
        if (!tty) return notSerial(reason, QStringLiteral("a character device that is not a serial port"));
    }
    // When it cannot be opened (busy, permission) the opening says why.
    return SerialDeviceCheck::Ok;
#else
    (void)reason;
    (void)device;
    return SerialDeviceCheck::Ok;
#endif
}

}  // namespace qm9
