#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qm9::test {
// The source tree and the build tree of this build.
QString SourceDir();
QString BinaryDir();
// A built program of this build (qm9cli, qm9sim, qm9update).
QString ProgramPath(const QString& name);
// The example keys file of the repository, copied to a private temporary
// file (mode 600) so no test warns about its permissions.
QString TestKeysFile();

// The environment variable `variable` names a temporary folder of its own
// while the object lives, and is put back afterwards.
class PrivateFolder {
public:
    explicit PrivateFolder(const char* variable);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    const char* variable_;
    QByteArray previous_;
    bool wasSet_;
};

// XDG_RUNTIME_DIR: the simulators' port links are the test's alone.
class PrivateRuntimeFolder : public PrivateFolder {
public:
    PrivateRuntimeFolder() : PrivateFolder("XDG_RUNTIME_DIR") {}
};

// XDG_STATE_HOME: the EEPROM backups that updates and restores write are
// the test's alone.
class PrivateStateFolder : public PrivateFolder {
public:
    PrivateStateFolder() : PrivateFolder("XDG_STATE_HOME") {}
};
}  // namespace qm9::test
