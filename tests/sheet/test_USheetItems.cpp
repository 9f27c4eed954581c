/*
 * Checks how stored calculations are listed in a grid, applied to a sheet row and matched by key,
 * using a real database in a temporary folder. Item texts built here go into the table through
 * StoreCalculation or a raw insert. ListEarlierCalculations then reads the matching rows into a
 * grid's data and leaves each parsed item as an object in column 0, from where ListedCalculation
 * fetches it. ApplyCalculationItem goes the other way and writes an item's members into the cells
 * of the columns that bear their names. Every grid here therefore starts with a marker column, and
 * the database is opened afresh for each test.
 */
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UFindFrm.h"
#include "sheet/USheetColumns.h"
#include "sheet/USheetItems.h"
#include "workflow/USheetOrder.h"

#include "files/UFolders.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "ui/grid/DataGrid.h"
#include "TestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// The memory operations that read parsed items and fill grids: the sheet and
// the list of the earlier-calculation window.
class TestSheetItems : public QObject {
    Q_OBJECT

private:
    // Declared before the database so that it is destroyed after it: the folder must not be
    // removed while the database file in it is open.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDBBind> m_db;

    // Builds the JSON text of one calculation. SONSTIGES is never set, and INT_LÖHNE is left out
    // entirely, not set to empty, when withIntWages is false; the apply test depends on both gaps.
    static QString itemText(const QString &time, const QString &wages, bool withIntWages)
    {
        TKXJSON item;
        item.SetMemberText("TIME", time);
        item.SetMemberText("INT_TIME", QStringLiteral("{\"Items\":[]}"));
        item.SetMemberText("LÖHNE", wages);
        if (withIntWages)
            item.SetMemberText("INT_LÖHNE", QStringLiteral("{\"Items\":[1]}"));
        item.SetMemberText("STOFFE", QStringLiteral("3,20 €"));
        item.SetMemberText("HASH", RowKey(QStringLiteral("1"), QStringLiteral("Putz")));
        item.SetMemberText("INFOTEXT", QStringLiteral("Putz"));
        return TKXJSONText::GenerateText(&item);
    }

    // Clearing first puts the marker at index 0 whatever columns a new grid brings along. The
    // given fields then start at 1, and an empty list leaves a grid with the marker alone.
    static std::unique_ptr<TDataGrid> makeGrid(const QStringList &fields)
    {
        auto grid = std::make_unique<TDataGrid>();
        grid->Columns().Clear();
        grid->Columns().Add()->SetFieldName(QStringLiteral("Marker"));
        for (const QString &f : fields)
            grid->Columns().Add()->SetFieldName(f);
        return grid;
    }

    // Description1 comes first and so lands in column 1 of makeGrid, which the tests with fixed
    // column numbers count on.
    static QStringList allFields()
    {
        return QStringList{QStringLiteral("Description1")} + SheetFields::Components;
    }

