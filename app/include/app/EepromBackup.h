#pragma once
// The module's EEPROM as read before its initialisation, kept in a file of
// its own until the settings are back in the module: one file per unit and
// run in a per-user state folder, written whole or not at all, with a
// format version and a SHA-256 of its content so that a damaged file is
// refused rather than written into a module.

#include <array>
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace qm9 {

struct EepromBackup {
    static constexpr int kFactoryBytes = 124;  // area 0xFE, words 1 to 62
    static constexpr int kWholeBytes = 138;    // area 0xFF, words 1 to 69 (63 to 69: the module's own)
    QString port;     // the port it was read on
    QString model;    // the module's model; empty when not known
    QString version;  // the firmware version the module reported
    QDateTime time;   // when it was read (UTC)
    int initVariant = 0;
    std::array<uint8_t, kFactoryBytes> factory{};
    std::array<uint8_t, kWholeBytes> whole{};
};

// The folder of the backups: $XDG_STATE_HOME/qm9update/eeprom (by default
// ~/.local/state/...) on Linux and the other Unix systems, the
// application's local data folder elsewhere.
QString EepromBackupFolder();

// Writes `backup` into a new file of the folder (created 0700, the file
// 0600: a temporary file, flushed to the disk, then renamed) and reads it
// back. Returns the file's path, or an empty string and `error`.
QString SaveEepromBackup(const EepromBackup& backup, QString& error);

// Reads and checks a backup file; nullopt and `error` when it is missing,
// unreadable, of another format or damaged.
std::optional<EepromBackup> LoadEepromBackup(const QString& path, QString& error);

// One argument as a POSIX shell reads it back unchanged.
QString ShellQuoted(const QString& argument);

// The command line that puts a backup back into the module on `port`.
QString EepromRestoreCommand(const QString& program, const QString& file, const QString& port);

}  // namespace qm9
