#include "memory/UDBBind.h"

#include "files/UFileReasons.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "json/UKXJSONText.h"
#include "memory/UKeys.h"
#include "memory/UVobdicSchema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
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

// Another connection holds the file's lock longer than one slice.
bool isFileBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & kSqlitePrimaryCodeMask;
    return ok && (code == kSqliteBusy || code == kSqliteLocked);
}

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
// The server takes a store as one upsert on its unique key and stems, a
// hand-back's rows as a few multi-row upserts; SQLite locates the first row
// of the key with the same description and updates it or appends one.
// Transactions on the server go through the driver (PostgreSQL cannot
// prepare them), so their statements stay unprepared there.
struct TDBBind::Statements {
    // awaitLock: called between attempts while another writer holds the file
    // (SQLite reads the schema when preparing).
    Statements(const QSqlDatabase &db, bool server, QString table = {},
               std::function<void(qint64 waitedMs)> awaitLock = {})
        : Server(server), Table(std::move(table)), AwaitLock(std::move(awaitLock)), locate(db), findData(db), update(db), insert(db), upsert(db),
          upsertRows(db), insertNew(db), findDataOf(db), ofKey(db), ofDescription(db), all(db), count(db), begin(db),
          commit(db), rollback(db), beginRead(db), savepoint(db)
    {
        prepare(ofKey, QByteArray(kSelectColumns) + "WHERE HASH = ? ORDER BY ID");
        prepare(all, QByteArray(kSelectColumns) + "ORDER BY ID");
        prepare(count, "SELECT COUNT(*) FROM VOBDIC");
        if (server) {
            prepare(findData, "SELECT DATA FROM VOBDIC WHERE HASH = ? AND STEMKEY = ? ORDER BY ID LIMIT 1");
            prepare(ofDescription, QByteArray(kSelectColumns) + "WHERE HASH = ? AND STEMKEY = ? ORDER BY ID");
            // Every description of a batch in one query: the pairs of key and
            // stems come as two arrays, answered from the unique index.
            prepare(findDataOf, "SELECT v.STEMKEY, v.DATA FROM VOBDIC v "
                                "JOIN unnest(?::int[], ?::text[]) AS w(h, s) ON v.HASH = w.h AND v.STEMKEY = w.s "
                                "ORDER BY v.ID");
            prepare(upsert, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA, STEMKEY) "
                            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (HASH, STEMKEY) DO UPDATE SET "
                            "LUID = EXCLUDED.LUID, DESCRIPTION = EXCLUDED.DESCRIPTION, TEXT = EXCLUDED.TEXT, "
                            "DATA = EXCLUDED.DATA");
            // Many rows in one statement, as arrays; ORDER BY keeps their
            // natural order for new rows.
            prepare(upsertRows, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA, STEMKEY) "
                                "SELECT ?, r.h, r.d, r.d, r.x, r.s "
                                "FROM unnest(?::int[], ?::text[], ?::text[], ?::text[]) WITH ORDINALITY AS r(h, d, x, s, n) "
                                "ORDER BY r.n ON CONFLICT (HASH, STEMKEY) DO UPDATE SET "
                                "LUID = EXCLUDED.LUID, DESCRIPTION = EXCLUDED.DESCRIPTION, TEXT = EXCLUDED.TEXT, "
                                "DATA = EXCLUDED.DATA");
            prepare(insertNew, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA, STEMKEY) "
                               "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (HASH, STEMKEY) DO NOTHING");
            return;
        }
        prepare(findData, "SELECT DESCRIPTION, DATA FROM VOBDIC WHERE HASH = ? ORDER BY ID");
        prepare(locate, "SELECT ID, DESCRIPTION FROM VOBDIC WHERE HASH = ? ORDER BY ID");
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
        QElapsedTimer waited;
        waited.start();
        bool prepared = q.prepare(QString::fromLatin1(sql));
        while (!prepared && AwaitLock && isFileBusy(q.lastError())) {
            AwaitLock(waited.elapsed());
            prepared = q.prepare(QString::fromLatin1(sql));
        }
        if (prepared)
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
    const std::function<void(qint64 waitedMs)> AwaitLock;
    QSqlQuery locate, findData, update, insert, upsert, upsertRows, insertNew, findDataOf, ofKey, ofDescription, all,
        count, begin, commit, rollback, beginRead;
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
    m_inTransaction = false;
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
        // SQLite waits one slice for another writer; the rest of the wait
        // runs between attempts (awaitLock), where the window can paint.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kLockSliceMs));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            close();
            throw MemoryFileError(table, QStringLiteral("öffnen"), error);
        }
        try {
            m_tablePath = table; // named while waiting
            m_sql = std::make_unique<Statements>(db, false, table, [this](qint64 waitedMs) { awaitLock(waitedMs); });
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
        probe.setForwardOnly(true);
        if (!probe.prepare(QString::fromLatin1(sql)))
            fail(what, probe.lastError());
        run(probe, what);
        if (probe.next(), probe.lastError().isValid())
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
            ConnectMemoryServer(db, server, kLockSliceMs);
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
    const QString reason = error.databaseText().trimmed().isEmpty() ? error.text() : error.databaseText().trimmed();
    if (!IsServerConnectionLost(error))
        throw EKXDatabaseError(QStringLiteral("Fehler in der Kalkulationsdatenbank auf dem Datenbankserver %1 (%2):\n%3")
                                   .arg(server.DisplayName(), what, reason));
    // The connection is gone with everything of its transaction: the whole
    // memory failed, and the next OpenMemory connects anew.
    const bool inBatch = m_inBatch;
    close();
    QString text = QStringLiteral("Die Verbindung zum Datenbankserver %1 ist unterbrochen (%2):\n%3")
                       .arg(server.DisplayName(), what, reason);
    if (inBatch)
        text += QStringLiteral("\nVon diesen Kalkulationen ist keine auf dem Server gespeichert; beim nächsten "
                               "Übernehmen werden sie alle gespeichert.");
    throw EKXDatabaseError(text, true);
}

