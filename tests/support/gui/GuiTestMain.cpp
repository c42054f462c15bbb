// GUI test programs run with a QApplication (offscreen platform).
#include <QApplication>
#include <memory>

namespace qm9::test {
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}
}  // namespace qm9::test
