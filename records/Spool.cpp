/*
 * Keeps records waiting in a local file, one compact JSON object per line, with a second small
 * file that names the target they are meant for. Appending adds a line and syncs it to disk;
 * reading parses the lines back into records and moves unusable ones to an aside file; removing
 * rewrites the file without the given ids. These three steps take the thread mutex and then a lock
 * file, and hold both until they finish, so no line is added between a read and its rewrite.
 * Listing the spools takes no lock and gives a snapshot.
 */
#include "records/Spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

#include "app/EepromBackup.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm9::records {

namespace {

#ifdef Q_OS_WIN
// Windows has neither flag, so nothing is added to the open call there.
constexpr int kNoFollow = 0;
#else
// O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;
#endif

// Opens a file of the spool as itself: a symbolic link (or anything but a
// regular file) put where a spool file goes is refused, never followed.
// -1 with `error`, or with errno ENOENT when there is no file (and no
// O_CREAT).
int OpenSpoolFile(const QString& path, int flags, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | kNoFollow, 0600);
    if (fd < 0) {
        // Saved at once, because building the message may change errno, and put back below because
        // ReadLines tells a missing file from a real failure by it.
        const int why = errno;
        error = why == ELOOP ? QStringLiteral("%1 is a symbolic link: refused").arg(path)
                             : QStringLiteral("%1 cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(why)));
        errno = why;
        return -1;
    }
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file examined is the file
    // that gets used.
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) {
        ::close(fd);
        error = QStringLiteral("%1 is not a regular file: refused").arg(path);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Returns true only when all bytes were written and synced. A short write continues from where it
// stopped, and an interrupted one is tried again. On failure part of the bytes may already be in
// the file.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
#ifdef Q_OS_WIN
    return ::_commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

// Call this before closing the descriptor, since close may overwrite errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Orders this spool's users across processes (the std::mutex orders the
// threads of one process first, so that none of them sleeps in the lock).
class SpoolLock {
public:
    SpoolLock(std::mutex& mutex, const QString& path) : guard_(mutex), file_(path + QStringLiteral(".lock")) {
        file_.setStaleLockTime(60000);
        // The folder is made first, because the lock file cannot be created in a missing one.
        locked_ = QDir().mkpath(QFileInfo(path).absolutePath()) && file_.lock();
    }
    bool locked() const { return locked_; }

private:
    // The order of the members matters: the mutex is taken before the file lock and, as
    // destruction runs in reverse, released after it. The mutex is not recursive, so code holding
    // a SpoolLock must not call another method that takes one.
    std::lock_guard<std::mutex> guard_;
    QLockFile file_;
    bool locked_ = false;
};

QString LockError(const QString& path) {
    return QStringLiteral("the spool %1 cannot be created or locked").arg(path);
}

// The lines of the spool file; a missing file has none.
bool ReadLines(const QString& path, QList<QByteArray>& lines, bool& endsCut, QString& error) {
    const int fd = OpenSpoolFile(path, O_RDONLY, error);
    if (fd < 0) {
        // Success with no lines, although error already holds a text: callers must go by the
        // return value, not by error.
        if (errno == ENOENT) return true;
        error = QStringLiteral("the spool: ") + error;
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = QStringLiteral("the spool %1 cannot be read (%2)").arg(path, file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    // Each complete line ends in a newline, so a file without a final one was cut off while being
    // written.
    endsCut = !all.isEmpty() && !all.endsWith('\n');
    lines = all.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, which is dropped here. With "a\nb" the
    // last piece is the cut line "b" and stays.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return true;
}

// The spool locked, with its lines as they are now.
struct LockedLines {
    LockedLines(std::mutex& mutex, const QString& path, QString& error) : lock(mutex, path) {
        if (!lock.locked()) error = LockError(path);
        else ok = ReadLines(path, lines, endsCut, error);
    }
    // Held as long as this object lives, so a caller can change lines and write them back without
    // another user getting in between.
    SpoolLock lock;
    QList<QByteArray> lines;
    bool endsCut = false;
    bool ok = false;
};

// QSaveFile writes a temporary file and puts it in place on commit, so a failure leaves the old
// spool whole. The path then names a new file, which is why users lock the separate .lock file and
// open the spool only afterwards.
bool WriteLines(const QString& path, const QList<QByteArray>& lines, QString& error) {
    QSaveFile file(path);
    QByteArray all;
    for (const QByteArray& line : lines) all += line + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(all) != all.size() || !file.commit()) {
        error = QStringLiteral("the spool %1 cannot be written (%2)").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

QString Spool::Folder() {
    // Beside the EEPROM backups: the program's own state.
    return QDir::cleanPath(EepromBackupFolder() + QStringLiteral("/../spool"));
}

std::vector<SpoolEntry> ListSpools() {
    std::vector<SpoolEntry> out;
    const QDir folder(Spool::Folder());
    for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::System, QDir::Name)) {
        if (info.isSymLink()) continue;
        Spool spool(info.filePath());
        QList<QByteArray> lines;
        bool cut = false;
        QString error;
        if (!ReadLines(spool.path(), lines, cut, error)) continue;
        int waiting = 0;
        // Counts every line that is not blank, including those that read() would set aside.
        for (const QByteArray& line : lines) waiting += line.trimmed().isEmpty() ? 0 : 1;
        if (waiting == 0) continue;
        QString target;
        // A target file that is missing or unreadable leaves the name empty; the spool is still
        // listed.
        if (const int fd = OpenSpoolFile(spool.targetPath(), O_RDONLY, error); fd >= 0) {
            QFile file;
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                target = QString::fromUtf8(file.readLine(4096)).trimmed();
            else
                ::close(fd);
        }
        out.push_back({spool.path(), target, waiting});
    }
    return out;
}

// The same target must always give the same name, or its waiting records would not be found again.
// The readable part is for people and may be equal for two targets; the hash of the full key tells
// them apart. Host "db.local" and database "my db" give "pg-db.local-my_db-", then 12 hex digits
// and ".jsonl".
QString Spool::PathFor(const RecordTarget& target) {
    const QString folder = Folder();
    QString key = target.canonical();
    // Made absolute so that a relative and an absolute spelling of one file share a spool.
    if (target.kind == RecordTarget::Kind::Sqlite)
        key = QStringLiteral("sqlite:") + QFileInfo(target.path).absoluteFilePath();
    QString readable = target.kind == RecordTarget::Kind::Postgres
                           ? QStringLiteral("pg-%1-%2").arg(target.host, target.database)
                           : QStringLiteral("sqlite-%1").arg(QFileInfo(target.path).fileName());
    for (QChar& c : readable)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('.')) c = QLatin1Char('_');
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    return QDir(folder).filePath(readable.left(64) + QLatin1Char('-') + hash + QStringLiteral(".jsonl"));
}

bool Spool::append(const QJsonObject& record, QString& error) {
    const SpoolLock lock(mutex_, path_);
    if (!lock.locked()) {
        error = LockError(path_);
        return false;
    }
    // Read access is needed for the look at the last byte below; O_APPEND puts the write at the
    // end in any case.
    const int fd = OpenSpoolFile(path_, O_RDWR | O_APPEND | O_CREAT, error);
    if (fd < 0) {
        error = QStringLiteral("the spool: ") + error;
        return false;
    }
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // A line cut off by a crash stays a line of its own (and is set aside
    // when the spool is read) instead of swallowing this one.
    const auto size = ::lseek(fd, 0, SEEK_END);
    // Starts as a newline so that an empty file, or a failed read of the last byte, adds no extra
    // one.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') line.prepend('\n');
    const bool written = WriteAll(fd, line);
    if (!written) error = QStringLiteral("the spool %1 cannot be written (%2)").arg(path_, ErrnoText());
    ::close(fd);
    return written;
}

bool Spool::markTarget(const QString& name, QString& error) {
    // The name is written once: an existing target file is kept, even if a different name is
    // passed.
    if (QFileInfo::exists(targetPath())) return true;
    const SpoolLock lock(mutex_, path_);
    const int fd = OpenSpoolFile(targetPath(), O_WRONLY | O_CREAT | O_TRUNC, error);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, name.toUtf8() + '\n');
    if (!written) error = QStringLiteral("%1 cannot be written (%2)").arg(targetPath(), ErrnoText());
    ::close(fd);
    return written;
}

// Stays true after remove() has deleted an emptied spool, as the target file is left in place.
bool Spool::known() const { return QFileInfo::exists(targetPath()) || QFileInfo::exists(path_); }

// Adds to contents.records without clearing it first. When setting lines aside fails, the result
// is false although the records parsed so far are already in there. A spool with only good lines
// is not rewritten.
bool Spool::read(Contents& contents, QString& error) {
    const LockedLines spool(mutex_, path_, error);
    if (!spool.ok) return false;
    QList<QByteArray> kept, aside;
    for (const QByteArray& line : spool.lines) {
        if (line.isEmpty()) continue;
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
        QString why;
        std::optional<UnitRecord> record;
        if (parse.error == QJsonParseError::NoError && doc.isObject()) record = RecordFromObject(doc.object(), why);
        // Covers both a line that is not a JSON object and an object that RecordFromObject turns
        // down.
        if (!record) {
            aside << line;
            continue;
        }
        kept << line;
        contents.records.push_back(std::move(*record));
    }
    if (aside.isEmpty()) return true;
    // Set aside first, then taken out: a crash in between keeps both.
    const int out = OpenSpoolFile(asidePath(), O_WRONLY | O_APPEND | O_CREAT, error);
    if (out < 0) return false;
    QByteArray lines;
    for (const QByteArray& line : aside) lines += line + '\n';
    const bool written = WriteAll(out, lines);
    ::close(out);
    if (!written) {
        error = QStringLiteral("%1 cannot be written (%2)").arg(asidePath(), ErrnoText());
        return false;
    }
    // With lines A, x, B where x is no record, the aside file gains x and the spool becomes A, B.
    // If this write fails, x stays in both and is set aside again by the next read.
    if (!WriteLines(path_, kept, error)) return false;
    contents.setAside = static_cast<int>(aside.size());
    contents.note = QStringLiteral("%1 line(s) of the spool %2 are no record%3 and were set aside in %4")
                        .arg(aside.size())
                        .arg(path_, spool.endsCut ? QStringLiteral(" (the last one was cut off)") : QString(), asidePath());
    return true;
}

bool Spool::remove(const QSet<QString>& ids, QString& error) {
    if (ids.isEmpty()) return true;
    const LockedLines spool(mutex_, path_, error);
    if (!spool.ok) return false;
    QList<QByteArray> kept;
    for (const QByteArray& line : spool.lines) {
        const QString id = QJsonDocument::fromJson(line).object().value(QLatin1String("id")).toString();
        // A line without a readable id is kept, so that read() can set it aside rather than have
        // it vanish here.
        if (id.isEmpty() || !ids.contains(id)) kept << line;
    }
    // An emptied spool is deleted, not left as an empty file; ReadLines treats both as having no
    // lines.
    if (kept.isEmpty()) {
        if (QFile::exists(path_) && !QFile::remove(path_)) {
            error = QStringLiteral("the spool %1 cannot be emptied").arg(path_);
            return false;
        }
        return true;
    }
    return WriteLines(path_, kept, error);
}

}  // namespace qm9::records
