// The bootstrap of a large order: the host's order document and an earlier
// calculation file of the same size are read, the sheet is filled and every
// row finds its calculation. Twice the parts should cost about twice the time.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "files/UFolders.h"
#include "memory/UKeys.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

namespace {

// Writes an order document and a calculation file of matching rows into a temporary folder, starts
// the exchange service on them, and times a new import window from its construction until it
// signals bootstrapFinished. Files and service are prepared before the timed loop and stay the
// same for all its passes, while each pass builds its own window. The row count comes from the
// benchmark argument and reaches both files through writeOrderAndCalculation.
constexpr int kWaitMs = 120000;

// Both files must agree on how a row is identified. For i = 101 the position is "02.0001", HASH is
// RowKey of that position and its description, and the odd number also gives VOBROWUID=101 in the
// order and ROWUID "101" in the calculation. For i = 100 both row ids stay empty, so the row and
// its calculation share only what HASH is made from.
void writeOrderAndCalculation(const QString &folder, int parts)
{
    QJsonArray partList;
    QJsonArray items;
    for (int i = 0; i < parts; ++i) {
        const QString pos = QStringLiteral("%1.%2").arg(i / 100 + 1, 2, 10, QLatin1Char('0')).arg(i % 100, 4, 10, QLatin1Char('0'));
        const QString desc = QStringLiteral("Mauerwerk Position %1, Kalksandstein 17,5 cm").arg(i);
        partList.append(QJsonObject{{"Row", QString::number(i + 1)}, {"TypLine", ""}, {"Position", pos},
                                    {"Description1", desc}, {"Quantity", 12.5}, {"Unit", "m²"}, {"Price", 48.9},
                                    {"User", i % 2 ? QStringLiteral("VOBROWUID=%1").arg(i) : QString()},
                                    {"LongText", "Zeile eins\r\nZeile zwei"}});
        items.append(QJsonObject{{"TIME", "12"},     {"INT_TIME", ""},        {"LÖHNE", "22,50"},
                                 {"INT_LÖHNE", ""},  {"STOFFE", "14,10"},     {"INT_STOFFE", ""},
                                 {"GERÄTE", ""},     {"INT_GERÄTE", ""},      {"SONSTIGES", ""},
                                 {"INT_SONSTIGES", ""}, {"HASH", RowKey(pos, desc)},
                                 {"ROWUID", i % 2 ? QString::number(i) : QString()}, {"INFOTEXT", desc}});
    }
    const QJsonObject order{{"Order", QJsonArray{QJsonObject{{"LUID", "BENCH"}, {"PrintName", "Bench"},
                                                             {"Adress", QJsonArray{}}, {"Parts", partList}}}}};
    kxtest::writeFile(folder + "/order.json", QJsonDocument(order).toJson(QJsonDocument::Compact));
    QDir().mkpath(GetCalcFilesDir(folder + "/data"));
    // The name is appended without a separator, so GetCalcFilesDir has to return a path that ends
    // in one. The file is named after the order's LUID.
    kxtest::writeFile(GetCalcFilesDir(folder + "/data") + "BENCH.json",
                      QJsonDocument(QJsonObject{{"Items", items}}).toJson(QJsonDocument::Compact));
}

void BM_Bootstrap(benchmark::State &state)
{
    // Locals are destroyed in reverse order, so the service object goes before the folder it reads
    // from, and the runtime goes last.
    kxtest::IsolatedRuntime runtime;
    QTemporaryDir folder;
    writeOrderAndCalculation(folder.path(), static_cast<int>(state.range(0)));
    kxtest::ServiceProcess service({"--order", folder.path() + "/order.json", "--data", folder.path() + "/data"});
    if (!service.start()) {
        state.SkipWithError("Der Austauschdienst startet nicht");
        return;
    }
    for (auto _ : state) {
        TLiveImportFrm window(folder.path());
        QSignalSpy finished(&window, &TLiveImportFrm::bootstrapFinished);
        window.show();
        // The wait runs the event loop, which the window needs for its work, and gives up after
        // kWaitMs, two minutes.
        if (!finished.wait(kWaitMs))
            state.SkipWithError("Der Auftrag wurde nicht geladen");
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time is used because the service works in another process, whose CPU time would not be
// counted here.
BENCHMARK(BM_Bootstrap)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    kxtest::useLargeOffscreenScreen();
    QApplication app(argc, argv);
    kxtest::useGermanLocale();
    return kxbench::runBenchmarks(argc, argv);
}
