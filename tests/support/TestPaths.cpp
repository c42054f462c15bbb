#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm9::test {

QString SourceDir() { return QStringLiteral(QM9_SOURCE_DIR); }
QString BinaryDir() { return QStringLiteral(QM9_BINARY_DIR); }
QString ProgramPath(const QString& name) { return QDir(BinaryDir()).filePath(name); }

QString TestKeysFile() {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.conf"));
    if (!QFile::exists(path)) {
        QFile::copy(QDir(SourceDir()).filePath(QStringLiteral("config/keys.conf.example")), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return path;
}

PrivateRuntimeFolder::PrivateRuntimeFolder()
    : previous_(qgetenv("XDG_RUNTIME_DIR")), wasSet_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_.path()));
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    if (wasSet_) qputenv("XDG_RUNTIME_DIR", previous_);
    else qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace qm9::test
