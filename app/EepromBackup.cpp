/*
 * Keeps a module's EEPROM contents in a JSON file, so that the settings survive an initialisation
 * and can be written back later. Saving prepares a private folder, picks an unused name, writes
 * the text with its own SHA-256 and then reads the file back through the same loader a restore
 * uses. Loading goes from cheap checks to detailed ones: kind of file, size and format, version,
 * hash, fields, and last the module identity. That identity is derived from the factory bytes an
 * initialisation leaves alone, which is how a restore can tell one module from another. Failures
 * are reported through the error text together with an empty result.
 */
#include "app/EepromBackup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm9 {

namespace {
// Written into each file and compared on loading, so changing this text makes existing backups
// unreadable.
const QString kFormat = QStringLiteral("qm9update EEPROM backup");
// Version 2 names the module (module_identity); version 1 files are still
// read, and name none.
constexpr int kFormatVersion = 2;
constexpr int kFirstFormatVersion = 1;
constexpr qint64 kMaxFileSize = 64 * 1024;

// A name part made of characters that need no quoting anywhere.
QString FileNamePart(const QString& text) {
    // Each run of other characters becomes one underscore, and so do leading dots, which rules out
    // hidden names and "..": "..a b" gives "_a_b".
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_.-]+|^[.]+"));
    QString part = text.trimmed();
    part.replace(other, QStringLiteral("_"));
    return part.isEmpty() ? QStringLiteral("port") : part;
}

// The folder exists, is a folder of the user's own (not a link) and only
// the user can enter it.
bool PrepareFolder(const QString& folder, QString& error) {
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const QFileInfo info(folder);
    // isDir() follows links, so a link to a folder has to be ruled out by its own test. This comes
    // before the permissions are set, since that call would act on the link's target.
    if (info.isSymLink() || !info.isDir()) {
        error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
#ifndef Q_OS_WIN
    if (info.ownerId() != ::getuid()) {
        error = QStringLiteral("%1 belongs to another user").arg(folder);
        return false;
    }
#endif
    // Done on each save, so a folder that already existed with wider access is narrowed too.
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = QStringLiteral("cannot make %1 private to the user").arg(folder);
        return false;
    }
    return true;
}

#ifndef Q_OS_WIN
QString KindOfMode(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return S_ISREG(mode) ? QString() : QStringLiteral("not a regular file");
}
#endif

// Empty for a regular file; otherwise what it is.
QString NotRegularFile(const QString& path) {
#ifndef Q_OS_WIN
    struct stat st {};
    // stat follows links, so a link to a regular file counts as regular.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();  // the open says why
    return KindOfMode(st.st_mode);
#else
    const QFileInfo info(path);
    return info.isFile() ? QString() : QStringLiteral("not a regular file");
#endif
}

// Opens `file` for reading without waiting in the open: something put in
// the file's place after the check that is not a regular file is refused.
bool OpenRegularFile(QFile& file) {
#ifndef Q_OS_WIN
    // Opening a FIFO for reading normally waits for a writer; O_NONBLOCK makes the open return at
    // once. The fstat below then examines the opened object itself, so it no longer matters what
    // the path names by then.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return file.open(QIODevice::ReadOnly);  // for QFile's own reason
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The flag was needed for the open alone; reads go back to the ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here QFile owns the descriptor and closes it.
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#else
    return file.open(QIODevice::ReadOnly);
#endif
}

QString Hex(const uint8_t* data, int size) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), size).toHex().toUpper());
}

// The length and digits are checked first because QByteArray::fromHex skips invalid characters
// instead of failing. The 62 factory words, two bytes each, need exactly 248 digits. A missing
// field reads as an empty string and is refused, and out is untouched on failure.
template <size_t N>
bool FromHex(const QJsonValue& value, std::array<uint8_t, N>& out) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    const QString text = value.toString();
    if (text.size() != static_cast<qsizetype>(2 * N) || !hex.match(text).hasMatch()) return false;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

// The SHA-256 of everything but the hash itself (the object's keys are
// sorted, so the compact text is the same for the same content).
QString ContentHash(QJsonObject object) {
    // The object is a copy, so the caller keeps its hash. Removing the field lets the same
    // function serve saving, where it is not there yet, and loading, where it is.
    object.remove(QStringLiteral("sha256"));
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(object).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256).toHex());
}

