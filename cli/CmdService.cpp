// qm9cli service: runs items of the hidden service menus by name, one after
// the other on one open port, as a technician clicks them in the desktop
// program. Prints exactly the lines the program's log would show.

#include <algorithm>

#include "app/EepromBackup.h"
#include "app/ServiceItems.h"
#include "cli/Common.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"

namespace qm9::cli {
namespace {

// The name is left-justified to 22 characters, so captions line up: "rom-version" has 11
// characters, gets 11 spaces and then the two fixed ones. A longer name is not cut; it pushes its
// caption to the right. An empty remark leaves out the parentheses.
void printItem(const ServiceItem& item, const QString& remark) {
    QString line = QStringLiteral("%1  %2").arg(QLatin1String(item.name), -22).arg(QString::fromUtf8(item.caption));
    if (!remark.isEmpty()) line += QStringLiteral("  (") + remark + QLatin1Char(')');
    std::printf("%s\n", line.toUtf8().constData());
}

// The test for a missing operation comes first, so DoesNothing() is asked only about items that
// have one. Items marked "desktop program only" are listed here although runService() refuses them
// by name.
void printItems() {
    for (const ServiceItem& item : ServiceItems())
        printItem(item, !item.operation     ? QStringLiteral("desktop program only")
                        : DoesNothing(item) ? QStringLiteral("no action: does nothing")
                                            : QString());
    for (const ServiceItem& item : CommandLineServiceItems())
        printItem(item, QStringLiteral("command line only, --from FILE"));
}

// Everything that can be checked without the module (names, option combinations, port name, backup
// file, keys) is checked before the port is opened. A new check belongs above the Open() call, so
// that a usage error cannot leave a run half done.
int runService(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("service"),
        QStringLiteral("--port PORT [options] NAME..."),
        QStringLiteral("Run service-menu items by name, in order, on one open port (see --list).\n"
                       "Boot-program items need a session opened by items before them in the same run\n"
                       "(boot-mode bitrate device-select clock-mode-select new-bitrate); it lasts until\n"
                       "the module is power-cycled.\n"
                       "eeprom-init asks for --yes: it resets the module's settings, after keeping them\n"
                       "in a backup file that eeprom-restore --from FILE writes back.\n"
                       "eeprom-restore writes the EEPROM settings that an update with --init kept in a\n"
                       "backup file (--from) back into the module, after a power cycle.\n"
                       "Exit status 0 when every item reported OK, 1 when one did not or had nothing to do,\n"
                       "2 for bad usage or a backup file that is missing or damaged (nothing is sent), or a\n"
                       "backup of another module (nothing is written; --to-another-module transfers it)."),
        {{QStringLiteral("Port"),
          {{{"p", "port"}, "Serial port of the module: a device path, a device name or COMn.", "port"},
           {"direct", "Boot commands go to the microcontroller's boot program (not the module's loader)."},
           ReaderBpsOption()}},
         TargetOptions(),
         {QStringLiteral("Service"),
          {{"keys", "Deployment keys file.", "file"},
           {"from", "EEPROM backup file for eeprom-restore (named by the update that kept it).", "file"},
           {"to-another-module", "With eeprom-restore: write the backup although it is of another module of the "
                                 "same model (or names none): a deliberate transfer of its settings."},
           {"yes", "With eeprom-init: initialise the module's EEPROM (its settings return to the factory values; "
                   "a backup file of them is kept first)."},
           {"list", "List the items: name and caption."}}},
         OutputOptions()},
        {QStringLiteral("qm9cli service --list"),
         QStringLiteral("qm9cli service rom-version factory-data --port /dev/ttyUSB0"),
         QStringLiteral("qm9cli service boot-mode bitrate device-select clock-mode-select new-bitrate boot-status "
                        "--port /dev/ttyUSB0"),
         QStringLiteral("qm9cli service eeprom-restore --from ~/.local/state/qm9update/eeprom/FILE.json --port /dev/ttyUSB0")}};
    parser.addPositionalArgument("name", "Service-menu items to run, in order.", "NAME...");
    // A value here means the run is already over and is its exit status; an empty result means
    // carry on.
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    // Handled before the checks for names and port, so --list works without either.
    if (parser.isSet("list")) {
        printItems();
        return kExitOk;
    }

