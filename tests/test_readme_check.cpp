// tools/check-readme.sh, the script that runs the README's commands as they
// are written: on small Markdown files of its own, it runs what a block's
// fence asks for, skips what it marks, stands simulated modules in for the
// ports, and fails with the line that failed.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The exit code stays -1 when the page could not be written or the script did not exit normally,
// so neither the 0 nor the 1 the tests expect can come from a run that never finished.
struct Check {
    int exitCode = -1;
    QString err;  // what it says, on both of its outputs
};

// Writes the Markdown to page.md in a directory of its own, runs the script on it and waits. The
// directory is removed on return, so the script must be done by then. The tests match on the name
// page.md in the messages.
Check RunCheck(const QString& markdown) {
    QTemporaryDir dir;
    const QString file = dir.filePath("page.md");
    QFile page(file);
    if (!page.open(QIODevice::WriteOnly)) return {};
    page.write(markdown.toUtf8());
    // Closing flushes the text, so the script reads the whole page.
    page.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM9_BUILD_DIR", QStringLiteral(QM9_BINARY_DIR));
    p.setProcessEnvironment(env);
    p.start("bash", {QStringLiteral(QM9_SOURCE_DIR "/tools/check-readme.sh"), file});
    // Standard input is at its end from the start, so a command that reads it cannot wait for
    // more.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        // A killed script counts as a crash exit, which gives -1 below.
        p.kill();
        p.waitForFinished();
    }
    // Standard error comes first and standard output after it, whatever order they were written
    // in, so tests can look for lines but not for their sequence.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
}

TEST(ReadmeCheck, RunsEachBlockAsItsFenceSaysWithModulesForThePorts) {
    const Check check = RunCheck(
        "# Page\n"
        "```sh\n"
        "./build/qm9cli --version          # qm9cli 1.0.9.1\n"
        "./build/qm9cli search --port /dev/ttyUSB0 \\\n"
        "    --port /dev/ttyUSB1\n"
        "./build/qm9sim &                  # READY /run/user/1000/qm9sim/qm9sim-12345\n"
        "qm9cli search --port /run/user/1000/qm9sim/qm9sim-12345\n"
        "```\n"
        "```sh status=2\n"
        "./build/qm9cli frobnicate\n"
        "```\n"
        "```sh until-stopped\n"
        "./build/qm9sim\n"
        "```\n"
        "```sh skip: needs root\n"
        "sudo false\n"
        "```\n"
        "```\n"
        "false\n"
        "```\n");
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains("page.md:4: ./build/qm9cli search --port /dev/ttyUSB0")) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains("page.md:16: skipped (needs root): sudo false")) << check.err.toStdString();
    // The last block's fence names no language, so its command must not be run. The skipped "sudo
    // false" does not match here, as "sudo" stands between the colon and "false".
    EXPECT_FALSE(check.err.contains(": false")) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains("every command ran as written")) << check.err.toStdString();
}

TEST(ReadmeCheck, FailsWithTheLineThatFailedAndRunsNothingAfterIt) {
    struct Case {
        const char* what;
        const char* markdown;
        const char* said;
        const char* notRun;  // the line after it, never announced
    };
    const Case cases[] = {
        {"a command that fails",
         "```sh\n./build/qm9cli --version\n./build/qm9cli search --port /dev/ttyUSB9\n./build/qm9cli --help\n```\n",
         "page.md:3: ended with status 4, not 0: ./build/qm9cli search --port /dev/ttyUSB9", "page.md:4:"},
        {"another status than the fence's", "```sh status=2\n./build/qm9cli --version\n./build/qm9cli --help\n```\n",
         "page.md:2: ended with status 0, not 2: ./build/qm9cli --version", "page.md:3:"},
        {"a program that should run until stopped but ends", "```sh until-stopped\n./build/qm9sim --bogus\n```\n",
         "page.md:2: ended by itself with status 2", "page.md:3:"},
        {"a background program that ends at once", "```sh\n./build/qm9sim --bogus &\n./build/qm9cli --help\n```\n",
         "page.md:2: ended at once", "page.md:3:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Check check = RunCheck(QString::fromUtf8(c.markdown));
        // The script's own status is 1 whatever the command ended with, be it 4, 0 or 2.
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(check.err.contains(QString::fromUtf8(c.said))) << check.err.toStdString();
        EXPECT_FALSE(check.err.contains(QString::fromUtf8(c.notRun))) << check.err.toStdString();
    }
}

}  // namespace
