#include "records/Record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSerialPortInfo>
#include <QUuid>
#include <QVarLengthArray>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "image/ProgramFile.h"
#include "records/RecordFieldTable.h"
#include "settings/Target.h"

namespace qm9::records {

QString ResultText(UnitResult result) { return QString::fromLatin1(kUnitResultTexts[static_cast<int>(result)]); }

bool IsUnitResultText(const QString& text) {
    for (const char* known : kUnitResultTexts)
        if (text == QLatin1String(known)) return true;
    return false;
}

UnitResult UnitResultOf(const QString& text) {
    for (int i = 0; i < static_cast<int>(std::size(kUnitResultTexts)); ++i)
        if (text == QLatin1String(kUnitResultTexts[i])) return static_cast<UnitResult>(i);
    return UnitResult::Ng;
}

QString AdapterOf(const QString& port) {
    const QString device = QFileInfo(port).canonicalFilePath();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation() != device && info.systemLocation() != port) continue;
        if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) return QString();
        QString text = QStringLiteral("%1:%2")
                           .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                           .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        if (!info.serialNumber().isEmpty()) text += QLatin1Char(' ') + info.serialNumber();
        return text;
    }
    return QString();
}

QString NewRecordId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString RecordTimeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QDateTime RecordTime(const QString& text) {
    // The form every record is written in, read without the general parser
    // (a report reads a hundred thousand of them).
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    bool plain = text.size() == 24 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' && text[13] == u':' &&
                 text[16] == u':' && text[19] == u'.' && text[23] == u'Z';
    for (int i : kDigits) plain = plain && text[i].isDigit();
    if (!plain) return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
    auto n = [&](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) value = value * 10 + text[i].digitValue();
        return value;
    };
    const QDate date(n(0, 4), n(5, 2), n(8, 2));
    const QTime time(n(11, 2), n(14, 2), n(17, 2), n(20, 3));
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

double RecordSeconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

QString RecordStageName(const UnitRecord& r) {
    return r.failureStageName.isEmpty() ? FailureStageName(r.failureStage) : r.failureStageName;
}

void FillWrittenPart(UnitRecord& r) {
    if (!r.writtenSha256.isEmpty() || r.image.sha256.isEmpty() || r.image.areaEnd <= r.image.areaStart) return;
    const bool viaLoader = r.mode == QLatin1String("loader") && !r.image.belowLoaderSha256.isEmpty();
    const uint32_t last = viaLoader ? kLoaderAreaStart - 1 : r.image.areaEnd;
    r.writtenRange = QStringLiteral("%1-%2")
                         .arg(r.image.areaStart, 8, 16, QLatin1Char('0'))
                         .arg(last, 8, 16, QLatin1Char('0'))
                         .toUpper();
    r.writtenSha256 = viaLoader ? r.image.belowLoaderSha256 : r.image.sha256;
}

namespace {
// The values of a record's object at dotted keys ("image.written.range"),
// each object on the way looked up once; undefined where there is none.
class NestedValues {
public:
    explicit NestedValues(const QJsonObject& top) : top_(top) {}
    QJsonValue at(QLatin1String key) {
        const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
        if (dot < 0) return top_.value(key);
        return objectAt(key.left(dot)).value(key.sliced(dot + 1));
    }

private:
    const QJsonObject& objectAt(QLatin1String path) {
        for (const auto& [seen, object] : objects_)
            if (seen == path) return object;
        QJsonObject object = at(path).toObject();
        objects_.append({path, std::move(object)});
        return objects_.back().second;
    }
    const QJsonObject& top_;
    QVarLengthArray<std::pair<QLatin1String, QJsonObject>, 4> objects_;
};

// Puts `value` at a dotted key, making the objects on the way.
void InsertAt(QJsonObject& object, QLatin1String key, const QJsonValue& value) {
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        object.insert(key, value);
        return;
    }
    const QLatin1String outer = key.left(dot);
    QJsonObject inner = object.value(outer).toObject();
    InsertAt(inner, key.sliced(dot + 1), value);
    object.insert(outer, inner);
}
}  // namespace

QJsonObject RecordObject(const UnitRecord& r) {
    QJsonObject object;
    for (const RecordField& field : RecordFieldTable()) {
        const QJsonValue value = field.toJson(r);
        if (!field.nested) {
            object.insert(field.key, value.isUndefined() ? QJsonValue() : value);
            continue;
        }
        // An object none of whose fields has a value stays null.
        if (!object.contains(field.topKey)) object.insert(field.topKey, QJsonValue());
        if (!value.isUndefined()) InsertAt(object, field.key, value);
    }
    return object;
}