QByteArray Serialised(const EepromBackup& b) {
    // The identity is computed from the factory data here, not taken from b.identity, so the two
    // agree in the file as the loader demands.
    QJsonObject o{{"format", kFormat},
                  {"format_version", kFormatVersion},
                  {"port", b.port},
                  {"model", b.model},
                  {"module_identity", ModuleIdentity(b.factory.data())},
                  {"firmware_version", b.version},
                  {"time", b.time.toUTC().toString(Qt::ISODateWithMs)},
                  {"init_variant", b.initVariant},
                  {"factory_words_1_62", Hex(b.factory.data(), EepromBackup::kFactoryBytes)},
                  {"eeprom_words_1_69", Hex(b.whole.data(), EepromBackup::kWholeBytes)}};
    // Must come last: a field inserted after the hash would make the loader report the file as
    // damaged.
    o.insert(QStringLiteral("sha256"), ContentHash(o));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}
}  // namespace

// Indexes count bytes from word 1, two to a word: bytes 50 and 51 are word 26, 62 and 63 are word
// 32, and 78 to 123 are words 40 to 62. WriteBackEeprom takes these bytes from the initialised
// module instead of the backup, and ModuleIdentity leaves them out.
bool SetByInitialisation(int imageByte) {
    return imageByte == 50 || imageByte == 51 || imageByte == 62 || imageByte == 63 ||
           (imageByte >= 78 && imageByte <= 123);
}

// Leaving out the bytes an initialisation sets keeps the identity the same before and after one.
// Of the 124 factory bytes 50 are skipped, so 74 remain, giving 148 hex digits. factoryData must
// hold kFactoryBytes bytes.
QString ModuleIdentity(const uint8_t* factoryData) {
    QByteArray own;
    for (int i = 0; i < EepromBackup::kFactoryBytes; ++i)
        if (!SetByInitialisation(i)) own.append(static_cast<char>(factoryData[i]));
    return QString::fromLatin1(own.toHex().toUpper());
}

// The label is for people to read: it shows the first 12 hex digits of a hash of the identity.
// Comparisons use the full identity.
QString IdentityLabel(const QString& model, const QString& identity) {
    const QString who = model.isEmpty() ? QStringLiteral("(model unknown)") : model;
    if (identity.isEmpty()) return who + QStringLiteral(" #unknown");
    return who + QStringLiteral(" #") +
           QString::fromLatin1(QCryptographicHash::hash(identity.toLatin1(), QCryptographicHash::Sha256).toHex().left(12).toUpper());
}

QString EepromBackupFolder() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules require an absolute path, so a relative value is treated as if it were unset.
    if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(QStringLiteral("qm9update/eeprom"));
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("eeprom"));
#endif
}

// Returns the path only after the file has been read back and compared. On an empty result the
// callers in Maintenance.cpp do not send the initialisation.
QString SaveEepromBackup(const EepromBackup& backup, QString& error) {
    const QString folder = EepromBackupFolder();
    if (!PrepareFolder(folder, error)) return QString();
    // The port by its device name (ttyUSB0, pts/3 as pts_3, COM3).
    const QString device = backup.port.startsWith(QLatin1String("/dev/")) ? backup.port.mid(5)
                                                                          : QFileInfo(backup.port).fileName();
    // UTC keeps names in time order across clock changes, and the time is written without colons,
    // which Windows does not allow in file names.
    QString name = FileNamePart(device) + QLatin1Char('-') +
                   backup.time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    if (!backup.model.trimmed().isEmpty()) name += QLatin1Char('-') + FileNamePart(backup.model);
    const QDir dir(folder);
    QString path = dir.filePath(name + QStringLiteral(".json"));
    // An existing backup is not overwritten: the second file of the same name ends in "-2", the
    // next in "-3".
    for (int n = 2; QFileInfo::exists(path); ++n) path = dir.filePath(name + QStringLiteral("-%1.json").arg(n));

    // QSaveFile writes to a temporary file and puts it at path only on commit, so a write that
    // fails halfway leaves no partial backup there. The permissions are set before any content is
    // written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("cannot create %1 (%2)").arg(path, file.errorString());
        return QString();
    }
    const QByteArray text = Serialised(backup);
    if (file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1 (%2)").arg(path, file.errorString());
        return QString();
    }
    // What a restore would read.
    QString readError;
    const std::optional<EepromBackup> back = LoadEepromBackup(path, readError);
    if (!back || back->factory != backup.factory || back->whole != backup.whole) {
        error = QStringLiteral("%1 does not read back as written %2").arg(path, readError);
        return QString();
    }
    return path;
}

