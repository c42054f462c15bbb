#pragma once
// The firmware update as one call over a module's session: program mode,
// boot session, ID check, erase, write, verify, restart and version
// read-back, then the verdict. What it shows goes to the events; what it did
// comes back as the UpdateResult.

#include <QString>

#include "app/ModuleSession.h"
#include "app/UpdateEvents.h"
#include "app/UpdateResult.h"
#include "image/FirmwareImage.h"
#include "settings/UpdateSettings.h"

namespace qm9 {

// How an update goes: its options (the way of writing, the restart wait,
// the version expected, the EEPROM initialisation) and the keys file's
// name for the operator's messages.
struct UpdatePlan {
    UpdateOptions options;
    QString keysPath;   // the keys file the session's keys came from
    QString keysError;  // why there are no keys; empty when there are
};

// What every module of a run is updated with: the image and the deployment
// keys from the keys file `keysPath` (`keysError`: why there are none).
// Loaded once before any module is touched; the lanes of a station share it
// (the image's bytes too) and only read it.
struct FirmwareAndKeys {
    FirmwareImage image;
    DeploymentKeys keys;
    QString keysPath;
    QString keysError;

    // The plan of an update with these keys under `options`.
    UpdatePlan planFor(const UpdateOptions& options) const { return UpdatePlan{options, keysPath, keysError}; }
};

// Updates the module of `session` (found by a search, or opened for a
// rewrite) with `image`: an image that cannot be written into the chosen
// user area, or missing keys, refuse the update before the port is touched.
// The verdict is announced (log lines, dialog, sound, events.verdict()) and
// stays in view until the operator has acknowledged it.
UpdateResult Update(ModuleSession& session, const FirmwareImage& image, const UpdatePlan& plan, AppView& events);

// The update button: the update of the module the search found (or the
// port opened for a rewrite); when there is none, its reason shown again
// (its box) and a result that is not OK.
UpdateResult UpdateFoundModule(ModuleSession& session, const FirmwareImage& image, const UpdatePlan& plan,
                               AppView& events);
// The result of the update button without a module: its reason shown again.
UpdateResult NoModuleToUpdate(ModuleSession& session);

// Why `image` cannot be written into the user area `session` works with
// under `options`; empty when it can.
QString ImageProblemFor(const ModuleSession& session, const FirmwareImage& image, const UpdateOptions& options);

// The message of a refused key (`names`: the keys file's names) and of a
// module whose user area is not the chosen one.
QString KeysMismatchText(const QString& names, const QString& keysPath);
QString UserAreaMismatchText(const ModuleSession& session, uint32_t moduleStart, uint32_t moduleEnd);

// The log line of an update (or a start-up) without keys.
QString KeysMissingLine();

// An update refused for `reason` before anything is sent: the NG line in the
// log and the message.
void RefuseImage(ModuleLink& link, AppView& events, const QString& reason);

}  // namespace qm9
