// What a screen reader learns from a TDataGrid: the accessible table, its
// header and cells, the focused cell and editor, and the events sent while
// the user moves and types, read through QAccessible on the offscreen
// platform.

#include "GridFixture.h"
#include "AccessibilitySupport.h"
#include "TestSupport.h"
#include "ui/grid/DataGridAccessible.h"

#include <QAccessible>

namespace {

using kxtest::AccessibilityOn;
using SeenEvent = kxtest::AccessibleEventRecord;

// The list comes back by reference, so seen().clear() empties the record itself. Tests do that
// right before the step they watch, which keeps events from building or showing the grid out of
// the counts.
QList<SeenEvent> &seen()
{
    return AccessibilityOn::events();
}

QList<SeenEvent> eventsOf(QAccessible::Event type)
{
    return AccessibilityOn::eventsOf(type);
}

// Marker, "Alpha", a hidden column, read-only "Beta", "Gamma" without title.
QList<ColumnSpec> layout()
{
    // A width of -1 hides a column. Grid columns 0 (marker) and 2 (hidden) are left out of the
    // accessible table, so its columns 0, 1 and 2 are grid columns 1, 3 and 4. The tests convert
    // between the two numberings all the time.
    return {{"TColumn-1", 10}, {"A", 60}, {"HIDDEN", -1}, {"B", 60, true}, {"C", 60}};
}

// Builds the grid that the tests share. The four rows include the title row, which leaves three
// data rows. Column 4 is left without a caption on purpose, so that the fallback name "Spalte 4"
// can be checked.
std::unique_ptr<GridFixture> titledGrid()
{
    auto f = std::make_unique<GridFixture>(layout(), 4);
    TDataGrid &g = *f->grid;
    g.Columns()[1]->Title().Caption = QStringLiteral("Alpha");
    g.Columns()[3]->Title().Caption = QStringLiteral("Beta");
    // SetCells takes grid column, then grid row, while cellAt takes table row, then table column,
    // counted without the title row. "Mauerwerk" at (4, 2) is therefore found at cellAt(1, 2).
    g.SetCells(1, 1, QStringLiteral("01.001"));
    g.SetCells(3, 1, QStringLiteral("1.234,50"));
    g.SetCells(4, 2, QStringLiteral("Mauerwerk"));
    return f;
}

// Gives null both when the widget has no interface and when that interface is not a table, so one
// check of the result covers both cases.
QAccessibleInterface *tableOf(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->tableInterface() ? iface : nullptr;
}

} // namespace

class TestDataGridAccessible : public QObject {
    Q_OBJECT