bool TDBBind::isLockBusy(const QSqlError &error) const
{
    return m_server ? IsServerLockTimeout(error) : isFileBusy(error);
}

QString TDBBind::lockWaitText(qint64 waitedMs) const
{
    constexpr qint64 kMsPerSecond = 1000;
    const qint64 left = std::max<qint64>(0, (BusyTimeoutMs() - waitedMs + kMsPerSecond - 1) / kMsPerSecond);
    const QString where = m_server ? QStringLiteral("auf dem Datenbankserver %1").arg(m_server->DisplayName())
                                   : QDir::toNativeSeparators(m_tablePath);
    return QStringLiteral("Warte auf die Kalkulationsdatenbank %1: Ein anderer Arbeitsplatz speichert gerade. "
                          "Noch höchstens %2 s …")
        .arg(where)
        .arg(left);
}

void TDBBind::lockBusy(bool stopped)
{
    const QString stop = stopped ? QStringLiteral("Sie haben das Warten auf die Kalkulationsdatenbank beendet. ")
                                 : QString();
    if (m_server)
        throw EKXDatabaseError(stop + QStringLiteral("Auf dem Datenbankserver %1 speichert gerade ein anderer "
                                                     "Arbeitsplatz in die Kalkulationsdatenbank. Bitte versuchen Sie "
                                                     "es gleich noch einmal.")
                                          .arg(m_server->DisplayName()),
                               true);
    throw EKXDatabaseError(stop + QStringLiteral("Die Kalkulationsdatenbank %1 wird gerade an einem anderen "
                                                 "Arbeitsplatz oder von einem anderen Programm gespeichert. Bitte "
                                                 "versuchen Sie es gleich noch einmal.")
                                      .arg(QDir::toNativeSeparators(m_tablePath)),
                           true);
}

void TDBBind::awaitLock(qint64 waitedMs)
{
    if (waitedMs >= BusyTimeoutMs())
        lockBusy(false);
    if (m_lockWait && !m_lockWait(lockWaitText(waitedMs)))
        lockBusy(true);
}

void TDBBind::run(QSqlQuery &q, const QString &what, bool retryInTransaction)
{
    QElapsedTimer waited;
    waited.start();
    while (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        // Inside a write transaction SQLite must roll back after a busy
        // statement, and PostgreSQL's transaction is aborted: not tried again.
        const bool retry = !m_inBatch && (!m_inTransaction || retryInTransaction);
        if (!retry || !isLockBusy(error))
            fail(what, error);
        awaitLock(waited.elapsed());
    }
}

