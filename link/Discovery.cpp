// Placeholder: module discovery lands with the module-protocol work.
#include "link/Controller.h"

namespace qm9 {

int TFlashWrRXCont::ConnectReader(int) { return 0; }
int TFlashWrRXCont::CheckReaderFound(int found) { return found; }
void TFlashWrRXCont::ShowLastError() {
    if (Host) Host->showError(LastErrorText);
}

}  // namespace qm9
