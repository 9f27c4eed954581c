#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kxtest {

// A private PostgreSQL server for one test program, made with Debian's
// postgresql package: initdb into a temporary folder, the server on a free
// port of 127.0.0.1 with its socket in that folder. The superuser "kx" logs
// in by the socket without a password and over TCP only with kPassword. The
// server refuses to run as root: as root the folder and the server belong to
// the user "nobody". The server is this process's child and dies with it.
class PostgresCluster {
public:
    static inline const QString kSuperuser = QStringLiteral("kx");
    static inline const QString kPassword = QStringLiteral("kx-Kennwort");
    static inline const QString kDatabase = QStringLiteral("kalkulation");

    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Why the tests cannot run here (PostgreSQL or Qt's driver is not
    // installed); empty when they can. Such tests skip; anything else fails.
    static QString missingReason();

    // Creates the cluster (first call), starts the server and creates
    // kDatabase when missing. False with error() when that fails.
    bool start();
    // Stops the server (fast shutdown: connections are cut).
    void stop();
    bool running() const { return m_server.state() == QProcess::Running; }
    QString error() const { return m_error; }

    int port() const { return m_port; }
    QString socketDir() const { return m_dir.path(); }
    // postgresql://kx@127.0.0.1:PORT/database (with a query when given).
    QString url(const QString &database = kDatabase, const QString &query = {}) const;

    // Writes a password file (mode 0600) with password for this server into
    // the cluster's folder and points PGPASSFILE at it for this process and
    // its children; the previous value comes back with the cluster's end.
    QString usePasswordFile(const QString &password = kPassword);

    // Runs SQL as superuser over the socket, in database; false with error().
    bool exec(const QString &sql, const QString &database = kDatabase);
    // The first value of a query's first row, as text ("" on failure).
    QString value(const QString &sql, const QString &database = kDatabase);

private:
    bool initCluster();
    bool run(const QString &sql, const QString &database, QString *first);
    void prepareProcess(QProcess &p) const;
    QString serverLog() const;
    QString logTail() const; // the end of the server's log, for messages

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    QProcess m_server;
    QString m_error;
    int m_port = 0;
    bool m_initialised = false;
    int m_connections = 0;
    QByteArray m_oldPassFile;
    bool m_hadPassFile = false;
    bool m_setPassFile = false;
};

} // namespace kxtest