    std::unique_ptr<AccessibilityOn> m_accessibility;

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        m_accessibility = std::make_unique<AccessibilityOn>();
    }

    void cleanupTestCase() { m_accessibility.reset(); }

    // Qt Test runs this before each test function, so a test cannot count events left over from
    // the one before.
    void init() { seen().clear(); }

    void tableWithHeadersAndCells()
    {
        auto f = titledGrid();
        TDataGrid &g = *f->grid;
        QAccessibleInterface *table = tableOf(&g);
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QAccessibleTableInterface *t = table->tableInterface();
        // The marker column and the hidden column are not part of the table.
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->rowCount(), 3);
        // The header cells are children of the table but not one of its rows: one header row and
        // three data rows of three cells make 12 children, while rowCount stays 3.
        QCOMPARE(table->childCount(), 4 * 3);
        QStringList headers;
        for (int c = 0; c < t->columnCount(); ++c) {
            // The first columnCount children are the headers, in the order of the table columns.
            QAccessibleInterface *h = table->child(c);
            QCOMPARE(h->role(), QAccessible::ColumnHeader);
            headers << h->text(QAccessible::Name);
            QCOMPARE(t->columnDescription(c), headers.last());
        }
        // The fallback name carries the grid column index. The last column is number 2 in the
        // table but 4 in the grid, hence "Spalte 4".
        QCOMPARE(headers, QStringList({"Alpha", "Beta", "Spalte 4"}));

        QAccessibleInterface *pos = t->cellAt(0, 0);
        QCOMPARE(pos->role(), QAccessible::Cell);
        QCOMPARE(pos->text(QAccessible::Name), QStringLiteral("01.001"));
        QCOMPARE(t->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("1.234,50"));
        QCOMPARE(t->cellAt(1, 2)->text(QAccessible::Name), QStringLiteral("Mauerwerk"));
        // Row 3 and column 3 are each one past the end; such a request must give null, not a
        // neighbouring cell.
        QVERIFY(!t->cellAt(3, 0));
        QVERIFY(!t->cellAt(0, 3));

        QAccessibleTableCellInterface *cell = t->cellAt(1, 2)->tableCellInterface();
        QVERIFY(cell);
        QCOMPARE(cell->rowIndex(), 1);
        QCOMPARE(cell->columnIndex(), 2);
        QCOMPARE(cell->table(), table);
        QCOMPARE(cell->columnHeaderCells().size(), 1);
        QCOMPARE(cell->columnHeaderCells().first()->text(QAccessible::Name), QStringLiteral("Spalte 4"));
        // A child index is (row + 1) * columns + column, because the headers take 0 to 2. Row 1,
        // column 2 gives 8.
        QCOMPARE(table->indexOfChild(t->cellAt(1, 2)), 2 * 3 + 2);
        QCOMPARE(t->cellAt(1, 2)->parent(), table);
        QCOMPARE(t->cellAt(1, 2), t->cellAt(1, 2)); // cells are kept, not remade

        QVERIFY(t->cellAt(0, 1)->state().readOnly);
        QVERIFY(!t->cellAt(0, 1)->state().editable);
        QVERIFY(t->cellAt(0, 0)->state().editable);
        // The state follows the grid's mode: the cell that was editable one line earlier now
        // reports read-only.
        g.SetReadOnlyMode(true);
        QVERIFY(t->cellAt(0, 0)->state().readOnly);
    }

    void hidingAColumnChangesTheTable()
    {
        auto f = titledGrid();
        QAccessibleTableInterface *t = tableOf(f->grid.get())->tableInterface();
        // Hiding grid column 3 leaves 1 and 4, so table column 1 becomes grid column 4. Giving
        // column 2 a width then leaves 1, 2 and 4, and table column 1 is now "Spalte 2". The
        // interface fetched beforehand has to follow both changes.
        f->grid->SetColWidth(3, -1);
        QCOMPARE(t->columnCount(), 2);
        QCOMPARE(t->columnDescription(1), QStringLiteral("Spalte 4"));
        f->grid->SetColWidth(2, 40);
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->columnDescription(1), QStringLiteral("Spalte 2"));
    }

    void currentCellIsFocusedAndHoldsTheEditor()
    {
        auto f = titledGrid();
        TDataGrid &g = *f->grid;
        g.SetCells(1, 2, QStringLiteral("01.002"));
        QVERIFY(f->show());
        QAccessibleInterface *table = tableOf(&g);
        QVERIFY(table->state().focused);
        QAccessibleInterface *current = table->focusChild();
        QVERIFY(current);
        QCOMPARE(current, table->tableInterface()->cellAt(0, 0));
        QVERIFY(current->state().focused);
        QVERIFY(current->state().selected);
        QCOMPARE(table->tableInterface()->selectedCells(), QList<QAccessibleInterface *>{current});
        QCOMPARE(current->childCount(), 0); // no editor open yet

        // Moving down opens the editor, which must then appear as the only child of the new
        // current cell. Before the move the current cell had no children.
        f->key(Qt::Key_Down);
        QCOMPARE(g.Row(), 2);
        current = table->focusChild();
        QCOMPARE(current, table->tableInterface()->cellAt(1, 0));
        QAccessibleInterface *editor = current->focusChild();
        QVERIFY(editor);
        QCOMPARE(current->childCount(), 1);
        QCOMPARE(current->indexOfChild(editor), 0);
        QCOMPARE(editor->object(), g.InplaceEditor());
        QCOMPARE(editor->role(), QAccessible::EditableText);
        QVERIFY(editor->textInterface());
        QCOMPARE(editor->textInterface()->text(0, editor->textInterface()->characterCount()),
                 QStringLiteral("01.002"));
        QCOMPARE(editor->text(QAccessible::Name), QStringLiteral("Alpha"));
        // The position counts data rows only: grid row 2 is "2 von 3", though the grid has four
        // rows with the title.
        QCOMPARE(editor->text(QAccessible::Description), QStringLiteral("Zeile 2 von 3"));
        QCOMPARE(table->tableInterface()->cellAt(0, 0)->childCount(), 0);
    }

    void movingAndTypingSendEvents()
    {
        auto f = titledGrid();
        QVERIFY(f->show());
        TDataGrid &g = *f->grid;
        QAccessibleInterface *table = tableOf(&g);
        seen().clear();

        f->key(Qt::Key_Right); // over the hidden and the read-only column
        QCOMPARE(g.Col(), 4);
        QList<SeenEvent> focus = eventsOf(QAccessible::Focus);
        QVERIFY(!focus.isEmpty());
        QCOMPARE(focus.last().object, &g);
        // Focus is reported on the grid with the cell's child index, not on the editor widget.
        // Here that is 1 * 3 + 2 = 5.
        QCOMPARE(focus.last().child, table->indexOfChild(table->tableInterface()->cellAt(0, 2)));
        QCOMPARE(g.InplaceEditor()->accessibleName(), QStringLiteral("Spalte 4"));
        // Set from code, the column can be the read-only one that the Right key passes over. The
        // editor's name has to change with it; the move back to column 4 makes the typing below
        // land in an editable cell.
        g.SetCol(3);
        QCOMPARE(g.InplaceEditor()->accessibleName(), QStringLiteral("Beta"));
        QCOMPARE(eventsOf(QAccessible::Focus).last().child,
                 table->indexOfChild(table->tableInterface()->cellAt(0, 1)));
        g.SetCol(4);

        seen().clear();
        f->type(QStringLiteral("7"));
        const int index = table->indexOfChild(table->tableInterface()->cellAt(0, 2));
        QList<SeenEvent> values = eventsOf(QAccessible::ValueChanged);
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.first().object, &g);
        QCOMPARE(values.first().child, index);
        QCOMPARE(values.first().value, QStringLiteral("7"));
        QList<SeenEvent> names = eventsOf(QAccessible::NameChanged);
        // A cell's name is its text, so typing changes the name as well as the value.
        QVERIFY(std::any_of(names.begin(), names.end(), [&](const SeenEvent &e) { return e.child == index; }));
        QCOMPARE(table->tableInterface()->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("7"));

        // A write from code (an editor's result, F4, Auto) is announced for
        // cells a screen reader has met; it reads the others when it gets there.
        seen().clear();
        // Grid cell (1, 1) was the current cell when the grid was shown and counts as met,
        // although this test has not yet asked for it through cellAt.
        g.SetCells(1, 1, QStringLiteral("12,50"));
        values = eventsOf(QAccessible::ValueChanged);
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.first().child, table->indexOfChild(table->tableInterface()->cellAt(0, 0)));
        QCOMPARE(values.first().value, QStringLiteral("12,50"));
        seen().clear();
        // Nothing has asked for this cell so far. The check for silence has to come before the
        // cellAt call below, since that call makes the cell known.
        g.SetCells(1, 3, QStringLiteral("9"));
        QVERIFY(eventsOf(QAccessible::ValueChanged).isEmpty());
        QCOMPARE(table->tableInterface()->cellAt(2, 0)->text(QAccessible::Name), QStringLiteral("9"));

        // A vetoed move sends no focus event.
        f->veto = [](int, int) { return true; };
        f->logEvents();
        seen().clear();
        f->key(Qt::Key_Down);
        QCOMPARE(g.Row(), 1);
        // Only focus events from the grid itself count; the current cell must not be announced
        // again when the move is refused.
        QVERIFY(std::none_of(seen().begin(), seen().end(),
                             [&](const SeenEvent &e) { return e.type == QAccessible::Focus && e.object == &g; }));
    }

    void updateBracketResetsTheTableOnce()
    {
        auto f = titledGrid();
        TDataGrid &g = *f->grid;
        QAccessibleInterface *table = tableOf(&g);
        // Fetching this cell makes it known to the screen reader. The loop below writes to it as
        // grid row 3, so without the bracket a ValueChanged would be due.
        QAccessibleInterface *lastRow = table->tableInterface()->cellAt(2, 0);
        QVERIFY(lastRow->isValid());
        seen().clear();
        g.BeginUpdate();
        g.SetRowCount(10);
        for (int r = 1; r < 10; ++r)
            g.SetCells(1, r, QString::number(r));
        g.EndUpdate();
        QVERIFY(eventsOf(QAccessible::ValueChanged).isEmpty());
        // Nine writes and a new row count end in a single reset, after which the client reads the
        // table again. Ten grid rows give nine table rows.
        QCOMPARE(eventsOf(QAccessible::TableModelChanged).size(), 1);
        QCOMPARE(table->tableInterface()->rowCount(), 9);
        QCOMPARE(table->tableInterface()->cellAt(8, 0)->text(QAccessible::Name), QStringLiteral("9"));

        // Two rows are the title and one data row, so table row 1 no longer exists.
        g.SetRowCount(2);
        QCOMPARE(table->tableInterface()->rowCount(), 1);
        QVERIFY(!table->tableInterface()->cellAt(1, 0));
    }

    void describerExplainsCells()
    {
        auto f = titledGrid();
        TDataGrid &g = *f->grid;
        // "Beta" is marked while "Gamma" of its row is empty.
        DataGridAccessibility::SetCellDescriber(&g, [&g](int c, int r) {
            return c == 3 && g.Cells(4, r).isEmpty() ? QStringLiteral("rot markiert: fehlerhafte Angabe") : QString();
        });
        QAccessibleTableInterface *t = tableOf(&g)->tableInterface();
        QCOMPARE(t->cellAt(0, 1)->text(QAccessible::Description), QStringLiteral("rot markiert: fehlerhafte Angabe"));
        QCOMPARE(t->cellAt(0, 0)->text(QAccessible::Description), QString());
        QVERIFY(f->show());
        g.SetCol(3);
        // The editor's description puts the row position before the remark, joined by a comma. The
        // cell's own description is the remark alone.
        QCOMPARE(g.InplaceEditor()->accessibleDescription(),
                 QStringLiteral("Zeile 1 von 3, rot markiert: fehlerhafte Angabe"));

        seen().clear();
        // The write goes to column 4, but the remark that changes belongs to column 3 of the same
        // row. The grid has to report the neighbour, child 1 * 3 + 1 = 4, and refresh the open
        // editor's description too.
        g.SetCells(4, 1, QStringLiteral("5"));
        const QList<SeenEvent> changed = eventsOf(QAccessible::DescriptionChanged);
        QVERIFY(std::any_of(changed.begin(), changed.end(), [&](const SeenEvent &e) {
            return e.object == &g && e.child == tableOf(&g)->indexOfChild(t->cellAt(0, 1));
        }));
        QCOMPARE(t->cellAt(0, 1)->text(QAccessible::Description), QString());
        QCOMPARE(g.InplaceEditor()->accessibleDescription(), QStringLiteral("Zeile 1 von 3"));
    }

    void gridFocusAnnouncesTheCurrentCell()
    {
        auto f = titledGrid();
        TDataGrid &g = *f->grid;
        QVERIFY(f->show());
        g.HideEditor(); // as in a window whose grid has no open editor yet
        QVERIFY(g.hasFocus());
        // Without losing focus first, setFocus() would change nothing and no event would be due.
        g.clearFocus();
        seen().clear();
        g.setFocus();
        QAccessibleInterface *table = tableOf(&g);
        // The event may come only once the event loop runs, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(std::any_of(seen().begin(), seen().end(), [&](const SeenEvent &e) {
            return e.type == QAccessible::Focus && e.object == &g
                && e.child == table->indexOfChild(table->tableInterface()->cellAt(0, 0));
        }));
    }

    void cellsDieWithTheGrid()
    {
        auto f = titledGrid();
        QAccessibleInterface *cell = tableOf(f->grid.get())->tableInterface()->cellAt(0, 0);
        // Only the id is kept across the grid's end, because the pointer must not be used
        // afterwards. The id must no longer lead to an interface.
        const QAccessible::Id id = QAccessible::uniqueId(cell);
        f->grid.reset();
        QVERIFY(!QAccessible::accessibleInterface(id));
    }
};

QTEST_MAIN(TestDataGridAccessible)
#include "test_DataGridAccessible.moc"
