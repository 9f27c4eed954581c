// "Auto" fills a whole order from the calculation memory at once: a large
// order (5000 rows) against a large memory (100 000 stored rows) should take
// a moment, not minutes. Beside it, the same 5000 lookups done directly with
// SQLite's C API on the indexed table, the floor any implementation meets.

#include "BenchSupport.h"
#include "AutoCalcBenchData.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UVobdicSchema.h"
#include "files/UFolders.h"
#include "text/UTextUtil.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

using namespace kxbench;

struct Memory {
    QTemporaryDir dir;
    TDBBind db;
    QString table;

    Memory()
    {
        db.OpenMemory(dir.path());
        table = GetDataDir(dir.path()) + QLatin1String(vobdic::kTableFile);
        TMemoryBatch batch(db);
        for (int i = 0; i < 2 * kTableRows; i += 2)
            db.StoreCalculation(QStringLiteral("LUID"), description(i), item(i));
        batch.Commit();
    }
};

Memory &bigMemory()
{
    static Memory m;
    return m;
}

void BM_AutoCalculation(benchmark::State &state)
{
    timeAutoCalculation(state, bigMemory().db);
}
BENCHMARK(BM_AutoCalculation)->Unit(benchmark::kMillisecond);

void check(int rc, sqlite3 *db, benchmark::State &state)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        state.SkipWithError(sqlite3_errmsg(db));
}

// One indexed lookup per row, the key computed as "Auto" does, the stored
// text read out; no parsing, no sheet.
void BM_DirectIndexedLookupsSqliteC(benchmark::State &state)
{
    Memory &m = bigMemory();
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(m.table.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db, state);
    sqlite3_stmt *find = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT DATA FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1", -1, &find, nullptr),
          db, state);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int r = 1; r <= kSheetRows; ++r) {
            sqlite3_bind_int64(find, 1, DescriptionKey(description(storedIndexOfRow(r))));
            if (sqlite3_step(find) == SQLITE_ROW) {
                benchmark::DoNotOptimize(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(find, 0)), sqlite3_column_bytes(find, 0)));
                ++found;
            }
            sqlite3_reset(find);
        }
    }
    state.counters["rowsFound"] = found;
    state.SetItemsProcessed(state.iterations() * kSheetRows);
    sqlite3_finalize(find);
    sqlite3_close(db);
}
BENCHMARK(BM_DirectIndexedLookupsSqliteC)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    kxbench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    return kxbench::runBenchmarks(argc, argv);
}
