/*
 * Puts a command's log lines on standard output and its messages and progress on standard error.
 * CliView holds the title, percentage and byte counts of the running stage; drawBar throttles
 * them, works out a rate and hands them to a Console. The Terminal behind TerminalConsole() then
 * redraws one bar, prints occasional plain lines or shows nothing, as ProgressStyleNow decides.
 * Terminal's output methods share g_barShown, which tells them whether a bar must be erased before
 * other text is written. A title has to be set first, because drawBar ignores values that arrive
 * without one.
 */
#include "cli/CliView.h"

#include <QElapsedTimer>

#include "platform/TextColumns.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#define STDOUT_FILENO 1
#endif

namespace qm9::cli {

namespace {
// The progress line lives on standard error, only on a terminal; log lines
// and messages first erase it so that nothing is mixed into it.
bool g_barShown = false;
bool g_progressWanted = true;
// Starts true so that the first TerminalColumns call asks for the real width; atomic because a
// signal handler sets it.
std::atomic<bool> g_resized{true};

void eraseBarLine() {
    if (g_barShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        g_barShown = false;
    }
}

#ifdef Q_OS_UNIX
// Only stores a flag, because little else is allowed inside a signal handler; the ioctl waits for
// the next TerminalColumns call.
extern "C" void onWindowChange(int) { g_resized.store(true); }
#endif

}  // namespace

// Columns of the terminal on standard error, re-read after SIGWINCH.
int TerminalColumns() {
    // The 80 stays in force until a query succeeds with a non-zero width, for example when
    // standard error is a file.
    static int columns = 80;
#ifdef Q_OS_UNIX
    static const bool watching = [] {
        struct sigaction action {};
        action.sa_handler = onWindowChange;
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART, resizing the window could make a blocking system call elsewhere in
        // the program fail with EINTR.
        action.sa_flags = SA_RESTART;
        return sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)watching;
    // The flag is cleared before the query, so a resize that arrives during the ioctl sets it
    // again and the next call re-reads the size.
    if (g_resized.exchange(false)) {
        struct winsize size {};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    }
#endif
    return columns;
}

namespace {

// Milliseconds since the first call, so only the difference between two results means anything.
qint64 nowMs() {
    static const QElapsedTimer t = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return t.elapsed();
}
}  // namespace

void SetProgressWanted(bool on) { g_progressWanted = on; }
bool ProgressWanted() { return g_progressWanted; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressStyle ProgressStyleNow() {
    if (!g_progressWanted) return ProgressStyle::None;
    const bool dumb = qgetenv("TERM") == "dumb";
    // A redrawn line in a log that `tee` keeps (or in a terminal without
    // cursor movement) leaves stale text behind.
    if (!dumb && StderrIsTerminal() && ::isatty(STDOUT_FILENO) == 1) return ProgressStyle::Live;
    return ProgressStyle::Plain;
}

// Gives a line only when the title changes or a higher ten-percent step is reached, else an empty
// string. At 37 the step is 3 and the line ends in "30%"; 39 then gives nothing and 40 gives
// "40%". An empty title resets the state, so the same stage can be announced again.
QString PlainProgress::next(const QString& title, int percent) {
    if (title.isEmpty()) {
        title_.clear();
        shown_ = -1;
        return QString();
    }
    const int tenth = std::clamp(percent, 0, 100) / 10;
    if (title == title_ && tenth <= shown_) return QString();
    title_ = title;
    shown_ = tenth;
    return QStringLiteral("%1 %2%").arg(title).arg(tenth * 10);
}

namespace {
class Terminal : public Console {
public:
    void logLine(const QString& line) override {
        eraseBarLine();
        const QByteArray utf8 = line.toUtf8();
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void message(const QString& line) override {
        eraseBarLine();
        // Pushes buffered log lines out first, so that the message appears after them when both
        // streams share a screen.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
    void progress(const QString& title, int percent, qint64 done, qint64 total, double rate) override {
        const ProgressStyle style = ProgressStyleNow();
        if (style == ProgressStyle::Plain) {
            const QString line = plain_.next(title, percent);
            if (!line.isEmpty()) message(line);
            return;
        }
        // Stands after the Plain branch because plain_ has to see the empty title too, to reset
        // itself.
        if (title.isEmpty()) return eraseBarLine();
        if (style != ProgressStyle::Live) return;
        const QString line = ProgressLine(title, percent, done, total, rate, TerminalColumns());
        std::fflush(stdout);
        // No newline is written: the cursor stays on the line, so the next redraw or eraseBarLine
        // can overwrite it.
        std::fprintf(stderr, "\r\033[K%s", line.toUtf8().constData());
        std::fflush(stderr);
        g_barShown = true;
    }

private:
    PlainProgress plain_;
};
}  // namespace

Console& TerminalConsole() {
    static Terminal terminal;
    return terminal;
}

// With title "Write", 50 percent, total 0 and 80 columns, room is 79 and fixed is 5+1+2+1+4 = 13.
// That leaves 66 for the bar, which is capped at 40, with 20 of them filled.
QString ProgressLine(const QString& title, int percent, qint64 done, qint64 total, double bytesPerSecond, int columns) {
    // Never the last column: some terminals wrap when it is written.
    const int room = columns - 1;
    const QString pct = QStringLiteral("%1%").arg(percent, 3);
    const QString amounts = total > 0 ? QStringLiteral("  %1/%2 bytes  %3 kB/s")
                                            .arg(done)
                                            .arg(total)
                                            .arg(bytesPerSecond / 1000.0, 0, 'f', 1)
                                      : QString();
    const QString shortAmounts =
        total > 0 ? QStringLiteral("  %1 kB/s").arg(bytesPerSecond / 1000.0, 0, 'f', 1) : QString();
    const int fixed = TextColumns(title) + 1 /* space */ + 2 /* [] */ + 1 + pct.size();
    // Tries the longest tail first and gives up the byte counts, then the rate, before the bar may
    // shrink below 10 cells.
    for (const QString& tail : {amounts, shortAmounts, QString()}) {
        const int bar = room - fixed - static_cast<int>(tail.size());
        if (bar >= 10) {
            const int width = bar > 40 ? 40 : bar;
            const int filled = percent * width / 100;
            return title + QStringLiteral(" [") + QString(filled, QLatin1Char('#')) +
                   QString(width - filled, QLatin1Char('.')) + QStringLiteral("] ") + pct + tail;
        }
    }
    // Too narrow for a bar: the stage and the percentage, cut to fit.
    QString line = title + QLatin1Char(' ') + pct;
    while (!line.isEmpty() && TextColumns(line) > room) line.chop(1);
    return line;
}

void StdoutLog::append(const QString& line) {
    console_->logLine(line);
    ++lines_;
    ++total_;
}

CliView::CliView(StdoutLog*, Console* console) : console_(console) {}


void CliView::showMessage(const QString& text) {
    // A message box becomes one line; the same message (a port that cannot
    // be opened, met again at every speed tried) is printed once.
    QString line = text.simplified();
    if (shownMessages_.contains(line)) return;
    shownMessages_.insert(line);
    console_->message(line);
}

void CliView::showError(const QString& text) { showMessage(text); }

// Unlike showMessage, prints the line unchanged and also when it repeats.
bool CliView::note(const QString& line) {
    console_->message(line);
    return true;
}

void CliView::setGauge(int percent) {
    percent_ = percent;
    drawBar();
}

bool CliView::choosePort(PortDialogModel& model) {
    // The command line has already chosen: select that port in the list.
    if (!portChoice.isEmpty()) {
        int index = static_cast<int>(model.ports.indexOf(portChoice));
        if (index < 0) {
            model.ports.append(portChoice);
            index = static_cast<int>(model.ports.size()) - 1;
        }
        model.selected = index;
        model.shownPort = portChoice;
    }
    model.autoCheck = autoCheck;
    return true;
}

void CliView::disableUpdateCommands() { updateCommandsEnabled = false; }


// Setting the same title again keeps the rate clock running. A new one restarts the clock and the
// byte counts, and -1 as the drawn percentage lets the next drawBar pass the throttle.
void CliView::setTitle(const QString& text) {
    if (text == title_) return;
    title_ = text;
    done_ = 0;
    total_ = 0;
    startMs_ = nowMs();
    drawnPercent_ = -1;
    if (text.isEmpty()) clearBar();
}

void CliView::progressBytes(qint64 done, qint64 total) {
    done_ = done;
    total_ = total;
    drawBar();
}

// Goes straight to the console, since drawBar returns early once the title is empty.
void CliView::clearBar() { console_->progress(QString(), 0, 0, 0, 0.0); }

void CliView::drawBar() {
    if (!g_progressWanted || title_.isEmpty()) return;
    // At most ten redraws a second, and always when the percentage moves.
    const qint64 now = nowMs();
    if (percent_ == drawnPercent_ && now - drawnMs_ < 100) return;
    drawnPercent_ = percent_;
    drawnMs_ = now;
    const qint64 elapsed = now - startMs_;
    // The average since the title was set, not a momentary speed: 50000 bytes after 2000 ms give
    // 25000, shown as 25.0 kB/s.
    const double rate = elapsed > 0 ? static_cast<double>(done_) * 1000.0 / static_cast<double>(elapsed) : 0.0;
    console_->progress(title_, percent_, done_, total_, rate);
}

}  // namespace qm9::cli
