// main() of every test program: a Qt application object (the serial port
// and the wait loops need an event loop), then GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace qm9::test {
// GUI tests link a strong definition that makes a QApplication.
__attribute__((weak)) std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}
}  // namespace qm9::test

int main(int argc, char** argv) {
    // What the programs keep per user (the EEPROM backups of --init) stays
    // in the test's own folder, for this process and the programs it runs.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    auto app = qm9::test::MakeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QM9Update"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
