// The office's calculation memory on a PostgreSQL server (a private one the
// benchmark starts): "Auto" over a large order (5000 rows) against 100 000
// stored rows, beside the same lookups made with libpq directly, the floor
// any client meets; and one hand-back storing 5000 rows, on the server and
// on the SQLite file side by side.

#include "BenchSupport.h"
#include "AutoCalcBenchData.h"
#include "PostgresCluster.h"
#include "files/UFolders.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"
#include "text/UTextUtil.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace {

using namespace kxbench;

constexpr int kHandBackRows = 5000;

// COPY's text format: backslash, tab and line breaks escaped.
QByteArray copyField(const QString &value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

struct PgConnection {
    PGconn *conn = nullptr;
    explicit PgConnection(const kxtest::PostgresCluster &cluster)
    {
        const QByteArray info = QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3")
                                    .arg(cluster.port())
                                    .arg(kxtest::PostgresCluster::kDatabase, kxtest::PostgresCluster::kSuperuser)
                                    .toUtf8();
        conn = PQconnectdb(info.constData());
    }
    ~PgConnection() { PQfinish(conn); }
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
};

// The server with the table made by the program and 100 000 rows put in
// with COPY; the program's memory open on it.
struct ServerMemory {
    kxtest::PostgresCluster cluster;
    TDBBind db;
    QString error;

    ServerMemory()
    {
        if (!cluster.start()) {
            error = cluster.error();
            return;
        }
        cluster.usePasswordFile();
        cluster.exec(QStringLiteral("DROP TABLE IF EXISTS vobdic"));
        try {
            db.OpenServerMemory(ParseMemoryServerUrl(cluster.url()));
        } catch (const EKXError &e) {
            error = e.message();
            return;
        }
        PgConnection pg(cluster);
        PGresult *res = PQexec(pg.conn, "COPY vobdic (luid, hash, description, text, data, stemkey) FROM STDIN");
        const bool copying = PQresultStatus(res) == PGRES_COPY_IN;
        PQclear(res);
        if (!pg.ok() || !copying) {
            error = QString::fromUtf8(PQerrorMessage(pg.conn));
            return;
        }
        for (int i = 0; i < 2 * kTableRows; i += 2) {
            const TDescriptionId id = DescriptionId(description(i));
            const QByteArray line = "LUID\t" + QByteArray::number(id.Key) + '\t' + copyField(description(i)) + '\t'
                + copyField(description(i)) + '\t' + copyField(item(i)) + '\t' + id.StemKey.toLatin1() + '\n';
            PQputCopyData(pg.conn, line.constData(), static_cast<int>(line.size()));
        }
        PQputCopyEnd(pg.conn, nullptr);
        res = PQgetResult(pg.conn);
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            error = QString::fromUtf8(PQerrorMessage(pg.conn));
        PQclear(res);
        PQclear(PQexec(pg.conn, "ANALYZE vobdic"));
    }
};

ServerMemory &serverMemory()
{
    static ServerMemory m;
    return m;
}

bool ready(benchmark::State &state)
{
    const QString missing = kxtest::PostgresCluster::missingReason();
    if (!missing.isEmpty()) {
        state.SkipWithError(qPrintable(missing));
        return false;
    }
    if (!serverMemory().error.isEmpty()) {
        state.SkipWithError(qPrintable(serverMemory().error));
        return false;
    }
    return true;
}

void BM_AutoCalculationServer(benchmark::State &state)
{
    if (ready(state))
        timeAutoCalculation(state, serverMemory().db);
}
BENCHMARK(BM_AutoCalculationServer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One prepared, indexed lookup per row over libpq, the key computed as
// "Auto" does, the stored text read out; no parsing, no sheet. Goal: "Auto"
// on the server (BM_AutoCalculationServer) takes at most this long.
void BM_DirectLookupsLibpq(benchmark::State &state)
{
    if (!ready(state))
        return;
    PgConnection pg(serverMemory().cluster);
    PGresult *prepared =
        PQprepare(pg.conn, "find", "SELECT DATA FROM VOBDIC WHERE HASH = $1 ORDER BY ID LIMIT 1", 1, nullptr);
    const bool ok = pg.ok() && PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    if (!ok) {
        state.SkipWithError(PQerrorMessage(pg.conn));
        return;
    }
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int r = 1; r <= kSheetRows; ++r) {
            const QByteArray key = QByteArray::number(DescriptionKey(description(storedIndexOfRow(r))));
            const char *values[] = {key.constData()};
            PGresult *res = PQexecPrepared(pg.conn, "find", 1, values, nullptr, nullptr, 0);
            if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0) {
                benchmark::DoNotOptimize(QString::fromUtf8(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0)));
                ++found;
            }
            PQclear(res);
        }
    }
    state.counters["rowsFound"] = found;
    state.SetItemsProcessed(state.iterations() * kSheetRows);
}
BENCHMARK(BM_DirectLookupsLibpq)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hand-back: 5000 calculated rows stored in one batch, as "Übernehmen"
// stores them (StoreCalculations). Argument 1: the server, 0: the SQLite
// file. Goal: the server at most 3 times the file.
void BM_StoreHandBack(benchmark::State &state)
{
    const bool server = state.range(0) == 1;
    if (server && !ready(state))
        return;
    QTemporaryDir dir;
    TDBBind fileDb;
    TDBBind &db = server ? serverMemory().db : fileDb;
    if (!server)
        fileDb.OpenMemory(dir.path());
    QList<TStoreRow> rows;
    for (int i = 0; i < kHandBackRows; ++i)
        rows.append({QStringLiteral("Übergabe Posten %1").arg(i), item(i)});
    int round = 0;
    for (auto _ : state) {
        ++round;
        const TStoreResult stored = db.StoreCalculations(QStringLiteral("HANDBACK-%1").arg(round), rows);
        if (stored.Stored != kHandBackRows)
            state.SkipWithError("Nicht alle Zeilen gespeichert");
    }
    state.SetItemsProcessed(state.iterations() * kHandBackRows);
}
BENCHMARK(BM_StoreHandBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    kxbench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    return kxbench::runBenchmarks(argc, argv);
}
