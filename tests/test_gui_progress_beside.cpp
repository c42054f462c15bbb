// The single window on a small screen: the update's progress dialog goes
// beside the window, which moves aside for it, so that neither the stage
// title, the gauge nor the log is hidden.

#include <gtest/gtest.h>

#include "gui/UpdateProgressDialog.h"

using namespace qm9::gui;

TEST(ProgressDialog, TheWindowMovesAsideSoThatTheDialogLeavesItsLogInView) {
    const QSize dialog(321, 220);
    struct Case {
        const char* where;
        QRect screen;
        QRect main;
        QPoint mainAt;
    } cases[] = {
        // 1024x768, the window centred: no room either side until it moves.
        {"centred on 1024x768", {0, 0, 1024, 740}, {259, 200, 505, 360}, {95, 200}},
        {"room on the right already", {0, 0, 1920, 1050}, {700, 300, 505, 360}, {700, 300}},
        {"room on the left already", {0, 0, 1024, 740}, {515, 200, 505, 360}, {515, 200}},
        {"a screen too narrow for both", {0, 0, 800, 600}, {147, 100, 505, 360}, {147, 100}},
        {"second screen", {1920, 0, 1024, 740}, {2179, 200, 505, 360}, {2015, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QPoint mainAt = MainWindowPlaceForProgress(c.screen, c.main, dialog);
        EXPECT_EQ(mainAt, c.mainAt);
        const QRect main(mainAt, c.main.size());
        EXPECT_TRUE(c.screen.contains(main));
        const QRect keep(main.topLeft(), QSize(main.width(), 120));
        const QRect shown(ProgressDialogPlace(c.screen, main, keep, dialog), dialog);
        EXPECT_TRUE(c.screen.contains(shown));
        // Beside the whole window, its log included, wherever both fit.
        if (c.screen.width() >= c.main.width() + 8 + dialog.width()) {
            EXPECT_FALSE(shown.intersects(main));
        }
    }
}
