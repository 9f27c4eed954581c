// Bulk filling and typing in a sheet-sized grid. Typing must repaint only the
// cells it changes and never refit the columns.
#include "BenchSupport.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

// Times two loads on a TDataGrid: refilling the whole sheet inside one update bracket, and single
// key presses in an open cell editor. Both benchmarks share the column setup and the fill, and
// prepare window and grid before the timed loop. Besides the time they report counters; the
// keystroke run gathers its counts through an event filter on the viewport and a cell-drawing
// handler, while a write handler imitates dependent cells.
constexpr int kRows = 5000;
constexpr int kCols = 22;

// Counts paint events of the viewport and the area they cover.
class PaintCounter : public QObject {
public:
    int paints = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // The rectangles of a QRegion do not overlap, so their sum is the exact painted area.
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                area += qint64(r.width()) * r.height();
        }
        // False lets the event go on to the viewport, so counting does not suppress the painting.
        return false;
    }
};

// 22 columns like the calculation sheet: visible and hidden ones.
void buildColumns(TDataGrid &g)
{
    static const int widths[kCols] = {10, 74, 62, 66, 53, 36, -1, 69, -1, 57, -1, 39, -1, 89, -1, 93, 64, -1, -1, -1, -1, -1};
    g.Columns().Clear();
    for (int c = 0; c < kCols; ++c) {
        TColumn *col = g.Columns().Add();
        col->SetFieldName(QStringLiteral("F%1").arg(c));
        col->SetWidth(widths[c]);
    }
    g.SetDefaultRowHeight(19);
}

void fill(TDataGrid &g)
{
    g.BeginUpdate();
    // Row 0 is left out of the filling, hence one row more than kRows.
    g.SetRowCount(kRows + 1);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c < kCols; ++c)
            g.SetCells(c, r, QStringLiteral("%1,%2").arg(r).arg(c));
    g.EndUpdate(false);
}

void BM_Fill5000x22InUpdateBracket(benchmark::State &state)
{
    TDataGrid g;
    buildColumns(g);
    g.resize(900, 600);
    g.show();
    QCoreApplication::processEvents();
    int writes = 0;
    QObject::connect(&g, &TDataGrid::OnAfterCellWrite, &g, [&] { ++writes; });
    for (auto _ : state) {
        g.ClearRows();
        fill(g);
        QCoreApplication::processEvents(); // the one repaint after EndUpdate
    }
    // Summed over all passes of the loop, while "cells" is for one pass: 5000 * 21 = 105000, as
    // column 0 stays unfilled.
    state.counters["afterWriteEvents"] = writes;
    state.counters["cells"] = double(kRows) * (kCols - 1);
}
BENCHMARK(BM_Fill5000x22InUpdateBracket)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIn5000Rows(benchmark::State &state)
{
    TDataGrid g;
    buildColumns(g);
    g.resize(900, 600);
    fill(g);
    g.show();
    if (!QTest::qWaitForWindowActive(&g)) {
        state.SkipWithError("window not active");
        return;
    }
    g.setFocus();
    g.FitColumns(1, true);
    // The sheet's reaction to every write: two more cells of the row change.
    QObject::connect(&g, &TDataGrid::OnAfterCellWrite, &g, [](TDataGrid *grid, int, int r, const QString &name) {
        // A key changes the text length by one, so the parity flips and F15 gets a new value: 3
        // characters give "1", 4 give "0".
        if (name == QLatin1String("F5"))
            grid->SetCells(15, r, grid->Cells(5, r).size() % 2 ? QStringLiteral("1") : QStringLiteral("0"));
        if (name == QLatin1String("F15"))
            grid->SetCells(21, r, QStringLiteral("state"));
    });
    int cellsDrawn = 0;
    g.OnDrawCell.Set(&g, [&](TDataGrid *, int, int, const QRect &, TGridDrawState, QPainter &) { ++cellsDrawn; });
    g.GotoRow(2500);
    g.SetRow(2501);
    g.SetCol(5);
    QCoreApplication::processEvents();
    QLineEdit *editor = g.InplaceEditor();
    if (!editor) {
        state.SkipWithError("no editor");
        return;
    }
    const QList<int> widthsBefore = [&] {
        QList<int> w;
        for (int c = 0; c < kCols; ++c)
            w << g.ColWidths(c);
        return w;
    }();

    PaintCounter counter;
    g.viewport()->installEventFilter(&counter);
    // The handler was already counting while the window settled; those draws must not be charged
    // to the keys.
    cellsDrawn = 0;
    qint64 keys = 0;
    for (auto _ : state) {
        // Seven digits, then one Backspace: the text grows by six characters every eight keys.
        QTest::keyClick(editor, (keys % 8) == 7 ? Qt::Key_Backspace : Qt::Key_1);
        QCoreApplication::processEvents();
        ++keys;
    }
    g.viewport()->removeEventFilter(&counter);
    bool refitted = false;
    for (int c = 0; c < kCols; ++c)
        refitted = refitted || g.ColWidths(c) != widthsBefore[c];
    const double viewportArea = double(g.viewport()->width()) * g.viewport()->height();
    state.counters["paintsPerKey"] = double(counter.paints) / keys;
    state.counters["cellsDrawnPerKey"] = double(cellsDrawn) / keys;
    // Average fraction per key: 5,400,000 pixels over 1000 keys in a 540,000 pixel viewport give
    // 0.01.
    state.counters["paintedShareOfViewport"] = keys && counter.paints ? counter.area / viewportArea / keys : 0;
    state.counters["columnsRefitted"] = refitted ? 1 : 0;
}
BENCHMARK(BM_KeystrokeIn5000Rows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin.
    kxbench::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    return kxbench::runBenchmarks(argc, argv);
}
