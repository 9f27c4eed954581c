#include "memory/UDBBind.h"

#include "files/UFileReasons.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "json/UKXJSONText.h"
#include "memory/UKeys.h"
#include "memory/UVobdicSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>

namespace {

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kx-memory-%1").arg(++counter);
}

// SQLite's primary result codes; the driver may report extended ones, whose
// low byte is the primary code.
enum TSqliteCode : int {
    kSqlitePerm = 3,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteReadOnly = 8,
    kSqliteIoError = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteCantOpen = 14,
    kSqliteAuth = 23,
    kSqliteNotADatabase = 26,
};
constexpr int kSqlitePrimaryCodeMask = 0xff;

} // namespace

EKXDatabaseError MemoryFileError(const QString &table, const QString &what, const QSqlError &error)
{
    const QString file = QDir::toNativeSeparators(table);
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & kSqlitePrimaryCodeMask;
    auto whole = [](const QString &text) { return EKXDatabaseError(text, true); };
    switch (ok ? code : 0) {
    case kSqliteReadOnly:
        return whole(QStringLiteral("Die Kalkulationsdatenbank %1 ist schreibgeschützt: Sie haben kein Schreibrecht "
                                    "für die Datei oder ihren Ordner, oder das Laufwerk lässt kein Schreiben zu. "
                                    "Bitten Sie Ihren Administrator um Schreibrecht.")
                         .arg(file));
    case kSqliteNotADatabase:
        return whole(QStringLiteral("Die Datei %1 ist keine Kalkulationsdatenbank. Spielen Sie eine Sicherung der "
                                    "Datei ein.")
                         .arg(file));
    case kSqliteCorrupt:
        return whole(QStringLiteral("Die Kalkulationsdatenbank %1 ist beschädigt. Spielen Sie eine Sicherung der "
                                    "Datei ein.")
                         .arg(file));
    case kSqliteFull:
        return whole(QStringLiteral("Auf dem Datenträger der Kalkulationsdatenbank %1 ist kein Platz mehr frei.")
                         .arg(file));
    case kSqliteCantOpen:
        if (QFileInfo(table).exists() && !QFileInfo(table).isReadable())
            return whole(QStringLiteral("Sie haben keinen Zugriff auf die Kalkulationsdatenbank %1.").arg(file));
        return whole(QStringLiteral("Die Kalkulationsdatenbank %1 kann nicht geöffnet werden. %2")
                         .arg(file, FileFailureReason(table, TFileAccess::Write)));
    case kSqlitePerm:
    case kSqliteAuth:
        return whole(QStringLiteral("Sie haben keinen Zugriff auf die Kalkulationsdatenbank %1.").arg(file));
    case kSqliteIoError:
        return whole(QStringLiteral("Die Kalkulationsdatenbank %1 kann nicht gelesen oder geschrieben werden: Der "
                                    "Datenträger oder das Netzlaufwerk meldet einen Fehler.")
                         .arg(file));
    case kSqliteBusy:
    case kSqliteLocked:
        return whole(QStringLiteral("Die Kalkulationsdatenbank %1 wird gerade an einem anderen Arbeitsplatz "
                                    "geändert. Bitte versuchen Sie es gleich noch einmal.")
                         .arg(file));
    default:
        return EKXDatabaseError(QStringLiteral("Fehler in der Kalkulationsdatenbank %1 (%2):\n%3")
                                    .arg(file, what, error.text()));
    }
}

namespace {

[[noreturn]] void raise(const QString &what, const QSqlError &error)
{
    throw EKXDatabaseError(QStringLiteral("Fehler in der Kalkulationsdatenbank (%1):\n%2")
                               .arg(what, error.text()));
}

TMemoryRow readRow(const QSqlQuery &q)
{
    TMemoryRow row;
    row.Id = q.value(0).toLongLong();
    row.Hash = static_cast<quint32>(q.value(1).toLongLong());
    row.Luid = q.value(2).toString();
    row.Description = q.value(3).toString();
    row.Text = q.value(4).toString();
    row.Data = q.value(5).toString();
    return row;
}

// Qt binds a null QString as SQL NULL; the columns hold texts, empty included.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

constexpr char kSelectColumns[] = "SELECT ID, HASH, LUID, DESCRIPTION, TEXT, DATA FROM VOBDIC ";

} // namespace

