#include "platform/FrontEnd.h"

#include <QCoreApplication>

namespace qm9 {

void NullHost::pump() { QCoreApplication::processEvents(); }

}  // namespace qm9
