#pragma once
// Every item of the main window's two hidden service menus, "コマンド" and
// "設定", in menu order: a stable English name (qm9cli service), the menu
// item's object name, its caption, where it stands and the AppCore handler
// it runs. The desktop program builds both menus from this table; qm9cli
// runs items by name, and has a few items of its own that no menu holds.

#include <span>

#include <QString>

namespace qm9 {

class AppCore;

struct ServiceItem {
    const char* name;       // stable English name, e.g. "user-area-info"
    const char* component;  // object name of the menu item, e.g. "MnUserAreaInfo"; nullptr off the menus
    const char* caption;    // the menu caption
    const char* menu;       // "コマンド" or "設定"; nullptr off the menus
    const char* submenu;    // caption of the submenu that holds the item, or nullptr
    // A separator stands above the item in its menu. On the first item of a
    // submenu it stands above the submenu's entry instead.
    bool separatorBefore;
    // The handler; nullptr for the desktop program's dialogs ("環境設定...",
    // "COMポートの設定..."), which the command line cannot run.
    void (AppCore::*handler)();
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

}  // namespace qm9
