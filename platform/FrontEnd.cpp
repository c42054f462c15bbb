/*
 * Lets a long operation handle pending Qt events between its steps.
 */
#include "platform/FrontEnd.h"

#include <QCoreApplication>

namespace qm9 {

void ControllerHost::pump() { QCoreApplication::processEvents(); }

}  // namespace qm9
