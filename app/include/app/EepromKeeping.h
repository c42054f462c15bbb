#pragma once
// The module's EEPROM settings across its initialisation, over a session:
// read twice and agreed, kept in a backup file, the initialisation, the
// settings written back and read back. The update's EEPROM initialisation
// and the "設定" menu's restore both run it.

#include <QString>

#include "app/EepromBackup.h"
#include "app/ModuleSession.h"
#include "app/UpdateEvents.h"

namespace qm9 {

// What an initialisation that keeps the settings left behind.
struct KeptSettings {
    bool ok = false;  // initialised, and the settings are back and read back
    // The backup file that still holds the settings the module lost; empty
    // when none was lost.
    QString unrestoredBackup;
};

// Reads the module's factory data and settings, saves them in a backup
// file, initialises the EEPROM (`variant`) and writes the settings back.
// Without a backup file nothing is changed; the file goes once the settings
// are verified in the module. Notes go to `events` (or the log).
KeptSettings InitialiseKeepingSettings(ModuleSession& session, AppView& events, int variant);

// Reads the module's factory data and whole EEPROM (each read twice and
// agreed) into `backup` and saves it in a backup file: the file's path.
// Empty when the module did not answer (`error` empty) or the file could not
// be written (`error` says why).
QString SaveEepromBeforeInitialisation(ModuleSession& session, int variant, EepromBackup& backup, QString& error);

// The restore's writing half: the initialised fields read from the module,
// the writes, the read-back; each exchange tried a few times. True when the
// module holds the images. `intoAnotherModule`: the backup is of another
// module of the model; the module keeps its own factory data.
bool WriteBackEeprom(ModuleSession& session, const EepromBackup& backup, bool intoAnotherModule = false);

// The module's factory data read twice and agreed, as the restore checks
// its target; false when the module did not answer alike.
bool ReadFactoryDataAgreed(ModuleSession& session, uint8_t* factory);

}  // namespace qm9