std::optional<EepromBackup> LoadEepromBackup(const QString& path, QString& error) {
    QFile file(path);
    if (!file.exists()) {
        error = QStringLiteral("%1: no such file").arg(path);
        return std::nullopt;
    }
    if (const QString kind = NotRegularFile(path); !kind.isEmpty()) {
        error = QStringLiteral("%1: not a regular file (%2)").arg(path, kind);
        return std::nullopt;
    }
    if (!OpenRegularFile(file)) {
        error = QStringLiteral("%1: cannot be read (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte beyond the limit is requested so that an oversized file shows itself: 65537 bytes
    // read means too large, and no more than that is held in memory.
    const QByteArray text = file.read(kMaxFileSize + 1);
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    const QJsonObject o = document.object();
    if (text.size() > kMaxFileSize || parse.error != QJsonParseError::NoError || !document.isObject() ||
        o.value(QStringLiteral("format")).toString() != kFormat) {
        error = QStringLiteral("%1: not an EEPROM backup of this program").arg(path);
        return std::nullopt;
    }
    // toInt gives 0 for a missing or non-numeric version, which matches neither known version and
    // is refused below.
    const int formatVersion = o.value(QStringLiteral("format_version")).toInt();
    if (formatVersion != kFormatVersion && formatVersion != kFirstFormatVersion) {
        error = QStringLiteral("%1: backup format version %2 is not known to this program")
                    .arg(path, o.value(QStringLiteral("format_version")).toVariant().toString());
        return std::nullopt;
    }
    // Checked before the fields are taken, so damage is reported as such and not as a missing
    // field.
    if (o.value(QStringLiteral("sha256")).toString() != ContentHash(o)) {
        error = QStringLiteral("%1: damaged (its SHA-256 does not match its content)").arg(path);
        return std::nullopt;
    }
    EepromBackup b;
    b.port = o.value(QStringLiteral("port")).toString();
    b.model = o.value(QStringLiteral("model")).toString();
    b.version = o.value(QStringLiteral("firmware_version")).toString();
    b.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // A missing variant reads as 0, and missing port, model or version texts read as empty; only
    // the two data fields and the time are required below.
    b.initVariant = o.value(QStringLiteral("init_variant")).toInt();
    if (!FromHex(o.value(QStringLiteral("factory_words_1_62")), b.factory) ||
        !FromHex(o.value(QStringLiteral("eeprom_words_1_69")), b.whole) || !b.time.isValid()) {
        error = QStringLiteral("%1: incomplete (a field is missing or has the wrong size)").arg(path);
        return std::nullopt;
    }
    // For version 1 the identity stays empty, and CheckedRestoreTarget then refuses the backup
    // unless writing to another module was asked for.
    if (formatVersion >= 2) {
        // The module it names is the module its factory data come from.
        b.identity = o.value(QStringLiteral("module_identity")).toString();
        if (b.identity != ModuleIdentity(b.factory.data())) {
            error = QStringLiteral("%1: damaged (its module identity does not match its factory data)").arg(path);
            return std::nullopt;
        }
    }
    return b;
}

// Quotes for a POSIX shell. Plain arguments stay readable as they are; an empty one fails the
// pattern and becomes a pair of quotes, so it still counts as an argument.
QString ShellQuoted(const QString& argument) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,@%+-]+$"));
    if (plain.match(argument).hasMatch()) return argument;
    QString quoted = argument;
    // A single quote cannot appear inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// InitialiseEeprom shows this line to the operator for copying into a shell, so each variable part
// is quoted on its own.
QString EepromRestoreCommand(const QString& program, const QString& file, const QString& port) {
    return ShellQuoted(program) + QStringLiteral(" service eeprom-restore --from ") + ShellQuoted(file) +
           QStringLiteral(" --port ") + ShellQuoted(port);
}

}  // namespace qm9
