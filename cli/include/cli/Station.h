#pragma once
// qm9cli's station: one lane per port, each lane with its own session and
// connection in its own thread running its unit (station/UnitRun), all at
// once, then a summary table. Automatic mode (--watch) keeps each lane
// watching its socket (station/SlotWatch) until a stop.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

#include "cli/Common.h"
#include "records/RecordSink.h"

namespace qm9::cli {

using records::RecordSink;
using records::UnitRecord;
using records::UnitResult;



// The output of a station: one writer for every lane, each line prefixed
// with its lane's label when there are several. Live progress (one line per
// lane below the log, redrawn in place) only when both outputs are the
// terminal; otherwise plain progress lines.
class StationConsole {
public:
    explicit StationConsole(const std::vector<UpdateJob>& jobs);
    void logLine(int lane, const QString& line);
    // A lane of -1: a line of the whole station, without a label.
    void message(int lane, const QString& line);
    void progress(int lane, const QString& title, int percent, qint64 done, qint64 total, double rate);

private:
    QString prefixOf(int lane) const;
    void eraseBars();
    void drawBars();

    std::mutex mutex_;
    const ProgressStyle style_;
    const bool prefix_;
    QStringList names_;
    QStringList bars_;
    std::vector<PlainProgress> plain_;
    int drawn_ = 0;
};

// One lane's view of the station's output.
class LaneConsole : public Console {
public:
    LaneConsole(StationConsole& station, int lane) : station_(station), lane_(lane) {}
    void logLine(const QString& line) override { station_.logLine(lane_, line); }
    void message(const QString& line) override { station_.message(lane_, line); }
    void progress(const QString& title, int percent, qint64 done, qint64 total, double rate) override {
        station_.progress(lane_, title, percent, done, total, rate);
    }

private:
    StationConsole& station_;
    int lane_;
};

// A lane's module (session, line, port) for `job` and what it writes to the
// lane's console, made in the lane's thread; the keys and the image of
// `supplies` are shared and only read by every lane.
struct LaneModule {
    LaneModule(const UpdateJob& job, const FirmwareAndKeys& supplies, Console& console);
    StdoutLog log;
    CliView view;
    std::unique_ptr<ModuleSession> session;
    UnitTools tools;
};

// Prints `rows` (the first is the header) on standard output, each column
// as wide as its widest cell.
void PrintTable(const std::vector<QStringList>& rows);

// Runs one lane per job at once and prints the summary table, its totals
// and the command that reruns the failed lanes. Returns the exit status of
// the whole run (see StationExitCode).
int RunStation(const std::vector<UpdateJob>& jobs, const FirmwareAndKeys& supplies, RecordSink* record,
               int expectCount = 0);

// The exit status of a run: the worst lane, where a port only --all listed
// counts as "not found" only when no module answered anywhere; fewer
// modules found than `expectCount` (when not 0) is "not found" too.
int StationExitCode(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes, int expectCount,
                    Console& console);

// Automatic mode: each job's lane watches its socket in its own thread,
// updates every module put in (one unit each) and waits for it to be taken
// out, until a stop (Ctrl+C, SIGTERM); lines typed on standard input are
// unit IDs for a lane's next module (see ReadScannedLine). Then the
// summary per lane and the shift's first-pass yield. Returns the exit
// status (see WatchExitCode).
int RunWatch(const std::vector<UpdateJob>& jobs, const FirmwareAndKeys& supplies, RecordSink* record);

// The exit status of a watch from every unit's: the worst unit (a stop
// that cut an update short: 130/143), 0 when every unit ended OK or
// SKIPPED, 3 when no module was put in at all.
int WatchExitCode(const std::vector<int>& unitCodes);

// A line from a scanner (or typed) while watching: with one lane the whole
// line is the ID; with several, "LABEL ID" or "N ID" (N the lane's number
// from 1). `lane` is -1 and `error` says why when the line is no ID for a
// lane; an empty line is nothing at all (lane -1, no error).
// "rewrite N" (or "rewrite LABEL"; "rewrite" alone with one lane) asks
// for lane N's rewrite in place instead (`rewrite` set, no ID).
struct ScannedId {
    int lane = -1;
    QString id;
    QString error;
    bool rewrite = false;
};
ScannedId ReadScannedLine(const QString& line, const QStringList& labels);

}  // namespace qm9::cli
