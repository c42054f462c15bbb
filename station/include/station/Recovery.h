#pragma once
// What an operator does after an update that did not end well: the lines
// qm9cli and the station window show when an update is stopped (Ctrl+C,
// a terminating signal, the stop button) or failed, naming the step and a
// command line to copy.

#include <QString>
#include <QStringList>

#include "app/UpdateResult.h"

namespace qm9 {

// The update's command line again for the one module on `port`, ready to
// paste into a shell: `program` "update", --rewrite when `rewrite`, "--port
// PORT", then `options` without the words that choose ports (every --port,
// --all, --simulate) and without --rewrite.
// --expect-count and the --unit-id of other ports are left out as well.
QString UpdateCommandLine(const QString& program, const QStringList& options, const QString& port, bool rewrite);
// The same for several ports (one run of those lanes).
QString UpdateCommandLine(const QString& program, const QStringList& options, const QStringList& ports, bool rewrite);

// What the module holds after an update ended in `step`; `rewriting`: the
// update was a rewrite (the module had no firmware when it began).
ModuleCondition ConditionAfter(UpdateStep step, bool rewriting);

// What the operator does after an update that ended in `step` without
// success (no "qm9cli: " prefix): the command to run next. `eepromBackup`:
// the file that holds the EEPROM settings the initialisation took and the
// update could not put back (UpdateResult::unrestoredBackup).
QStringList NextSteps(UpdateStep step, bool init, const QString& program, const QStringList& options,
                      const QString& port, const QString& eepromBackup = QString(), bool rewriting = false);

// The lines for an update stopped in `step`: where, what the module holds,
// and the next steps.
QStringList StopReport(UpdateStep step, bool init, const QString& program, const QStringList& options,
                       const QString& port, const QString& eepromBackup = QString(), bool rewriting = false);

}  // namespace qm9
