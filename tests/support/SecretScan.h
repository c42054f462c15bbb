#pragma once
// Finds deployment keys in what the programs print or log: each key as text
// and as a byte dump ("51 57 50 5A ..."), also a part of one (eight
// characters of text, six bytes of a dump) as a partly masked dump would
// show it.

#include <QString>
#include <QStringList>

#include "settings/DeploymentKeys.h"

namespace qm9::test {

// The spellings a log could betray `keys` by.
QStringList SecretSpellings(const DeploymentKeys& keys);

// Names the kind of key `text` shows ("ProgramModeCode as a dump", ...);
// empty when it shows none of the test keys (TestKeysFile()). The key itself
// is never part of the answer.
QString FindTestSecret(const QString& text);

}  // namespace qm9::test