    const QStringList names = parser.positionalArguments();
    if (names.isEmpty()) return UsageError("service needs at least one item name (see qm9cli service --list)");
    // All names are resolved before any item runs: a typo in the last name stops the run before
    // the first item is sent. Order and repeats are kept, so a name given twice runs twice.
    std::vector<const ServiceItem*> items;
    for (const QString& name : names) {
        const ServiceItem* item = FindServiceItem(name);
        if (!item) {
            // Suggestions are drawn from both tables, the menu items and the command-line-only
            // ones. When no word is close enough, the message leaves the suggestion out.
            QStringList known;
            for (const ServiceItem& i : ServiceItems()) known << QString::fromLatin1(i.name);
            for (const ServiceItem& i : CommandLineServiceItems()) known << QString::fromLatin1(i.name);
            const QString close = ClosestWord(name, known);
            return UsageError("unknown service item '" + name + "'" +
                              (close.isEmpty() ? QString() : " (did you mean '" + close + "'?)") +
                              "; see qm9cli service --list");
        }
        if (!item->operation)
            return UsageError("'" + name + "' is a dialog of the desktop program and cannot run here");
        items.push_back(item);
    }
    if (!parser.isSet("port")) return UsageError("service needs --port");
    // These flags look at the whole list, so one resetting item among several makes --yes
    // necessary for the entire run, and its absence stops the other items too.
    const bool initialising =
        std::any_of(items.begin(), items.end(), [](const ServiceItem* i) { return ResetsModuleSettings(*i); });
    if (initialising && !parser.isSet("yes"))
        return UsageError("eeprom-init resets the module's EEPROM settings to the factory values (a backup file of "
                          "them is kept first and named); nothing was sent. Add --yes to initialise");
    if (!initialising && parser.isSet("yes")) return UsageError("--yes is for eeprom-init only");
    const bool restoring = std::any_of(items.begin(), items.end(), [](const ServiceItem* i) { return TakesBackupFile(*i); });
    if (restoring && !parser.isSet("from"))
        return UsageError("eeprom-restore needs --from FILE (the backup file the update named)");
    // The pairing is checked in both directions: "service rom-version --from FILE" is refused
    // instead of running with the file ignored.
    if (!restoring && parser.isSet("from")) return UsageError("--from is for eeprom-restore only");
    if (!restoring && parser.isSet("to-another-module"))
        return UsageError("--to-another-module is for eeprom-restore only");

    UpdateSettings settings;
    UpdateOptions options;
    if (!ApplyLinkOptions(parser, settings, options)) return kExitUsage;
    // If --port is repeated, value() gives the last one; unlike search, this command works on a
    // single port. The checked form is used from here on, while the error message below quotes
    // what was typed.
    const auto checkedPort = PortOption(parser.value("port"));
    if (!checkedPort) return kExitUsage;
    const QString portName = *checkedPort;
    if (!IsPortName(portName)) return UsageError("bad --port: " + parser.value("port"));
    settings.port = portName;
    // Must be set before Session::Create(), which receives these options. It is written on every
    // run: 0 with --direct, otherwise 1.
    options.throughLoader = parser.isSet("direct") ? 0 : 1;
    // A backup that is not there or not whole is refused before the port
    // is opened: nothing of it reaches the module.
    std::optional<EepromBackup> backup;
    // Without a restoring item the backup stays empty, and that emptiness is what later decides
    // whether the core is given one.
    if (restoring) {
        QString error;
        backup = LoadEepromBackup(parser.value("from"), error);
        if (!backup) return UsageError(error + "; nothing was written");
    }

    auto session = Session::Create(settings, options);
    // Keys are needed only by items that put the module into program mode;
    // without a keys file those items report their own failure.
    const QString keysPath = FindKeysFile(parser.value("keys"));
    // An explicit --keys always leads to a load attempt, so a named file that fails to load ends
    // the run. Without the option, finding no keys file is no error and loading is skipped.
    if (!keysPath.isEmpty() || parser.isSet("keys")) {
        if (!session->LoadKeys(parser.value("keys"))) return kExitUsage;
    }

    // The port as the desktop program leaves it after start-up: open at the
    // module's speed.
    AppCore& core = *session->core;
    core.ShowServiceResultsAlways(true);
    // RunServiceItem() takes only the core and the item, so the backup and the permission to
    // transfer it have to be in the core before the loop starts.
    if (backup) core.RestoreEepromFrom(*backup, parser.isSet("to-another-module"));
    if (!core.session().Open()) return kExitCannotOpen;

    bool allOk = true;
    bool refused = false;
    // An NG or do-nothing item does not end the loop: if the second of three items fails, the
    // third still runs and the exit status is kExitFailed. Only a refusal stops the items after
    // it.
    for (const ServiceItem* item : items) {
        const HandlerResult result = RunServiceItem(core, *item);
        // Refused before anything was changed: the message said why.
        if (result == HandlerResult::Refused) {
            refused = true;
            break;
        }
        if (result == HandlerResult::Ng) {
            allOk = false;
            // Said on its own, also for an item whose log says nothing when
            // the module is silent.
            std::fflush(stdout);
            // Item output goes to stdout and this line to stderr. Flushing stdout first keeps the
            // two in order when both reach the same terminal or file.
            std::fprintf(stderr, "qm9cli: %s (%s): NG: the module did not answer or refused it\n", item->name,
                         item->caption);
        }
        // Items of the menu that do nothing (they log nothing either).
        if (result == HandlerResult::NothingToDo) {
            std::fflush(stdout);
            std::fprintf(stderr, "qm9cli: '%s' (%s) does nothing in this program; nothing was sent\n", item->name,
                         item->caption);
            // Counts against the run although nothing failed, so a script does not take status 0
            // for work that was never done.
            allOk = false;
        }
    }
    // A refusal outranks earlier failures: NG followed by Refused returns kExitUsage, not
    // kExitFailed.
    if (refused) return kExitUsage;
    return allOk ? kExitOk : kExitFailed;
}

// Constructed during static initialisation, before main(). runService() is local to this file and
// is handed out only here, so without this object the command could not be reached.
const CommandRegistrar registrar({"service", "Run service-menu items by name (--list shows them).", &runService});

}  // namespace
}  // namespace qm9::cli