// Prepared once per connection: a hand-back runs them thousands of times.
// The server takes a store as one upsert on its unique key; SQLite locates
// the key's first row and updates it or appends one. Transactions on the
// server go through the driver (PostgreSQL cannot prepare them), so their
// statements stay unprepared there.
struct TDBBind::Statements {
    Statements(const QSqlDatabase &db, bool server, QString table = {})
        : Server(server), Table(std::move(table)), locate(db), findData(db), update(db), insert(db), upsert(db), insertNew(db), ofKey(db),
          all(db), count(db), begin(db), commit(db), rollback(db), beginRead(db), savepoint(db)
    {
        prepare(findData, "SELECT DATA FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1");
        prepare(ofKey, QByteArray(kSelectColumns) + "WHERE HASH = ? ORDER BY ID");
        prepare(all, QByteArray(kSelectColumns) + "ORDER BY ID");
        prepare(count, "SELECT COUNT(*) FROM VOBDIC");
        if (server) {
            prepare(upsert, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA) VALUES (?, ?, ?, ?, ?) "
                            "ON CONFLICT (HASH) DO UPDATE SET LUID = EXCLUDED.LUID, DESCRIPTION = EXCLUDED.DESCRIPTION, "
                            "TEXT = EXCLUDED.TEXT, DATA = EXCLUDED.DATA");
            prepare(insertNew, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA) VALUES (?, ?, ?, ?, ?) "
                               "ON CONFLICT (HASH) DO NOTHING");
            return;
        }
        prepare(locate, "SELECT ID FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1");
        prepare(update, "UPDATE VOBDIC SET LUID = ?, HASH = ?, DESCRIPTION = ?, TEXT = ?, DATA = ? WHERE ID = ?");
        prepare(insert, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA) VALUES (?, ?, ?, ?, ?)");
        // IMMEDIATE takes the write lock at once, so two writers queue on the
        // busy timeout instead of one failing when it upgrades a read lock.
        prepare(begin, "BEGIN IMMEDIATE");
        prepare(commit, "COMMIT");
        prepare(rollback, "ROLLBACK");
        // Deferred: a run of lookups takes only the shared lock.
        prepare(beginRead, "BEGIN");
    }

    void prepare(QSqlQuery &q, const QByteArray &sql) const
    {
        q.setForwardOnly(true);
        if (q.prepare(QString::fromLatin1(sql)))
            return;
        // SQLite reads the file first here: a file that is no memory or is
        // damaged shows now.
        const QString what = QStringLiteral("Tabelle VOBDIC öffnen");
        if (!Table.isEmpty())
            throw MemoryFileError(Table, what, q.lastError());
        raise(what, q.lastError());
    }

    // Binds the five columns of a new row in the order of the insert.
    static void bindRow(QSqlQuery &q, const QString &luid, qint64 key, const QString &description,
                        const QString &descriptionText, const QString &data)
    {
        q.bindValue(0, text(luid));
        q.bindValue(1, key);
        q.bindValue(2, text(description));
        q.bindValue(3, text(descriptionText));
        q.bindValue(4, text(data));
    }

    const bool Server;
    const QString Table; // of a file memory
    QSqlQuery locate, findData, update, insert, upsert, insertNew, ofKey, all, count, begin, commit, rollback, beginRead;
    // Savepoints on the server: one failing row must not abort the batch.
    QSqlQuery savepoint;
};

TDBBind::TDBBind(QString installDir)
    : m_installDir(std::move(installDir)), m_connectionName(nextConnectionName())
{
}

TDBBind::~TDBBind()
{
    if (m_inBatch) {
        try {
            RollbackBatch();
        } catch (const EKXError &) {
            // The connection closes below; SQLite drops the open transaction.
        }
    }
    close();
}

void TDBBind::close()
{
    m_sql.reset();
    m_connectPath.clear();
    m_tablePath.clear();
    m_server.reset();
    m_inBatch = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

int TDBBind::BusyTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kBusyTimeoutVariable, &ok);
    return ok && ms > 0 ? ms : kBusyTimeoutMs;
}

void TDBBind::OpenMemory(const QString &dbPath)
{
    if (const std::optional<TMemoryServer> server = MemoryServerOfDataDir(GetDataDir(dbPath)))
        OpenServerMemory(*server);
    else
        OpenFileMemory(dbPath);
}

