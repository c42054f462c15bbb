#pragma once
// The module's maintenance as the "設定" items and qm9cli service run it:
// the serial link opened and closed by hand, the version, program mode, the
// EEPROM's initialisation, factory data and restore, the power reference.
// Each is a function over a service bench (the module's session, its
// events, the options) and returns how it ended.

#include <QString>

#include "app/EepromBackup.h"
#include "app/ServiceItems.h"

namespace qm9 {

// A line of a service operation in the log; a debug line only with the
// debug display on.
inline void ServiceLog(const ServiceBench& bench, const QString& text, Show show) {
    bench.session.Log(text, show, bench.options);
}
// How the results of a service item show: always for qm9cli service, else
// with the debug display.
inline Show ResultsShown(const ServiceBench& bench) { return bench.showResults ? Show::Always : Show::InDebug; }

// The power and its reference measured and logged; a reference outside
// 200..300 is written back as 250. 1 when done.
int SetPowerReference(const ServiceBench& bench);
// The EEPROM initialisation that keeps the module's settings
// (InitialiseKeepingSettings with the options' variant): 1 when done; the
// file of settings it could not put back goes to bench.unrestoredBackup.
int RestoreFactoryData(const ServiceBench& bench);

// Whether `backup` may be written into the module on the port, by the
// module's model and factory data read there; `why` says why not.
enum class RestoreTarget { Writable, Unanswered, Refused };
RestoreTarget CheckRestoreTarget(const ServiceBench& bench, const EepromBackup& backup, QString& why);
// eeprom-restore (command line only): writes bench.restoreSource back.
HandlerResult RestoreEepromFromBackup(const ServiceBench& bench);

HandlerResult OpenModulePort(const ServiceBench& bench);
HandlerResult CloseModulePort(const ServiceBench& bench);
HandlerResult ReadRomVersion(const ServiceBench& bench);
HandlerResult EnterBootMode(const ServiceBench& bench);
// The EEPROM initialisation (variant 0), after a backup file of the
// module's settings has been saved (named in the log); no file, no
// initialisation. The front ends ask the operator first.
HandlerResult InitialiseEeprom(const ServiceBench& bench);
HandlerResult ReadFactoryData(const ServiceBench& bench);
HandlerResult RestoreFactorySettings(const ServiceBench& bench);
HandlerResult ReadPowerReference(const ServiceBench& bench);

}  // namespace qm9
