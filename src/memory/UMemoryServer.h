#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QSqlDatabase;
class QSqlError;

// The calculation memory on a PostgreSQL server, for offices whose
// workstations share one memory: SQLite's locking does not hold on network
// file systems. The data folder's "VOBDIC.INI" chooses it:
//
//   [SERVER]
//   URL=postgresql://user@host:port/dbname?sslmode=require
//
// The password never stands in that file (the data folder is shared); libpq
// takes it from the user's password file (PGPASSFILE or ~/.pgpass) or logs in
// without one. Without the file, or with an empty URL, the memory stays the
// SQLite file of the data folder.

inline const QString kServerSettingsFile = QStringLiteral("VOBDIC.INI");
inline const QString kServerSection = QStringLiteral("SERVER");
inline const QString kServerUrlKey = QStringLiteral("URL");

struct TMemoryServer {
    QString Url;      // as written; the memory is open on one URL at a time
    QString Shown;    // the URL without password and query, a socket folder decoded
    QString Host;     // empty: libpq's default (the local socket); "/…": a socket folder
    int Port = -1;    // -1: libpq's default
    QString Database; // empty: libpq's default (the user's name)
    QString User;     // empty: libpq's default (the login name)
    // Further libpq parameters from the URL's query, such as sslmode.
    QList<QPair<QString, QString>> Options;

    // How messages name the server: the URL without its query.
    QString DisplayName() const;
    // The Qt connection options: the query's parameters and a connect
    // timeout when the URL gives none.
    QString ConnectOptions() const;
};

// Seconds libpq waits for an unreachable server before it gives up; the
// window waits as long.
inline constexpr int kServerConnectTimeoutSeconds = 5;

// Parses libpq's URI form (postgresql:// or postgres://), the socket-folder
// form (postgresql://user@%2Fvar%2Frun%2Fpostgresql/db) included. Only the
// parameters an office needs pass (sslmode, sslrootcert, sslcrl, sslcert,
// sslkey, channel_binding, connect_timeout, application_name; host only as
// the socket folder of a URL without a host): hostaddr, service, passfile and
// options could send the password elsewhere. Anything else, a password in
// it, or a parameter refused throws EKXDatabaseError with a German message
// that never repeats a password.
TMemoryServer ParseMemoryServerUrl(const QString &url);

// The server "VOBDIC.INI" of the data folder names, or nullopt for the
// SQLite file (no file, no [SERVER] section, or one with an empty URL). A
// file that exists but cannot be read, names [SERVER] or URL more than once,
// holds a password, or whose URL is not usable, throws EKXDatabaseError: a
// workstation must never fall back to a memory of its own unnoticed.
std::optional<TMemoryServer> MemoryServerOfDataDir(const QString &dataDir);

// Connects connectionName (a QPSQL connection already added) to the server,
// requires a UTF8 database, creates the table with its unique index when
// missing (or upgrades one of an earlier version) and then sets the lock
// timeout: a statement waiting longer than that for another workstation
// fails with IsServerLockTimeout, so the caller can wait without freezing.
// Failures throw EKXDatabaseError naming the server and the cause:
// unreachable, login refused, no such database, SSL settings, a setting
// libpq rejects, or the engine's text.
void ConnectMemoryServer(QSqlDatabase &db, const TMemoryServer &server, int lockTimeoutMs);

// True when a statement failed because the connection to the server is gone
// (no SQLSTATE, connection exception or server shut down): the memory must
// connect anew before its next use.
bool IsServerConnectionLost(const QSqlError &error);

// True when a statement gave up waiting for a lock another connection holds
// (lock_timeout, SQLSTATE 55P03).
bool IsServerLockTimeout(const QSqlError &error);

// PostgreSQL's text form of an array of texts ({"a","b"}), for binding a
// whole batch as one parameter cast to text[] or int[].
QString PgArrayLiteral(const QStringList &values);

// Keys of the server-wide advisory locks: one serialises creating the table,
// the other the batches of stores (a hand-back's rows), so two batches never
// wait for each other's rows in opposite order.
inline constexpr qint64 kServerSchemaLock = 0x4B58564F4201; // "KXVOB" 1
inline constexpr qint64 kServerBatchLock = 0x4B58564F4202;  // "KXVOB" 2
