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

// The machine's keys file, for every user of the machine (/etc/qm9update/
// keys.conf; none on Windows). Its administrator may let a group of
// operators read it; a file anyone may read is warned about.
QString MachineKeysFile();

// Reads a keys file. A file others can read is warned about; for
// `machineFile` (the machine's file, or a stand-in) only one everyone can
// read.
KeysLoadResult LoadKeysFile(const QString& path, const QString& machineFile = MachineKeysFile());

// Parses keys-file text; `path` only names the file in messages.
KeysLoadResult ParseKeysText(const QByteArray& text, const QString& path);

// Where the keys file is looked for when none is given: the per-user
// configuration folder of the application, next to the executable, then
// the machine's file.
QStringList DefaultKeysLocations(const QString& machineFile = MachineKeysFile());

// The explicit path when given, else the first existing default location
// (empty when there is none).
QString FindKeysFile(const QString& explicitPath = QString(), const QString& machineFile = MachineKeysFile());

}  // namespace qm9
