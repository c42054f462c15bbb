// Placeholder: the firmware update lands with the boot-mode work.
#include "app/AppCore.h"

namespace qm9 {

void AppCore::RunFirmwareUpdate() {}

}  // namespace qm9
