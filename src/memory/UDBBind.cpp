#include "memory/UDBBind.h"

#include "files/UFolders.h"
#include "files/UPaths.h"
#include "files/xCursor.h"
#include "json/UKXJSONText.h"
#include "memory/UKeys.h"
#include "memory/UVobdicSchema.h"
#include "ui/grid/DataGrid.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>

TDBBind *DBBind = nullptr;

namespace {

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kx-memory-%1").arg(++counter);
}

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
struct TDBBind::Statements {
    explicit Statements(const QSqlDatabase &db)
        : locate(db), findData(db), update(db), insert(db), ofKey(db), all(db), count(db), begin(db),
          commit(db), rollback(db)
    {
        prepare(locate, "SELECT ID FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1");
        prepare(findData, "SELECT DATA FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1");
        prepare(update, "UPDATE VOBDIC SET LUID = ?, HASH = ?, DESCRIPTION = ?, TEXT = ?, DATA = ? WHERE ID = ?");
        prepare(insert, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA) VALUES (?, ?, ?, ?, ?)");
        prepare(ofKey, QByteArray(kSelectColumns) + "WHERE HASH = ? ORDER BY ID");
        prepare(all, QByteArray(kSelectColumns) + "ORDER BY ID");
        prepare(count, "SELECT COUNT(*) FROM VOBDIC");
        // IMMEDIATE takes the write lock at once, so two writers queue on the
        // busy timeout instead of one failing when it upgrades a read lock.
        prepare(begin, "BEGIN IMMEDIATE");
        prepare(commit, "COMMIT");
        prepare(rollback, "ROLLBACK");
    }

    static void prepare(QSqlQuery &q, const QByteArray &sql)
    {
        q.setForwardOnly(true);
        if (!q.prepare(QString::fromLatin1(sql)))
            raise(QStringLiteral("Tabelle VOBDIC öffnen"), q.lastError());
    }

    // Runs a prepared statement; a select stays positioned before its first
    // row and must be finish()ed so its read lock is released.
    static void run(QSqlQuery &q, const QString &what)
    {
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            raise(what, error);
        }
    }

    QSqlQuery locate, findData, update, insert, ofKey, all, count, begin, commit, rollback;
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
    QString table;
    for (const char *name : {vobdic::kIndexFile, vobdic::kTableFile, vobdic::kMemoFile}) {
        const QString path = ProvideDataFile(dbPath, QLatin1String(name), m_installDir);
        if (name == vobdic::kTableFile)
            table = path;
    }
    const QString dataDir = GetDataDir(dbPath);
    if (IsOpen() && m_connectPath == dataDir)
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
            raise(table, error);
        }
        try {
            m_sql = std::make_unique<Statements>(db);
        } catch (...) {
            db = QSqlDatabase();
            close();
            throw;
        }
    }
    // Only a table that really opened counts as open on this folder, so a
    // failed open is tried again on the next call.
    m_connectPath = dataDir;
}

TDBBind::Statements &TDBBind::sql()
{
    if (!m_sql)
        throw EKXDatabaseError(QStringLiteral("Die Kalkulationsdatenbank ist nicht geöffnet."));
    return *m_sql;
}

void TDBBind::StoreCalculation(const QString &luid, const QString &description, const QString &itemText)
{
    Statements &s = sql();
    const qint64 key = DescriptionKey(description);
    const QString what = QStringLiteral("Kalkulation speichern");
    const bool ownTransaction = !m_inBatch;
    if (ownTransaction) {
        Statements::run(s.begin, what);
        s.begin.finish();
    }
    try {
        s.locate.bindValue(0, key);
        Statements::run(s.locate, what);
        const bool found = s.locate.next();
        const qint64 id = found ? s.locate.value(0).toLongLong() : 0;
        s.locate.finish();

        QSqlQuery &write = found ? s.update : s.insert;
        write.bindValue(0, text(luid));
        write.bindValue(1, key);
        write.bindValue(2, text(description));
        write.bindValue(3, text(description));
        write.bindValue(4, text(itemText));
        if (found)
            write.bindValue(5, id);
        Statements::run(write, what);
        write.finish();
        if (ownTransaction) {
            Statements::run(s.commit, what);
            s.commit.finish();
        }
    } catch (...) {
        if (ownTransaction && s.rollback.exec())
            s.rollback.finish();
        throw;
    }
}

std::optional<QString> TDBBind::FindCalculationText(const QString &description)
{
    Statements &s = sql();
    s.findData.bindValue(0, static_cast<qint64>(DescriptionKey(description)));
    Statements::run(s.findData, QStringLiteral("Kalkulation suchen"));
    std::optional<QString> data;
    if (s.findData.next())
        data = s.findData.value(0).toString();
    s.findData.finish();
    return data;
}

