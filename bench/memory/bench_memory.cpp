// The calculation memory is used once per row by "Auto" and by every
// hand-back, so keys and table access must stay cheap. Each figure stands
// beside the same work done with the plain library underneath: Debian's
// libstemmer (its later "german" stemmer) and SQLite's C API.

#include "BenchSupport.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UStemmer.h"
#include "memory/UVobdicSchema.h"
#include "files/UFolders.h"
#include "text/UAnsi.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libstemmer.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Stored descriptions have the indexes 0 to kTableRows - 1; kOperations is how many lookups or
// stores one benchmark iteration makes.
constexpr int kTableRows = 100000;
constexpr int kOperations = 5000;

// The list is read on the first call and kept for the rest of the run. Benchmarks that loop over
// it call this before their timed loop, so reading the file does not count. A missing file ends
// the program, and an empty list would make description() take a remainder by zero.
const QStringList &words()
{
    static const QStringList list = [] {
        QFile f(QStringLiteral(KX_GERMAN2_WORDS));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("Wortliste fehlt: %s", KX_GERMAN2_WORDS);
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }();
    return list;
}

// Builds the same text for the same i in every benchmark, which is what lets a lookup or overwrite
// meet an earlier row. For i = 2 it joins words 2 and 17, each index taken modulo the list's
// length, and adds " Pos2"; the number keeps texts apart when a word pair comes round again.
QString description(int i)
{
    const QStringList &w = words();
    return w[i % w.size()] + u' ' + w[(i * 7 + 3) % w.size()] + QStringLiteral(" Pos%1").arg(i);
}

// The description goes into the JSON text unescaped, so the word list must hold no quotation marks
// or backslashes.
QString item(int i)
{
    return QStringLiteral("{\"TIME\":\"%1\",\"LÖHNE\":\"12,50\",\"STOFFE\":\"3,20\",\"INT_LÖHNE\":\"\","
                          "\"HASH\":\"D41D8CD98F00B204E9800998ECF8427E\",\"INFOTEXT\":\"%2\"}")
        .arg(i)
        .arg(description(i));
}

void BM_DescriptionKey(benchmark::State &state)
{
    // One iteration covers the whole list; the item count below multiplies by its length, so the
    // rate reported is per word.
    const QStringList &w = words();
    for (auto _ : state)
        for (const QString &word : w)
            benchmark::DoNotOptimize(DescriptionKey(word));
    state.SetItemsProcessed(state.iterations() * w.size());
}
BENCHMARK(BM_DescriptionKey)->Unit(benchmark::kMillisecond);

void BM_StemGerman2(benchmark::State &state)
{
    // The conversion to bytes happens before timing starts, so this figure holds the stemmer
    // alone, whereas BM_DescriptionKey starts from a QString.
    std::vector<QByteArray> bytes;
    for (const QString &word : words())
        bytes.push_back(ToAnsi(word));
    for (auto _ : state)
        for (const QByteArray &b : bytes)
            benchmark::DoNotOptimize(StemGerman2(b));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_StemGerman2)->Unit(benchmark::kMillisecond);

// The same words through libstemmer, with the same conversion, lower-casing
// and hash around it as DescriptionKey.
void BM_LibstemmerKey(benchmark::State &state)
{
    // Null means that libstemmer does not know this algorithm or encoding.
    sb_stemmer *stemmer = sb_stemmer_new("german", "ISO_8859_1");
    if (!stemmer) {
        state.SkipWithError("libstemmer german fehlt");
        return;
    }
    const QStringList &w = words();
    for (auto _ : state) {
        for (const QString &word : w) {
            const QByteArray lower = AnsiLowerCase(ToAnsi(word));
            const sb_symbol *stem = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol *>(lower.constData()),
                                                    static_cast<int>(lower.size()));
            // The stem lies in a buffer owned by the stemmer, and its length is that of the latest
            // call, so both must be used before the next word is stemmed.
            benchmark::DoNotOptimize(ElfHash(QByteArrayView(reinterpret_cast<const char *>(stem),
                                                             sb_stemmer_length(stemmer))));
        }
    }
    state.SetItemsProcessed(state.iterations() * w.size());
    sb_stemmer_delete(stemmer);
}
BENCHMARK(BM_LibstemmerKey)->Unit(benchmark::kMillisecond);

// A memory of kTableRows rows, made once and shared by the lookups.
struct Memory {
    // Declared before db so that it is destroyed after it: the directory must outlast the memory
    // opened in it.
    QTemporaryDir dir;
    TDBBind db;
    QString table;

    Memory()
    {
        db.OpenMemory(dir.path());
        // The path of the table file, for the benchmark that opens it through SQLite directly.
        table = GetDataDir(dir.path()) + QLatin1String(vobdic::kTableFile);
        TMemoryBatch batch(db);
        for (int i = 0; i < kTableRows; ++i)
            db.StoreCalculation(QStringLiteral("LUID"), description(i), item(i));
        batch.Commit();
    }
};

// Built on the first call, which both lookup benchmarks make ahead of their timed loop. They share
// it, so neither may change its rows.
Memory &bigMemory()
{
    static Memory m;
    return m;
}

// Row and done are normal results of a step. Anything else marks the benchmark as failed with
// SQLite's message, but the caller still runs on.
void check(int rc, sqlite3 *db, benchmark::State &state)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        state.SkipWithError(sqlite3_errmsg(db));
}

void BM_FindCalculation(benchmark::State &state)
{
    Memory &m = bigMemory();
    for (auto _ : state)
        for (int i = 0; i < kOperations; ++i)
            benchmark::DoNotOptimize(m.db.FindCalculationText(description(i * 17 % (2 * kTableRows))));
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_FindCalculation)->Unit(benchmark::kMillisecond);

