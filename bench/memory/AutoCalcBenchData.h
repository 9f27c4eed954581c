#pragma once

// The large order and the large memory of the "Auto" benchmarks: a memory of
// kTableRows stored descriptions, an order of kSheetRows rows of which half
// have a stored calculation; and the one timed "Auto" run they share.

#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"
#include "sheet/USheetColumns.h"
#include "text/UTextUtil.h"
#include "ui/grid/DataGrid.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>

namespace kxbench {

constexpr int kTableRows = 100000;
constexpr int kSheetRows = 5000;
// Orders repeat descriptions; every fourth row repeats an earlier one, and
// half of the rows have a stored calculation.
constexpr int kRepeatEvery = 4;

inline const QStringList kWords = {
    QStringLiteral("Mauerwerk"), QStringLiteral("Innenputz"), QStringLiteral("Estrich"),
    QStringLiteral("Fliesen"),   QStringLiteral("Anstrich"),  QStringLiteral("Bodenplatte"),
    QStringLiteral("Dämmung"),   QStringLiteral("Gerüst"),    QStringLiteral("Fenster"),
    QStringLiteral("Türzargen"), QStringLiteral("Stahlbetondecke"), QStringLiteral("Außenputz"),
};

inline QString description(int i)
{
    return kWords[i % kWords.size()] + u' ' + kWords[(i * 7 + 3) % kWords.size()] + QStringLiteral(" Pos%1").arg(i);
}

inline QString item(int i)
{
    return QStringLiteral("{\"TIME\":\"%1\",\"INT_TIME\":\"\",\"LÖHNE\":\"12,50\",\"INT_LÖHNE\":\"{\\\"Items\\\":[]}\","
                          "\"STOFFE\":\"3,20\",\"GERÄTE\":\"\",\"SONSTIGES\":\"1,00\","
                          "\"HASH\":\"D41D8CD98F00B204E9800998ECF8427E\",\"INFOTEXT\":\"%2\"}")
        .arg(i)
        .arg(description(i));
}

// The description index of sheet row r: even indexes are stored, odd ones
// are not; every kRepeatEvery-th row repeats the description of an earlier
// row.
inline int storedIndexOfRow(int r)
{
    if (r % kRepeatEvery == 0)
        return storedIndexOfRow(r / kRepeatEvery);
    return (r * 2 + (r % 2)) % (2 * kTableRows);
}

// The calculation sheet's columns, with a price that follows every write as
// the main window's does.
inline std::unique_ptr<TDataGrid> makeSheet()
{
    auto sheet = std::make_unique<TDataGrid>();
    TDataGridColumns &columns = sheet->Columns();
    columns.Clear();
    for (const char *f : {"TColumn-1", "Position", "Description1", "Quantity", "Unit"})
        columns.Add()->SetFieldName(QString::fromUtf8(f));
    for (const QString &f : SheetFields::Components)
        columns.Add()->SetFieldName(f);
    for (const char *f : {"PRICE", "OLDPRICE", "STATE"})
        columns.Add()->SetFieldName(QString::fromUtf8(f));
    sheet->SetRowCount(kSheetRows + 1);
    sheet->BeginUpdate();
    for (int r = 1; r <= kSheetRows; ++r)
        sheet->SetCells(2, r, description(storedIndexOfRow(r)));
    sheet->EndUpdate();
    TDataGrid *grid = sheet.get();
    QObject::connect(grid, &TDataGrid::OnAfterCellWrite, grid, [](TDataGrid *g, int, int row, const QString &field) {
        if (field == QLatin1String("PRICE") || field == QLatin1String("STATE"))
            return;
        double sum = 0;
        for (const char *cost : {"LÖHNE", "STOFFE", "GERÄTE", "SONSTIGES"})
            sum += TextToNumber(StripThousandSeparators(g->Cells(g->FieldIndex(QString::fromUtf8(cost)), row)));
        g->SetCells(g->FieldIndex(QStringLiteral("STATE")), row, sum == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        g->SetCells(g->FieldIndex(QStringLiteral("PRICE")), row, FormatNumber(u"#,0.00", sum));
    });
    return sheet;
}

// "Auto" over a fresh large order against the given memory, the SQLite file
// or the server alike: only the run is timed, not making or freeing the
// sheet.
inline void timeAutoCalculation(benchmark::State &state, TDBBind &memory)
{
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sheet = makeSheet();
        state.ResumeTiming();
        found = RunAutoCalculation(*sheet, memory);
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
    state.counters["rowsFilled"] = found;
    state.SetItemsProcessed(state.iterations() * kSheetRows);
}

} // namespace kxbench
