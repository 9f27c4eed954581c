// The grid's data model, its operations and its events, driven with real key
// and mouse events on the offscreen platform.

#include "GridFixture.h"
#include "TestSupport.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Reduces the log to one kind of event in its firing order, for tests where the select and click
// lines of a move are beside the point.
QStringList only(const QStringList &log, const QString &prefix)
{
    QStringList out;
    for (const QString &l : log)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

// Marker, two editable columns, a read-only column, a narrow one, two editable.
QList<ColumnSpec> skipLayout()
{
    // By index: 1 is editable, 2 read-only, 3 only 12 wide and thus too narrow to stop at, 4 and 5
    // editable. Going right from 1, the next target is 4; going left from 4, it is 1.
    return {{"TColumn-1", 10}, {"A", 60}, {"B", 60, true}, {"C", 12}, {"D", 60}, {"E", 60}};
}

// The last target column is followed only by a read-only column.
QList<ColumnSpec> trailingReadOnly()
{
    // The targets are columns 1 and 2, so the last target is not the last column of the grid.
    return {{"TColumn-1", 10}, {"A", 60}, {"B", 60}, {"C", 60, true}};
}

// Columns hidden by the width -1, as the sheet hides its line lists.
QList<ColumnSpec> hiddenColumns()
{
    // Only columns 1 and 3 can be reached by keys. The last column is hidden, so code that takes
    // the highest index for the last target would land on a cell nobody can see.
    return {{"TColumn-1", 10}, {"A", 60}, {"HA", -1}, {"B", 60}, {"HB", -1}};
}

} // namespace

