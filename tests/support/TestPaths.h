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

// XDG_RUNTIME_DIR points at a temporary folder of its own while the object
// lives (so the simulators' port links are the test's alone), and is put
// back afterwards.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;
    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
    bool wasSet_;
};
}  // namespace qm9::test