void TDBBind::beginTransaction(const QString &what)
{
    Statements &s = sql();
    if (!s.Server) {
        run(s.begin, what);
        s.begin.finish();
        m_inTransaction = true;
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        fail(what, db.lastError());
    m_inTransaction = true;
}

void TDBBind::commitTransaction(const QString &what)
{
    Statements &s = sql();
    if (!s.Server) {
        // A commit that meets a reader is tried again; the transaction stays.
        run(s.commit, what, true);
        s.commit.finish();
        m_inTransaction = false;
        return;
    }
    // The driver also sees a commit the server turned into a rollback.
    m_inTransaction = false;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.commit())
        fail(what, db.lastError());
}

void TDBBind::rollbackTransaction()
{
    m_inTransaction = false;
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
    const QString what = QStringLiteral("Kalkulation speichern");
    if (s.Server) {
        storeOnServer(luid, DescriptionId(description), description, itemText);
        return;
    }
    const qint64 key = DescriptionKey(description);
    const bool ownTransaction = !m_inBatch;
    if (ownTransaction)
        beginTransaction(what);
    try {
        s.locate.bindValue(0, key);
        run(s.locate, what);
        std::optional<qint64> id;
        while (!id && s.locate.next())
            if (SameStems(s.locate.value(1).toString(), description))
                id = s.locate.value(0).toLongLong();
        s.locate.finish();

        QSqlQuery &write = id ? s.update : s.insert;
        Statements::bindRow(write, luid, key, description, description, itemText);
        if (id)
            write.bindValue(5, *id);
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

namespace {

const QString kStoreWhat = QStringLiteral("Kalkulation speichern");

// PostgreSQL's texts cannot hold the character 0; it must not cut a text
// short unnoticed.
void refuseNullCharacter(const QString &luid, const QString &description, const QString &itemText)
{
    for (const QString *value : {&luid, &description, &itemText})
        if (value->contains(QChar(0)))
            throw EKXDatabaseError(QStringLiteral("Die Kalkulation \"%1\" enthält ein Nullzeichen, das der "
                                                  "Datenbankserver nicht speichern kann.")
                                       .arg(QString(description).remove(QChar(0))));
}

} // namespace

bool TDBBind::runGuarded(QSqlQuery &q, const QString &what, QSqlError *error)
{
    Statements &s = sql();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!s.savepoint.exec(QStringLiteral("SAVEPOINT kx_row")))
            fail(what, s.savepoint.lastError());
        if (q.exec()) {
            if (!s.savepoint.exec(QStringLiteral("RELEASE SAVEPOINT kx_row")))
                fail(what, s.savepoint.lastError());
            return true;
        }
        const QSqlError failed = q.lastError();
        q.finish();
        if (IsServerConnectionLost(failed))
            fail(what, failed);
        if (!s.savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT kx_row")))
            fail(what, s.savepoint.lastError());
        if (!isLockBusy(failed)) {
            *error = failed;
            return false;
        }
        awaitLock(waited.elapsed());
    }
}

void TDBBind::storeOnServer(const QString &luid, const TDescriptionId &id, const QString &description,
                            const QString &itemText)
{
    refuseNullCharacter(luid, description, itemText);
    Statements &s = sql();
    Statements::bindRow(s.upsert, luid, id.Key, description, description, itemText);
    s.upsert.bindValue(5, id.StemKey);
    // Alone, the upsert is its own transaction. In a batch a savepoint keeps
    // a failing row from aborting the rows stored before it.
    if (!m_inBatch) {
        run(s.upsert, kStoreWhat);
        s.upsert.finish();
        return;
    }
    QSqlError error;
    if (!runGuarded(s.upsert, kStoreWhat, &error))
        fail(kStoreWhat, error);
    s.upsert.finish();
}

TStoreResult TDBBind::StoreCalculations(const QString &luid, const QList<TStoreRow> &rows)
{
    Statements &s = sql();
    TStoreResult result;
    const bool ownBatch = !m_inBatch;
    if (ownBatch)
        BeginBatch();
    try {
        if (s.Server) {
            storeRowsOnServer(luid, rows, result);
        } else {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                try {
                    StoreCalculation(luid, rows[i].Description, rows[i].ItemText);
                    ++result.Stored;
                } catch (const EKXDatabaseError &e) {
                    if (e.WholeMemory())
                        throw;
                    if (result.Refused.isEmpty())
                        result.Reason = e.message();
                    result.Refused << i;
                }
            }
        }
        if (ownBatch)
            CommitBatch();
    } catch (...) {
        if (ownBatch && m_inBatch) {
            try {
                RollbackBatch();
            } catch (const EKXError &) {
                // The first error is the one to tell; the engine drops the
                // transaction with the connection.
            }
        }
        throw;
    }
    return result;
}

