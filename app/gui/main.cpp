// qm9update: the operator's desktop program. The main window finds the
// module when it is first shown and offers the firmware update.

#include <QApplication>

#include "app/gui/AboutBox.h"
#include "app/gui/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM9Update"));
    QApplication::setApplicationVersion(QStringLiteral(QM9_VERSION));

    qm9::gui::TRXProgAppForm mainForm;
    qm9::gui::TAboutBox aboutBox;
    mainForm.show();
    app.exec();
    return 0;
}
