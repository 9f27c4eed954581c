// Column fitting to the client width, sizing by the mouse, and the default
// drawing of cells checked on the grabbed pixels.

#include "GridFixture.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

// Each visible column's width plus the grid line: where the columns end.
int columnsEnd(const TDataGrid &g)
{
    int total = 0;
    for (int i = 0; i < g.ColCount(); ++i)
        if (g.ColWidths(i) > 0)
            total += g.ColWidths(i) + g.GridLineWidth();
    return total;
}

// Asks the style rather than the bar's own width, so the value is also there while the bar is
// hidden.
int scrollBarExtent(const TDataGrid &g)
{
    return g.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g.verticalScrollBar());
}

// Each call renders the viewport anew, so a test sees the current state without waiting for a
// paint event. The point is in viewport coordinates, as CellRect gives them.
QColor pixel(TDataGrid &g, const QPoint &at)
{
    return g.viewport()->grab().toImage().pixelColor(at);
}

} // namespace

// Most fitting tests check one rule: after FitColumns the columns end exactly at FittingWidth(),
// with no pixel lost to rounding. They differ in which columns may change to get there.
class TestDataGridDrawing : public QObject {
    Q_OBJECT

private slots:
    void fitFillsClientWidth_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("no vertical scroll bar") << 4 << false;
        QTest::newRow("vertical scroll bar shown") << 200 << true;
    }

    void fitFillsClientWidth()
    {
        QFETCH(int, rows);
        QFETCH(bool, scrollBar);
        GridFixture f(GridFixture::plain(), rows);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.FitColumns(-1, true);
        QCOMPARE(g.verticalScrollBar()->isVisible(), scrollBar);
        const int client = g.viewport()->width();
        // A visible scroll bar has already narrowed the viewport; a hidden one has its width held
        // back. With a viewport of 400 and a bar of 16 the columns end at 385. The extra 1 leaves
        // room for the last grid line.
        const int expected = scrollBar ? client + 1 : client - scrollBarExtent(g) + 1;
        QCOMPARE(g.FittingWidth(), expected);
        QCOMPARE(columnsEnd(g), expected);
        QCOMPARE(g.ColWidths(0), 10);
        QCOMPARE(g.ColWidths(1), 60); // ACol -1 grows only from FixedCols + 1 on
        for (int i = 3; i <= 5; ++i)
            QVERIFY(std::abs(g.ColWidths(i) - g.ColWidths(2)) <= 1); // proportional to equal widths
        QVERIFY(g.ColWidths(2) > 60);
        QVERIFY(!g.horizontalScrollBar()->isVisible());
    }

    void resizeChangesOnlyColumnsFromTwo()
    {
        GridFixture f({{"TColumn-1", 10}, {"Position", 74}, {"A", 62}, {"H", -1}, {"B", 66}, {"C", 93}}, 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.FitColumns(1, true);
        QCOMPARE(columnsEnd(g), g.FittingWidth());
        // The widths go up and down, so each fit starts from the result of the one before, and
        // errors that add up would show.
        for (int width : {700, 333, 480, 901}) {
            g.resize(width, 300);
            // Lets pending layout work finish, so that the viewport has its new width before the
            // fit reads it.
            QCoreApplication::processEvents();
            g.FitColumns(1, true);
            QCOMPARE(g.ColWidths(0), 10);
            QCOMPARE(g.ColWidths(1), 74);
            QCOMPARE(g.ColWidths(3), -1); // hidden stays hidden
            QCOMPARE(columnsEnd(g), g.FittingWidth());
            QCOMPARE(g.FittingWidth(), g.viewport()->width() - scrollBarExtent(g) + 1);
        }
    }

    void proportionalStepPinsAtFifteen()
    {
        // With lines of 1 the columns need 11 + 61 + 301 + 21 = 394 in a window of 250. Shrunk in
        // proportion, the last column would fall far below 15; it stops there and the 300 wide one
        // gives up the rest.
        GridFixture f({{"TColumn-1", 10}, {"A", 60}, {"B", 300}, {"C", 20}}, 3, QSize(250, 200));
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.FitColumns(1, true);
        QCOMPARE(g.ColWidths(3), 15);
        QCOMPARE(g.ColWidths(1), 60);
        QCOMPARE(columnsEnd(g), g.FittingWidth());
    }

    void narrowWindowGoesBelowFifteen()
    {
        // The first two columns stay at 10 and 60 and use 72 with their lines. With a bar of 16,
        // at most 105 - 72 - 3 = 30 pixels remain for three columns, about 10 each, so 15 cannot
        // be kept.
        GridFixture f({{"TColumn-1", 10}, {"A", 60}, {"B", 60}, {"C", 60}, {"D", 60}}, 3, QSize(120, 200));
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.FitColumns(-1, true);
        QCOMPARE(g.ColWidths(0), 10);
        QCOMPARE(g.ColWidths(1), 60);
        QVERIFY(g.ColWidths(2) < 15); // the proportional step stopped at 15, the pixel step went on
        QCOMPARE(columnsEnd(g), g.FittingWidth());
    }

    void wideColumnIsCutBack()
    {
        GridFixture f({{"TColumn-1", 10}, {"A", 60}, {"B", 60}, {"C", 60}}, 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // FitColumns normally leaves the given column as it is. Here it alone is wider than the
        // window, so it has to give way until the others have at least 15.
        g.SetColWidth(1, 2000);
        g.FitColumns(1, true);
        QVERIFY(g.ColWidths(1) < g.viewport()->width());
        QVERIFY(g.ColWidths(1) > 300);
        QVERIFY(g.ColWidths(2) >= 15 && g.ColWidths(3) >= 15);
        QCOMPARE(columnsEnd(g), g.FittingWidth());
    }

    void shrinkingAdjustsColumnsLeftOfACol()
    {
        GridFixture f(GridFixture::plain(), 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // With false, the given column and those to its right keep their widths, and the spare
        // room goes to columns 2 and 3. Column 1 stays as it is here too.
        g.FitColumns(4, false);
        QCOMPARE(g.ColWidths(4), 60);
        QCOMPARE(g.ColWidths(5), 60);
        QCOMPARE(g.ColWidths(1), 60);
        QVERIFY(g.ColWidths(2) > 60 && g.ColWidths(3) > 60);
        QCOMPARE(columnsEnd(g), g.FittingWidth());
    }

    void fitReopensEditor()
    {
        GridFixture f(GridFixture::plain(), 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCol(3);
        QVERIFY(g.InplaceEditor());
        // Fitting for column 1 changes the width of column 3, where the editor is open. Afterwards
        // the editor must be there with the new position and width, and no update bracket may be
        // left open.
        g.FitColumns(1, true);
        QVERIFY(g.InplaceEditor());
        QVERIFY(!g.IsUpdating());
        QCOMPARE(g.InplaceEditor()->geometry().left(), g.CellRect(3, 1).left());
        QCOMPARE(g.InplaceEditor()->width(), g.ColWidths(3));
    }

    void mouseSizingFitsOthers()
    {
        GridFixture f(GridFixture::plain(), 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.FitColumns(1, true);
        const int before = g.ColWidths(2);
        const QRect title = g.CellRect(2, 0);
        // QRect::right() is the last pixel inside the title, so one more hits the border between
        // columns 2 and 3, where a press starts sizing.
        const QPoint border(title.right() + 1, title.center().y());
        const QPoint target = border + QPoint(30, 0);
        QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, border);
        QVERIFY(g.IsSizingColumn());
        QTest::mouseMove(g.viewport(), target);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, target);
        QVERIFY(!g.IsSizingColumn());
        // The dragged column keeps its new width, give or take a pixel of rounding, while other
        // columns make up the 30 pixels. The total still ends at FittingWidth().
        QVERIFY(std::abs(g.ColWidths(2) - (before + 30)) <= 1);
        QCOMPARE(columnsEnd(g), g.FittingWidth());
        QVERIFY(!g.IsUpdating());

        // Read-only mode takes column sizing away.
        g.SetReadOnlyMode(true);
        const int now = g.ColWidths(2);
        QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(g.CellRect(2, 0).right() + 1, 5));
        QVERIFY(!g.IsSizingColumn());
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(g.CellRect(2, 0).right() + 40, 5));
        QCOMPARE(g.ColWidths(2), now);
    }

    void sizingRefusedWhenRightColumnsNarrow()
    {
        // Both columns right of the dragged one are already below 15 and have nothing to give, so
        // dragging the border 20 pixels to the right must leave column 2 at 100.
        GridFixture f({{"TColumn-1", 10}, {"A", 60}, {"B", 100}, {"C", 14}, {"D", 14}}, 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        const QRect title = g.CellRect(2, 0);
        const QPoint border(title.right() + 1, title.center().y());
        QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, border);
        QTest::mouseMove(g.viewport(), border + QPoint(20, 0));
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, border + QPoint(20, 0));
        QCOMPARE(g.ColWidths(2), 100);
    }

    void rowColours()
    {
        GridFixture f(GridFixture::plain(), 6);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(3, 1, QStringLiteral("x"));
        const QColor cream(253, 251, 234);
        const QColor bookmark(255, 225, 121);
        // Odd data rows are cream and even ones have the grid's own colour; empty cells are
        // sampled so that no text gets in the way.
        QCOMPARE(pixel(g, g.CellRect(2, 1).center()), cream);
        QCOMPARE(pixel(g, g.CellRect(2, 3).center()), cream);
        QCOMPARE(pixel(g, g.CellRect(2, 2).center()), g.Color());
        // This cell holds text, so the sample is taken near the bottom right corner, clear of both
        // the letter and the frame.
        QCOMPARE(pixel(g, g.CellRect(3, 1).bottomRight() - QPoint(5, 1)), cream);
        // A filled cell gets its light frame.
        QCOMPARE(pixel(g, QPoint(g.CellRect(3, 1).left(), g.CellRect(3, 1).center().y())), QColor(242, 241, 243));

        // One plain row and one cream row are marked, to show that the bookmark colour replaces
        // either. Row 4 must stay as it was.
        g.Bookmarks().Add(2);
        g.Bookmarks().Add(3);
        QCOMPARE(pixel(g, g.CellRect(2, 2).center()), g.Color()); // ShowBookmarks off
        g.SetShowBookmarks(true);
        QCOMPARE(pixel(g, g.CellRect(2, 2).center()), bookmark);
        QCOMPARE(pixel(g, g.CellRect(4, 3).topLeft() + QPoint(1, 1)), bookmark);
        QCOMPARE(pixel(g, g.CellRect(2, 4).center()), g.Color());

        // Inside an update bracket data cells are not painted, fixed cells are.
        g.BeginUpdate();
        QCOMPARE(pixel(g, g.CellRect(2, 1).center()), g.Color());
        QCOMPARE(pixel(g, g.CellRect(0, 1).center()), g.FixedColor());
        // The cream is back at the next grab, so the bracket holds painting back only while it is
        // open.
        g.EndUpdate(false);
        QCOMPARE(pixel(g, g.CellRect(2, 1).center()), cream);
    }

    void drawCellHandlerPaintsOver()
    {
        GridFixture f(GridFixture::plain(), 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        int titles = 0;
        g.OnDrawCell.Set(&g, [&](TDataGrid *, int c, int r, const QRect &rect, TGridDrawState state, QPainter &p) {
            if (r == 0) {
                // Counts title cells over all repaints, so the check below asks for a minimum and
                // not an exact number.
                ++titles;
                QVERIFY(state & gdFixed);
            }
            if (c == 2 && r == 1)
                p.fillRect(rect, Qt::red);
        });
        // Red at the centre shows that the handler's fill ends up on top of the default cream.
        QCOMPARE(pixel(g, g.CellRect(2, 1).center()), QColor(Qt::red));
        QVERIFY(titles >= 5);
    }

    void focusFrameAndTitle()
    {
        GridFixture f(GridFixture::plain(), 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.Columns()[2]->Title().Caption = QStringLiteral("Bezeichnung");
        g.SetFocusFrame(true);
        // An open editor would cover the cell, and the grid's own focus rectangle could not be
        // seen.
        g.HideEditor();
        const QImage img = g.viewport()->grab().toImage();
        // The current cell (1, 1) is not highlighted while focused; its focus
        // rectangle is dotted.
        const QRect cell = g.CellRect(1, 1);
        QCOMPARE(img.pixelColor(cell.center()), QColor(253, 251, 234));
        bool dark = false;
        // Where the dots fall is not fixed, so one dark pixel anywhere along the top edge is
        // enough.
        for (int x = cell.left(); x < cell.right(); ++x)
            dark = dark || img.pixelColor(x, cell.top()).lightness() < 64;
        QVERIFY(dark);
        // The title row is a gradient from white at the top.
        const QRect title = g.CellRect(2, 0);
        // Sampled one pixel in from the corner, where the gradient has already begun; 250 instead
        // of 255 allows for that first step.
        QCOMPARE(img.pixelColor(title.left() + 1, title.top() + 1).lightness() >= 250, true);
    }
};

QTEST_MAIN(TestDataGridDrawing)
#include "test_DataGridDrawing.moc"
