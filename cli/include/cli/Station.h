#pragma once
// One module's update as qm9cli runs it (a unit), and a station: one lane
// per port, each lane with its own session and connection in its own
// thread, all at once, then a summary table.

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "cli/Common.h"
#include "records/RecordSink.h"

namespace qm9::cli {

using records::RecordSink;
using records::UnitRecord;
using records::AdapterOf;
using records::RecordObject;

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
    // For the record: which run, which station, which slot, which unit.
    QString runId;
    QString station;
    QString label;   // the lane's label (slot)
    QString unitId;  // --unit-id of this port
};

// What a unit ended with (its last attempt).
struct UnitOutcome {
    int exitCode = kExitOk;
    UnitRecord record;
    // Another run can help (no refused keys or user area); it must be a
    // rewrite when the module was left without firmware.
    bool rerunnable = false;
    bool rerunRewrites = false;
};

// The keys and the image every lane writes, loaded once before any lane
// starts.
struct UnitSource {
    Session* prototype = nullptr;  // keys and image loaded
    ImageIdentity image;
};

// Runs the job's attempts in `session` (its connection configured for the
// job), each attempt handed to `record` when given.
UnitOutcome RunUnit(Session& session, const UpdateJob& job, const ImageIdentity& image, Console& console,
                    RecordSink* record);

// Runs one lane per job at once and prints the summary table, its totals
// and the command that reruns the failed lanes. Returns the exit status of
// the whole run (see StationExitCode).
int RunStation(const std::vector<UpdateJob>& jobs, const UnitSource& source, RecordSink* record, int expectCount = 0);

// The exit status of a run: the worst lane, where a port only --all listed
// counts as "not found" only when no module answered anywhere; fewer
// modules found than `expectCount` (when not 0) is "not found" too.
int StationExitCode(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes, int expectCount,
                    Console& console);

// Runs `command` through /bin/sh with QM9_PORT set to `port`; true when it
// exits with status 0. `error` says what went wrong.
bool RunPowerCycleCommand(const QString& command, const QString& port, QString& error);

}  // namespace qm9::cli