void TDBBind::OpenFileMemory(const QString &dbPath)
{
    // Told in the user's words: which memory is missing and where it lives,
    // not which of its files.
    if (!HasDataFolder(dbPath))
        throw EFOpenError(QStringLiteral(
            "Die Kalkulationsdatenbank steht nicht zur Verfügung: Tarvex hat keinen Datenordner genannt, in dem sie "
            "liegt (\"%1\" im Datenordner von Tarvex).")
                                   .arg(GetDataDir(QString()) + QLatin1String(vobdic::kTableFile)));
    // A folder the user may not enter hides the files in it: that, not a
    // missing memory, is the cause.
    if (const QFileInfo folder(GetDataDir(dbPath)); folder.isDir() && (!folder.isExecutable() || !folder.isReadable()))
        throw EKXDatabaseError(QStringLiteral("Sie haben keinen Zugriff auf den Datenordner %1 mit der "
                                              "Kalkulationsdatenbank.")
                                   .arg(QDir::toNativeSeparators(folder.absoluteFilePath())),
                               true);
    QString table;
    for (const char *name : {vobdic::kIndexFile, vobdic::kTableFile, vobdic::kMemoFile}) {
        QString path;
        try {
            path = ProvideDataFile(dbPath, QLatin1String(name), m_installDir);
        } catch (const EKXError &e) {
            throw EFOpenError(
                QStringLiteral("Die Kalkulationsdatenbank fehlt im Datenordner %1 und kann nicht aus der "
                               "Vorlage angelegt werden:\n%2")
                    .arg(GetDataDir(dbPath), e.message()));
        }
        if (name == vobdic::kTableFile)
            table = path;
    }
    const QString dataDir = GetDataDir(dbPath);
    if (IsOpen() && !OnServer() && m_connectPath == dataDir)
        return;
    if (m_inBatch)
        throw EKXDatabaseError(QStringLiteral("Die Kalkulationsdatenbank kann während einer Transaktion nicht gewechselt werden."));

    close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // mode=rw: a table file that vanished is an error, never a fresh
        // empty database without the table.
        QUrl url = QUrl::fromLocalFile(table);
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs()));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            close();
            throw MemoryFileError(table, QStringLiteral("öffnen"), error);
        }
        try {
            m_sql = std::make_unique<Statements>(db, false, table);
        } catch (...) {
            db = QSqlDatabase();
            close();
            throw;
        }
    }
    // Only a table that really opened counts as open on this folder, so a
    // failed open is tried again on the next call.
    m_connectPath = dataDir;
    m_tablePath = table;
}

void TDBBind::CheckMemoryAtStart(const QString &dbPath)
{
    if (MemoryServerOfDataDir(GetDataDir(dbPath)))
        return;
    OpenFileMemory(dbPath);
    const QString what = QStringLiteral("Kalkulationen lesen");
    for (const char *sql : {"SELECT ID FROM VOBDIC ORDER BY ID LIMIT 1", "SELECT ID FROM VOBDIC ORDER BY ID DESC LIMIT 1"}) {
        QSqlQuery probe(QSqlDatabase::database(m_connectionName, false));
        if (!probe.exec(QString::fromLatin1(sql)) || (probe.next(), probe.lastError().isValid()))
            fail(what, probe.lastError());
    }
}

void TDBBind::OpenServerMemory(const TMemoryServer &server)
{
    if (IsOpen() && OnServer() && m_connectPath == server.Url)
        return;
    if (m_inBatch)
        throw EKXDatabaseError(QStringLiteral("Die Kalkulationsdatenbank kann während einer Transaktion nicht gewechselt werden."));

    close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        try {
            if (!db.isValid())
                throw EKXDatabaseError(QStringLiteral("Für den Datenbankserver %1 fehlt der PostgreSQL-Treiber von Qt "
                                                      "(Paket libqt6sql6-psql).")
                                           .arg(server.DisplayName()));
            ConnectMemoryServer(db, server, BusyTimeoutMs());
            m_sql = std::make_unique<Statements>(db, true);
        } catch (const EKXDatabaseError &e) {
            db = QSqlDatabase();
            close();
            // Name the server also when preparing failed.
            if (e.message().contains(server.DisplayName()))
                throw;
            throw EKXDatabaseError(QStringLiteral("Datenbankserver %1: %2").arg(server.DisplayName(), e.message()));
        }
    }
    m_server = server;
    m_connectPath = server.Url;
}

TDBBind::Statements &TDBBind::sql()
{
    if (!m_sql)
        throw EKXDatabaseError(QStringLiteral("Die Kalkulationsdatenbank ist nicht geöffnet."));
    return *m_sql;
}

