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

namespace qm9 {

class AppCore;

// How a service item ended.
// NothingToDo: the item exists in the menu but has no action.
// Refused: the item would have done harm (an EEPROM backup of another
// module) and sent nothing that changes the module.
enum class HandlerResult { Ok, Ng, NothingToDo, Refused };

struct ServiceItem;
// An item's operation: its exchanges with the module of `core`'s session,
// its log lines; returns how it ended.
using ServiceOperation = HandlerResult (*)(AppCore& core, const ServiceItem& item);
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

// Runs the item's operation on `core`'s module; the item must have one.
HandlerResult RunServiceItem(AppCore& core, const ServiceItem& item);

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
