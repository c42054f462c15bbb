/*
 * Resolves paths from two build-time macros, keeps a private copy of the example keys, and
 * redirects an environment variable for an object's lifetime.
 */
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm9::test {

QString SourceDir() { return QStringLiteral(QM9_SOURCE_DIR); }
QString BinaryDir() { return QStringLiteral(QM9_BINARY_DIR); }
QString ProgramPath(const QString& name) { return QDir(BinaryDir()).filePath(name); }

QString TestKeysFile() {
    // One folder per process, so later calls return the same copy, including changes a test made
    // to it.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.conf"));
    if (!QFile::exists(path)) {
        QFile::copy(QDir(SourceDir()).filePath(QStringLiteral("config/keys.conf.example")), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return path;
}

PrivateFolder::PrivateFolder(const char* variable)
    : variable_(variable), previous_(qgetenv(variable)), wasSet_(qEnvironmentVariableIsSet(variable)) {
    // The old value was read in the initialisers, before this overwrites it. variable_ is a plain
    // pointer, so the name must outlive the object.
    qputenv(variable_, QFile::encodeName(folder_.path()));
}

PrivateFolder::~PrivateFolder() {
    // wasSet_ tells an empty variable from an unset one, which qgetenv alone cannot.
    if (wasSet_) qputenv(variable_, previous_);
    else qunsetenv(variable_);
}

}  // namespace qm9::test
