#pragma once
// One module at the end of one line: the line, the module's own protocol
// and the boot mode, over the same line. The update, the service menus and
// a station's lanes each hold one per module they talk to.

#include <memory>

#include "boot/BootClient.h"
#include "link/ModuleLink.h"
#include "reader/ModuleClient.h"

namespace qm9 {

struct ModuleConnection {
    // `line` is the line to the module (owned); none gives a serial port.
    ModuleConnection(ControllerHost* host, LogSink* log, const UpdateSettings& settings, QObject* owner = nullptr,
                     std::unique_ptr<ByteLink> line = nullptr)
        : link(host, log, settings, owner, std::move(line)), module(link), boot(link) {}

    // The deployment keys: the program-mode code goes to the module's
    // protocol, the ID codes to the boot mode.
    void UseKeys(const DeploymentKeys& keys) {
        module.Keys = keys;
        boot.Keys = keys;
    }

    ModuleLink link;
    ModuleClient module;
    BootClient boot;
};

}  // namespace qm9