    // Writes a table row past TDBBind, which allows a key, description and data that
    // StoreCalculation would not be asked to combine. It needs the database that init has opened,
    // since it inserts into an existing table.
    void insertRaw(quint32 key, const QString &description, const QString &data)
    {
        {
            // The inner block ends the lifetime of the query and the connection object before
            // removeDatabase runs. Qt requires that; otherwise it warns that the connection is
            // still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(GetDataDir(m_dir->path()) + QStringLiteral("VOBDIC.adt"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO VOBDIC (HASH, LUID, DESCRIPTION, TEXT, DATA) VALUES (?, '', ?, ?, ?)")));
            // Widened to a signed 64-bit value so that keys above 2147483647 stay positive in the
            // table.
            q.addBindValue(static_cast<qint64>(key));
            q.addBindValue(description);
            q.addBindValue(description);
            q.addBindValue(data);
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

private slots:
    // Qt Test calls this before each test function and cleanup after it, so no stored calculation
    // carries over from one test to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<TDBBind>();
        m_db->OpenMemory(m_dir->path());
    }

    void cleanup()
    {
        // The database closes first; only then can its folder be deleted.
        m_db.reset();
        m_dir.reset();
    }

    void listOnEmptyKeyLeavesTitleRow()
    {
        auto grid = makeGrid(allFields());
        grid->SetRowCount(4);
        grid->SetCells(1, 2, QStringLiteral("alt"));
        // Stored under another description, so the table is not empty and the list stays blank
        // because nothing matches.
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Anderes"), itemText(QStringLiteral("1"), QString(), true));
        ListEarlierCalculations(*m_db, QStringLiteral("Nichts davon"), grid->Data());
        QCOMPARE(grid->RowCount(), 2); // the grid never has fewer rows
        for (int c = 0; c < grid->ColCount(); ++c)
            QCOMPARE(grid->Cells(c, 1), QString());
        // Row 2 held "alt" and lies beyond the new row count. It must read as empty, so no remnant
        // of an earlier list survives.
        QCOMPARE(grid->Cells(1, 2), QString());
        QVERIFY(!grid->Objects(0, 1));
    }

    void listFillsOneRowPerTableRow()
    {
        // The raw rows below reuse this key, so it is the description that decides which of them
        // are listed.
        const quint32 key = DescriptionKey(QStringLiteral("Fliesen"));
        m_db->StoreCalculation(QStringLiteral("L1"), QStringLiteral("Fliesen"), itemText(QStringLiteral("30"), QStringLiteral("10,00"), true));
        insertRaw(key, QStringLiteral("FLIESEN"), QStringLiteral("kein json"));
        // Another description under the same key (keys collide) is not listed.
        insertRaw(key, QStringLiteral("Kacheln"), itemText(QStringLiteral("9"), QString(), false));
        // A trailing blank does not prevent the match with "fliesen", and the cell shows the
        // description as stored, blank included.
        insertRaw(key, QStringLiteral("fliesen "), itemText(QStringLiteral("5"), QString(), false));
        m_db->StoreCalculation(QStringLiteral("L1"), QStringLiteral("Dach"), itemText(QStringLiteral("1"), QString(), true));

        auto grid = makeGrid(allFields());
        ListEarlierCalculations(*m_db, QStringLiteral("fliesen"), grid->Data());
        // The title row plus three matches: "Fliesen", "FLIESEN" and "fliesen ". "Kacheln" fails
        // on its description and "Dach" was stored under a different one.
        QCOMPARE(grid->RowCount(), 4);
        const int desc = grid->FieldIndex(QStringLiteral("description1"));
        const int time = grid->FieldIndex(QStringLiteral("TIME"));
        QCOMPARE(grid->Cells(desc, 1), QStringLiteral("Fliesen"));
        QCOMPARE(grid->Cells(time, 1), QStringLiteral("30"));
        QCOMPARE(grid->Cells(grid->FieldIndex(QStringLiteral("LÖHNE")), 1), QStringLiteral("10,00"));
        QVERIFY(grid->Objects(0, 1));
        // Data that cannot be parsed does not hide the row: its description is listed, but the
        // time stays empty and no item is attached. Code that takes an item from a listed row has
        // to expect this.
        QCOMPARE(grid->Cells(desc, 2), QStringLiteral("FLIESEN"));
        QCOMPARE(grid->Cells(time, 2), QString());
        QVERIFY(!grid->Objects(0, 2));
        QCOMPARE(grid->Cells(desc, 3), QStringLiteral("fliesen "));
        QCOMPARE(grid->Cells(time, 3), QStringLiteral("5"));
        QCOMPARE(ListedCalculation(grid->Data(), 3)->MemberText("TIME"), QStringLiteral("5"));

        // Takes the items out of the marker slots, so a pointer obtained from ListedCalculation
        // must not be used after this call.
        ReleaseCalculationItems(grid->Data());
        QVERIFY(!grid->Objects(0, 1));
        QVERIFY(!grid->Objects(0, 3));
    }

    void applyEmptiesMissingMembers()
    {
        auto grid = makeGrid(allFields());
        grid->SetRowCount(3);
        const int intWages = grid->FieldIndex(QStringLiteral("INT_LÖHNE"));
        // Old values in two columns the item has no member for. Applying must empty them, or the
        // row would mix two calculations.
        grid->SetCells(intWages, 2, QStringLiteral("{\"Items\":[7]}"));
        grid->SetCells(grid->FieldIndex(QStringLiteral("SONSTIGES")), 2, QStringLiteral("99"));
        QStringList written;
        // Records each reported write as row:field, for example "2:TIME".
        QObject::connect(grid.get(), &TDataGrid::OnAfterCellWrite, grid.get(),
                         [&](TDataGrid *, int, int row, const QString &field) {
                             written << QStringLiteral("%1:%2").arg(row).arg(field);
                         });
        const std::unique_ptr<TKXCustomJSON> item = TKXJSONText::ParseText(itemText(QStringLiteral("8"), QStringLiteral("1,00"), false));
        QVERIFY(item);
        ApplyCalculationItem(grid->Data(), 2, *item);
        QCOMPARE(grid->Cells(intWages, 2), QString());
        QCOMPARE(grid->Cells(grid->FieldIndex(QStringLiteral("SONSTIGES")), 2), QString());
        QCOMPARE(grid->Cells(grid->FieldIndex(QStringLiteral("TIME")), 2), QStringLiteral("8"));
        QCOMPARE(grid->Cells(grid->FieldIndex(QStringLiteral("INT_TIME")), 2), QStringLiteral("{\"Items\":[]}"));
        // Ordinary cell writes: the sheet's price calculation follows them.
        QVERIFY(written.contains(QStringLiteral("2:TIME")));
        // Emptying a cell is reported like any other write, so listeners also learn of values that
        // disappear.
        QVERIFY(written.contains(QStringLiteral("2:INT_LÖHNE")));
    }

    // The key is the same wherever the boundary between position and description falls: "1" with
    // "2x" and "12" with "x" both join to "12x". Equal keys thus do not prove equal rows.
    void rowKeyOfSheetRow()
    {
        auto grid = makeGrid({QStringLiteral("POSITION"), QStringLiteral("Description1")});
        grid->SetRowCount(3);
        grid->SetCells(1, 1, QStringLiteral("1"));
        grid->SetCells(2, 1, QStringLiteral("2x"));
        grid->SetCells(1, 2, QStringLiteral("12"));
        grid->SetCells(2, 2, QStringLiteral("x"));
        QCOMPARE(RowKey(grid->Data(), 1), RowKey(grid->Data(), 2));
        QCOMPARE(RowKey(grid->Data(), 1), RowKey(QStringLiteral("1"), QStringLiteral("2x")));
        // A grid without either column gives the key of two empty strings.
        QCOMPARE(RowKey(makeGrid({})->Data(), 1), RowKey(QString(), QString()));
    }

    // Members without a column are passed over. Description1 stays empty although the item carries
    // INFOTEXT "Putz", so applying does not touch the row's own description.
    void applySkipsMissingColumns()
    {
        auto grid = makeGrid({QStringLiteral("Description1"), QStringLiteral("TIME")});
        grid->SetRowCount(2);
        const std::unique_ptr<TKXCustomJSON> item = TKXJSONText::ParseText(itemText(QStringLiteral("4"), QStringLiteral("2,00"), true));
        ApplyCalculationItem(grid->Data(), 1, *item);
        QCOMPARE(grid->Cells(2, 1), QStringLiteral("4"));
        QCOMPARE(grid->Cells(1, 1), QString());
    }
};

// Unlike the two tests above, this one creates TDataGrid objects, so it starts with QTEST_MAIN and
// not the guiless variant.
QTEST_MAIN(TestSheetItems)
#include "test_USheetItems.moc"
