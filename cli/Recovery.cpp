/*
 * Builds the text an operator reads after an update stops: the state the module is in and what to
 * type next. ConditionAfterStop maps the step to a module condition; StopReport puts that into
 * words and appends the advice chosen by NextSteps. GivenOptions turns a parsed command line back
 * into words, the form in which UpdateCommandLine takes the options to repeat.
 */
#include "cli/Recovery.h"

#include <QHash>

#include "app/EepromBackup.h"

namespace qm9::cli {

namespace {
// Options that take a value as the next argument, among those dropped here.
bool dropsNext(const QString& argument) { return argument == QLatin1String("--port") || argument == QLatin1String("-port"); }

bool dropped(const QString& argument) {
    static const QStringList names = {QStringLiteral("--rewrite"),  QStringLiteral("-rewrite"),
                                      QStringLiteral("--simulate"), QStringLiteral("-simulate"),
                                      QStringLiteral("--all"),      QStringLiteral("-all")};
    return names.contains(argument) || argument.startsWith(QLatin1String("--port=")) ||
           argument.startsWith(QLatin1String("-port="));
}
}  // namespace

// The port and the rewrite choice come from the parameters alone, since the same options in the
// list are dropped. With port COM4, rewrite true and the options --port COM3 --all --init, the
// words after the program are update --rewrite --port COM4 --init.
QString UpdateCommandLine(const QString& program, const QStringList& options, const QString& port, bool rewrite) {
    QStringList words{ShellQuoted(program), QStringLiteral("update")};
    if (rewrite) words << QStringLiteral("--rewrite");
    words << QStringLiteral("--port") << ShellQuoted(port);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (dropsNext(options[i])) {
            // The port's value is a word of its own here; left in, it would end up in the command
            // as a stray argument.
            ++i;
            continue;
        }
        if (!dropped(options[i])) words << ShellQuoted(options[i]);
    }
    return words.join(QLatin1Char(' '));
}

QStringList GivenOptions(const QCommandLineParser& parser) {
    QStringList words;
    QHash<QString, qsizetype> used;  // values taken so far, by option name
    for (const QString& name : parser.optionNames()) {
        words << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        const QStringList values = parser.values(name);
        // A repeated option appears in optionNames() once per use, while values() returns all its
        // values each time. The counter pairs them up: for --tag a --tag b, the first tag takes
        // index 0 and the second index 1. An option without values adds only its name.
        if (!values.isEmpty()) words << values.value(used[name]++);
    }
    return words;
}

QStringList NextSteps(UpdateStep step, bool init, const QString& program, const QStringList& options,
                      const QString& port, const QString& eepromBackup) {
    switch (ConditionAfterStop(step)) {
    case ModuleCondition::Untouched:
        return {QStringLiteral("check the module's connection and port, then run: ") +
                UpdateCommandLine(program, options, port, false)};
    case ModuleCondition::InProgramMode:
        return {QStringLiteral("power-cycle the module, then run: ") + UpdateCommandLine(program, options, port, false)};
    case ModuleCondition::NoFirmware:
        return {QStringLiteral("no firmware — power-cycle the module, then run: ") +
                UpdateCommandLine(program, options, port, true)};
    case ModuleCondition::FirmwareWritten: {
        // A backup path takes precedence: the advice is then only to restore the EEPROM, without
        // the version check below.
        if (!eepromBackup.isEmpty())
            return {QStringLiteral("the EEPROM initialisation (--init) lost the module's EEPROM settings; "
                                   "they are kept in ") + eepromBackup,
                    QStringLiteral("power-cycle the module, then restore its EEPROM: ") +
                        EepromRestoreCommand(program, eepromBackup, port)};
        QStringList lines;
        // A stop in FactoryData or Done gets no such note, because by then the initialisation may
        // have run.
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
                       const QString& port, const QString& eepromBackup) {
    const QString where = QStringLiteral("update stopped in ") + StepName(step);
    QString condition;
    switch (ConditionAfterStop(step)) {
    case ModuleCondition::Untouched: condition = QStringLiteral(": nothing was written, the module is untouched."); break;
    case ModuleCondition::InProgramMode:
        condition = QStringLiteral(", before the erase: the firmware is untouched, the module waits in program mode.");
        break;
    case ModuleCondition::NoFirmware: condition = QStringLiteral(": the module has no firmware."); break;
    case ModuleCondition::FirmwareWritten: condition = QStringLiteral(": the firmware was written and verified."); break;
    }
    return QStringList{where + condition} + NextSteps(step, init, program, options, port, eepromBackup);
}

}  // namespace qm9::cli