void TDBBind::fail(const QString &what, const QSqlError &error)
{
    if (!m_server)
        throw MemoryFileError(m_tablePath, what, error);
    const TMemoryServer server = *m_server;
    const bool lost = IsServerConnectionLost(error);
    if (lost)
        close();
    const QString reason = error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText().trimmed();
    throw EKXDatabaseError((lost ? QStringLiteral("Die Verbindung zum Datenbankserver %1 ist unterbrochen (%2):\n%3")
                                 : QStringLiteral("Fehler in der Kalkulationsdatenbank auf dem Datenbankserver %1 "
                                                  "(%2):\n%3"))
                               .arg(server.DisplayName(), what, reason));
}

void TDBBind::run(QSqlQuery &q, const QString &what)
{
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        fail(what, error);
    }
}

void TDBBind::beginTransaction(const QString &what)
{
    Statements &s = sql();
    if (!s.Server) {
        run(s.begin, what);
        s.begin.finish();
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        fail(what, db.lastError());
}

void TDBBind::commitTransaction(const QString &what)
{
    Statements &s = sql();
    if (!s.Server) {
        run(s.commit, what);
        s.commit.finish();
        return;
    }
    // The driver also sees a commit the server turned into a rollback.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.commit())
        fail(what, db.lastError());
}

void TDBBind::rollbackTransaction()
{
    if (!m_sql)
        return;
    if (!m_sql->Server) {
        if (m_sql->rollback.exec())
            m_sql->rollback.finish();
        return;
    }
    QSqlDatabase::database(m_connectionName, false).rollback();
}

void TDBBind::StoreCalculation(const QString &luid, const QString &description, const QString &itemText)
{
    Statements &s = sql();
    const qint64 key = DescriptionKey(description);
    const QString what = QStringLiteral("Kalkulation speichern");
    if (s.Server) {
        storeOnServer(luid, key, description, itemText);
        return;
    }
    const bool ownTransaction = !m_inBatch;
    if (ownTransaction)
        beginTransaction(what);
    try {
        s.locate.bindValue(0, key);
        run(s.locate, what);
        const bool found = s.locate.next();
        const qint64 id = found ? s.locate.value(0).toLongLong() : 0;
        s.locate.finish();

        QSqlQuery &write = found ? s.update : s.insert;
        Statements::bindRow(write, luid, key, description, description, itemText);
        if (found)
            write.bindValue(5, id);
        run(write, what);
        write.finish();
        if (ownTransaction)
            commitTransaction(what);
    } catch (...) {
        if (ownTransaction)
            rollbackTransaction();
        throw;
    }
}

void TDBBind::storeOnServer(const QString &luid, qint64 key, const QString &description, const QString &itemText)
{
    const QString what = QStringLiteral("Kalkulation speichern");
    // PostgreSQL's texts cannot hold the character 0; it must not cut a text
    // short unnoticed.
    for (const QString *value : {&luid, &description, &itemText})
        if (value->contains(QChar(0)))
            throw EKXDatabaseError(QStringLiteral("Die Kalkulation \"%1\" enthält ein Nullzeichen, das der "
                                                  "Datenbankserver nicht speichern kann.")
                                       .arg(QString(description).remove(QChar(0))));
    Statements &s = sql();
    Statements::bindRow(s.upsert, luid, key, description, description, itemText);
    // Alone, the upsert is its own transaction. In a batch a savepoint keeps
    // a failing row from aborting the rows stored before it.
    if (!m_inBatch) {
        run(s.upsert, what);
        s.upsert.finish();
        return;
    }
    if (!s.savepoint.exec(QStringLiteral("SAVEPOINT kx_row")))
        fail(what, s.savepoint.lastError());
    if (!s.upsert.exec()) {
        const QSqlError error = s.upsert.lastError();
        s.upsert.finish();
        if (!IsServerConnectionLost(error))
            s.savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT kx_row"));
        fail(what, error);
    }
    s.upsert.finish();
    if (!s.savepoint.exec(QStringLiteral("RELEASE SAVEPOINT kx_row")))
        fail(what, s.savepoint.lastError());
}

bool TDBBind::InsertIfNewKey(const TMemoryRow &row)
{
    Statements &s = sql();
    const QString what = QStringLiteral("Kalkulation kopieren");
    const qint64 key = row.Hash;
    if (s.Server) {
        Statements::bindRow(s.insertNew, row.Luid, key, row.Description, row.Text, row.Data);
        run(s.insertNew, what);
        const bool added = s.insertNew.numRowsAffected() > 0;
        s.insertNew.finish();
        return added;
    }
    s.locate.bindValue(0, key);
    run(s.locate, what);
    const bool found = s.locate.next();
    s.locate.finish();
    if (found)
        return false;
    Statements::bindRow(s.insert, row.Luid, key, row.Description, row.Text, row.Data);
    run(s.insert, what);
    s.insert.finish();
    return true;
}

std::optional<QString> TDBBind::FindCalculationText(const QString &description)
{
    Statements &s = sql();
    s.findData.bindValue(0, static_cast<qint64>(DescriptionKey(description)));
    run(s.findData, QStringLiteral("Kalkulation suchen"));
    std::optional<QString> data;
    if (s.findData.next())
        data = s.findData.value(0).toString();
    s.findData.finish();
    return data;
}

namespace {

} // namespace

std::unique_ptr<TKXCustomJSON> ParseCalculationItem(const QString &data)
{
    std::unique_ptr<TKXCustomJSON> item = TKXJSONText::ParseText(data);
    if (item && item->Kind() != js_Object)
        item.reset();
    return item;
}

std::unique_ptr<TKXCustomJSON> TDBBind::FindCalculation(const QString &description)
{
    const std::optional<QString> data = FindCalculationText(description);
    return data ? ParseCalculationItem(*data) : nullptr;
}

QList<TMemoryRow> TDBBind::RowsOfKey(quint32 key)
{
    Statements &s = sql();
    s.ofKey.bindValue(0, static_cast<qint64>(key));
    run(s.ofKey, QStringLiteral("Kalkulationen lesen"));
    QList<TMemoryRow> rows;
    while (s.ofKey.next())
        rows.append(readRow(s.ofKey));
    s.ofKey.finish();
    return rows;
}

QList<TMemoryRow> TDBBind::AllRows()
{
    Statements &s = sql();
    run(s.all, QStringLiteral("Kalkulationen lesen"));
    QList<TMemoryRow> rows;
    while (s.all.next())
        rows.append(readRow(s.all));
    s.all.finish();
    return rows;
}

qint64 TDBBind::RowCount()
{
    Statements &s = sql();
    run(s.count, QStringLiteral("Kalkulationen zählen"));
    const qint64 n = s.count.next() ? s.count.value(0).toLongLong() : 0;
    s.count.finish();
    return n;
}

void TDBBind::BeginBatch()
{
    Statements &s = sql();
    if (m_inBatch)
        throw EKXDatabaseError(QStringLiteral("Es läuft bereits eine Transaktion der Kalkulationsdatenbank."));
    const QString what = QStringLiteral("Transaktion beginnen");
    beginTransaction(what);
    m_inBatch = true;
    if (!s.Server)
        return;
    // One batch at a time on the server: two hand-backs storing the same
    // descriptions in different orders would otherwise wait for each other.
    QSqlQuery lock(QSqlDatabase::database(m_connectionName, false));
    lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    lock.bindValue(0, kServerBatchLock);
    if (!lock.exec()) {
        const QSqlError error = lock.lastError();
        m_inBatch = false;
        rollbackTransaction();
        fail(what, error);
    }
}

void TDBBind::CommitBatch()
{
    sql();
    if (!m_inBatch)
        return;
    m_inBatch = false;
    try {
        commitTransaction(QStringLiteral("Transaktion abschließen"));
    } catch (...) {
        // Leave no half-open transaction behind on the shared table.
        rollbackTransaction();
        throw;
    }
}

void TDBBind::RollbackBatch()
{
    Statements &s = sql();
    if (!m_inBatch)
        return;
    m_inBatch = false;
    if (s.Server) {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!db.rollback())
            fail(QStringLiteral("Transaktion zurücknehmen"), db.lastError());
        return;
    }
    run(s.rollback, QStringLiteral("Transaktion zurücknehmen"));
    s.rollback.finish();
}

bool TDBBind::BeginRead()
{
    Statements &s = sql();
    if (s.Server || m_inBatch)
        return false;
    run(s.beginRead, QStringLiteral("Kalkulation suchen"));
    s.beginRead.finish();
    return true;
}

void TDBBind::EndRead()
{
    // Nothing was written, so ending by a rollback is the same as a commit
    // and cannot fail in a way the caller could act on.
    rollbackTransaction();
}

TMemoryBatch::~TMemoryBatch()
{
    if (m_done)
        return;
    try {
        m_db.RollbackBatch();
    } catch (const EKXError &) {
        // Unwinding already; the engine drops the transaction on close.
    }
}

void TMemoryBatch::Commit()
{
    m_done = true;
    m_db.CommitBatch();
}
