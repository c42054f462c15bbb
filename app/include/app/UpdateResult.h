#pragma once
// What an update did, as one value: the step it reached, why it failed and
// the evidence, what the module reported and how long it took. The window,
// qm9cli, the records and the recovery advice all read it; none of them
// reads the connection's fields for it.

#include <cstdint>
#include <optional>

#include <QString>

namespace qm9 {

// The step an update is in, for a front end that stops one and must tell the
// operator what that means for the module.
enum class UpdateStep {
    None,         // no update has started
    Port,         // opening the port
    ProgramMode,  // the program-mode command was sent
    BootSetup,    // bit-rate matching, device and clock mode, new bit rate
    IdCheck,
    Erase,
    Write,
    Verify,
    Restart,      // restart and version read-back
    FactoryData,  // the module's EEPROM initialisation
    Done,         // closing steps
};

// What a stop in `step` leaves in the module.
enum class ModuleCondition {
    Untouched,       // nothing was sent that changes it
    InProgramMode,   // firmware intact, module waiting in its loader/boot program
    NoFirmware,      // erasure started: the module has no (complete) firmware
    FirmwareWritten, // written and verified; restart/read-back/EEPROM not done
};
ModuleCondition ConditionAfterStop(UpdateStep step);

// The version number in a module's version text: the number after "V" or
// "Ver" where there is one, else the last dotted number ("Ver 1.09",
// "V1.09", "1.09" give "1.09"; "QM9-V2.00" gives "2.00"); empty when it has
// none, which matches nothing. Every version comparison (--expect-version,
// the station's expected version, a slot's swap check) goes by these.
QString VersionNumber(const QString& text);
// Whether two version texts name the same version number; a text without a
// number is the same as none.
bool SameVersion(const QString& a, const QString& b);

// The step in words: "the write (ライト)".
QString StepName(UpdateStep step);

// The step numbers the operator's advice goes by (0 none, 1 ID check,
// 2 erase, 3 write, 4 verify) and their names in records: "none",
// "ID check", "erase", "write", "verify".
QString FailureStageName(int stage);

// Why the update stopped before the erase without anything a second attempt
// with the same settings could change. Retrying with the same keys or user
// area repeats it.
enum class Refusal {
    None,
    ProgramModeCode,  // the module's firmware refused the program-mode code
    IdCode,           // the microcontroller refused both ID codes
    UserArea,         // the module's user area is not the chosen one
};

struct UpdateResult {
    bool ok = false;
    UpdateStep step = UpdateStep::None;  // the step reached
    int failureStage = 0;
    Refusal refusal = Refusal::None;
    // What failed, in one sentence with its evidence (empty after success):
    // "the write (ライト) was refused at FFFD1200: error 53".
    QString cause;
    // The evidence on its own, where there is some.
    std::optional<uint32_t> blockAddress;  // the block refused or read back different
    std::optional<uint8_t> errorCode;      // the boot program's error code
    std::optional<uint16_t> imageCrc;      // the image's CRC and the loader's
    std::optional<uint16_t> moduleCrc;
    QString versionAfter;  // what the module reported after the restart
    // The operator's text of a refusal: what to change (empty without one).
    QString refusalText;
    // Written and verified, but the module reported another version than
    // the one expected: that version ("-" for none); empty otherwise.
    QString unexpectedVersion;
    // The file that keeps the module's EEPROM settings when the EEPROM
    // initialisation could not put them back; empty otherwise.
    QString unrestoredBackup;
    double seconds = 0;
};

}  // namespace qm9
