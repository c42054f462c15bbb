#include "records/Spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

#include "app/EepromBackup.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm9::records {

namespace {

bool SyncToDisk(QFile& file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Orders this spool's users across processes (the std::mutex orders the
// threads of one process first, so that none of them sleeps in the lock).
class SpoolLock {
public:
    SpoolLock(std::mutex& mutex, const QString& path) : guard_(mutex), file_(path + QStringLiteral(".lock")) {
        file_.setStaleLockTime(60000);
        locked_ = QDir().mkpath(QFileInfo(path).absolutePath()) && file_.lock();
    }
    bool locked() const { return locked_; }

private:
    std::lock_guard<std::mutex> guard_;
    QLockFile file_;
    bool locked_ = false;
};

QString LockError(const QString& path) {
    return QStringLiteral("the spool %1 cannot be created or locked").arg(path);
}

// The lines of the spool file; a missing file has none.
bool ReadLines(const QString& path, QList<QByteArray>& lines, bool& endsCut, QString& error) {
    QFile file(path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the spool %1 cannot be read (%2)").arg(path, file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    endsCut = !all.isEmpty() && !all.endsWith('\n');
    lines = all.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return true;
}

// The spool locked, with its lines as they are now.
struct LockedLines {
    LockedLines(std::mutex& mutex, const QString& path, QString& error) : lock(mutex, path) {
        if (!lock.locked()) error = LockError(path);
        else ok = ReadLines(path, lines, endsCut, error);
    }
    SpoolLock lock;
    QList<QByteArray> lines;
    bool endsCut = false;
    bool ok = false;
};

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

QString Spool::PathFor(const RecordTarget& target) {
    // Beside the EEPROM backups: the program's own state.
    const QString folder = QDir::cleanPath(EepromBackupFolder() + QStringLiteral("/../spool"));
    QString key = target.name();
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
    QFile file(path_);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        error = QStringLiteral("the spool %1 cannot be opened (%2)").arg(path_, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // A line cut off by a crash stays a line of its own (and is set aside
    // when the spool is read) instead of swallowing this one.
    if (file.size() > 0) {
        char last = 0;
        if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n') line.prepend('\n');
    }
    if (file.write(line) != line.size() || !SyncToDisk(file)) {
        error = QStringLiteral("the spool %1 cannot be written (%2)").arg(path_, file.errorString());
        return false;
    }
    return true;
}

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
        if (!record) {
            aside << line;
            continue;
        }
        kept << line;
        contents.records.push_back(std::move(*record));
    }
    if (aside.isEmpty()) return true;
    // Set aside first, then taken out: a crash in between keeps both.
    QFile out(asidePath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = QStringLiteral("%1 cannot be written (%2)").arg(asidePath(), out.errorString());
        return false;
    }
    for (const QByteArray& line : aside) out.write(line + '\n');
    if (!SyncToDisk(out)) {
        error = QStringLiteral("%1 cannot be written (%2)").arg(asidePath(), out.errorString());
        return false;
    }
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
        if (id.isEmpty() || !ids.contains(id)) kept << line;
    }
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