// Does the work of BM_FindCalculation by hand, including building the description, computing its
// key and turning the stored text into a QString.
void BM_FindSqliteC(benchmark::State &state)
{
    Memory &m = bigMemory();
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(m.table.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db, state);
    // The shared memory has the same file open, so this connection waits for a lock as long as the
    // program's own would.
    sqlite3_busy_timeout(db, TDBBind::kBusyTimeoutMs);
    sqlite3_stmt *find = nullptr;
    // Different descriptions can share a key; the row with the lowest ID is then taken.
    check(sqlite3_prepare_v2(db, "SELECT DATA FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1", -1, &find, nullptr),
          db, state);
    for (auto _ : state) {
        for (int i = 0; i < kOperations; ++i) {
            sqlite3_bind_int64(find, 1, DescriptionKey(description(i * 17 % (2 * kTableRows))));
            if (sqlite3_step(find) == SQLITE_ROW)
                benchmark::DoNotOptimize(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(find, 0)), sqlite3_column_bytes(find, 0)));
            // A statement must be reset before it can be bound again. The reset also ends the life
            // of the column text, which is why the QString is made first.
            sqlite3_reset(find);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperations);
    // Statements go before the connection, as sqlite3_close refuses to close while any are left.
    sqlite3_finalize(find);
    sqlite3_close(db);
}
BENCHMARK(BM_FindSqliteC)->Unit(benchmark::kMillisecond);

// kOperations stores in one transaction into a memory that already holds
// rows: half of them overwrite, half append.
void BM_StoreCalculationBatch(benchmark::State &state)
{
    // Shifts the stored data from one iteration to the next: in round 1, description 5 gets item
    // 6.
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = std::make_unique<TDBBind>();
        db->OpenMemory(dir.path());
        {
            TMemoryBatch batch(*db);
            for (int i = 0; i < kOperations / 2; ++i)
                db->StoreCalculation(QStringLiteral("LUID"), description(i), item(i));
            batch.Commit();
        }
        state.ResumeTiming();
        TMemoryBatch batch(*db);
        // Descriptions 0 to 2499 are there from the filling above; 2500 to 4999 are new.
        for (int i = 0; i < kOperations; ++i)
            db->StoreCalculation(QStringLiteral("NEU"), description(i), item(i + round));
        batch.Commit();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_StoreCalculationBatch)->Unit(benchmark::kMillisecond);

void BM_StoreSqliteC(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QString table;
        {
            TDBBind setup;
            setup.OpenMemory(dir.path());
            TMemoryBatch batch(setup);
            for (int i = 0; i < kOperations / 2; ++i)
                setup.StoreCalculation(QStringLiteral("LUID"), description(i), item(i));
            batch.Commit();
            table = GetDataDir(dir.path()) + QLatin1String(vobdic::kTableFile);
        }
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(table.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db, state);
        sqlite3_busy_timeout(db, TDBBind::kBusyTimeoutMs);
        sqlite3_stmt *locate = nullptr, *update = nullptr, *insert = nullptr;
        sqlite3_prepare_v2(db, "SELECT ID FROM VOBDIC WHERE HASH = ? ORDER BY ID LIMIT 1", -1, &locate, nullptr);
        sqlite3_prepare_v2(db, "UPDATE VOBDIC SET LUID = ?, HASH = ?, DESCRIPTION = ?, TEXT = ?, DATA = ? WHERE ID = ?",
                           -1, &update, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO VOBDIC (LUID, HASH, DESCRIPTION, TEXT, DATA) VALUES (?, ?, ?, ?, ?)", -1,
                           &insert, nullptr);
        state.ResumeTiming();

        // One transaction around all stores, matching the batch; without it SQLite would commit
        // each statement by itself.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, state);
        for (int i = 0; i < kOperations; ++i) {
            const QString desc = description(i);
            // These arrays must live until the step below: SQLITE_STATIC tells SQLite to use the
            // bytes in place without copying them.
            const QByteArray luid("NEU"), d = desc.toUtf8(), data = item(i + round).toUtf8();
            const qint64 key = DescriptionKey(desc);
            sqlite3_bind_int64(locate, 1, key);
            const bool found = sqlite3_step(locate) == SQLITE_ROW;
            // The ID has to be read before the reset, which gives up the row.
            const qint64 id = found ? sqlite3_column_int64(locate, 0) : 0;
            sqlite3_reset(locate);
            // Both statements take the same first five parameters in the same order, so one set of
            // bindings serves either; only the update has a sixth, the ID of its row.
            sqlite3_stmt *w = found ? update : insert;
            sqlite3_bind_text(w, 1, luid.constData(), static_cast<int>(luid.size()), SQLITE_STATIC);
            sqlite3_bind_int64(w, 2, key);
            sqlite3_bind_text(w, 3, d.constData(), static_cast<int>(d.size()), SQLITE_STATIC);
            sqlite3_bind_text(w, 4, d.constData(), static_cast<int>(d.size()), SQLITE_STATIC);
            sqlite3_bind_text(w, 5, data.constData(), static_cast<int>(data.size()), SQLITE_STATIC);
            if (found)
                sqlite3_bind_int64(w, 6, id);
            check(sqlite3_step(w), db, state);
            sqlite3_reset(w);
        }
        // The commit belongs to the timed part, as batch.Commit() does in
        // BM_StoreCalculationBatch.
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, state);

        state.PauseTiming();
        sqlite3_finalize(locate);
        sqlite3_finalize(update);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        ++round;
        // The timer must be running again when the next pass pauses it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_StoreSqliteC)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the SQL driver plugin needs it
    // Benchmarks are only registered at start-up and run in here, so the application object exists
    // before the first memory is opened.
    return kxbench::runBenchmarks(argc, argv);
}
