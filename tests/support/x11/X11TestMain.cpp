// Test programs that need a real window system: an X server of their own
// (Xvfb) with a window manager (openbox) on a free display, started before
// the QApplication and stopped at exit. Without Xvfb on the machine the
// application runs offscreen and the tests skip themselves.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstring>
#include <memory>

namespace qm9::test {
namespace {

// The X server and the window manager of this process.
struct WindowSystem {
    QProcess server;
    QProcess manager;
    ~WindowSystem() {
        for (QProcess* p : {&manager, &server}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(1000);
        }
    }
};

std::unique_ptr<WindowSystem> g_windowSystem;

bool Listing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
    return false;
}

// Starts Xvfb on the first display from 90 up whose socket is free; the
// display's name, or empty.
QString StartServer(WindowSystem& ws) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return {};
    for (int display = 90 + static_cast<int>(QCoreApplication::applicationPid() % 50); display < 200; ++display) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) continue;
        ws.server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!ws.server.waitForStarted(5000)) return {};
        for (int i = 0; i < 100 && ws.server.state() == QProcess::Running; ++i) {
            if (QFile::exists(socket)) return QStringLiteral(":%1").arg(display);
            QThread::msleep(50);
        }
        ws.server.kill();
        ws.server.waitForFinished(1000);
    }
    return {};
}

}  // namespace

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    if (!Listing(argc, argv)) {
        g_windowSystem = std::make_unique<WindowSystem>();
        const QString display = StartServer(*g_windowSystem);
        if (!display.isEmpty()) {
            qputenv("DISPLAY", display.toUtf8());
            qputenv("QT_QPA_PLATFORM", "xcb");
            const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
            if (!openbox.isEmpty()) {
                g_windowSystem->manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                g_windowSystem->manager.start(openbox, {});
                g_windowSystem->manager.waitForStarted(5000);
                QThread::msleep(300);  // the manager takes the screen before the first window maps
            }
        }
    }
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace qm9::test