void TDBBind::storeRowsOnServer(const QString &luid, const QList<TStoreRow> &rows, TStoreResult &result)
{
    // Rows per statement: a hand-back takes a few round trips, and one
    // statement stays well below a megabyte; larger ones cost more in copying
    // on both ends (measured with bench_server) than the round trips save.
    constexpr qsizetype kRowsPerStatement = 250;
    const auto refuse = [&result](qsizetype i, const QString &why) {
        if (result.Refused.isEmpty())
            result.Reason = why;
        result.Refused << i;
    };
    // One entry per description: a later row of the same description wins,
    // as it would stored row by row; the entry keeps the place of the first.
    struct TEntry {
        TDescriptionId Id;
        qsizetype Row = 0;     // whose texts are stored
        QList<qsizetype> Rows; // every row it stands for
    };
    QList<TEntry> entries;
    QHash<QString, qsizetype> entryOf;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        try {
            refuseNullCharacter(luid, rows[i].Description, rows[i].ItemText);
        } catch (const EKXDatabaseError &e) {
            refuse(i, e.message());
            continue;
        }
        TDescriptionId id = DescriptionId(rows[i].Description);
        const auto found = entryOf.constFind(id.StemKey);
        if (found != entryOf.constEnd()) {
            TEntry &entry = entries[*found];
            entry.Row = i;
            entry.Rows << i;
            continue;
        }
        entryOf.insert(id.StemKey, entries.size());
        entries.append({std::move(id), i, {i}});
    }

    Statements &s = sql();
    for (qsizetype first = 0; first < entries.size(); first += kRowsPerStatement) {
        const qsizetype last = std::min(entries.size(), first + kRowsPerStatement);
        QStringList keys, descriptions, items, stemKeys;
        for (qsizetype e = first; e < last; ++e) {
            const TStoreRow &row = rows[entries[e].Row];
            keys << QString::number(entries[e].Id.Key);
            descriptions << row.Description;
            items << row.ItemText;
            stemKeys << entries[e].Id.StemKey;
        }
        s.upsertRows.bindValue(0, text(luid));
        s.upsertRows.bindValue(1, PgArrayLiteral(keys));
        s.upsertRows.bindValue(2, PgArrayLiteral(descriptions));
        s.upsertRows.bindValue(3, PgArrayLiteral(items));
        s.upsertRows.bindValue(4, PgArrayLiteral(stemKeys));
        QSqlError error;
        const bool stored = runGuarded(s.upsertRows, kStoreWhat, &error);
        s.upsertRows.finish();
        if (stored) {
            for (qsizetype e = first; e < last; ++e)
                result.Stored += static_cast<int>(entries[e].Rows.size());
            continue;
        }
        // The statement refused something: row by row, to store the others
        // and name the ones refused.
        for (qsizetype e = first; e < last; ++e) {
            const TStoreRow &row = rows[entries[e].Row];
            try {
                storeOnServer(luid, entries[e].Id, row.Description, row.ItemText);
                result.Stored += static_cast<int>(entries[e].Rows.size());
            } catch (const EKXDatabaseError &refused) {
                if (refused.WholeMemory())
                    throw;
                for (const qsizetype i : entries[e].Rows)
                    refuse(i, refused.message());
            }
        }
    }
    std::sort(result.Refused.begin(), result.Refused.end());
}

bool TDBBind::InsertIfNew(const TMemoryRow &row)
{
    Statements &s = sql();
    const QString what = QStringLiteral("Kalkulation kopieren");
    const qint64 key = row.Hash;
    if (s.Server) {
        refuseNullCharacter(row.Luid, row.Description, row.Text + row.Data);
        Statements::bindRow(s.insertNew, row.Luid, key, row.Description, row.Text, row.Data);
        s.insertNew.bindValue(5, DescriptionId(row.Description).StemKey);
        if (m_inBatch) {
            QSqlError error;
            if (!runGuarded(s.insertNew, what, &error))
                fail(what, error);
        } else {
            run(s.insertNew, what);
        }
        const bool added = s.insertNew.numRowsAffected() > 0;
        s.insertNew.finish();
        return added;
    }
    s.locate.bindValue(0, key);
    run(s.locate, what);
    bool found = false;
    while (!found && s.locate.next())
        found = SameStems(s.locate.value(1).toString(), row.Description);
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
    const QString what = QStringLiteral("Kalkulation suchen");
    std::optional<QString> data;
    if (s.Server) {
        const TDescriptionId id = DescriptionId(description);
        s.findData.bindValue(0, static_cast<qint64>(id.Key));
        s.findData.bindValue(1, id.StemKey);
        run(s.findData, what);
        if (s.findData.next())
            data = s.findData.value(0).toString();
        s.findData.finish();
        return data;
    }
    s.findData.bindValue(0, static_cast<qint64>(DescriptionKey(description)));
    run(s.findData, what);
    while (!data && s.findData.next())
        if (SameStems(s.findData.value(0).toString(), description))
            data = s.findData.value(1).toString();
    s.findData.finish();
    return data;
}

