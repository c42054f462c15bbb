#pragma once
// One module's update as a station runs it (a unit): its attempts, the
// record of each, the verdict and what the operator does next. qm9cli and
// the station window run units the same way, each lane in its own thread
// with its own module session.

#include <atomic>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include <memory>

#include "app/ModuleSession.h"
#include "app/Update.h"
#include "app/UpdateEvents.h"
#include "records/RecordSink.h"
#include "station/Console.h"
#include "station/Ports.h"

namespace qm9 {

// The exit status a script can trust (qm9cli --help prints this table).
enum ExitCode {
    kExitOk = 0,        // every operation OK
    kExitFailed = 1,    // an operation ran and failed (NG)
    kExitUsage = 2,     // bad usage, configuration, keys or image: nothing was sent
    kExitNotFound = 3,  // a port opened, but no module answered on it
    kExitCannotOpen = 4,  // a named port could not be opened (missing, busy, no permission)
};
// The status of several lanes: the first of 130/143, 2, 1, 4, 3, 0 that
// any lane has.
int WorstExitCode(const std::vector<int>& codes);
// The exit status of a stop asked for by `signal` (SIGINT: 130, else 143).
int StopExitCode(int signal);

// The stop flag of a run: non-zero (the signal number) once a stop was
// asked for (Ctrl+C, SIGTERM, the station window's stop button).
using StopFlag = std::atomic<int>;

// One module to update, and how.
struct UpdateJob {
    UpdateSettings settings;  // Port is this job's port
    UpdateOptions options;
    QString port;
    bool named = true;     // given with --port (a port from --all is not)
    bool rewrite = false;  // open the port without searching
    QString expectVersion;
    bool force = false;
    int retries = 0;
    QString powerCycleCommand;
    // For the recovery lines: the program and its options.
    QString program;
    QStringList given;
    // Before each of the unit's own messages (qm9cli's name on a terminal).
    QString messagePrefix = QStringLiteral("qm9cli: ");
    // For the record: which run, which station, which slot, which unit.
    QString runId;
    QString station;
    QString label;   // the lane's label (slot)
    QString unitId;  // --unit-id of this port, or the ID scanned for this module
    // Set in a slot that a watch holds (the watch owns the port, so another
    // program is refused on it): how the operator asks for the slot's
    // rewrite in place ("type: rewrite 2"). The advice after an NG then
    // names the slot's own ways (re-seat, rewrite in place) and says to end
    // the watch before any command line.
    QString rewriteInPlace;
};

// What a unit ended with (its last attempt).
struct UnitOutcome {
    int exitCode = kExitOk;
    records::UnitRecord record;
    // Every attempt's record, in order (the last is `record`): what a
    // shift tally counts.
    std::vector<records::UnitRecord> attempts;
    // The closing line ("OK 22.6 s", "NG write: <cause>") and what the
    // operator does next (commands to copy), as printed after the unit.
    QString verdictLine;
    QStringList advice;
    // Another run can help (no refused keys or user area); it must be a
    // rewrite when the module was left without firmware.
    bool rerunnable = false;
    bool rerunRewrites = false;
};

// What a unit is updated with: the module's session (configured for the
// job, its stop flag set), the image and keys every unit of the run shares,
// and where the update's events go.
struct UnitTools {
    ModuleSession& session;
    const FirmwareAndKeys& supplies;
    AppView& events;
};

// A lane's own session for `job` (made in the lane's thread): the job's
// settings and display flags, the shared keys, the stop flag; `line` is the
// line to the module (none: the serial port). Its exchanges' messages go
// to `events`, its log lines to `log`.
std::unique_ptr<ModuleSession> LaneSession(const UpdateJob& job, const FirmwareAndKeys& supplies, AppView& events,
                                           LogSink& log, const StopFlag* stop, std::unique_ptr<ByteLink> line = {});

// Runs the job's attempts with `tools` (its session's stop flag `stop`),
// each attempt handed to `record` when given; the verdict line and the
// advice go to `console` after the last one.
// - The module is looked for at every speed the search tries and updated
//   at the speed it answered at (the record's reader_bps).
// - With `job.expectVersion` (and not `force`), a module that already
//   reports that version is not written: the unit ends SKIPPED, recorded.
// - Recovery commands carry --station and --unit-id PORT=ID of the unit,
//   so that a recovery run is recorded as the same unit.
UnitOutcome RunUnit(const UnitTools& tools, const UpdateJob& job, Console& console, records::RecordSink* record,
                    const StopFlag& stop);

// Runs `command` through /bin/sh with QM9_PORT set to `port`; true when it
// exits with status 0. `error` says what went wrong. A stop ends the
// command and everything it started.
bool RunPowerCycleCommand(const QString& command, const QString& port, const StopFlag& stop, QString& error);

}  // namespace qm9
