#pragma once
// One port, one owner across programs. A program that opens a port holds
// an exclusive lock on the device behind it for as long as it has the
// port; a second program is refused before it sends a byte, told who holds
// it ("qm9cli (pid 1234)").
//
// - The lock is keyed by the device itself (a character device's major and
//   minor number), not by its name: a link and its device, /dev/ttyUSB0 and
//   /dev/serial/by-path/..., are one port. It holds for root too.
// - It is a flock(2) on a small file in the system's lock folder
//   (/run/lock, else the temporary folder) that names the holder; the
//   system lets go of it when the holder ends, however it ends.
// - Within one process the lock is shared: the lanes, searches and checks
//   of one program never refuse each other (a program keeps its own lanes
//   apart by device).
// - On Windows the system's own exclusive open is the lock.

#include <QString>

namespace qm9 {

class PortLock {
public:
    PortLock() = default;
    ~PortLock() { release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device behind `device` (a path; links are
    // followed), letting go of a lock held before for another device. True
    // when this process holds it now (or the device has no lock: it does
    // not exist, the lock folder cannot be written); false when another
    // program holds it, and then `holder` names it.
    bool acquire(const QString& device, QString* holder = nullptr);
    void release();
    bool held() const { return !key_.isEmpty(); }

private:
    QString key_;
};

// Who holds the lock of the device behind `device`: "qm9cli (pid 1234)",
// or empty when nobody else does.
QString PortLockHolder(const QString& device);

// How this program names itself in its locks (default: the application's
// name, e.g. "qm9update --station").
void SetPortLockOwner(const QString& name);

}  // namespace qm9
