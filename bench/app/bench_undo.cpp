// "Auto" over a 5 000-row order, then undoing and redoing it as one step.
// Undo and redo write every changed cell back the way a typed write does, so
// each row is recalculated; they should cost no more than the run itself,
// which also looks every row up in the calculation memory. The memory the
// step holds is what the heap gets back when the history forgets it.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "app/USheetUndo.h"
#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using namespace SheetFields;

constexpr int kRows = 5000;
// Every second row has a stored calculation; every third row already holds
// one of its own, which "Auto" overwrites where it finds one.
constexpr int kStoredEvery = 2;
constexpr int kCalculatedEvery = 3;

QString description(int r)
{
    return QStringLiteral("Mauerwerk Position %1, Kalksandstein 17,5 cm").arg(r);
}

QString storedItem(int r)
{
    return QStringLiteral("{\"TIME\":\"35,00\",\"INT_TIME\":\"\",\"LÖHNE\":\"22,50\",\"INT_LÖHNE\":\"\","
                          "\"STOFFE\":\"%1\",\"INT_STOFFE\":\"{\\\"Items\\\":[{\\\"Quantity\\\":\\\"2\\\","
                          "\\\"Description1\\\":\\\"Kalksandstein\\\",\\\"Factor\\\":\\\"\\\",\\\"Price\\\":"
                          "\\\"4,55\\\",\\\"Time\\\":\\\"\\\"}]}\",\"GERÄTE\":\"\",\"SONSTIGES\":\"1,00\"}")
        .arg(r % 50);
}

struct Fixture {
    kxtest::IsolatedRuntime runtime;
    QTemporaryDir folder;
    TLiveImportFrm window{folder.path()}; // never shown: its sheet and its history
    TDBBind memory;

    Fixture()
    {
        memory.OpenMemory(folder.path());
        TMemoryBatch batch(memory);
        for (int r = 1; r <= kRows; r += kStoredEvery)
            memory.StoreCalculation(QStringLiteral("BENCH"), description(r), storedItem(r));
        batch.Commit();
    }

    TDataGrid &sheet() { return *window.findChild<TDataGrid *>(QStringLiteral("DG")); }
    TSheetUndo &undo() { return *window.findChild<TSheetUndo *>(QStringLiteral("FUndo")); }

    // The loaded order, with no history.
    void load()
    {
        TDataGrid &s = sheet();
        s.BeginUpdate();
        s.SetRowCount(kRows + 1);
        for (int r = 1; r <= kRows; ++r) {
            for (const QString &field : SheetFields::Components)
                s.SetCells(s.FieldIndex(field), r, QString());
            s.SetCells(s.FieldIndex(Description1), r, description(r));
            s.SetCells(s.FieldIndex(OldPrice), r, QStringLiteral("48,90"));
            if (r % kCalculatedEvery == 0) {
                s.SetCells(s.FieldIndex(Loehne), r, QStringLiteral("19,80"));
                s.SetCells(s.FieldIndex(IntLoehne), r,
                           QStringLiteral("{\"Items\":[{\"Quantity\":\"1\",\"Description1\":\"Maurer\",\"Factor\":"
                                          "\"\",\"Price\":\"19,80\",\"Time\":\"\"}]}"));
            }
        }
        s.EndUpdate();
        undo().Clear();
    }

    void autoRun()
    {
        TSheetUndo::Step step(undo());
        RunAutoCalculation(sheet(), memory);
        step.SetText(AutoStepText(step.ChangedRows()));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Cells, and bytes the heap gets back when the history forgets the step
// (after undo and redo, so the step has been through both).
void measureStep(benchmark::State &state)
{
    Fixture &f = fixture();
    f.load();
    f.autoRun();
    f.undo().Undo();
    f.undo().Redo();
    const qsizetype cells = TSheetUndo::StepCells(f.undo().Stack().command(0));
    const size_t before = heapInUse();
    f.undo().Clear();
    const size_t held = before - heapInUse();
    state.counters["stepCells"] = static_cast<double>(cells);
    state.counters["stepBytes"] = static_cast<double>(held);
    state.counters["bytesPerCell"] = cells ? static_cast<double>(held) / static_cast<double>(cells) : 0;
}

void BM_AutoRun(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.load();
        state.ResumeTiming();
        f.autoRun();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    measureStep(state);
}
BENCHMARK(BM_AutoRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoUndo(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.load();
        f.autoRun();
        state.ResumeTiming();
        f.undo().Undo();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AutoUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoRedo(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.load();
        f.autoRun();
        f.undo().Undo();
        state.ResumeTiming();
        f.undo().Redo();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AutoRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    kxtest::useLargeOffscreenScreen();
    QApplication app(argc, argv);
    kxtest::useGermanLocale();
    return kxbench::runBenchmarks(argc, argv);
}
