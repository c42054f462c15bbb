#pragma once
// qm9cli's front end: log lines to standard output (UTF-8, one per line),
// message-box texts to standard error, a progress bar on a terminal.

#include <cstdio>
#include <memory>

#include <QSet>

#include "app/AppCore.h"
#include "station/Console.h"

namespace qm9::cli {

// --no-progress: no progress line even on a terminal.
void SetProgressWanted(bool on);
bool ProgressWanted();
// True when standard error is a terminal (progress lines are drawn there).
bool StderrIsTerminal();
// Columns of the terminal on standard error (80 when unknown); call it from
// one thread at a time.
int TerminalColumns();

// How progress is shown: redrawn in place only when standard output and
// standard error are both the terminal (and TERM is not "dumb"); otherwise
// a plain line now and then, without control characters; none with
// --no-progress.
enum class ProgressStyle { Live, Plain, None };
ProgressStyle ProgressStyleNow();

// The plain progress lines of one update: a line when a stage begins and
// at every further tenth, none in between.
class PlainProgress {
public:
    // The line to print for this report, or empty.
    QString next(const QString& title, int percent);

private:
    QString title_;
    int shown_ = -1;  // the last tenth printed
};

// The terminal console is the one-module front end's: log lines on
// standard output, messages and one progress line on standard error.
Console& TerminalConsole();

// The progress line for a terminal `columns` wide: stage, bar, percentage,
// bytes and rate, dropping what does not fit; never wider than columns - 1.
QString ProgressLine(const QString& title, int percent, qint64 done, qint64 total, double bytesPerSecond, int columns);

class StdoutLog : public LogSink {
public:
    explicit StdoutLog(Console* console = &TerminalConsole()) : console_(console) {}
    void append(const QString& line) override;
    int lineCount() const override { return lines_; }
    void clear() override { lines_ = 0; }  // a terminal keeps what it printed
    // Lines written so far (tests of secrets scan the output, not this).
    int total() const { return total_; }

private:
    Console* console_;
    int lines_ = 0;
    int total_ = 0;
};

class CliView : public AppView {
public:
    explicit CliView(StdoutLog* log, Console* console = &TerminalConsole());

    // ControllerHost
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    void setGauge(int percent) override;
    bool choosePort(PortDialogModel& model) override;
    void disableUpdateCommands() override;
    void progressBytes(qint64 done, qint64 total) override;

    // AppView
    void setTitle(const QString& text) override;
    void setUpdateCommandsEnabled(bool on) override { updateCommandsEnabled = on; }
    // The program's own lines (the image's identity) go with the messages:
    // standard output carries only the specified log texts.
    bool note(const QString& line) override;

    bool updateCommandsEnabled = true;
    // The port dialog's answer: the port to search/open and the options.
    QString portChoice;
    bool autoCheck = false;

private:
    void drawBar();
    void clearBar();
    Console* console_;
    QString title_;
    int percent_ = 0;
    qint64 done_ = 0;
    qint64 total_ = 0;
    qint64 startMs_ = 0;
    int drawnPercent_ = -1;
    QSet<QString> shownMessages_;
    qint64 drawnMs_ = 0;
};

}  // namespace qm9::cli
