// The recovery journal's cost while typing in a large sheet: every keystroke
// writes a cell, which appends one line to the journal and flushes it. Set
// beside the same keystroke without the journal, the difference is what the
// user pays for never losing typed work; it must stay far below what a user
// could feel (a few milliseconds).
#include "BenchSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "workflow/USheetJournal.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace SheetFields;

constexpr int kRows = 10000;

struct Fixture {
    kxtest::IsolatedRuntime runtime;
    QTemporaryDir folder;
    TLiveImportFrm window{folder.path()}; // never shown: its sheet and its journal
    TSheetJournal *journal = window.findChild<TSheetJournal *>();

    Fixture()
    {
        TDataGrid &s = sheet();
        s.BeginUpdate();
        s.SetRowCount(kRows + 1);
        for (int r = 1; r <= kRows; ++r) {
            s.SetCells(s.FieldIndex(OrgRow), r, QString::number(r));
            s.SetCells(s.FieldIndex(Description1), r, QStringLiteral("Mauerwerk Position %1").arg(r));
            s.SetCells(s.FieldIndex(OldPrice), r, QStringLiteral("48,90"));
        }
        s.EndUpdate();
        journal->SetFile(QDir(folder.path()).filePath(QStringLiteral("ORDER.journal")));
    }

    TDataGrid &sheet() { return *window.findChild<TDataGrid *>(QStringLiteral("DG")); }
};

Fixture *fixture = nullptr;

// One keystroke's write into the wages of a row deep in the sheet, with or
// without the journal recording it.
void BM_KeystrokeWrite(benchmark::State &state)
{
    const bool journaled = state.range(0) != 0;
    TDataGrid &s = fixture->sheet();
    journaled ? fixture->journal->Start() : fixture->journal->Stop();
    const int col = s.FieldIndex(Loehne);
    int i = 0;
    for (auto _ : state) {
        const int row = kRows / 2 + i % 100;
        s.SetCells(col, row, QString::number(i % 1000) + QStringLiteral(",5"));
        ++i;
    }
    fixture->journal->Stop();
    fixture->journal->Clear();
    state.SetLabel(journaled ? "mit Journal" : "ohne Journal");
}
BENCHMARK(BM_KeystrokeWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    kxbench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    kxtest::useGermanLocale();
    Fixture f;
    fixture = &f;
    return kxbench::runBenchmarks(argc, argv);
}
