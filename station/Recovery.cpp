/*
 * Turns the step at which an update stopped into a report for the operator: one sentence on the
 * module's condition, then what to do next, with shell-quoted commands. StopReport and NextSteps
 * both get the condition from ConditionAfter, so the sentence and the advice agree. The suggested
 * update command is rebuilt from the options of the original run, narrowed to the ports concerned.
 * The functions share no state and only build text; none of them runs a command.
 */
#include "station/Recovery.h"

#include <QHash>

#include "app/EepromBackup.h"
#include "station/Ports.h"

namespace qm9 {

namespace {
// The option's name without dashes and its value when given as --name=value.
QString nameOf(const QString& argument, QString* value = nullptr) {
    // A word without a leading dash gives an empty name, which matches no option, so
    // UpdateCommandLine treats it as a plain word or as the value of the option before it.
    if (!argument.startsWith(QLatin1Char('-'))) return QString();
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // Only the first '=' splits: "--unit-id=COM3=17" gives the name "unit-id" and the value
    // "COM3=17". Without any '=', *value is left as the caller set it.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        if (value) *value = name.mid(equals + 1);
        name.truncate(equals);
    }
    return name;
}

// Options of the whole run that a command for some of its ports leaves out:
// those choosing ports and the count of the whole tray.
bool droppedFlag(const QString& name) {
    // "rewrite" is dropped because UpdateCommandLine adds it again from its own parameter; a
    // copied one could contradict the module's condition.
    return name == QLatin1String("rewrite") || name == QLatin1String("simulate") || name == QLatin1String("all");
}
// These take a value, so the caller has to skip the following word as well when the value is not
// inline.
bool droppedWithValue(const QString& name) {
    return name == QLatin1String("port") || name == QLatin1String("p") || name == QLatin1String("expect-count");
}

// --unit-id PORT=ID names one of `ports`.
bool unitIdOf(const QString& value, const QStringList& ports) {
    const QString port = value.section(QLatin1Char('='), 0, 0);
    // Compared by identity, so a link and the device it points to count as the same port. Only the
    // option's text goes through PortArgument; `ports` must already hold device paths.
    for (const QString& p : ports)
        if (DeviceIdentity(PortArgument(port)) == DeviceIdentity(p)) return true;
    return false;
}
}  // namespace

QString UpdateCommandLine(const QString& program, const QStringList& options, const QStringList& ports, bool rewrite) {
    QStringList words{ShellQuoted(program), QStringLiteral("update")};
    if (rewrite) words << QStringLiteral("--rewrite");
    for (const QString& port : ports) words << QStringLiteral("--port") << ShellQuoted(port);
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString inlineValue;
        const QString name = nameOf(options[i], &inlineValue);
        const bool inlined = options[i].contains(QLatin1Char('=')) && !name.isEmpty();
        if (droppedFlag(name)) continue;
        if (droppedWithValue(name)) {
            // "--expect-count 4" is two words and "--expect-count=4" one; without this step the 4
            // would stay behind as a stray argument.
            if (!inlined) ++i;
            continue;
        }
        if (name == QLatin1String("unit-id")) {
            // value() gives an empty string instead of reading past the end when the option is the
            // last word.
            const QString value = inlined ? inlineValue : options.value(i + 1);
            if (!inlined) ++i;
            if (unitIdOf(value, ports)) words << QStringLiteral("--unit-id") << ShellQuoted(value);
            continue;
        }
        // Separate values of kept options also arrive here, one round after their option, so the
        // original order holds.
        words << ShellQuoted(options[i]);
    }
    return words.join(QLatin1Char(' '));
}

QString UpdateCommandLine(const QString& program, const QStringList& options, const QString& port, bool rewrite) {
    return UpdateCommandLine(program, options, QStringList{port}, rewrite);
}

ModuleCondition ConditionAfter(UpdateStep step, bool rewriting) {
    const ModuleCondition condition = ConditionAfterStop(step);
    // A rewrite starts on a module without firmware: until the write is
    // verified, that is what it still holds.
    if (rewriting && (condition == ModuleCondition::Untouched || condition == ModuleCondition::InProgramMode))
        return ModuleCondition::NoFirmware;
    return condition;
}

// `rewriting` tells whether the stopped run was itself a rewrite; whether the suggested command
// carries --rewrite depends on the resulting condition alone.
QStringList NextSteps(UpdateStep step, bool init, const QString& program, const QStringList& options,
                      const QString& port, const QString& eepromBackup, bool rewriting) {
    switch (ConditionAfter(step, rewriting)) {
    case ModuleCondition::Untouched:
        return {QStringLiteral("check the module's connection and port, then run: ") +
                UpdateCommandLine(program, options, port, false)};
    case ModuleCondition::InProgramMode:
        return {QStringLiteral("power-cycle the module, then run: ") + UpdateCommandLine(program, options, port, false)};
    case ModuleCondition::NoFirmware:
        return {QStringLiteral("no firmware — power-cycle the module, then run: ") +
                UpdateCommandLine(program, options, port, true)};
    case ModuleCondition::FirmwareWritten: {
        // A backup path takes precedence over the version check: the settings must be restored
        // first, and the two lines are in the order to follow.
        if (!eepromBackup.isEmpty())
            return {QStringLiteral("the EEPROM initialisation (--init) lost the module's EEPROM settings; "
                                   "they are kept in ") + eepromBackup,
                    QStringLiteral("power-cycle the module, then restore its EEPROM: ") +
                        EepromRestoreCommand(program, eepromBackup, port)};
        QStringList lines;
        // At FactoryData or Done this line would be wrong or doubtful, so it is left out there.
        if (init && step != UpdateStep::FactoryData && step != UpdateStep::Done)
            lines << QStringLiteral("the EEPROM initialisation (--init) did not run.");
        lines << QStringLiteral("power-cycle the module and check its version: ") + ShellQuoted(program) +
                     QStringLiteral(" search --port ") + ShellQuoted(port);
        return lines;
    }
    }
    return {};
}

QStringList StopReport(UpdateStep step, bool init, const QString& program, const QStringList& options,
                       const QString& port, const QString& eepromBackup, bool rewriting) {
    // Has no closing punctuation: each condition text below brings its own colon or comma.
    const QString where = QStringLiteral("update stopped in ") + StepName(step);
    QString condition;
    switch (ConditionAfter(step, rewriting)) {
    case ModuleCondition::Untouched: condition = QStringLiteral(": nothing was written, the module is untouched."); break;
    case ModuleCondition::InProgramMode:
        condition = QStringLiteral(", before the erase: the firmware is untouched, the module waits in program mode.");
        break;
    case ModuleCondition::NoFirmware: condition = QStringLiteral(": the module has no firmware."); break;
    case ModuleCondition::FirmwareWritten: condition = QStringLiteral(": the firmware was written and verified."); break;
    }
    return QStringList{where + condition} + NextSteps(step, init, program, options, port, eepromBackup, rewriting);
}

}  // namespace qm9
