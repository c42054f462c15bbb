#pragma once
// Every service item: the main window's two hidden service menus, "コマンド"
// and "設定", in menu order, and the items of the command line. One row says
// all there is to an item: a stable English name (qm9cli service), the menu
// item's object name, its caption and where it stands, the boot-mode
// command it sends with the text of its log line and how its answer reads,
// and the operation that runs it. The desktop program builds both menus
// from this table; qm9cli runs items by name.

#include <cstdint>
#include <span>

#include <QString>
#include <QStringList>

#include "app/EepromBackup.h"
#include "app/ModuleSession.h"
#include "app/UpdateEvents.h"
#include "settings/UpdateSettings.h"

namespace qm9 {

// How a service item ended.
// NothingToDo: the item exists in the menu but has no action.
// Refused: the item would have done harm (an EEPROM backup of another
// module) and sent nothing that changes the module.
enum class HandlerResult { Ok, Ng, NothingToDo, Refused };

// What a service item works with: the module's session, where its messages
// and questions go, and the options (the way of writing, the display of
// debug lines, the EEPROM initialisation's variant).
struct ServiceBench {
    ModuleSession& session;
    AppView& events;
    const UpdateOptions& options;
    // The results (inquiry answers, measured power) always go to the log,
    // not only with the debug display (qm9cli service).
    bool showResults = false;
    // eeprom-restore: the backup it writes back (none: it says so), and
    // whether a backup of another module may go into this one.
    const EepromBackup* restoreSource = nullptr;
    bool toAnotherModule = false;
    // Where the EEPROM initialisation that keeps the settings names the
    // file of the settings it could not put back (cleared when it did).
    QString* unrestoredBackup = nullptr;
};

struct ServiceItem;
// An item's operation: its exchanges with the module of the bench's
// session, its log lines; returns how it ended.
using ServiceOperation = HandlerResult (*)(const ServiceBench& bench, const ServiceItem& item);
// The readable lines of a whole inquiry reply (code, size, data, SUM).
using ReplyFormatter = QStringList (*)(const uint8_t* reply, int length);

struct ServiceItem {
    const char* name;       // stable English name, e.g. "user-area-info"
    const char* component;  // object name of the menu item, e.g. "MnUserAreaInfo"; nullptr off the menus
    const char* caption;    // the menu caption
    const char* menu;       // "コマンド" or "設定"; nullptr off the menus
    const char* submenu;    // caption of the submenu that holds the item, or nullptr
    // A separator stands above the item in its menu. On the first item of a
    // submenu it stands above the submenu's entry instead.
    bool separatorBefore;
    // A boot-mode item's log text, written after "OK: " or "NG: ";
    // nullptr for the items that write lines of their own.
    const char* text;
    // The one-byte boot-mode command the shared operations send, and what
    // answers it: the inquiry's reply code (read by `formatter`) or the
    // acknowledgement. 0 for items whose operation sends its own packets.
    uint8_t command;
    uint8_t answer;
    ReplyFormatter formatter;
    // The operation; nullptr for the desktop program's dialogs
    // ("環境設定...", "COMポートの設定..."), which the command line cannot run.
    ServiceOperation operation;
};

inline constexpr const char* kCommandMenu = "コマンド";
inline constexpr const char* kConfigMenu = "設定";

// All items, "コマンド" first, each menu in its own order.
std::span<const ServiceItem> ServiceItems();

// Items of the command line only, in no menu: eeprom-restore, which takes
// a backup file (qm9cli service eeprom-restore --from FILE).
std::span<const ServiceItem> CommandLineServiceItems();

// The item of that English name (menu or command line), or nullptr.
const ServiceItem* FindServiceItem(const QString& name);

// Runs the item's operation on the bench's module (NothingToDo when it has
// none).
HandlerResult RunServiceItem(const ServiceBench& bench, const ServiceItem& item);

// An item of the menus that has no action.
bool DoesNothing(const ServiceItem& item);
// The ID-code check: it sends an ID code to the microcontroller.
bool SendsIdCode(const ServiceItem& item);
// The EEPROM initialisation: it resets the module's settings, so the
// operator is asked first.
bool ResetsModuleSettings(const ServiceItem& item);
// The EEPROM restore: it writes a backup file back into the module.
bool TakesBackupFile(const ServiceItem& item);

}  // namespace qm9
