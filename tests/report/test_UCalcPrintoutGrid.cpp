// The printout over the program's own data grid, as "Drucken" of the main
// window reads it.

#include "PrintoutSheet.h"

#include "files/UFolders.h"
#include "report/UCalcPrintout.h"
#include "text/UAnsi.h"
#include "ui/grid/DataGrid.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// sameAsTheSheetItShows copies cells by column index, not by name, so this list has to keep the
// column order of TTestGrid.
const QStringList kSheetFields{"TColumn-1", "Position", "Description1", "Quantity", "Unit", "TIME", "INT_TIME",
                               "LÖHNE", "INT_LÖHNE", "STOFFE", "INT_STOFFE", "GERÄTE", "INT_GERÄTE", "SONSTIGES",
                               "INT_SONSTIGES", "PRICE", "OLDPRICE", "OrgRow", "RowUID", "benutzer", "LONGTEXT",
                               "STATE"};

void MakeSheet(TDataGrid &grid)
{
    grid.Columns().Clear();
    for (const QString &field : kSheetFields)
        grid.Columns().Add()->SetFieldName(field);
}

// Returns the whole placeholder list as one string, which makes two printouts easy to compare. It
// takes the common base type so that sheets over either kind of grid can be passed in.
QString Holder(const TPrintoutSheet &sheet, const QString &dbPath)
{
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(sheet, dbPath, rvf, log, TPrintoutOrder{{}, QStringLiteral("Auftrag"), {}},
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    return FromAnsi(kxtest::readFile(GetDataDir(dbPath) + kPlaceholderListFile));
}

} // namespace

class TestUCalcPrintoutGrid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }
    void sameAsTheSheetItShows();
    void gridWithoutData();
};

void TestUCalcPrintoutGrid::sameAsTheSheetItShows()
{
    TTestGrid source;
    FillSampleOrder(source, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    TDataGrid grid;
    MakeSheet(grid);
    grid.SetRowCount(source.RowCount());
    grid.BeginUpdate();
    for (int row = 1; row < source.RowCount(); ++row)
        for (int col = 0; col < source.ColCount(); ++col)
            grid.SetCells(col, row, source.Cells(col, row));
    grid.EndUpdate();

    // Two folders, so that each run writes its own list and the second cannot read what the first
    // left behind.
    QTemporaryDir a, b;
    const QString fromGrid = Holder(TGridPrintoutSheet<TDataGrid>(grid), a.path());
    QCOMPARE(fromGrid, Holder(TGridPrintoutSheet<TTestGrid>(source), b.path()));
    QVERIFY(fromGrid.startsWith(QStringLiteral("[SUMME_PREIS]=100.069,84\r\n")));
    QVERIFY(fromGrid.contains(QStringLiteral("[Preis]=2.450,00\r\n")));
}

void TestUCalcPrintoutGrid::gridWithoutData()
{
    TDataGrid grid;
    MakeSheet(grid);
    grid.SetRowCount(2); // the one empty row a grid keeps
    const TGridPrintoutSheet<TDataGrid> sheet(grid);
    QCOMPARE(sheet.DataRowCount(), 0);
    QTemporaryDir db;
    // The six totals stand at the start and at the end of the list, which makes twelve zero lines.
    QCOMPARE(Holder(sheet, db.path()).count(QStringLiteral("=0,00\r\n")), 12);
    grid.SetCells(grid.FieldIndex(QStringLiteral("Position")), 1, QStringLiteral("1"));
    // The sheet was created before the cell was filled and still counts it, so it reads the grid
    // at the time of the call. One filled cell is enough to make the row count as data.
    QCOMPARE(sheet.DataRowCount(), 1);
}

QTEST_MAIN(TestUCalcPrintoutGrid)
#include "test_UCalcPrintoutGrid.moc"
