/*
 * Finds, checks and parses a text file of Name=value lines that holds three fixed-length codes.
 * FindKeysFile picks a path, LoadKeysFile checks the file and reads it, and ParseKeysText turns
 * its bytes into the code arrays. An empty path from FindKeysFile can go straight to LoadKeysFile,
 * which then lists the places searched. Failures travel in the result's error with ok left false,
 * while a warning leaves ok as it is.
 */
#include "settings/DeploymentKeys.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace qm9 {

namespace {
constexpr qint64 kMaxKeysFileSize = 64 * 1024;

// Space (0x20) and DEL (0x7F) fail too. An empty value passes, so the caller checks the length
// first.
bool printableAscii(const QByteArray& v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}
}  // namespace

// Stops at the first bad line. Codes from earlier lines may already be in keys by then, so a
// caller must go by ok or loaded, not by the arrays.
KeysLoadResult ParseKeysText(const QByteArray& text, const QString& path) {
    KeysLoadResult r;
    std::map<QByteArray, int> setOnLine;  // each name's one setting
    // An editor's UTF-8 byte-order mark is not part of the first name.
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    const QList<QByteArray> lines = body.split('\n');
    // Messages name the file, the line and what is wrong with it, never any
    // text of the line: a line with its name and value swapped carries a key
    // where the name should be.
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // The value is not trimmed below, so the CR of a CRLF ending would count as part of it:
        // nine digits would measure ten bytes.
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
        // The first '=' splits the line, so a code may itself contain '='.
        const int eq = line.indexOf('=');
        const QString where = QStringLiteral("%1:%2: ").arg(path).arg(i + 1);
        if (eq < 0) {
            r.error = where + QStringLiteral("'Name=value' の形式ではありません");
            return r;
        }
        const QByteArray name = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1);  // the rest of the line, as it stands
        if (name != "ProgramModeCode" && name != "FirstIdCode" && name != "SecondIdCode") {
            r.error = where + QStringLiteral("不明な名前です（使える名前: ProgramModeCode, FirstIdCode, SecondIdCode）");
            return r;
        }
        // From here on `name` is one of the three names above.
        if (const auto first = setOnLine.find(name); first != setOnLine.end()) {
            // Which of two settings was meant is anyone's guess.
            r.error = where + QStringLiteral("%1 が二度設定されています（最初の設定は %2 行目）")
                                  .arg(QString::fromLatin1(name))
                                  .arg(first->second);
            return r;
        }
        if (name == "ProgramModeCode") {
            if (value.size() != 9) {
                r.error = where + QStringLiteral("ProgramModeCode は 9 桁の数字です（桁数が違います）");
                return r;
            }
            for (char c : value)
                if (c < '0' || c > '9') {
                    r.error = where + QStringLiteral("ProgramModeCode に数字以外の文字があります");
                    return r;
                }
            std::copy(value.begin(), value.end(), r.keys.ProgramModeCode.begin());
        } else {
            if (value.size() != 16) {
                r.error = where + QString::fromLatin1(name) +
                          QStringLiteral(" は 16 文字の印字可能な ASCII 文字です（文字数が違います）");
                return r;
            }
            if (!printableAscii(value)) {
                r.error = where + QString::fromLatin1(name) +
                          QStringLiteral(" は 16 文字の印字可能な ASCII 文字です（空白か印字できない文字があります）");
                return r;
            }
            // The copy has no bound of its own; the length check above keeps it inside the 16-byte
            // array.
            auto& dst = name == "FirstIdCode" ? r.keys.FirstIdCode : r.keys.SecondIdCode;
            std::copy(value.begin(), value.end(), dst.begin());
        }
        setOnLine[name] = i + 1;
    }
    QStringList missing;
    for (const char* name : {"ProgramModeCode", "FirstIdCode", "SecondIdCode"})
        if (!setOnLine.count(name)) missing << QString::fromLatin1(name);
    if (!missing.isEmpty()) {
        r.error = path + QStringLiteral(": 次のキーがありません: ") + missing.join(QStringLiteral(", "));
        return r;
    }
    r.keys.loaded = true;
    r.ok = true;
    return r;
}

QString MachineKeysFile() {
#ifdef Q_OS_WIN
    return QString();
#else
    return QStringLiteral("/etc/qm9update/keys.conf");
#endif
}

KeysLoadResult LoadKeysFile(const QString& path, const QString& machineFile) {
    KeysLoadResult r;
    r.path = path;
    if (path.isEmpty()) {
        r.error = QStringLiteral("鍵ファイルが見つかりません（探した場所: %1）")
                      .arg(DefaultKeysLocations(machineFile).join(QStringLiteral(", ")));
        return r;
    }
    QFileInfo info(path);
    if (!info.exists()) {
        r.error = path + QStringLiteral(": 鍵ファイルがありません");
        return r;
    }
    if (!info.isFile()) {
        r.error = path + QStringLiteral(": 通常のファイルではありません");
        return r;
    }
    // Exactly 64 KB still passes. The read below has the same cap, so a file that grows after this
    // check cannot bring in more.
    if (info.size() > kMaxKeysFileSize) {
        r.error = path + QStringLiteral(": 鍵ファイルが大きすぎます");
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = path + QStringLiteral(": 読み込めません (") + f.errorString() + QStringLiteral(")");
        return r;
    }
    // This replaces the whole result, path included, so path is set again afterwards.
    r = ParseKeysText(f.read(kMaxKeysFileSize), path);
    r.path = path;
#ifndef Q_OS_WIN
    // The machine's file is shared with a group of operators on purpose; a
    // user's own file is for its owner alone.
    const bool machine = !machineFile.isEmpty() && info.absoluteFilePath() == QFileInfo(machineFile).absoluteFilePath();
    // On the machine's file only the read bit for others counts, on a user's file the group's too:
    // mode 0640 is quiet on the first and warns on the second. A failed stat gives no warning. 640
    // and 600 are decimal ints that print as the digits chmod takes.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & (machine ? S_IROTH : S_IRGRP | S_IROTH)))
        r.warning = path + QStringLiteral(": 警告: 鍵ファイルが他のユーザーから読める状態です (chmod %1 を推奨)")
                               .arg(machine ? 640 : 600);
#endif
    return r;
}

// The order is the search order, since FindKeysFile takes the first path that exists. Without a
// QCoreApplication the executable's folder is not known, so that entry is left out.
QStringList DefaultKeysLocations(const QString& machineFile) {
    QStringList out;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!config.isEmpty()) out << QDir(config).filePath(QStringLiteral("keys.conf"));
    if (QCoreApplication::instance())
        out << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keys.conf"));
    if (!machineFile.isEmpty()) out << machineFile;
    return out;
}

QString FindKeysFile(const QString& explicitPath, const QString& machineFile) {
    // There is no existence check here: a mistyped path fails in LoadKeysFile rather than quietly
    // giving way to a default file.
    if (!explicitPath.isEmpty()) return explicitPath;
    for (const QString& p : DefaultKeysLocations(machineFile))
        if (QFileInfo::exists(p)) return p;
    return QString();
}

}  // namespace qm9
