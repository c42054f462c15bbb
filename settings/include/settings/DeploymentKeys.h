#pragma once
// The deployment's secrets: the program-mode code the module's firmware
// expects and the two ID codes of the microcontroller's flash. They come
// from a keys file of `Name=value` lines and are never logged, dumped,
// shown or written anywhere.

#include <array>
#include <cstdint>
#include <QString>
#include <QStringList>

namespace qm9 {

struct DeploymentKeys {
    bool loaded = false;
    std::array<uint8_t, 9> ProgramModeCode{};  // nine ASCII digits
    std::array<uint8_t, 16> FirstIdCode{};     // 16 printable ASCII bytes
    std::array<uint8_t, 16> SecondIdCode{};
};

struct KeysLoadResult {
    bool ok = false;
    DeploymentKeys keys;
    QString error;    // a clear message naming the file (and line), when !ok
    QString warning;  // e.g. the file is readable by others
    QString path;     // the file read (empty when none was found)
};

// Reads a keys file.
KeysLoadResult LoadKeysFile(const QString& path);

// Parses keys-file text; `path` only names the file in messages.
KeysLoadResult ParseKeysText(const QByteArray& text, const QString& path);

// Where the keys file is looked for when none is given: the per-user
// configuration folder of the application, then next to the executable.
QStringList DefaultKeysLocations();

// The explicit path when given, else the first existing default location
// (empty when there is none).
QString FindKeysFile(const QString& explicitPath = QString());

}  // namespace qm9
