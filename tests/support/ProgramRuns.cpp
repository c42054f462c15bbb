/*
 * Runs built programs as child processes for tests and reads their record files back. RunCommand
 * waits for the end in one go and RunWatching polls; both hand an ended process to Finished, which
 * collects the output and scans it for test keys. SimProcess keeps a simulator running and talks
 * to it through signals, a control FIFO and its standard output. Ports and answers arrive on that
 * one stream in order, so a line left unread would be taken for the answer to the next command.
 */
#include "tests/support/ProgramRuns.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <csignal>

#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

namespace qm9::test {

ProgramRun RunProgram(const QString& name, const QStringList& arguments, const QProcessEnvironment& environment) {
    return RunCommand(ProgramPath(name), arguments, environment);
}

namespace {
// The result of a program that has ended: its status, its output (what was
// read of standard output before, then the rest) and the check that no
// deployment key shows in it.
ProgramRun Finished(QProcess& p, const QString& program, QByteArray out = {}) {
    ProgramRun r;
    // QProcess gives no meaningful exit code after a crash, so -1 stands in for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // RunWatching has already drained part of the output and passes it in as `out`; without that
    // part the secret scan would miss it.
    out += p.readAllStandardOutput();
    r.out = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    // No run of any test may show a deployment key.
    const QString secret = FindTestSecret(r.out.join(QLatin1Char('\n')) + QLatin1Char('\n') + r.err);
    // The message names the kind of key and not its bytes. The failure is non-fatal, so the caller
    // still gets the result.
    if (!secret.isEmpty()) ADD_FAILURE() << program.toStdString() << " printed the " << secret.toStdString();
    return r;
}
}  // namespace

ProgramRun RunCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess p;
    if (!environment.isEmpty()) p.setProcessEnvironment(environment);
    p.start(program, arguments);
    // A program that cannot start also ends up here: the wait returns false and the default
    // result, exit code -1 with no output, goes back.
    if (!p.waitForFinished(kProgramGuardMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return Finished(p, program);
}

ProgramRun RunWatching(const QString& program, const QStringList& arguments, const Watch& watch) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(kProgramGuardMs)) return {};
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (p.state() != QProcess::NotRunning) {
        if (t.elapsed() > kProgramGuardMs) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        // The short wait also drives the QProcess: no event loop runs here, so without it neither
        // the state nor the output would move on.
        p.waitForFinished(5);
        out += p.readAllStandardOutput();
        // The state is asked again because the program may have ended during the wait; `watch`
        // could then no longer signal it. Its last output is still in `out`.
        if (p.state() != QProcess::NotRunning) watch(p, out);
    }
    return Finished(p, program, out);
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // A program that ignores SIGTERM for five seconds is killed. The second wait then collects it,
    // and returns at once if it has already ended.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

void SimProcess::powerCycle() {
    // The state check matters: processId() is 0 when nothing runs, and kill(0, ...) would signal
    // the test's own process group.
    if (process_.state() == QProcess::Running) ::kill(static_cast<pid_t>(process_.processId()), SIGUSR1);
}

QString SimProcess::start(const QStringList& options) { return startModules(1, options).value(0); }

QString SimProcess::nextLine() {
    QElapsedTimer t;
    t.start();
    // A line already buffered is returned even if the process has ended since. Waiting in slices
    // of 50 ms lets the loop notice an exit or the guard time.
    while (!process_.canReadLine() && process_.state() == QProcess::Running && t.elapsed() < kProgramGuardMs)
        process_.waitForReadyRead(50);
    return QString::fromUtf8(process_.readLine()).trimmed();
}

QString SimProcess::control(const QString& line) {
    QFile fifo(control_);
    if (control_.isEmpty() || !fifo.open(QIODevice::WriteOnly)) return {};
    fifo.write(line.toUtf8() + '\n');
    fifo.close();
    return nextLine();
}

QStringList SimProcess::swapModules() {
    QStringList answers;
    if (process_.state() != QProcess::Running) return answers;
    ::kill(static_cast<pid_t>(process_.processId()), SIGUSR2);
    // modules_ is the count given to startModules; reading that many lines leaves the stream clear
    // for the next command. A missing answer becomes an empty entry.
    for (int k = 0; k < modules_; ++k) answers << nextLine();
    return answers;
}

QStringList SimProcess::startModules(int count, const QStringList& options) {
    QStringList arguments{"--keys", TestKeysFile()};
    if (!options.contains("--link")) arguments << "--no-link";
    if (count > 1) arguments << "--modules" << QString::number(count);
    const qsizetype control = options.indexOf("--control");
    // The path is the option after "--control"; value() gives an empty string when nothing follows
    // it, and control() then returns without writing.
    control_ = control >= 0 ? options.value(control + 1) : QString();
    modules_ = count;
    process_.start(ProgramPath("qm9sim"), arguments + options);
    if (!process_.waitForStarted(kProgramGuardMs)) return {};
    QStringList ports;
    QElapsedTimer t;
    t.start();
    // The guard time covers all ports together, not each one. "READY /dev/pts/4" adds
    // "/dev/pts/4"; another kind of line ends the loop with the ports found so far.
    while (ports.size() < count && t.elapsed() < kProgramGuardMs) {
        if (!process_.canReadLine()) {
            if (process_.state() != QProcess::Running) break;
            process_.waitForReadyRead(50);
            continue;
        }
        const QString ready = QString::fromUtf8(process_.readLine()).trimmed();
        if (!ready.startsWith("READY ")) break;
        ports << ready.mid(6);
    }
    return ports;
}

std::vector<QJsonObject> ReadRecord(const QString& path) {
    QFile f(path);
    std::vector<QJsonObject> lines;
    // A file that cannot be opened gives an empty list without failing the test.
    if (!f.open(QIODevice::ReadOnly)) return lines;
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith('\n'));
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // A line that does not parse still adds an empty object, so positions keep matching the
        // non-empty lines of the file.
        lines.push_back(doc.object());
    }
    return lines;
}

}  // namespace qm9::test
