// Placeholder: program-file loading lands with its own work.
#include "link/Controller.h"

namespace qm9 {

int TFlashWrRXCont::LoadProgramFile(const QString&) { return 0; }

}  // namespace qm9
