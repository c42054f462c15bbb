#include "gui/LogText.h"

#include <QCoreApplication>

namespace qm9::gui {

QString LogLineText(const QString& line) {
    // The translations of the known lines live in their own context, so
    // that a line that happens to equal a caption is not taken for it.
    const QByteArray source = line.toUtf8();
    return QCoreApplication::translate("qm9::gui::Log", source.constData());
}

}  // namespace qm9::gui
