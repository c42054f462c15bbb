// qm9update: the operator's desktop program. The main window finds the
// module when it is first shown and offers the firmware update.

#include <QApplication>

#include "gui/AboutBox.h"
#include "gui/Forms.h"
#include "gui/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM9Update"));
    QApplication::setApplicationVersion(QStringLiteral(QM9_VERSION));

    qm9::gui::TRXProgAppForm mainForm;
    qm9::gui::TAboutBox aboutBox;
    // A position of its own from the start, so that the dialogs centred on
    // it appear in the right place before the window manager has placed it.
    qm9::gui::CentreOn(&mainForm, nullptr);
    mainForm.show();
    app.exec();
    return 0;
}