QList<std::optional<QString>> TDBBind::FindCalculationTexts(const QStringList &descriptions)
{
    Statements &s = sql();
    QList<std::optional<QString>> found;
    found.reserve(descriptions.size());
    if (!s.Server) {
        // The file answers each lookup from its index without a round trip.
        for (const QString &description : descriptions)
            found.append(FindCalculationText(description));
        return found;
    }
    // Descriptions per query, so that its two arrays stay small.
    constexpr qsizetype kDescriptionsPerQuery = 2000;
    QStringList stemKeyOf;
    stemKeyOf.reserve(descriptions.size());
    QHash<QString, std::optional<QString>> dataOf;
    QStringList keys, stemKeys;
    const auto query = [&] {
        if (keys.isEmpty())
            return;
        s.findDataOf.bindValue(0, PgArrayLiteral(keys));
        s.findDataOf.bindValue(1, PgArrayLiteral(stemKeys));
        run(s.findDataOf, QStringLiteral("Kalkulationen suchen"));
        while (s.findDataOf.next()) {
            std::optional<QString> &data = dataOf[s.findDataOf.value(0).toString()];
            if (!data)
                data = s.findDataOf.value(1).toString(); // the first in natural order
        }
        s.findDataOf.finish();
        keys.clear();
        stemKeys.clear();
    };
    for (const QString &description : descriptions) {
        TDescriptionId id = DescriptionId(description);
        if (!dataOf.contains(id.StemKey)) {
            dataOf.insert(id.StemKey, std::nullopt);
            keys << QString::number(id.Key);
            stemKeys << id.StemKey;
            if (keys.size() == kDescriptionsPerQuery)
                query();
        }
        stemKeyOf << std::move(id.StemKey);
    }
    query();
    for (const QString &stemKey : std::as_const(stemKeyOf))
        found.append(dataOf.value(stemKey));
    return found;
}

std::unique_ptr<TKXCustomJSON> TDBBind::ParseCalculationItem(const QString &data)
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

QList<TMemoryRow> TDBBind::RowsOfDescription(const QString &description)
{
    Statements &s = sql();
    if (!s.Server) {
        QList<TMemoryRow> rows = RowsOfKey(DescriptionKey(description));
        rows.removeIf([&description](const TMemoryRow &row) { return !SameStems(row.Description, description); });
        return rows;
    }
    const TDescriptionId id = DescriptionId(description);
    s.ofDescription.bindValue(0, static_cast<qint64>(id.Key));
    s.ofDescription.bindValue(1, id.StemKey);
    run(s.ofDescription, QStringLiteral("Kalkulationen lesen"));
    QList<TMemoryRow> rows;
    while (s.ofDescription.next())
        rows.append(readRow(s.ofDescription));
    s.ofDescription.finish();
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
    // Tried, not awaited: while another workstation stores, the wait runs
    // between attempts.
    QSqlQuery lock(QSqlDatabase::database(m_connectionName, false));
    lock.prepare(QStringLiteral("SELECT pg_try_advisory_xact_lock(?)"));
    lock.bindValue(0, kServerBatchLock);
    QElapsedTimer waited;
    waited.start();
    try {
        for (;;) {
            if (!lock.exec() || !lock.next())
                fail(what, lock.lastError());
            const bool taken = lock.value(0).toBool();
            lock.finish();
            if (taken)
                return;
            // The lock wait takes its own slice; without one, sleep it here.
            if (!m_lockWait)
                QThread::msleep(kLockSliceMs);
            awaitLock(waited.elapsed());
        }
    } catch (...) {
        if (m_sql && m_inBatch) {
            m_inBatch = false;
            rollbackTransaction();
        }
        throw;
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
    m_inTransaction = false;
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
