// The desktop window in a real X session (an X server and window manager of
// the test's own): whatever happens to the verdict dialog's window, the
// verdict comes back to be acknowledged and the main window ends enabled.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "gui/UpdateProgressDialog.h"
#include "gui/UpdateWindow.h"
#include "settings/DeploymentKeys.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::gui;

namespace {

// What another program does to a window it does not own: destroys it. False
// while the window does not exist on the server yet (its creation may still
// be on its way there).
bool DestroyFromOutside(WId window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window);
    xcb_get_window_attributes_reply_t* there =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool exists = there != nullptr;
    free(there);
    if (exists) {
        xcb_destroy_window(c, id);
        // A round trip: the server has carried the request out before this
        // connection goes.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
    return exists;
}

TEST(RealWindowSystem, AVerdictDialogWhoseWindowIsDestroyedComesBackAndTheWindowEndsUsable) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server (Xvfb) here";
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    form.core().UseKeys(LoadKeysFile(test::TestKeysFile()));
    // Found on a port that has gone since: the update ends NG at the opening.
    form.core().session().TakeAsFound();
    form.core().settings().port = QStringLiteral("COM250");
    form.show();

    // The operator: answers message boxes; destroys the first verdict
    // dialog's window from outside as soon as the verdict is in it; presses
    // 確認 on the one that comes back.
    QList<WId> verdictWindows;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
            return;
        }
        UpdateProgressDialog* dialog = Confirm1Dlg;
        if (!dialog || !dialog->isVisible() || !dialog->OKBtn->isEnabled()) return;
        const WId id = dialog->internalWinId();
        if (id == 0 || verdictWindows.contains(id)) return;
        if (verdictWindows.isEmpty()) {
            if (DestroyFromOutside(id)) verdictWindows << id;
        } else {
            verdictWindows << id;
            dialog->OKBtn->click();
        }
    });
    operatorHand.start(50);
    // A verdict that never comes back: acknowledged on the lost dialog, so
    // that the test ends with its failure.
    QTimer::singleShot(20000, [] {
        ADD_FAILURE() << "the verdict never came back";
        if (Confirm1Dlg) Confirm1Dlg->OKBtn->click();
    });

    form.TB_Write->click();  // returns once the verdict has been acknowledged
    operatorHand.stop();
    EXPECT_EQ(verdictWindows.size(), 2) << "the verdict dialog came back after its window was destroyed";
    EXPECT_EQ(Confirm1Dlg, nullptr);
    EXPECT_TRUE(form.isEnabled());
    ASSERT_TRUE(form.lastUpdate());
    EXPECT_FALSE(form.lastUpdate()->ok);
    EXPECT_TRUE(form.close()) << "nothing is being written: the window closes";
}

}  // namespace
