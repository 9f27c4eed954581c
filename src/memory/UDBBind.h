#pragma once

#include "memory/UMemoryServer.h"
#include "text/UErrors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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
// waits up to kBusyTimeoutMs instead of failing, in short slices with the
// lock wait (SetLockWait) between them, so a window keeps painting. On the
// server a unique index on the key and the description's stems makes
// concurrent stores of one description end in one row.
//
// The key is a 28-bit hash and collides; rows of one key are told apart by
// their description, compared by its stems as the key compares it
// (SameStems): a store overwrites only the row of the same description and
// appends otherwise, and lookups take only rows of the same description.

class QSqlError;
class QSqlQuery;
class TKXCustomJSON;
struct TDescriptionId;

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

// One row of VOBDIC as stored.
struct TMemoryRow {
    qint64 Id = 0;       // natural order
    quint32 Hash = 0;    // DescriptionKey of the description
    QString Luid;
    QString Description;
    QString Text;
    QString Data;        // JSON text of one calculation item
};

// One row of a hand-back for StoreCalculations.
struct TStoreRow {
    QString Description;
    QString ItemText; // JSON text of the calculation item
};

// What StoreCalculations did: the rows stored, and those the memory refused
// (their indexes in the given list), with the reason of the first.
struct TStoreResult {
    int Stored = 0;
    QList<qsizetype> Refused;
    QString Reason;
};

// Called between two attempts while another workstation or process holds the
// table, with the text saying what is awaited; false stops waiting.
using TLockWait = std::function<bool(const QString &waitText)>;

class TDBBind {
public:
    // The longest wait for another writer, in all.
    static constexpr int kBusyTimeoutMs = 15000;
    // One attempt's wait inside the engine; between two, the lock wait runs.
    static constexpr int kLockSliceMs = 100;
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

    // How the memory waits for a lock another workstation or process holds;
    // without one (an empty function) it only waits inside the engine. The
    // window sets one that keeps it painting and lets the user stop.
    void SetLockWait(TLockWait wait) { m_lockWait = std::move(wait); }

    // Stores one calculated row under DescriptionKey(description): the first
    // row of that key with the same description (SameStems) is overwritten,
    // otherwise a row is appended.
    void StoreCalculation(const QString &luid, const QString &description, const QString &itemText);
    // Stores a hand-back's rows as StoreCalculation one by one would, in one
    // transaction (or the caller's batch); on the server in a few statements.
    // A row the memory refuses is named in the result and costs the others
    // nothing; a failure of the memory as a whole (WholeMemory) throws, and
    // then nothing of the call is stored.
    TStoreResult StoreCalculations(const QString &luid, const QList<TStoreRow> &rows);
    // DATA of the first row of the description's key with the same
    // description; nullopt when none.
    std::optional<QString> FindCalculationText(const QString &description);
    // FindCalculationText for many descriptions at once, in the given order;
    // on the server a few queries for all of them.
    QList<std::optional<QString>> FindCalculationTexts(const QStringList &descriptions);

    // The first stored item of the description's key parsed as a JSON
    // object; nullptr when there is none or its text is no JSON object.
    // Lookups show no cursor (the store links no Qt Gui): the
    // earlier-calculation window and "Auto" show the busy cursor around them.
    std::unique_ptr<TKXCustomJSON> FindCalculation(const QString &description);
    // A stored item's text parsed as FindCalculation does: nullptr when it is
    // no JSON object.
    static std::unique_ptr<TKXCustomJSON> ParseCalculationItem(const QString &data);

    // Adds a row as it stands (its key included) unless a row of its key and
    // description is stored already; true when it was added. Copying a memory
    // twice changes nothing.
    bool InsertIfNew(const TMemoryRow &row);

    // Every row of one key, in natural order, whatever their descriptions.
    QList<TMemoryRow> RowsOfKey(quint32 key);
    // Every row of the description's key with the same description.
    QList<TMemoryRow> RowsOfDescription(const QString &description);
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
    // Runs a statement; one that meets another writer's lock is tried again
    // after awaitLock, unless a failed attempt would spoil the open write
    // transaction (retryInTransaction: COMMIT may be tried again).
    void run(QSqlQuery &q, const QString &what, bool retryInTransaction = false);
    bool isLockBusy(const QSqlError &error) const;
    // Between two attempts: the lock wait, or the German error (WholeMemory)
    // once kBusyTimeoutMs are over or the user stopped waiting.
    void awaitLock(qint64 waitedMs);
    QString lockWaitText(qint64 waitedMs) const;
    [[noreturn]] void lockBusy(bool stopped);
    // Runs a statement inside the batch under a savepoint, so that a failure
    // leaves the batch usable; waits for locks like run.
    bool runGuarded(QSqlQuery &q, const QString &what, QSqlError *error);
    void storeRowsOnServer(const QString &luid, const QList<TStoreRow> &rows, TStoreResult &result);
    void beginTransaction(const QString &what);
    void commitTransaction(const QString &what);
    void rollbackTransaction();
    void storeOnServer(const QString &luid, const TDescriptionId &id, const QString &description,
                       const QString &itemText);

    QString m_installDir;
    QString m_connectionName;
    QString m_connectPath;
    QString m_tablePath; // the open file memory's table file
    std::optional<TMemoryServer> m_server;
    std::unique_ptr<Statements> m_sql;
    bool m_inBatch = false;
    bool m_inTransaction = false; // a write transaction of the file is open
    TLockWait m_lockWait;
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