namespace {

// A stored item counts only when it parses to an object; anything else is
// not reported and reads as no calculation.
std::unique_ptr<TKXCustomJSON> parseItem(const QString &data)
{
    std::unique_ptr<TKXCustomJSON> item = TKXJSONText::ParseText(data);
    if (item && item->Kind() != js_Object)
        item.reset();
    return item;
}

} // namespace

std::unique_ptr<TKXCustomJSON> TDBBind::FindCalculation(const QString &description)
{
    TBusyCursor busy;
    const std::optional<QString> data = FindCalculationText(description);
    return data ? parseItem(*data) : nullptr;
}

void TDBBind::ListCalculations(const QString &description, TDataGrid &grid)
{
    TBusyCursor busy;
    const QList<TMemoryRow> rows = RowsOfKey(DescriptionKey(description));
    grid.ClearRows();
    grid.SetRowCount(static_cast<int>(rows.size()) + 1); // row 0 is the title row
    const int descriptionCol = grid.FieldIndex(QStringLiteral("Description1"));
    int r = 1;
    for (const TMemoryRow &row : rows) {
        if (descriptionCol >= 0)
            grid.SetCells(descriptionCol, r, row.Description);
        if (std::unique_ptr<TKXCustomJSON> item = parseItem(row.Data)) {
            ApplyCalculationItem(grid, r, *item);
            grid.SetObjects(0, r, item.release());
        }
        ++r;
    }
}

void TDBBind::ReleaseCalculationItems(TDataGrid &grid)
{
    for (int r = 1; r < grid.RowCount(); ++r) {
        delete static_cast<TKXCustomJSON *>(grid.Objects(0, r));
        grid.SetObjects(0, r, nullptr);
    }
}

const QStringList &TDBBind::ComponentMembers()
{
    static const QStringList names = {
        QStringLiteral("TIME"),   QStringLiteral("INT_TIME"),   QStringLiteral("LÖHNE"),
        QStringLiteral("INT_LÖHNE"), QStringLiteral("STOFFE"), QStringLiteral("INT_STOFFE"),
        QStringLiteral("GERÄTE"), QStringLiteral("INT_GERÄTE"), QStringLiteral("SONSTIGES"),
        QStringLiteral("INT_SONSTIGES"),
    };
    return names;
}

void TDBBind::ApplyCalculationItem(TDataGrid &grid, int row, const TKXCustomJSON &item)
{
    for (const QString &name : ComponentMembers()) {
        const int col = grid.FieldIndex(name);
        if (col >= 0)
            grid.SetCells(col, row, item.MemberText(name));
    }
}

QList<TMemoryRow> TDBBind::RowsOfKey(quint32 key)
{
    Statements &s = sql();
    s.ofKey.bindValue(0, static_cast<qint64>(key));
    Statements::run(s.ofKey, QStringLiteral("Kalkulationen lesen"));
    QList<TMemoryRow> rows;
    while (s.ofKey.next())
        rows.append(readRow(s.ofKey));
    s.ofKey.finish();
    return rows;
}

QList<TMemoryRow> TDBBind::AllRows()
{
    Statements &s = sql();
    Statements::run(s.all, QStringLiteral("Kalkulationen lesen"));
    QList<TMemoryRow> rows;
    while (s.all.next())
        rows.append(readRow(s.all));
    s.all.finish();
    return rows;
}

qint64 TDBBind::RowCount()
{
    Statements &s = sql();
    Statements::run(s.count, QStringLiteral("Kalkulationen zählen"));
    const qint64 n = s.count.next() ? s.count.value(0).toLongLong() : 0;
    s.count.finish();
    return n;
}

void TDBBind::BeginBatch()
{
    Statements &s = sql();
    if (m_inBatch)
        throw EKXDatabaseError(QStringLiteral("Es läuft bereits eine Transaktion der Kalkulationsdatenbank."));
    Statements::run(s.begin, QStringLiteral("Transaktion beginnen"));
    s.begin.finish();
    m_inBatch = true;
}

void TDBBind::CommitBatch()
{
    Statements &s = sql();
    if (!m_inBatch)
        return;
    m_inBatch = false;
    try {
        Statements::run(s.commit, QStringLiteral("Transaktion abschließen"));
        s.commit.finish();
    } catch (...) {
        // Leave no half-open transaction behind on the shared table.
        if (s.rollback.exec())
            s.rollback.finish();
        throw;
    }
}

void TDBBind::RollbackBatch()
{
    Statements &s = sql();
    if (!m_inBatch)
        return;
    m_inBatch = false;
    Statements::run(s.rollback, QStringLiteral("Transaktion zurücknehmen"));
    s.rollback.finish();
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
