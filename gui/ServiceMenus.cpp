// The hidden service menus "コマンド" (MnCmd) and "設定" (MnConfig), built
// from the table of service items in menu order. Their items carry no
// shortcuts.

#include <QMenu>

#include "app/ServiceItems.h"
#include "gui/UpdateWindow.h"

namespace qm9::gui {

// The table is walked once, with the open submenu carried from item to item, so the items of one
// submenu must follow one another: captions A, A, B, A make three submenus, the last one a second
// A.
void UpdateWindow::CreateServiceMenus() {
    QMenu* submenu = nullptr;
    const char* submenuCaption = nullptr;
    const char* lastMenu = nullptr;
    for (const ServiceItem& item : ServiceItems()) {
        QMenu* menu = QString::fromUtf8(item.menu) == QString::fromUtf8(kCommandMenu) ? MnCmd : MnConfig;
        // This compares pointers where the line above compares text. A new pointer closes the open
        // submenu, so the next item cannot land in a submenu of the other menu.
        if (item.menu != lastMenu) {
            lastMenu = item.menu;
            submenu = nullptr;
            submenuCaption = nullptr;
        }
        QMenu* target = menu;
        if (item.submenu == nullptr) {
            submenu = nullptr;
            submenuCaption = nullptr;
            if (item.separatorBefore) menu->addSeparator();
        } else if (submenuCaption == nullptr || QString::fromUtf8(submenuCaption) != QString::fromUtf8(item.submenu)) {
            // For the item that opens a submenu the separator goes above the submenu's own entry;
            // for a later item it goes inside.
            if (item.separatorBefore) menu->addSeparator();
            submenuCaption = item.submenu;
            submenu = menu->addMenu(QString::fromUtf8(item.submenu));
            target = submenu;
        } else {
            target = submenu;
            if (item.separatorBefore) target->addSeparator();
        }

        QAction* action = target->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromLatin1(item.component));
        if (item.operation) {
            // The action keeps a reference to the table's element, not a copy, so the table must
            // outlive the menus.
            connect(action, &QAction::triggered, this, [this, &item] { RunItem(item); });
        } else if (QLatin1String(item.component) == QLatin1String("MnSetConfig")) {
            connect(action, &QAction::triggered, this, &UpdateWindow::editSettings);
        } else if (QLatin1String(item.component) == QLatin1String("MnSetCOMPort")) {
            connect(action, &QAction::triggered, this, &UpdateWindow::changePort);
        }
    }
}

}  // namespace qm9::gui