// Tests of the data model work on a grid that is not shown; those that need focus, an editor or
// real input show one first. A method ending in _data fills the table for the test of the same
// name, which Qt Test runs once per row.
class TestDataGrid : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests. editorPlacementAndKinds expects a decimal comma in
    // its number text.
    void initTestCase() { kxtest::useGermanLocale(); }

    // --- data model -----------------------------------------------------

    void defaults()
    {
        TDataGrid g;
        QCOMPARE(g.ColCount(), 5);
        QCOMPARE(g.RowCount(), 5);
        QCOMPARE(g.Columns().Count(), 5);
        QCOMPARE(g.Columns()[0]->FieldName(), QStringLiteral("TColumn-1"));
        QCOMPARE(g.Columns()[4]->FieldName(), QStringLiteral("TColumn-5"));
        QCOMPARE(unsigned(g.Options().toInt()), DefaultGridOptions);
        QCOMPARE(g.DefaultRowHeight(), 17);
        QCOMPARE(g.Col(), 1);
        QCOMPARE(g.Row(), 1);
        // A blank name counts as none, and the column answers with its generated name again. That
        // name is the index plus one: column 2 reads TColumn-3.
        g.Columns()[2]->SetFieldName(QStringLiteral("  "));
        QCOMPARE(g.Columns()[2]->FieldName(), QStringLiteral("TColumn-3"));
        // The column list follows the count both ways, growing from 5 to 7 and shrinking to 3.
        g.SetColCount(7);
        QCOMPARE(g.Columns().Count(), 7);
        g.SetColCount(3);
        QCOMPARE(g.Columns().Count(), 3);
    }

    void fieldIndexAndCells()
    {
        GridFixture f({{"TColumn-1", 10}, {"Position", 60}, {"PRICE", 60}, {"LÖHNE", 60}});
        f.logEvents();
        TDataGrid &g = *f.grid;
        QCOMPARE(g.FieldIndex(QStringLiteral("price")), 2);
        QCOMPARE(g.FieldIndex(QStringLiteral("Price")), 2);
        // Case is ignored for umlauts too; a comparison that folds ASCII letters alone would
        // return -1 here.
        QCOMPARE(g.FieldIndex(QStringLiteral("löhne")), 3);
        QCOMPARE(g.FieldIndex(QStringLiteral("nothing")), -1);

        // A write to column -1 is dropped without an error. Column 0 below does store its text,
        // but silently.
        g.SetCells(-1, 1, QStringLiteral("x"));
        QCOMPARE(g.Cells(-1, 1), QString());
        g.SetCells(0, 1, QStringLiteral("m"));
        QCOMPARE(g.Cells(0, 1), QStringLiteral("m"));
        QVERIFY(f.log.isEmpty()); // neither column -1 nor column 0 fires

        g.SetCells(2, 1, QStringLiteral("5"));
        g.SetCells(2, 1, QStringLiteral("5")); // the same text fires again
        g.SetCells(1, 40, QStringLiteral("far")); // rows beyond RowCount are stored
        QCOMPARE(f.log, QStringList({"write 2,1 PRICE '5'", "write 2,1 PRICE '5'", "write 1,40 Position 'far'"}));
        QCOMPARE(g.Cells(1, 40), QStringLiteral("far"));
        QCOMPARE(g.Cells(3, 3), QString());

        // The grid takes over the object, which leaves the unique_ptr empty. The plain pointer is
        // therefore fetched first, for the comparison.
        auto owned = std::make_unique<TSheetValue<int>>(7);
        const TSheetObject *object = owned.get();
        g.SetObjects(0, 2, std::move(owned));
        QCOMPARE(g.Objects(0, 2), object);
        QCOMPARE(g.Objects(-1, 2), nullptr);
        QCOMPARE(g.Objects(1, 3), nullptr);

        // The second line: readable only while it is enabled.
        g.SetCells(-2, 1, QStringLiteral("a\r\nb"));
        QCOMPARE(g.Cells(-2, 1), QString());
        g.SetUseSecondLine(true);
        // One trailing line break is cut off, the inner one stays. The write is repeated after
        // enabling, so the test does not depend on what became of the first text.
        g.SetCells(-2, 1, QStringLiteral("a\r\nb\r\n"));
        QCOMPARE(g.Cells(-2, 1), QStringLiteral("a\r\nb"));
    }

    void rowCountAndWidths()
    {
        TDataGrid g;
        // Row 0 is the title row and one data row must remain, so counts of 0 and 1 both become 2.
        // A negative minimum turns into 0, and a minimum of 6 raises the count from 2 at once.
        g.SetRowCount(0);
        QCOMPARE(g.RowCount(), 2);
        g.SetRowCount(1);
        QCOMPARE(g.RowCount(), 2);
        g.SetRowCountMin(-3);
        QCOMPARE(g.RowCountMin(), 0);
        g.SetRowCountMin(6);
        QCOMPARE(g.RowCount(), 6);

        // Widths of 5 and 0 are raised to 10, whereas -1 is kept because it means hidden.
        g.Columns()[1]->SetWidth(5);
        QCOMPARE(g.ColWidths(1), 10);
        g.Columns()[1]->SetWidth(0);
        QCOMPARE(g.Columns()[1]->Width(), 10);
        g.Columns()[2]->SetWidth(-1);
        QCOMPARE(g.ColWidths(2), -1);
        // Reading the width of a column that does not exist gives the default. Setting one throws,
        // as indexErrors shows.
        QCOMPARE(g.ColWidths(99), g.DefaultColWidth());

        // Heights are held between the default height and 300: 3 goes up, 1000 comes down.
        g.SetRowHeight(2, 3);
        QCOMPARE(g.RowHeights(2), g.DefaultRowHeight());
        g.SetRowHeight(2, 1000);
        QCOMPARE(g.RowHeights(2), 300);
    }

    void indexErrors()
    {
        TDataGrid g;
        // The message is part of what is tested here, hence the try block; where the type of the
        // exception is enough, the macro does.
        try {
            g.SetRow(99);
            QFAIL("no error");
        } catch (const EInvalidGridOperation &e) {
            QCOMPARE(e.message(), QStringLiteral("Gitterindex außerhalb des zulässigen Bereichs"));
        }
        // A new grid has five columns with the indexes 0 to 4, so 5 is the first invalid one.
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, g.SetColWidth(5, 10));
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, g.SetRowHeight(-1, 10));
        try {
            // With five columns, five fixed ones would leave none to move in; the fixed count has
            // to stay below the total. The same holds for rows further down.
            g.SetFixedCols(5);
            QFAIL("no error");
        } catch (const EInvalidGridOperation &e) {
            QCOMPARE(e.message(), QStringLiteral("Die Anzahl fester Spalten muß kleiner sein als die Spaltenanzahl"));
        }
        try {
            g.SetFixedRows(5);
            QFAIL("no error");
        } catch (const EInvalidGridOperation &e) {
            QCOMPARE(e.message(), QStringLiteral("Die Anzahl fester Zeilen muß kleiner sein als die Zeilenanzahl"));
        }
    }

    void userValues()
    {
        // User values live as name=value lines in the cell of the column named "benutzer", hidden
        // here by its width -1.
        GridFixture f({{"TColumn-1", 10}, {"A", 60}, {"benutzer", -1}});
        f.logEvents();
        TDataGrid &g = *f.grid;
        // The blank line in the middle is there on purpose: reading copes with it, and the first
        // SetUserValue below drops it.
        g.SetCells(2, 1, QStringLiteral("VOBROWUID=12\r\n\r\nOther=x\r\n"));
        f.log.clear();
        QCOMPARE(g.GetUserValue(1, QStringLiteral("vobrowuid")), QStringLiteral("12"));
        QCOMPARE(g.GetUserValue(1, QStringLiteral("missing")), QString());

        // Each call rewrites the whole cell text. An unknown name is appended at the end, a known
        // one keeps its line but takes over the caller's spelling, so Other becomes OTHER, and an
        // empty value removes the line.
        g.SetUserValue(1, QStringLiteral("New"), QStringLiteral("7"));
        QCOMPARE(g.Cells(2, 1), QStringLiteral("VOBROWUID=12\r\nOther=x\r\nNew=7\r\n"));
        g.SetUserValue(1, QStringLiteral("OTHER"), QStringLiteral("y"));
        QCOMPARE(g.Cells(2, 1), QStringLiteral("VOBROWUID=12\r\nOTHER=y\r\nNew=7\r\n"));
        g.SetUserValue(1, QStringLiteral("vobrowuid"), QString());
        QCOMPARE(g.Cells(2, 1), QStringLiteral("OTHER=y\r\nNew=7\r\n"));
        QCOMPARE(f.log.size(), 3); // every SetUserValue writes through Cells

        // Without a "benutzer" column there is nowhere to store the value: the write does nothing
        // and reading gives an empty string.
        GridFixture none(GridFixture::plain());
        none.grid->SetUserValue(1, QStringLiteral("X"), QStringLiteral("1"));
        QCOMPARE(none.grid->GetUserValue(1, QStringLiteral("X")), QString());
    }

    void updateBracket()
    {
        GridFixture f(GridFixture::plain());
        f.logEvents();
        TDataGrid &g = *f.grid;
        g.BeginUpdate();
        g.BeginUpdate();
        // The same call fires OnAfterCellWrite once the bracket is closed, as the write of "loud"
        // below shows.
        g.SetCells(1, 1, QStringLiteral("silent"));
        g.SetUserValue(1, QStringLiteral("x"), QStringLiteral("y"));
        QVERIFY(f.log.isEmpty());
        g.EndUpdate(false); // a flag, not a counter: the first EndUpdate ends both
        QVERIFY(!g.IsUpdating());
        g.SetCells(1, 1, QStringLiteral("loud"));
        QCOMPARE(f.log, QStringList({"write 1,1 A 'loud'"}));
        g.EndUpdate(false); // nothing open: no effect

        g.SetRow(3);
        g.SetCol(4);
        f.log.clear();
        // EndUpdate(true) takes the current cell from (4, 3) back to (1, 1) in two moves, first
        // the row and then the column. Each asks and clicks for itself, which is why the log has
        // (4, 1) in between.
        g.BeginUpdate();
        g.EndUpdate(true);
        QCOMPARE(g.Row(), 1);
        QCOMPARE(g.Col(), 1);
        QCOMPARE(f.log, QStringList({"select 4,1", "click", "select 1,1", "click"}));
    }

    void clearRows()
    {
        GridFixture f(GridFixture::plain(), 10);
        TDataGrid &g = *f.grid;
        for (int r = 1; r < 10; ++r)
            g.SetCells(1, r, QString::number(r));
        // Bookmark, row and column are moved away from their start values first; otherwise the
        // checks below would pass even if ClearRows reset nothing.
        g.Bookmarks().Add(3);
        g.SetRow(5);
        g.SetCol(3);
        QVERIFY(g.ClearRows());
        QCOMPARE(g.RowCount(), 2);
        QCOMPARE(g.Bookmarks().Count(), 0);
        QCOMPARE(g.Col(), 1);
        QCOMPARE(g.Row(), 1);
        QVERIFY(!g.IsUpdating());
        QCOMPARE(g.Cells(1, 1), QString());
        g.SetRowCount(10);
        QCOMPARE(g.Cells(1, 5), QString()); // dropped rows do not come back
    }

    void deleteAndInsertRows()
    {
        // Two rows are the title row and a single data row.
        GridFixture f(GridFixture::plain(), 2);
        TDataGrid &g = *f.grid;
        g.SetCells(1, 1, QStringLiteral("only"));
        g.DeleteRow(1, false); // without dgoDeleteRow: nothing
        QCOMPARE(g.Cells(1, 1), QStringLiteral("only"));
        g.SetDataGridOptions(dgoDeleteRow);
        g.DeleteRow(1, false); // the only data row is cleared, not removed
        QCOMPARE(g.RowCount(), 2);
        QCOMPARE(g.Cells(1, 1), QString());

        // With the minimum equal to the count, deleting row 2 must not shrink the grid, so the row
        // is emptied instead.
        g.SetRowCount(3);
        g.SetRowCountMin(3);
        g.SetCells(1, 2, QStringLiteral("kept row"));
        g.DeleteRow(2, false);
        QCOMPARE(g.RowCount(), 3);
        QCOMPARE(g.Cells(1, 2), QString());

        g.SetDataGridOptions(dgoInsertRow); // needs dgoAppendRow too
        g.InsertRow(1, false);
        QCOMPARE(g.RowCount(), 3);

        // Insertion and deletion move texts and fire no after-write events.
        g.SetRowCountMin(0);
        // All three options are needed from here on: inserting takes dgoAppendRow and dgoInsertRow
        // together, deleting takes dgoDeleteRow.
        g.SetDataGridOptions(dgoAppendRow | dgoInsertRow | dgoDeleteRow);
        g.SetCells(1, 1, QStringLiteral("r1"));
        g.SetCells(1, 2, QStringLiteral("r2"));
        // Attached after the two writes above, so that a write line in the log can only come from
        // the insertion or the deletion.
        f.logEvents();
        QStringList order;
        QObject::connect(&g, &TDataGrid::BeforeInsert, &g, [&] { order << "before"; });
        QObject::connect(&g, &TDataGrid::AfterInsert, &g, [&] { order << "after"; });
        // Inserting at 1 pushes r1 to row 2 and r2 to row 3. Row 1 is left empty and stays the
        // current one.
        g.InsertRow(1, false);
        QCOMPARE(order, QStringList({"before", "after"}));
        QCOMPARE(g.RowCount(), 4);
        QCOMPARE(g.Cells(1, 1), QString());
        QCOMPARE(g.Cells(1, 2), QStringLiteral("r1"));
        QCOMPARE(g.Cells(1, 3), QStringLiteral("r2"));
        QCOMPARE(g.Row(), 1);
        // Removes r1, which now stands in row 2, so r2 moves up from row 3.
        g.DeleteRow(2, false);
        QCOMPARE(g.RowCount(), 3);
        QCOMPARE(g.Cells(1, 2), QStringLiteral("r2"));
        QCOMPARE(g.Row(), 1);
        QCOMPARE(only(f.log, "write"), QStringList());
    }

    void appendRowAsksButStays()
    {
        GridFixture f(GridFixture::plain(), 3);
        f.logEvents();
        // This veto refuses nothing. The rows were 0 to 2, so the append asks for cell (1, 3) in
        // the new row, gets leave, and the current row still remains 1.
        f.veto = [](int, int) { return false; };
        f.grid->AppendRow();
        QCOMPARE(f.grid->RowCount(), 4);
        QCOMPARE(f.grid->Row(), 1);
        QCOMPARE(f.log, QStringList({"select 1,3"}));
    }

    // --- editing and events ---------------------------------------------

    void typingWritesEveryKeystroke_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("editor open") << true;
        QTest::newRow("typed into the grid") << false;
    }

    void typingWritesEveryKeystroke()
    {
        QFETCH(bool, editorOpen);
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(2, 1, QStringLiteral("old"));
        // Moving to a cell in a grid with the focus opens the editor and selects its whole text,
        // so the first typed character replaces "old" and is not added to it.
        g.SetCol(2);
        QVERIFY(g.InplaceEditor());
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("old"));
        QVERIFY(g.InplaceEditor()->hasFocus());
        if (!editorOpen) {
            // From here keyTarget() returns the grid itself, and typing must have the same effect
            // and the same events as in the open editor.
            g.HideEditor();
            QVERIFY(!g.InplaceEditor());
            QVERIFY(g.hasFocus());
        }
        f.logEvents();
        f.type(QStringLiteral("12"));
        // Each character runs through the same order: the key handler first, then the write to the
        // cell, then the input event. The cell is thus up to date after every key, not just when
        // the editor closes.
        QCOMPARE(f.log, QStringList({"key 1", "write 2,1 B '1'", "input", "key 2", "write 2,1 B '12'", "input"}));
        QCOMPARE(g.Cells(2, 1), QStringLiteral("12"));
    }

    // What an undo history sees: old and new text of every real change,
    // inside an update bracket too, and whether the open editor wrote it.
    void cellChangesReportOldAndNewText()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        QStringList changes;
        QObject::connect(&g, &TDataGrid::OnCellChange, &g,
                         [&changes](TDataGrid *grid, int c, int r, const QString &oldText, const QString &newText) {
                             // IsWritingBack() is asked inside the handler, because it tells a
                             // write by the editor from one by the program only while that write
                             // is going on.
                             changes << QStringLiteral("%1,%2 '%3'->'%4'%5")
                                            .arg(c)
                                            .arg(r)
                                            .arg(oldText, newText,
                                                 grid->IsWritingBack() ? QStringLiteral(" typed") : QString());
                         });
        g.SetCells(1, 1, QStringLiteral("a"));
        g.SetCells(1, 1, QStringLiteral("a")); // unchanged: not reported
        // OnCellChange differs from OnAfterCellWrite in three ways: it fires inside a bracket, it
        // fires for column 0, and it stays silent when the text is the same.
        g.BeginUpdate();
        g.SetCells(0, 2, QStringLiteral("*"));
        g.EndUpdate(false);
        g.SetCol(2);
        f.type(QStringLiteral("x"));
        // The flag has to be down again after the keystroke, or later program writes would pass
        // for typed ones.
        QVERIFY(!g.IsWritingBack());
        QCOMPARE(changes, QStringList({"1,1 ''->'a'", "0,2 ''->'*'", "2,1 ''->'x' typed"}));
    }

    void editorCloseAndUnchangedInput()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(2, 1, QStringLiteral("7"));
        QStringList edits;
        QObject::connect(&g, &TDataGrid::OnAfterCellEdit, &g,
                         [&](TDataGrid *, int c, int r, const QString &name, bool equal) {
                             // The bool goes into the text as a number, so an unchanged cell ends
                             // in 1.
                             edits << QStringLiteral("%1,%2 %3 %4").arg(c).arg(r).arg(name).arg(equal);
                         });
        g.SetCol(2);
        f.logEvents();
        // The log has no write line: the text equals the cell's, so the cell is left alone, but
        // the input event still fires.
        f.type(QStringLiteral("7")); // replaces the selected "7" with "7"
        QCOMPARE(f.log, QStringList({"key 7", "input"}));

        f.log.clear();
        // Leaving the cell ends the edit. It is reported for the cell that was left, (2, 1), not
        // for (2, 2), which is entered.
        f.key(Qt::Key_Down);
        QCOMPARE(edits, QStringList({"2,1 B 1"}));
        QCOMPARE(f.log, QStringList({"key Down", "select 2,2", "click"}));
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.InplaceEditor()->text(), QString());

        // A program write to the current cell refreshes the open editor.
        g.SetCells(2, 2, QStringLiteral("set by code"));
        // Without this refresh the editor would go on showing a text the cell no longer has.
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("set by code"));
    }

    void selectCellVeto()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCol(2);
        f.logEvents();
        // Refuses all of column 3 and all of row 2, so that a sideways and a downward move can
        // both be stopped from (2, 1).
        f.veto = [](int c, int r) { return c == 3 || r == 2; };

        // OnClick fires even though the move is refused, so in this test a click line follows each
        // select line.
        f.click(3, 1);
        QCOMPARE(g.Col(), 2);
        QCOMPARE(f.log, QStringList({"select 3,1", "click"}));
        QVERIFY(g.InplaceEditor()); // the editor reopens on the kept cell

        f.log.clear();
        // Right is handled before OnKeyDown and leaves no key line. Down further below does reach
        // the handler and logs one.
        f.key(Qt::Key_Right);
        QCOMPARE(g.Col(), 2);
        QCOMPARE(f.log, QStringList({"select 3,1", "click"}));

        f.log.clear();
        f.key(Qt::Key_Down);
        QCOMPARE(g.Row(), 1);
        QCOMPARE(f.log, QStringList({"key Down", "select 2,2", "click"}));

        f.log.clear();
        // (4, 3) lies in neither the refused column nor the refused row; earlier refusals must not
        // hold back a permitted move.
        f.click(4, 3);
        QCOMPARE(g.Col(), 4);
        QCOMPARE(g.Row(), 3);
        QCOMPARE(f.log, QStringList({"select 4,3", "click"}));

        // Clicks in the title row or the marker column do not move.
        f.log.clear();
        f.click(2, 0);
        f.click(0, 2);
        QCOMPARE(g.Col(), 4);
        QCOMPARE(g.Row(), 3);
        // Only the select lines are checked, which leaves open whether such a click fires OnClick.
        QCOMPARE(only(f.log, "select"), QStringList());
    }

    void enterAndArrowsSkipColumns_data()
    {
        // keyDownSeen tells whether the key gets as far as OnKeyDown. Of these rows, only Left
        // from 5 to its direct neighbour 4 does; the others are used up by the search for a target
        // column.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("keyDownSeen");
        QTest::newRow("Enter skips read-only and narrow") << 1 << int(Qt::Key_Return) << 4 << false;
        QTest::newRow("Right skips read-only and narrow") << 1 << int(Qt::Key_Right) << 4 << false;
        QTest::newRow("Left skips back") << 4 << int(Qt::Key_Left) << 1 << false;
        QTest::newRow("Enter to last column") << 4 << int(Qt::Key_Return) << 5 << false;
        QTest::newRow("Left next to a target goes the base way") << 5 << int(Qt::Key_Left) << 4 << true;
        QTest::newRow("End to last target") << 1 << int(Qt::Key_End) << 5 << false;
    }

    void enterAndArrowsSkipColumns()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(bool, keyDownSeen);
        GridFixture f(skipLayout());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCol(start);
        g.ShowEditor();
        g.InplaceEditor()->setCursorPosition(0); // Left and Right leave an empty editor at once
        f.logEvents();
        f.key(key);
        QCOMPARE(g.Col(), expected);
        QCOMPARE(!only(f.log, "key").isEmpty(), keyDownSeen);
    }

    void rightOnLastTargetDoesNothing()
    {
        GridFixture f(trailingReadOnly());
        QVERIFY(f.show());
        f.grid->SetCol(2);
        f.logEvents();
        // Column 3 to the right is read-only, so there is no target left. The key is used up
        // without a move, a question to OnSelectCell or a key event.
        f.key(Qt::Key_Right);
        QCOMPARE(f.grid->Col(), 2);
        QVERIFY(f.log.isEmpty());
    }

    void enterOnLastRow_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("col");
        QTest::addColumn<QStringList>("keys");
        // The table gives the expected row count, column and key lines. Of the three rows 0 to 2,
        // row 2 is the last, and the test starts on its last target, column 2.
        QTest::newRow("no options: Enter reaches OnKeyDown") << 0 << 3 << 3 << QStringList({"key Enter"});
        QTest::newRow("dgoAppendRow appends") << int(dgoAppendRow) << 4 << 1 << QStringList();
        QTest::newRow("append and insert") << int(dgoAppendRow | dgoInsertRow) << 4 << 1 << QStringList();
        QTest::newRow("dgoInsertRow alone does not append") << int(dgoInsertRow) << 3 << 3 << QStringList({"key Enter"});
    }

    void enterOnLastRow()
    {
        QFETCH(int, options);
        QFETCH(int, rows);
        QFETCH(int, col);
        QFETCH(QStringList, keys);
        GridFixture f(trailingReadOnly(), 3);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetDataGridOptions(TDataGridOptions(options));
        g.SetRow(2);
        g.SetCol(2);
        f.logEvents();
        f.key(Qt::Key_Return);
        QCOMPARE(g.RowCount(), rows);
        // An append gives four rows, and the current row is the new one, 3. With three rows it
        // stays at 2.
        QCOMPARE(g.Row(), rows - 1 > 2 ? rows - 1 : 2);
        QCOMPARE(g.Col(), col);
        QCOMPARE(only(f.log, "key"), keys);
    }

    void enterOnInnerRowOpensRowBelow()
    {
        GridFixture f(trailingReadOnly(), 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // With both options, Enter behind the last target does not go into the existing row 2 but
        // inserts an empty one there. "below" moves to row 3 and the count rises from 4 to 5.
        g.SetDataGridOptions(dgoAppendRow | dgoInsertRow);
        g.SetCells(1, 2, QStringLiteral("below"));
        g.SetRow(1);
        g.SetCol(2);
        f.logEvents();
        f.key(Qt::Key_Return);
        QCOMPARE(g.RowCount(), 5);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.Col(), 1);
        QCOMPARE(g.Cells(1, 2), QString());
        QCOMPARE(g.Cells(1, 3), QStringLiteral("below"));
        QCOMPARE(only(f.log, "key"), QStringList());
    }

    // The component editors' layout: the last column is a target itself.
    void enterOnTheLastColumn_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<QPoint>("cellAfter");
        // The points hold column and row. There are four rows, so appending makes index 4 the new
        // last row, and the current cell goes to its first target, (1, 4).
        QTest::newRow("last row appends") << int(dgoAppendRow) << 3 << 5 << QPoint(1, 4);
        QTest::newRow("inner row opens a row below") << int(dgoAppendRow | dgoInsertRow) << 1 << 5 << QPoint(1, 2);
        QTest::newRow("no options: next row") << 0 << 1 << 4 << QPoint(1, 2);
        // Without a next row and without leave to append one, Enter leaves the current cell where
        // it is.
        QTest::newRow("no options, last row: stays") << 0 << 3 << 4 << QPoint(5, 3);
    }

    void enterOnTheLastColumn()
    {
        QFETCH(int, options);
        QFETCH(int, row);
        QFETCH(int, rowsAfter);
        QFETCH(QPoint, cellAfter);
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetDataGridOptions(TDataGridOptions(options));
        g.SetRow(row);
        g.SetCol(5);
        // Column 5 has nothing to its right, not even a read-only column, so the end of the row is
        // found in another way than in enterOnLastRow.
        f.key(Qt::Key_Return);
        QCOMPARE(g.RowCount(), rowsAfter);
        QCOMPARE(QPoint(g.Col(), g.Row()), cellAfter);
    }

    void keysSkipHiddenColumns_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("Enter over a hidden column") << QPoint(1, 1) << int(Qt::Key_Return) << 0 << QPoint(3, 1);
        // Column 3 is the last target although column 4 exists. Enter must not try the hidden one
        // but go on to the first target of the next row.
        QTest::newRow("Enter past the last target: next row")
            << QPoint(3, 1) << int(Qt::Key_Return) << 0 << QPoint(1, 2);
        QTest::newRow("Enter past the last target on the last row")
            << QPoint(3, 3) << int(Qt::Key_Return) << 0 << QPoint(3, 3);
        QTest::newRow("Ctrl+End") << QPoint(1, 1) << int(Qt::Key_End) << int(Qt::ControlModifier) << QPoint(3, 1);
        QTest::newRow("Ctrl+Right") << QPoint(1, 1) << int(Qt::Key_Right) << int(Qt::ControlModifier)
                                    << QPoint(3, 1);
        // With Ctrl, Enter does not change to the next row: (3, 2) stays, although a row 3
        // follows.
        QTest::newRow("Ctrl+Enter past the last target") << QPoint(3, 2) << int(Qt::Key_Return)
                                                         << int(Qt::ControlModifier) << QPoint(3, 2);
        QTest::newRow("Right") << QPoint(1, 2) << int(Qt::Key_Right) << 0 << QPoint(3, 2);
        QTest::newRow("Left") << QPoint(3, 2) << int(Qt::Key_Left) << 0 << QPoint(1, 2);
    }

    void keysSkipHiddenColumns()
    {
        QFETCH(QPoint, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QPoint, expected);
        GridFixture f(hiddenColumns());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetRow(start.y());
        g.SetCol(start.x());
        f.key(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QPoint(g.Col(), g.Row()), expected);
        // Hidden columns have the width -1, so this check would also expose a wrong expected cell
        // in the table.
        QVERIFY(g.ColWidths(g.Col()) > 0);
    }

    // Whole text selected, as after every move: both arrows leave the cell.
    // After F2 the caret walks through the text first.
    void leftAndRightAreSymmetric_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("Left, text selected") << false << int(Qt::Key_Left) << 2;
        QTest::newRow("Right, text selected") << false << int(Qt::Key_Right) << 4;
        // F2 drops the selection and puts the caret behind "abc". Left then has text to walk
        // through and the column stays 3, while Right is already at the end and goes on to column
        // 4.
        QTest::newRow("Left after F2") << true << int(Qt::Key_Left) << 3;
        QTest::newRow("Right after F2") << true << int(Qt::Key_Right) << 4;
    }

    void leftAndRightAreSymmetric()
    {
        QFETCH(bool, editing);
        QFETCH(int, key);
        QFETCH(int, expected);
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(3, 1, QStringLiteral("abc"));
        g.SetCol(3);
        // The rows without F2 rest on this selection; without it Left or Right might just move the
        // caret.
        QVERIFY(g.InplaceEditor()->hasSelectedText());
        if (editing)
            f.key(Qt::Key_F2);
        f.key(key);
        QCOMPARE(g.Col(), expected);
    }

    // Tab and Shift+Tab leave the grid in both directions, from the grid and
    // from its open cell editor.
    void tabLeavesTheGrid_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab from the editor") << true << false;
        QTest::newRow("Shift+Tab from the editor") << true << true;
        QTest::newRow("Tab from the grid") << false << false;
        QTest::newRow("Shift+Tab from the grid") << false << true;
    }

    void tabLeavesTheGrid()
    {
        QFETCH(bool, editorOpen);
        QFETCH(bool, backwards);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Qt's tab order follows the order in which the widgets are created, so these three have
        // to be made in this sequence.
        auto *before = new QLineEdit(&window);
        auto *grid = new TDataGrid(&window);
        auto *after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        // The grid has the focus by now, so this move opens the editor that the rows with
        // editorOpen need.
        grid->SetCol(2);
        if (!editorOpen)
            grid->HideEditor();
        QCOMPARE(grid->InplaceEditor() != nullptr, editorOpen);
        // The key is sent to whatever really holds the focus, the grid or its editor, so both ways
        // out are covered by the same code.
        QWidget *from = QApplication::focusWidget();
        QVERIFY(from == grid || grid->isAncestorOf(from));
        // Qt delivers Shift+Tab as a key of its own, Key_Backtab with the shift modifier; Key_Tab
        // would not test the backward way.
        if (backwards)
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(from, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), backwards ? before : after);
        // Leaving by Tab closes the editor, whereas losing the focus to another window keeps it
        // open, as focusReturnsToOpenEditor shows.
        QVERIFY(!grid->InplaceEditor());
    }

    void ctrlInsertAndDelete_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<QString>("row2After");
        // Row 2 is the current row. After an insertion its text is empty and r2 has moved down;
        // after a deletion r3 has moved up into it; without the needed options it still holds r2.
        QTest::newRow("Ctrl+Insert with options") << int(dgoAppendRow | dgoInsertRow) << int(Qt::Key_Insert) << 5 << "";
        QTest::newRow("Ctrl+Insert without options") << 0 << int(Qt::Key_Insert) << 4 << "r2";
        QTest::newRow("Ctrl+Insert without dgoAppendRow") << int(dgoInsertRow) << int(Qt::Key_Insert) << 4 << "r2";
        QTest::newRow("Ctrl+Delete with option") << int(dgoDeleteRow) << int(Qt::Key_Delete) << 3 << "r3";
        QTest::newRow("Ctrl+Delete without option") << 0 << int(Qt::Key_Delete) << 4 << "r2";
    }

    void ctrlInsertAndDelete()
    {
        QFETCH(int, options);
        QFETCH(int, key);
        QFETCH(int, rowsAfter);
        QFETCH(QString, row2After);
        GridFixture f(GridFixture::plain(), 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        for (int r = 1; r < 4; ++r)
            g.SetCells(1, r, QStringLiteral("r%1").arg(r));
        g.SetDataGridOptions(TDataGridOptions(options));
        g.SetRow(2);
        QVERIFY(g.InplaceEditor());
        f.logEvents();
        // No grid can have -1 rows, so the comparison at the end fails if the handler does not run
        // at all.
        int rowsSeenByHandler = -1;
        f.onKey = [&](TDataGrid *grid, int &) { rowsSeenByHandler = grid->RowCount(); };
        f.key(key, Qt::ControlModifier);
        QCOMPARE(g.RowCount(), rowsAfter);
        QCOMPARE(g.Cells(1, 2), row2After);
        // OnKeyDown sees the key after the row action.
        QCOMPARE(only(f.log, "key"), QStringList({"key Ctrl+" + GridFixture::keyName(key)}));
        QCOMPARE(rowsSeenByHandler, rowsAfter);
    }

    void functionKeysReachHandlerWhileEditing_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F2") << int(Qt::Key_F2);
        QTest::newRow("F3") << int(Qt::Key_F3);
        QTest::newRow("F4") << int(Qt::Key_F4);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void functionKeysReachHandlerWhileEditing()
    {
        QFETCH(int, key);
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(2, 1, QStringLiteral("text"));
        g.SetCol(2);
        QLineEdit *editor = g.InplaceEditor();
        // The selection is checked up front because F2 is expected to remove it.
        QVERIFY(editor && editor->hasSelectedText());
        f.logEvents();
        // The handler opens a modal window, as F2 and F4 do in the sheet.
        bool modalRan = false;
        f.onKey = [&](TDataGrid *grid, int &) {
            QDialog dialog(grid);
            // The timer fires in the event loop that exec() starts and closes the dialog from
            // there. Without it exec() would wait forever.
            QTimer::singleShot(0, &dialog, &QDialog::accept);
            dialog.exec();
            modalRan = true;
        };
        QTest::keyClick(editor, static_cast<Qt::Key>(key));
        QCOMPARE(only(f.log, "key"), QStringList({"key " + GridFixture::keyName(key)}));
        QVERIFY(modalRan);
        // The pointer must be the same one: the modal window takes the focus for a while, but that
        // may not close the editor.
        QCOMPARE(g.InplaceEditor(), editor);
        QCOMPARE(g.Col(), 2);
        // F2 has its effect in the editor in addition to the handler's. The caret stands at 4,
        // behind the last letter of "text".
        if (key == Qt::Key_F2) {
            QVERIFY(!editor->hasSelectedText());
            QCOMPARE(editor->cursorPosition(), 4);
        }
    }

    void handlerConsumesKey()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCol(2);
        f.logEvents();
        // Setting the key to 0 consumes it before the grid acts. The typed "x" therefore never
        // reaches the cell and Down does not move. The key code is Key_X for small and capital
        // letters alike.
        f.onKey = [](TDataGrid *, int &k) {
            if (k == Qt::Key_X || k == Qt::Key_Down)
                k = 0;
        };
        f.type(QStringLiteral("x"));
        f.key(Qt::Key_Down);
        QCOMPARE(g.Cells(2, 1), QString());
        QCOMPARE(g.Row(), 1);
    }

    void readOnlyCellsAndMode()
    {
        GridFixture f(trailingReadOnly(), 4);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCells(3, 1, QStringLiteral("fixed"));
        g.SetCol(3); // read-only cells still get an editor, made read-only
        QVERIFY(g.InplaceEditor() && g.InplaceEditor()->isReadOnly());
        f.logEvents();
        // The key is sent to an open editor, which must keep the text and write nothing back to
        // the cell.
        f.type(QStringLiteral("9"));
        QCOMPARE(g.Cells(3, 1), QStringLiteral("fixed"));
        QCOMPARE(only(f.log, "write"), QStringList());

        // goRowSizing and the three row options are switched on first, so that the checks below
        // show the read-only mode overriding them.
        g.SetOptions(g.Options() | goRowSizing);
        g.SetDataGridOptions(dgoAppendRow | dgoInsertRow | dgoDeleteRow);
        g.SetReadOnlyMode(true);
        QVERIFY(!(g.Options() & goColSizing));
        QVERIFY(!(g.Options() & goRowSizing));
        QVERIFY(!(g.Options() & goRowMoving));
        // Column 1 is editable in itself; its editor is read-only here because of the mode alone.
        g.SetCol(1);
        QVERIFY(g.InplaceEditor()->isReadOnly());
        f.log.clear();
        f.type(QStringLiteral("9"));
        QCOMPARE(only(f.log, "write"), QStringList());

        // dgoDeleteRow is set, yet the count stays at 4. The same goes for Down on the last row
        // despite dgoAppendRow.
        f.key(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(g.RowCount(), 4);
        g.SetRow(3);
        f.key(Qt::Key_Down);
        QCOMPARE(g.RowCount(), 4);
        g.SetCol(2);
        f.key(Qt::Key_Return); // past the last target column: back to (1, 1)
        QCOMPARE(g.Col(), 1);
        QCOMPARE(g.Row(), 1);

        g.SetReadOnlyMode(false);
        // Ending the mode does not bring back the earlier options: goRowMoving, off by default as
        // rowDragByMarker shows, is now on, and goColSizing stays off.
        QVERIFY(g.Options() & goRowMoving);
        QVERIFY(!(g.Options() & goColSizing));
    }

    void optionsOpenAndCloseEditor()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        g.SetCol(2);
        QVERIFY(g.InplaceEditor());
        g.SetOptions(g.Options() | goRowSizing); // without goAlwaysShowEditor: closes
        QVERIFY(!g.InplaceEditor());
        g.SetOptions(g.Options() | goAlwaysShowEditor);
        QVERIFY(g.InplaceEditor());
        // The two options exclude each other; adding goRowSelect takes away the goAlwaysShowEditor
        // set just before.
        g.SetOptions(g.Options() | goRowSelect);
        QVERIFY(!(g.Options() & goAlwaysShowEditor));
    }

    void editorPlacementAndKinds()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // The column is set up before it is entered, since the editor takes its hint, length limit
        // and text from it on the move.
        g.Columns()[3]->SetFormat(cfNumber);
        g.Columns()[3]->SetNumericKind(deFloat);
        g.Columns()[3]->SetEditMask(QStringLiteral("0.00"));
        g.SetCells(3, 1, QStringLiteral("abc"));
        g.SetCol(2);
        QLineEdit *e = g.InplaceEditor();
        QCOMPARE(e->geometry(), QRect(g.CellRect(2, 1).topLeft(), QSize(g.ColWidths(2), g.DefaultRowHeight())));
        QCOMPARE(e->toolTip(), QStringLiteral("Beliebige Daten"));
        QCOMPARE(e->palette().color(QPalette::Base), QColor(213, 213, 213));
        // One editor widget serves both cells, so the pointer fetched for column 2 is still valid
        // here.
        g.SetCol(3);
        QCOMPARE(e->toolTip(), QStringLiteral("Numerische Daten"));
        QCOMPARE(e->maxLength(), 13);
        QCOMPARE(e->text(), QStringLiteral("0,00")); // not a number: 0 by the mask
    }

    void markedRowsEditEverything()
    {
        GridFixture f(skipLayout());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // The row marker is read from the text of column 0. The blank in front is skipped, so " -"
        // counts as '-'.
        g.SetCells(0, 2, QStringLiteral(" -"));
        QCOMPARE(g.RowMarker(2), QLatin1Char('-'));
        // In row 1, which has no marker, column 2 is read-only as set up. In the marked row 2 the
        // same column can be edited.
        g.SetCol(2);
        QVERIFY(g.InplaceEditor()->isReadOnly());
        g.SetRow(2);
        QVERIFY(!g.InplaceEditor()->isReadOnly());
        g.SetCol(1);
        f.key(Qt::Key_Return); // the read-only column is a target in a marked row
        // In an unmarked row Enter would jump from column 1 to 4, as enterAndArrowsSkipColumns has
        // it.
        QCOMPARE(g.Col(), 2);
    }

    void focusReturnsToOpenEditor()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // Made without a parent, so it is a window of its own and not a neighbour in the grid's
        // window.
        QLineEdit outside;
        outside.show();
        g.SetCol(2);
        outside.setFocus();
        QVERIFY(g.InplaceEditor()); // another window took the focus: the editor stays
        g.setFocus();
        // The grid does not keep a focus it is given while its editor is open but hands it on, so
        // typing goes on in the cell.
        QVERIFY(g.InplaceEditor()->hasFocus());
    }

    // A handler registered with its window as context ends with the window:
    // the grid goes on firing its events, the gone window's handler never runs.
    void handlersEndWithTheirWindow_data()
    {
        QTest::addColumn<QString>("event");
        for (const char *event :
             {"OnAfterCellWrite", "OnCellChange", "OnClick", "OnKeyDown", "OnSelectCell", "OnDrawCell"})
            QTest::newRow(event) << QString::fromLatin1(event);
    }

    void handlersEndWithTheirWindow()
    {
        QFETCH(QString, event);
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        int calls = 0;
        // Each handler reaches into its window, as the program's handlers do.
        auto listen = [&](QWidget *window) {
            // The window pointer is copied into the handler as it is. Should the handler run after
            // the window is gone, it would touch freed memory, so its end has to come from the
            // context it was registered with.
            auto touch = [window, &calls] {
                window->setProperty("seen", true);
                ++calls;
            };
            // The first three events are signals and end with their receiver through Qt itself.
            // The other three take their handler through Set(), which gets the window as context
            // and has to give the same promise.
            if (event == QLatin1String("OnAfterCellWrite"))
                QObject::connect(&g, &TDataGrid::OnAfterCellWrite, window, touch);
            else if (event == QLatin1String("OnCellChange"))
                QObject::connect(&g, &TDataGrid::OnCellChange, window, touch);
            else if (event == QLatin1String("OnClick"))
                QObject::connect(&g, &TDataGrid::OnClick, window, touch);
            else if (event == QLatin1String("OnKeyDown"))
                g.OnKeyDown.Set(window, [touch](TDataGrid *, int &, Qt::KeyboardModifiers) { touch(); });
            else if (event == QLatin1String("OnSelectCell"))
                g.OnSelectCell.Set(window, [touch](TDataGrid *, int, int, bool &) { touch(); });
            else
                g.OnDrawCell.Set(window, [touch](TDataGrid *, int, int, const QRect &, TGridDrawState, QPainter &) {
                    touch();
                });
        };
        // The user types into a cell, goes down a row, and the grid repaints.
        auto use = [&] {
            // One pass triggers all six events: typing brings the key, the write and the change,
            // Down the select and the click. repaint() draws at once instead of later, so the
            // count is final when it returns.
            f.type(QStringLiteral("7"));
            f.key(Qt::Key_Down);
            g.viewport()->repaint();
        };
        g.SetCol(2);

        auto window = std::make_unique<QWidget>();
        listen(window.get());
        use();
        // Proves that the handler was attached and that use() does trigger the event; otherwise
        // the zero further down would mean nothing.
        QVERIFY(calls > 0);

        calls = 0;
        // Destroys the window while the grid lives on. The second pass types into the still empty
        // cell (2, 2), so it is a real change again.
        window.reset();
        use();
        QCOMPARE(calls, 0);
        QCOMPARE(g.Cells(2, 2), QStringLiteral("7")); // the grid itself goes on as before
        // Each pass goes down one row, from 1 to 2 and then to 3.
        QCOMPARE(g.Row(), 3);
    }

    void editorDoubleClick()
    {
        GridFixture f(GridFixture::plain());
        QVERIFY(f.show());
        // Starts as null, so the comparison fails if the signal does not arrive.
        QLineEdit *sender = nullptr;
        QObject::connect(f.grid.get(), &TDataGrid::OnEditorDblClick, f.grid.get(), [&](QLineEdit *e) { sender = e; });
        f.grid->SetCol(2);
        QTest::mouseDClick(f.grid->InplaceEditor(), Qt::LeftButton);
        QCOMPARE(sender, f.grid->InplaceEditor());
    }

    void gotoRowScrollsWithoutMoving()
    {
        GridFixture f(GridFixture::plain(), 200);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        // The row asked for becomes the top one, while the current cell stays in row 1, now out of
        // view.
        g.GotoRow(100);
        QCOMPARE(g.TopRow(), 100);
        QCOMPARE(g.Row(), 1);
        // Both calls are ignored: 0 is the title row, and with 200 rows the last index is 199. The
        // top row therefore stays at 100.
        g.GotoRow(0);
        g.GotoRow(200);
        QCOMPARE(g.TopRow(), 100);
        g.GotoRow(199); // near the end the grid scrolls as far as it can
        QVERIFY(g.TopRow() > 100);
    }

    void rowDragByMarker()
    {
        GridFixture f(GridFixture::plain(), 5);
        QVERIFY(f.show());
        TDataGrid &g = *f.grid;
        for (int r = 1; r < 5; ++r)
            g.SetCells(1, r, QStringLiteral("r%1").arg(r));
        QList<QPair<int, int>> moves;
        QObject::connect(&g, &TDataGrid::OnRowMoved, &g,
                         [&](TDataGrid *, int from, int to) { moves << qMakePair(from, to); });
        // The drag runs in the marker column, from row 1 to row 3.
        const QPoint from = g.CellRect(0, 1).center();
        const QPoint to = g.CellRect(0, 3).center();
        QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(g.viewport(), to);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(moves.isEmpty()); // goRowMoving is off by default

        g.SetOptions(g.Options() | goRowMoving);
        QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // No button changes during a move, so the first button argument is NoButton; the held left
        // button belongs in the second one, which marks the movement as a drag.
        QMouseEvent move(QEvent::MouseMove, to, g.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        // sendEvent() delivers before it returns, so the grid has seen the move when the release
        // follows.
        QApplication::sendEvent(g.viewport(), &move);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        // One drag gives one event. Row 1 is taken out and put in again at 3, and the rows between
        // move up: r2 now stands first and r1 third. A plain swap would have put r3 into row 1.
        QCOMPARE(moves, (QList<QPair<int, int>>{{1, 3}}));
        QCOMPARE(g.Cells(1, 1), QStringLiteral("r2"));
        QCOMPARE(g.Cells(1, 3), QStringLiteral("r1"));
    }
};

QTEST_MAIN(TestDataGrid)
#include "test_DataGrid.moc"
