#pragma once
#include <QString>
#include <QtGlobal>

namespace qm9 {

// Where a lane's output goes: its log lines, its messages (the verdict,
// advice, warnings) and its running stage's progress. qm9cli's terminal
// console prints them; a station gives each lane its own console (a
// prefixed terminal line, a tile of the station window).
class Console {
public:
    virtual ~Console() = default;
    virtual void logLine(const QString& line) = 0;
    virtual void message(const QString& line) = 0;
    // The running stage's progress (rate in bytes per second); an empty
    // title removes the progress line.
    virtual void progress(const QString& title, int percent, qint64 done, qint64 total, double rate) = 0;
};
}  // namespace qm9
