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
    // The module it was read from (ModuleIdentity of its factory data);
    // empty in a file of the first format, which names no module.
    QString identity;
    QString version;  // the firmware version the module reported
    QDateTime time;   // when it was read (UTC)
    int initVariant = 0;
    std::array<uint8_t, kFactoryBytes> factory{};
    std::array<uint8_t, kWholeBytes> whole{};
};

// The bytes of an EEPROM image (factory data or whole EEPROM, words from 1)
// that the module's EEPROM initialisation sets for the running firmware:
// 50, 51, 62, 63 and 78 to 123. The restore takes them from the module; the
// other bytes of the factory data are the module's own and stay as they are.
bool SetByInitialisation(int imageByte);

// Who a module is: its factory data without the bytes the initialisation
// sets, as hexadecimal digits (the same for a module before and after its
// EEPROM initialisation, different for another module).
QString ModuleIdentity(const uint8_t* factoryData);
// A short form of an identity for people to compare: model and 12 digits of
// the identity's SHA-256 ("J738N5KT #3F2A91C077AB"); "unknown" without one.
QString IdentityLabel(const QString& model, const QString& identity);

// The folder of the backups: $XDG_STATE_HOME/qm9update/eeprom (by default
// ~/.local/state/...) on Linux and the other Unix systems, the
// application's local data folder elsewhere.
QString EepromBackupFolder();

// Writes `backup` into a new file of the folder (created 0700, the file
// 0600: a temporary file, flushed to the disk, then renamed) and reads it
// back. Returns the file's path, or an empty string and `error`.
QString SaveEepromBackup(const EepromBackup& backup, QString& error);

// Reads and checks a backup file; nullopt and `error` when it is missing,
// not a regular file (refused before it is opened: a FIFO would block the
// open), unreadable, of another format or damaged.
std::optional<EepromBackup> LoadEepromBackup(const QString& path, QString& error);

// One argument as a POSIX shell reads it back unchanged.
QString ShellQuoted(const QString& argument);

// The command line that puts a backup back into the module on `port`.
QString EepromRestoreCommand(const QString& program, const QString& file, const QString& port);

}  // namespace qm9
