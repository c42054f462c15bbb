#pragma once
// A PostgreSQL server of the test's own: initdb into a temporary folder, a
// free port on 127.0.0.1, password (SCRAM) authentication over TCP, run as
// an unprivileged user when the test runs as root (the server refuses
// root). The user qm9 has a random password, kept in a pgpass file that
// PGPASSFILE names while the server object lives. Stopped at the end.

#include <QString>
#include <QTemporaryDir>

namespace qm9::test {

class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Where this machine has no PostgreSQL binaries: the line that says so
    // (the test skips). Empty when they are there.
    static QString Missing();

    // Creates the cluster and the database "line", and starts the server.
    // On failure `why` says what went wrong.
    bool start(QString& why);
    // pg_ctl stop -m immediate: the server ends at once, as in a crash.
    void stopHard();
    // Starts the stopped server again on the same port.
    bool restart(QString& why);
    // A database of its own beside "line".
    bool createDatabase(const QString& name, QString& why);

    int port() const { return port_; }
    // postgresql://qm9@127.0.0.1:PORT/<database>
    QString url(const QString& database = QStringLiteral("line")) const;
    // The password file with qm9's password (for a test that spoils it).
    QString passFile() const;

private:
    bool run(const QString& program, const QStringList& arguments, QString& why, bool asServerUser = true);
    bool startServer(QString& why);

    QTemporaryDir dir_;
    int port_ = 0;
    bool running_ = false;
    QByteArray previousPassFile_;
    bool hadPassFile_ = false;
    bool started_ = false;
};

}  // namespace qm9::test
