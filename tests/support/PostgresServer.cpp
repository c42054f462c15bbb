/*
 * Runs a private PostgreSQL server for tests, with its data, log, socket and password file in one
 * temporary folder. start() creates the cluster, picks a loopback port, points PGPASSFILE at a
 * generated password file, starts the server and creates a first database. Tests can then kill the
 * server and bring it back on the same data and port. Every server program goes through run(),
 * which reports failure as text, and the destructor stops the server and restores the environment
 * variable.
 */
#include "tests/support/PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm9::test {

namespace {

QString BinDir() {
    const QString given = qEnvironmentVariable("QM9_PG_BINDIR");
    return given.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : given;
}

// A port nobody listens on now.
int FreePort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket is closed again before the server starts; 0 means that no port was found.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// The unprivileged user the server runs as when the test is root.
const passwd* ServerUser() { return ::getuid() == 0 ? ::getpwnam("nobody") : nullptr; }

}  // namespace

// An empty result means the server can be run; otherwise the text is the reason to skip.
QString PostgresServer::Missing() {
    if (!QFileInfo(BinDir() + QStringLiteral("/initdb")).isExecutable())
        return QStringLiteral("no PostgreSQL binaries in %1 (QM9_PG_BINDIR names another folder): the PostgreSQL "
                              "cases are skipped")
            .arg(BinDir());
    if (::getuid() == 0 && !ServerUser()) return QStringLiteral("no user 'nobody' to run the PostgreSQL server as");
    return QString();
}

// The server is stopped here, in the body, because dir_ is destroyed only after it and the server
// still works in that folder.
PostgresServer::~PostgresServer() {
    QString why;
    if (running_)
        run(BinDir() + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            why);
    // Tests started_ and not running_, so the variable is also restored after stopHard() or a
    // failed server start.
    if (started_) {
        if (hadPassFile_) qputenv("PGPASSFILE", previousPassFile_);
        else qunsetenv("PGPASSFILE");
    }
}

// Waits up to 120 seconds; a program that does not start, crashes, times out or exits non-zero
// gives false, with its output in why.
bool PostgresServer::run(const QString& program, const QStringList& arguments, QString& why, bool asServerUser) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server programs refuse to run as root, so a root test runs them through runuser as the
    // unprivileged user.
    if (const passwd* user = ServerUser(); user && asServerUser)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QString::fromLocal8Bit(user->pw_name),
                                                       QStringLiteral("--"), program} + arguments);
    else
        p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        why = QStringLiteral("%1 failed: %2").arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PostgresServer::start(QString& why) {
    if (!dir_.isValid()) return why = QStringLiteral("no temporary folder"), false;
    // Two random 64-bit numbers in base 36, at most 13 characters each. Only digits and letters
    // occur, so the password needs no escaping in the password file.
    const QByteArray password = QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    const QString pwFile = dir_.filePath(QStringLiteral("initdb.pw"));
    {
        QFile f(pwFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(password + '\n') < 0) return why = pwFile, false;
    }
    // initdb runs as the other user, who must be able to write in the folder and read the password
    // file.
    if (const passwd* user = ServerUser()) {
        if (::chown(QFile::encodeName(dir_.path()).constData(), user->pw_uid, user->pw_gid) != 0 ||
            ::chown(QFile::encodeName(pwFile).constData(), user->pw_uid, user->pw_gid) != 0)
            return why = QStringLiteral("cannot hand the folder to nobody"), false;
    }
    if (!run(BinDir() + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"), QStringLiteral("qm9"),
              QStringLiteral("--pwfile=") + pwFile, QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--no-sync")},
             why))
        return false;
    // Only initdb reads this file, so it goes as soon as the cluster exists.
    QFile::remove(pwFile);
    port_ = FreePort();
    if (port_ == 0) return why = QStringLiteral("no free port"), false;
    // The password reaches the programs only through the pgpass file.
    const QString passFile = dir_.filePath(QStringLiteral("client.pgpass"));
    {
        QFile f(passFile);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(QStringLiteral("127.0.0.1:%1:*:qm9:").arg(port_).toUtf8() + password + '\n') < 0)
            return why = passFile, false;
        // libpq ignores a password file that group or others can access.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The caller's value is saved before it is overwritten; unset and empty are told apart so that
    // the destructor can restore either.
    hadPassFile_ = qEnvironmentVariableIsSet("PGPASSFILE");
    previousPassFile_ = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(passFile));
    // Set before the server starts, so that a failure below still restores PGPASSFILE.
    started_ = true;
    if (!startServer(why)) return false;
    return createDatabase(QStringLiteral("line"), why);
}

// Needs the cluster and port_ from start(). pg_ctl waits until the server accepts connections;
// fsync is off because the data need not survive a machine crash.
bool PostgresServer::startServer(QString& why) {
    running_ = run(BinDir() + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                    dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-o"),
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port_).arg(dir_.path()),
                    QStringLiteral("start")},
                   why);
    return running_;
}

// Immediate mode ends the server without a clean shutdown, so clients lose their connections and
// the next start goes through recovery. The result of the stop is not reported.
void PostgresServer::stopHard() {
    QString why;
    run(BinDir() + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("immediate"),
         QStringLiteral("-w"), QStringLiteral("stop")},
        why);
    running_ = false;
}

// Reuses the data folder and port_, so addresses from url() and the password file stay valid.
bool PostgresServer::restart(QString& why) { return startServer(why); }

bool PostgresServer::createDatabase(const QString& name, QString& why) {
    // Over the server's own socket folder, where the local user is trusted.
    return run(BinDir() + QStringLiteral("/createdb"),
               {QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"),
                QStringLiteral("qm9"), name},
               why);
}

QString PostgresServer::url(const QString& database) const {
    // Carries no password; libpq finds it through PGPASSFILE, whose entry matches any database
    // name on this port.
    return QStringLiteral("postgresql://qm9@127.0.0.1:%1/%2").arg(port_).arg(database);
}

QString PostgresServer::passFile() const { return dir_.filePath(QStringLiteral("client.pgpass")); }

}  // namespace qm9::test
