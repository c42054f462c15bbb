#include "platform/PortLock.h"

#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qm9 {

namespace {

std::mutex g_mutex;
QString g_owner;

#ifndef Q_OS_WIN
struct Held {
    int fd = -1;
    int refs = 0;
    QByteArray path;
};
std::map<QString, Held> g_held;  // by device key, under g_mutex

// The device's key: a character device by its number, anything else by
// its file (both survive any name given to it).
QString DeviceKey(const QString& device) {
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return QString();
    if (S_ISCHR(st.st_mode)) {
        QString key = QStringLiteral("c%1-%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        // A pseudo-terminal's number is given to the next one as soon as
        // it is freed: a holder that has not yet let go of a simulator gone
        // since must not hold the next simulator's terminal. Each terminal
        // is known by its number and the time its node was made.
        const unsigned ptySlaveFirst = 136, ptySlaveLast = 143;
        if (major(st.st_rdev) >= ptySlaveFirst && major(st.st_rdev) <= ptySlaveLast)
            key += QStringLiteral("-t%1.%2").arg(static_cast<qlonglong>(st.st_ctim.tv_sec)).arg(st.st_ctim.tv_nsec);
        return key;
    }
    return QStringLiteral("f%1-%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));
}

QString LockFolder() {
    const QByteArray run("/run/lock");
    if (::access(run.constData(), W_OK | X_OK) == 0) return QString::fromLatin1(run);
    return QDir::tempPath();
}

QByteArray LockPath(const QString& key) {
    return QFile::encodeName(LockFolder() + QStringLiteral("/qm9-port-") + key + QStringLiteral(".lock"));
}

QString OwnerName() {
    if (!g_owner.isEmpty()) return g_owner;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("a program") : name;
}

// The holder a lock file names: "NAME (pid N)".
QString HolderIn(int fd) {
    char buffer[256];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const QString text = n > 0 ? QString::fromUtf8(buffer, static_cast<qsizetype>(n)).trimmed() : QString();
    const QString pid = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString name = text.section(QLatin1Char('\n'), 1).trimmed();
    if (pid.isEmpty()) return QStringLiteral("another program");
    return QStringLiteral("%1 (pid %2)").arg(name.isEmpty() ? QStringLiteral("another program") : name, pid);
}

// Opens the lock file of `key`; -1 when it cannot be.
int OpenLockFile(const QByteArray& path) {
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        (void)::fchmod(fd, 0666);  // others may lock it after us (the owner alone can)
        return fd;
    }
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}
#endif

}  // namespace

void SetPortLockOwner(const QString& name) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_owner = name;
}

#ifndef Q_OS_WIN

bool PortLock::acquire(const QString& device, QString* holder) {
    const QString key = DeviceKey(device);
    if (key == key_ && !key.isEmpty()) return true;
    release();
    if (key.isEmpty()) return true;  // nothing there: the open says so
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_held.find(key);
    if (it != g_held.end()) {
        ++it->second.refs;
        key_ = key;
        return true;
    }
    const QByteArray path = LockPath(key);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = OpenLockFile(path);
        if (fd < 0) return true;  // no lock folder to write: nothing to lock with
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            if (busy && holder) *holder = HolderIn(fd);
            ::close(fd);
            if (busy) return false;
            return true;
        }
        // A holder that let go unlinks the file: the lock must be on the
        // file that is there now.
        struct stat mine {}, there {};
        if (::fstat(fd, &mine) != 0 || ::stat(path.constData(), &there) != 0 || mine.st_ino != there.st_ino ||
            mine.st_dev != there.st_dev) {
            ::close(fd);
            continue;
        }
        const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + OwnerName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
        g_held[key] = Held{fd, 1, path};
        key_ = key;
        return true;
    }
    return true;
}

void PortLock::release() {
    if (key_.isEmpty()) return;
    const std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_held.find(key_);
    key_.clear();
    if (it == g_held.end() || --it->second.refs > 0) return;
    // Unlinked while still locked, so nobody locks a file about to go.
    (void)::unlink(it->second.path.constData());
    ::close(it->second.fd);
    g_held.erase(it);
}

QString PortLockHolder(const QString& device) {
    const QString key = DeviceKey(device);
    if (key.isEmpty()) return QString();
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (g_held.count(key)) return QString();
    }
    // A look, not a claim: a shared lock fails only while someone holds
    // the lock, and nothing is written or removed.
    const int fd = ::open(LockPath(key).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return QString();
    QString holder;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) holder = errno == EWOULDBLOCK ? HolderIn(fd) : QString();
    ::close(fd);
    return holder;
}

#else

bool PortLock::acquire(const QString&, QString*) { return true; }
void PortLock::release() { key_.clear(); }
QString PortLockHolder(const QString&) { return QString(); }

#endif

}  // namespace qm9
