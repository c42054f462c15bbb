#pragma once
// qm9cli's station: one lane per port, each lane with its own session and
// connection in its own thread running its unit (station/UnitRun), all at
// once, then a summary table.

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

// The keys and the image every lane writes, loaded once before any lane
// starts.
struct UnitSource {
    Session* prototype = nullptr;  // keys and image loaded
    ImageIdentity image;
};

// Runs one lane per job at once and prints the summary table, its totals
// and the command that reruns the failed lanes. Returns the exit status of
// the whole run (see StationExitCode).
int RunStation(const std::vector<UpdateJob>& jobs, const UnitSource& source, RecordSink* record, int expectCount = 0);

// The exit status of a run: the worst lane, where a port only --all listed
// counts as "not found" only when no module answered anywhere; fewer
// modules found than `expectCount` (when not 0) is "not found" too.
int StationExitCode(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes, int expectCount,
                    Console& console);

}  // namespace qm9::cli