std::optional<UnitRecord> RecordFromObject(const QJsonObject& o, QString& error, RecordFields fields) {
    UnitRecord r{UnitRecord::Blank{}};
    // Every key is optional but the id and the time; a key at the top that
    // is there has its own type (or null), read or not.
    QStringList wrong;
    NestedValues nested(o);
    for (const RecordField& field : RecordFieldTable()) {
        const bool read = fields == RecordFields::All || field.forReport;
        if (field.nested) {
            if (read && !field.fromJson(r, nested.at(field.key))) wrong << field.key;
            continue;
        }
        const QJsonValue value = o.value(field.key);
        if (value.isNull() || value.isUndefined()) continue;
        if (value.type() != field.jsonType) wrong << field.key;
        else if (read && !field.fromJson(r, value)) wrong << field.key;
    }
    if (r.id.isEmpty() && !wrong.contains(QLatin1String("id"))) wrong << QStringLiteral("id");
    if (!r.start.isValid() && !wrong.contains(QLatin1String("time"))) wrong << QStringLiteral("time");
    if (!wrong.isEmpty()) {
        error = QStringLiteral("not a unit record (%1)").arg(wrong.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return r;
}

namespace {
// The few file calls the record needs, on POSIX and on Windows: what a path
// or an open file is, open for appending (every write lands at the end),
// write, flush to the disk.
#ifdef Q_OS_WIN
// Empty for a regular file (or for nothing there yet); otherwise what it is.
QString kindOfPath(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isFile() ? QStringLiteral("not a regular file") : QString();
}
QString kindOfFile(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFREG) ? QString() : QStringLiteral("not a regular file");
}
int openAppend(const QString& path) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
void endNonBlocking(int) {}
long long writeSome(int fd, const char* data, qsizetype count) {
    return ::_write(fd, data, static_cast<unsigned>(count));
}
bool syncFile(int fd) { return ::_commit(fd) == 0; }
void closeFile(int fd) { ::_close(fd); }
void lockFile(int) {}
void unlockFile(int) {}
long long fileSize(int fd) { return ::_lseeki64(fd, 0, SEEK_END); }
bool truncateFile(int fd, long long size) { return ::_chsize_s(fd, size) == 0; }
long long readAt(int fd, char* data, long long count, long long at) {
    if (::_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return ::_read(fd, data, static_cast<unsigned>(count));
}
int openAside(const QString& path) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
#else
QString kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return QString();
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}
// Empty for a regular file (or for nothing there yet); otherwise what it is.
QString kindOfPath(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();  // open says why
    return kindOfMode(st.st_mode);
}
QString kindOfFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? kindOfMode(st.st_mode) : QStringLiteral("not a regular file");
}
// Never waits in the open: a FIFO put in the file's place after the check
// fails at once instead of waiting for a reader.
int openAppend(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                  0644);
}
void endNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
long long writeSome(int fd, const char* data, qsizetype count) {
    return ::write(fd, data, static_cast<size_t>(count));
}
bool syncFile(int fd) { return ::fsync(fd) == 0; }
void closeFile(int fd) { ::close(fd); }
// Orders the writers of one file across processes (those of this program):
// the end of the file is looked at and written in one go.
void lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}
void unlockFile(int fd) { ::flock(fd, LOCK_UN); }
long long fileSize(int fd) { return ::lseek(fd, 0, SEEK_END); }
bool truncateFile(int fd, long long size) { return ::ftruncate(fd, size) == 0; }
long long readAt(int fd, char* data, long long count, long long at) {
    return ::pread(fd, data, static_cast<size_t>(count), at);
}
int openAside(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}
#endif

QString notRegular(const QString& path, const QString& kind) {
    return QStringLiteral("--record %1: not a regular file (%2)").arg(path, kind);
}
}  // namespace

QString WriteErrorText(int error) {
    switch (error) {
    case ENOSPC: return QStringLiteral("no space left on the device");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("the disk quota is used up");
#endif
    case EFBIG: return QStringLiteral("the file is as large as it may grow");
    case EROFS: return QStringLiteral("the file system is read-only");
    case EIO: return QStringLiteral("an input/output error");
    default: break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) closeFile(fd_);
}

