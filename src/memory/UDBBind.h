#pragma once

#include "memory/UMemoryServer.h"
#include "text/UErrors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The calculation memory: the table VOBDIC, one row per description key
// holding the last calculation stored for it. By default it lives in the data
// folder below the host's data folder, SQLite through Qt Sql in the database
// file "VOBDIC.adt"; when the data folder's "VOBDIC.INI" names a PostgreSQL
// server, it lives there (UMemoryServer.h), with the same columns, keys and
// stored texts.
//
// Several program instances share one table: every write runs in a short
// transaction (or in the caller's batch), and a writer that meets another one
// waits up to kBusyTimeoutMs instead of failing. On the server a unique index
// on the key makes concurrent stores of one description end in one row.

class QSqlError;
class QSqlQuery;
class TKXCustomJSON;

// An error of the database; the message carries the engine's text.
class EKXDatabaseError : public EKXError {
public:
    explicit EKXDatabaseError(QString message, bool wholeMemory = false)
        : EKXError(std::move(message)), m_wholeMemory(wholeMemory)
    {
    }
    // The memory as a whole failed (read-only, damaged, disk full, gone), not
    // one row: the rows after it would fail the same way.
    bool WholeMemory() const noexcept { return m_wholeMemory; }

private:
    bool m_wholeMemory;
};

class QSqlError;
// A failure of the memory's table file in the user's words, naming the file:
// read-only, not a memory, damaged, disk full, name too long, no access.
// Other failures keep the engine's text after what was being done.
EKXDatabaseError MemoryFileError(const QString &table, const QString &what, const QSqlError &error);

// A stored item counts only when it parses to a JSON object; anything else
// reads as no calculation (nullptr).
std::unique_ptr<TKXCustomJSON> ParseCalculationItem(const QString &data);

// One row of VOBDIC as stored.
struct TMemoryRow {
    qint64 Id = 0;       // natural order
    quint32 Hash = 0;    // DescriptionKey of the description
    QString Luid;
    QString Description;
    QString Text;
    QString Data;        // JSON text of one calculation item
};

class TDBBind {
public:
    static constexpr int kBusyTimeoutMs = 15000;
    // Overrides kBusyTimeoutMs (milliseconds), for tests and slow networks.
    static constexpr char kBusyTimeoutVariable[] = "KX_DB_BUSY_TIMEOUT_MS";
    // The wait for another writer in effect: the variable when it holds a
    // positive number, otherwise kBusyTimeoutMs.
    static int BusyTimeoutMs();

    // installDir: where the template files are copied from; empty means the
    // program's install folder (GetInstallDir).
    explicit TDBBind(QString installDir = {});
    ~TDBBind();
    TDBBind(const TDBBind &) = delete;
    TDBBind &operator=(const TDBBind &) = delete;

    // Opens the memory the data folder of dbPath chooses, unless it is open
    // there already: the server its "VOBDIC.INI" names (OpenServerMemory), or
    // else the SQLite file (OpenFileMemory). A failure throws and leaves the
    // memory closed.
    void OpenMemory(const QString &dbPath);
    // The SQLite file, whatever "VOBDIC.INI" says: copies missing table files
    // from the install folder into the data folder of dbPath and opens the
    // table there. A missing template throws EFOpenError; a table that cannot
    // be opened throws EKXDatabaseError.
    void OpenFileMemory(const QString &dbPath);
    // At the start of an order: opens a file memory and reads its first and
    // last row, so a file that is missing, no memory or damaged where SQLite
    // looks first is told now and not only at the hand-back. A memory on a
    // server is left for its first use: an unreachable one would hold up the
    // start. Throws as OpenFileMemory, or EKXDatabaseError for a failed read.
    void CheckMemoryAtStart(const QString &dbPath);
    // The table on a PostgreSQL server, created there when missing. An
    // unreachable server or a refused login throws EKXDatabaseError naming
    // the server.
    void OpenServerMemory(const TMemoryServer &server);
    bool IsOpen() const { return m_sql != nullptr; }
    bool OnServer() const { return m_server.has_value(); }
    // Where the table is open: the data folder, or the server's URL; empty
    // before the first open.
    QString ConnectPath() const { return m_connectPath; }

    // Stores one calculated row under DescriptionKey(description): the first
    // row of that key is overwritten, otherwise a row is appended.
    void StoreCalculation(const QString &luid, const QString &description, const QString &itemText);
    // DATA of the first row of the description's key; nullopt when none.
    std::optional<QString> FindCalculationText(const QString &description);

    // The first stored item of the description's key parsed as a JSON
    // object; nullptr when there is none or its text is no JSON object.
    // Lookups show no cursor (the store links no Qt Gui): the
    // earlier-calculation window and "Auto" show the busy cursor around them.
    std::unique_ptr<TKXCustomJSON> FindCalculation(const QString &description);

    // Adds a row as it stands (its key included) unless its key is stored
    // already; true when it was added. Copying a memory twice changes nothing.
    bool InsertIfNewKey(const TMemoryRow &row);

    // Every row of one key, in natural order.
    QList<TMemoryRow> RowsOfKey(quint32 key);
    // The whole table in natural order.
    QList<TMemoryRow> AllRows();
    qint64 RowCount();

    // Runs the following stores in one transaction (a hand-back stores every
    // row). Not nested. Prefer TMemoryBatch, which rolls back on unwinding.
    void BeginBatch();
    void CommitBatch();
    void RollbackBatch();
    bool InBatch() const { return m_inBatch; }

    // Runs the following lookups in one read transaction: SQLite then locks
    // and checks the file once instead of once per lookup. True when one was
    // begun; nothing on the server or inside a batch. Prefer TMemoryReadScope.
    bool BeginRead();
    void EndRead();

private:
    struct Statements;

    void close();
    Statements &sql();
    // A statement failed: raises the error in German; a lost server
    // connection is closed first, so the next OpenMemory connects anew.
    [[noreturn]] void fail(const QString &what, const QSqlError &error);
    void run(QSqlQuery &q, const QString &what);
    void beginTransaction(const QString &what);
    void commitTransaction(const QString &what);
    void rollbackTransaction();
    void storeOnServer(const QString &luid, qint64 key, const QString &description, const QString &itemText);

    QString m_installDir;
    QString m_connectionName;
    QString m_connectPath;
    QString m_tablePath; // the open file memory's table file
    std::optional<TMemoryServer> m_server;
    std::unique_ptr<Statements> m_sql;
    bool m_inBatch = false;
};

// Scope of a run of lookups in one read transaction, ended on leaving.
class TMemoryReadScope {
public:
    explicit TMemoryReadScope(TDBBind &db) : m_db(db), m_begun(db.BeginRead()) {}
    ~TMemoryReadScope()
    {
        if (m_begun)
            m_db.EndRead();
    }
    TMemoryReadScope(const TMemoryReadScope &) = delete;
    TMemoryReadScope &operator=(const TMemoryReadScope &) = delete;

private:
    TDBBind &m_db;
    bool m_begun;
};

// Scope of one batch of stores: committed by Commit, rolled back otherwise.
class TMemoryBatch {
public:
    explicit TMemoryBatch(TDBBind &db) : m_db(db) { m_db.BeginBatch(); }
    ~TMemoryBatch();
    TMemoryBatch(const TMemoryBatch &) = delete;
    TMemoryBatch &operator=(const TMemoryBatch &) = delete;
    void Commit();

private:
    TDBBind &m_db;
    bool m_done = false;
};
