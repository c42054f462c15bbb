#pragma once
#include <QString>

namespace qm9::test {
// The source tree and the build tree of this build.
QString SourceDir();
QString BinaryDir();
// A built program of this build (qm9cli, qm9sim, qm9update).
QString ProgramPath(const QString& name);
// The example keys file of the repository, copied to a private temporary
// file (mode 600) so no test warns about its permissions.
QString TestKeysFile();
}  // namespace qm9::test