bool RecordFile::open(const QString& path, QString& error) {
    // A FIFO, a device, a folder or a socket is refused before it is
    // opened: opening one can wait for ever, writing to one keeps nothing.
    if (const QString kind = kindOfPath(path); !kind.isEmpty()) {
        error = notRegular(path, kind);
        return false;
    }
    fd_ = openAppend(path);
    if (fd_ < 0) {
        error = QStringLiteral("--record %1: cannot open for appending (%2)").arg(path, WriteErrorText(errno));
        return false;
    }
    // What was opened, should the path have changed since the check.
    if (const QString kind = kindOfFile(fd_); !kind.isEmpty()) {
        error = notRegular(path, kind);
        closeFile(fd_);
        fd_ = -1;
        return false;
    }
    endNonBlocking(fd_);
    path_ = path;
    // What an earlier run's failed write left is set aside now, before a
    // module is touched, so that a file that cannot take it stops the run.
    lockFile(fd_);
    const bool clean = setAsideFragment();
    unlockFile(fd_);
    if (!clean) {
        error = QStringLiteral("--record %1: %2").arg(path, error_);
        closeFile(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// With the file locked: a last line without its end (a write cut off) goes
// to PATH.torn and out of the file.
bool RecordFile::setAsideFragment() {
    const long long size = fileSize(fd_);
    if (size <= 0) return true;
    char last = 0;
    if (readAt(fd_, &last, 1, size - 1) != 1) {
        error_ = WriteErrorText(errno);
        return false;
    }
    if (last == '\n') return true;
    // The fragment: everything after the last line end.
    constexpr long long kChunk = 64 * 1024;
    QByteArray fragment;
    long long start = size;
    for (bool found = false; start > 0 && !found;) {
        const long long from = std::max(0LL, start - kChunk);
        QByteArray chunk(static_cast<qsizetype>(start - from), '\0');
        if (readAt(fd_, chunk.data(), chunk.size(), from) != chunk.size()) {
            error_ = WriteErrorText(errno);
            return false;
        }
        const qsizetype end = chunk.lastIndexOf('\n');
        found = end >= 0;
        fragment.prepend(found ? chunk.mid(end + 1) : chunk);
        start = found ? from + end + 1 : from;
    }
    const QString aside = path_ + QStringLiteral(".torn");
    const int out = openAside(aside);
    qsizetype done = 0;
    const QByteArray line = fragment + '\n';
    while (out >= 0 && done < line.size()) {
        const long long n = writeSome(out, line.constData() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const bool kept = out >= 0 && done == line.size() && syncFile(out);
    const int why = errno;
    if (out >= 0) closeFile(out);
    if (!kept) {
        error_ = QStringLiteral("an unfinished line (%1 bytes) at its end cannot be set aside in %2 (%3)")
                     .arg(fragment.size())
                     .arg(aside, WriteErrorText(why));
        return false;
    }
    if (!truncateFile(fd_, start) || !syncFile(fd_)) {
        error_ = WriteErrorText(errno);
        return false;
    }
    note_ = QStringLiteral("--record %1: an unfinished line (%2 bytes) that a failed write left at its end was set "
                           "aside in %3")
                .arg(path_)
                .arg(fragment.size())
                .arg(aside);
    return true;
}

bool RecordFile::append(const QJsonObject& object) {
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line += '\n';
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) {
        error_ = QStringLiteral("not open");
        return false;
    }
    lockFile(fd_);
    struct Unlock {
        int fd;
        ~Unlock() { unlockFile(fd); }
    } unlock{fd_};
    if (!setAsideFragment()) return false;
    const long long before = fileSize(fd_);
    // One write of the whole line with O_APPEND: a line is never split by
    // another writer; a short write is finished, or taken back.
    qsizetype done = 0;
    while (done < line.size()) {
        const long long n = writeSome(fd_, line.constData() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = WriteErrorText(n < 0 ? errno : ENOSPC);
            if (done > 0 && before >= 0) truncateFile(fd_, before);
            return false;
        }
        done += n;
    }
    if (!syncFile(fd_)) {
        error_ = WriteErrorText(errno);
        return false;
    }
    return true;
}

QString RecordFile::error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

QString RecordFile::takeNote() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(note_, QString());
}

}  // namespace qm9::records
