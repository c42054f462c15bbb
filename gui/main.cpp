// qm9update: the operator's desktop program. The main window finds the
// module when it is first shown and offers the firmware update.

#include <cstdio>
#include <cstring>

#include <QApplication>

#include "gui/AboutBox.h"
#include "gui/Forms.h"
#include "gui/MainForm.h"

namespace {
// --help and --version answer on the terminal, before any window (and
// without a display).
bool AnsweredOnTheTerminal(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "Usage: qm9update [options]\n\n"
                "The operator's desktop program: rewrites the firmware of a QM9 RFID reader/writer module over a\n"
                "serial port. The port dialog lists the serial ports and the running simulators (qm9sim); the\n"
                "update button erases, writes and verifies the firmware and shows a big OK or NG. A firmware\n"
                "file dropped on the window replaces the built-in image.\n\n"
                "Options:\n"
                "  -h, --help     Show this help.\n"
                "  --version      Print the product version.\n\n"
                "The deployment keys are read from ~/.config/QM9Update/keys.conf, keys.conf next to the program,\n"
                "then /etc/qm9update/keys.conf. Without keys no update starts. qm9cli is the same tool without a\n"
                "window.\n");
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("qm9update %s\n", QM9_VERSION);
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (AnsweredOnTheTerminal(argc, argv)) return 0;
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
