#pragma once
// The built programs as a user runs them: qm9cli to its end with its output
// and exit status, and qm9sim serving a simulated module for as long as the
// test needs it.

#include <functional>
#include <vector>

#include <QJsonObject>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qm9::test {

// A hung program fails its test instead of hanging it.
inline constexpr int kProgramGuardMs = 60000;

struct ProgramRun {
    int exitCode = -1;  // -1: crashed or killed by the guard
    QStringList out;    // standard output, one entry per line (empty lines dropped)
    QString err;        // standard error
};

// Runs a program of this build (see ProgramPath) with `arguments`.
ProgramRun RunProgram(const QString& name, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment());
// Runs any program (a path) the same way, e.g. setpriv with a program of
// this build as its argument.
// An empty `environment` means the test's own.
ProgramRun RunCommand(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment());
// The same, calling `watch` every few milliseconds while the program runs
// with the process and its standard output so far: a test acts on a cue
// (sends a signal, stops a simulator).
using Watch = std::function<void(QProcess& process, const QByteArray& outSoFar)>;
ProgramRun RunWatching(const QString& program, const QStringList& arguments, const Watch& watch);

// qm9sim with the test keys, without a published link, stopped when the
// object goes.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts it with `options` (without a link unless they name one); returns
    // the terminal it serves (empty when it did not get ready).
    QString start(const QStringList& options = {});
    // Starts it with --modules `count` and `options`; returns the terminals
    // in module order (fewer when it did not get ready).
    QStringList startModules(int count, const QStringList& options = {});
    qint64 pid() const { return process_.processId(); }
    // SIGTERM: it closes its terminal and writes the files asked for.
    void stop();
    // SIGUSR1: the module is switched off and on; the terminal stays.
    void powerCycle();
    // Writes a line ("insert 2", "remove all" ...) to the control FIFO the
    // simulator was started with (--control PATH in the options) and
    // returns its answer ("OK insert 2"), once the change is made.
    QString control(const QString& line);
    // SIGUSR2: every socket's module is taken out, every empty socket gets
    // one; returns the answers, one per socket.
    QStringList swapModules();

private:
    // The next line of standard output (empty when none comes).
    QString nextLine();

    QProcess process_;
    QString control_;  // the control FIFO
    int modules_ = 0;
};

// A record file's lines (JSON Lines), each parsed; a line that is no JSON
// object, or a last line without its newline, fails the test.
std::vector<QJsonObject> ReadRecord(const QString& path);

}  // namespace qm9::test
