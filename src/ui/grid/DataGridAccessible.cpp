/*
 * Presents the grid to screen readers as a table of cells and reports changes of the current cell,
 * the texts and the contents to them. Attach hangs a helper object on the grid, and the events
 * sent from here wait until that helper exists. Cells are made when first asked for, cached under
 * their grid column and row, and dropped together on a model reset or with the table. Grid
 * positions, with row -1 for the header, are translated into child indexes that count the shown,
 * non-fixed columns, so hiding a column shifts them. Cells keep their position and a description
 * last told; texts and states are read from the grid at each question.
 */
#include "ui/grid/DataGridAccessible.h"

#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWindow>

#include <algorithm>

namespace {

// Per grid: the window's cell describer, and the filter that names the
// editor whenever it opens on a cell.
class TGridAccessibility : public QObject {
    Q_OBJECT

public:
    // The grid as parent lets StateOf find this object and deletes it together with the grid.
    explicit TGridAccessibility(TDataGrid *grid) : QObject(grid), m_grid(grid)
    {
        // StateOf searches by this name, so both strings must stay the same.
        setObjectName(QStringLiteral("TGridAccessibility"));
    }

    // May be empty; Describe then gives no extra words.
    DataGridAccessibility::TCellDescriber Describer;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Without an active screen reader nothing is named; an editor opened before then gets its
        // name at its next Show or through CurrentCellMoved.
        if (!QAccessible::isActive())
            return false;
        // The filter sits on the grid and its line edits, so a Show from anything but the grid is
        // an editor opening. If the grid is not in editor mode yet, NameEditor finds no cell and
        // leaves the names alone.
        if (event->type() == QEvent::Show && watched != m_grid)
            NameEditor(m_grid, qobject_cast<QLineEdit *>(watched));
        // Qt announces the grid itself after the focus arrives; the current
        // cell follows once that is done.
        if (event->type() == QEvent::FocusIn && watched == m_grid)
            QMetaObject::invokeMethod(
                this,
                [grid = m_grid] {
                    if (QApplication::focusWidget() == grid) // not merely passing through to the editor
                        DataGridAccessibility::CurrentCellMoved(grid);
                },
                Qt::QueuedConnection);
        // The filter only watches; every event goes on to its widget.
        return false;
    }

public:
    static void NameEditor(TDataGrid *grid, QLineEdit *editor);

private:
    TDataGrid *m_grid;
};

// Null until Attach has run, which Reporting uses as the sign that the grid is not ready for
// events.
TGridAccessibility *StateOf(const TDataGrid &grid)
{
    return grid.findChild<TGridAccessibility *>(QStringLiteral("TGridAccessibility"), Qt::FindDirectChildrenOnly);
}

QString Describe(const TDataGrid &grid, int c, int r)
{
    const TGridAccessibility *state = StateOf(grid);
    return state && state->Describer ? state->Describer(c, r) : QString();
}

// The editor is named after its column; its description says where it is.
void TGridAccessibility::NameEditor(TDataGrid *grid, QLineEdit *editor)
{
    // InplaceEditor() gives null while the editor is closed, so callers pass its result on without
    // a check.
    if (!grid || !editor)
        return;
    const auto [c, r] = TDataGridAccessible::EditorCell(*grid);
    if (c < 0)
        return;
    // Rows are counted without the fixed ones: with 1 fixed row and 10 rows in all, grid row 3
    // reads "Zeile 3 von 9".
    QString description = QStringLiteral("Zeile %1 von %2").arg(r - grid->FixedRows() + 1).arg(grid->RowCount() - grid->FixedRows());
    const QString extra = Describe(*grid, c, r);
    if (!extra.isEmpty())
        description += QStringLiteral(", ") + extra;
    const QString name = TDataGridAccessible::ColumnTitle(*grid, c);
    // Setting a name or description makes Qt send a change event, and CellTextChanged comes
    // through here for each reported write. Comparing first keeps a screen reader from hearing the
    // same words again.
    if (editor->accessibleName() != name)
        editor->setAccessibleName(name);
    if (editor->accessibleDescription() != description)
        editor->setAccessibleDescription(description);
}

// Qt asks with the class names of an object from the most derived one upwards, so classes derived
// from the grid arrive here too. Null lets Qt go on searching; a returned interface belongs to
// Qt's cache.
QAccessibleInterface *GridFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("TDataGrid"))
        if (auto *grid = qobject_cast<TDataGrid *>(object))
            return new TDataGridAccessible(grid);
    return nullptr;
}

// Events only once the grid is whole: an event sent while it is still being
// built would make Qt cache an interface of its base class for good.
bool Reporting(const TDataGrid &grid)
{
    return QAccessible::isActive() && StateOf(grid);
}

// The grid or its open editor holds the keyboard focus.
bool GridHasFocus(const TDataGrid &grid)
{
    // The editor is a widget of its own, so the grid's hasFocus() alone would miss the time in
    // which the user types into a cell.
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == &grid || (grid.InplaceEditor() && focus == grid.InplaceEditor()));
}

} // namespace

// ---------------------------------------------------------------------------
// Notifications from the grid

namespace DataGridAccessibility {

// Must run once the grid has created its editor: the filter goes only onto the line edits that
// exist at this moment, and from here on events are sent.
void Attach(TDataGrid *grid)
{
    // The factory serves all grids, so the static initialiser installs it at the first Attach
    // only.
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    Q_UNUSED(installed);
    auto *state = new TGridAccessibility(grid);
    grid->installEventFilter(state);
    // The editor widget lives as long as the grid; InplaceEditor() gives it
    // only while it is open, so it is found among the viewport's children.
    for (QLineEdit *editor : grid->viewport()->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        editor->installEventFilter(state);
}

// Needs Attach to have run; before that the describer is dropped without notice.
void SetCellDescriber(TDataGrid *grid, TCellDescriber describer)
{
    if (TGridAccessibility *state = StateOf(*grid))
        state->Describer = std::move(describer);
}

void CurrentCellMoved(TDataGrid *grid)
{
    if (!Reporting(*grid))
        return;
    // Comes before the focus test, so an open editor is renamed for its cell even when the
    // keyboard focus is elsewhere.
    TGridAccessibility::NameEditor(grid, grid->InplaceEditor());
    const int index = TDataGridAccessible::ChildIndex(*grid, grid->Col(), grid->Row());
    if (index < 0 || !GridHasFocus(*grid))
        return;
    QAccessibleEvent focus(grid, QAccessible::Focus);
    // The index makes the event speak of the cell instead of the table. Whoever resolves it goes
    // through child(), which puts the current cell into the cache and so makes its later changes
    // reportable.
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

// Only cells a screen reader has met are reported (the current cell always
// is): loading or "Auto" writing every row would otherwise flood it, and it
// reads the other cells when the user gets there.
void CellTextChanged(TDataGrid *grid, int ACol, int ARow)
{
    if (!Reporting(*grid))
        return;
    // This query may create the table interface, but KnownCell below never creates cells, so
    // writing many rows does not fill the cache.
    auto *table = dynamic_cast<TDataGridAccessible *>(QAccessible::queryAccessibleInterface(grid));
    if (!table)
        return;
    const int index = TDataGridAccessible::ChildIndex(*grid, ACol, ARow);
    if (index >= 0 && table->KnownCell(ACol, ARow)) {
        // A cell's text is its accessible name, hence the name event; the value event after it
        // also carries the new text itself.
        QAccessibleEvent name(grid, QAccessible::NameChanged);
        name.setChild(index);
        QAccessible::updateAccessibility(&name);
        QAccessibleValueChangeEvent value(grid, grid->Cells(ACol, ARow));
        value.setChild(index);
        QAccessible::updateAccessibility(&value);
    }
    // A cell's words may depend on other cells of its row (the sheet's
    // price state).
    for (const int c : TDataGridAccessible::TableColumns(*grid)) {
        // Goes over the whole row, the written cell included, and looks only at cells already
        // made.
        TDataGridCellAccessible *cell = table->KnownCell(c, ARow);
        // DescriptionChanged also remembers the new words, so asking twice for one change would
        // give false the second time.
        if (!cell || !cell->DescriptionChanged())
            continue;
        QAccessibleEvent description(grid, QAccessible::DescriptionChanged);
        description.setChild(TDataGridAccessible::ChildIndex(*grid, c, ARow));
        QAccessible::updateAccessibility(&description);
    }
    // Another cell of the row may change what the editor describes (the
    // sheet's price follows every component).
    TGridAccessibility::NameEditor(grid, grid->InplaceEditor());
}

void ContentsReset(TDataGrid *grid)
{
    if (!Reporting(*grid))
        return;
    // Qt hands this event to the table's modelChange, which drops the cached cells; the next
    // questions make new ones.
    QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
}

} // namespace DataGridAccessibility

// ---------------------------------------------------------------------------
// The table

TDataGridAccessible::TDataGridAccessible(TDataGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

// The cells are registered with Qt on their own and would outlive the table if it did not delete
// them here.
TDataGridAccessible::~TDataGridAccessible()
{
    DropCells();
}

// The cast holds because the constructor takes nothing but a TDataGrid.
TDataGrid *TDataGridAccessible::Grid() const
{
    return static_cast<TDataGrid *>(widget());
}

void TDataGridAccessible::DropCells()
{
    // Deletes the cell and its id, so no pointer handed out by Cell may be used after this.
    for (const auto &entry : m_cells)
        QAccessible::deleteAccessibleInterface(entry.second);
    m_cells.clear();
}

// Lists the grid columns a screen reader can reach, left to right. A hidden column has width -1
// and is left out: with 4 columns, 1 fixed and column 2 hidden, the result is 1, 3.
std::vector<int> TDataGridAccessible::TableColumns(const TDataGrid &grid)
{
    std::vector<int> columns;
    for (int c = grid.FixedCols(); c < grid.ColCount(); ++c)
        if (grid.ColWidths(c) >= 0)
            columns.push_back(c);
    return columns;
}

// Numbers the cells row by row, header first. With shown columns 1 and 3 and 1 fixed row, the
// header of column 3 is 1 and its cell in grid row 2 is (2 - 1 + 1) * 2 + 1 = 5. child() is the
// inverse, so both must change together.
int TDataGridAccessible::ChildIndex(const TDataGrid &grid, int ACol, int ARow)
{
    const std::vector<int> columns = TableColumns(grid);
    const auto it = std::find(columns.begin(), columns.end(), ACol);
    if (it == columns.end())
        return -1;
    const int column = static_cast<int>(it - columns.begin());
    // The header has to be answered before the range test below, which would turn -1 away.
    if (ARow == -1)
        return column;
    // Fixed rows have no index under their own number; the header is reached through -1 only.
    if (ARow < grid.FixedRows() || ARow >= grid.RowCount())
        return -1;
    // The header row comes first, then the data rows.
    return (ARow - grid.FixedRows() + 1) * static_cast<int>(columns.size()) + column;
}

QString TDataGridAccessible::ColumnTitle(const TDataGrid &grid, int ACol)
{
    const TColumn *column = grid.Columns().Items(ACol);
    const QString caption = column->Title().Caption.trimmed();
    // A column with a blank caption is still named, by its grid number, which counts from 0 and
    // includes the fixed columns.
    return caption.isEmpty() ? QStringLiteral("Spalte %1").arg(ACol) : caption;
}

bool TDataGridAccessible::CellReadOnly(const TDataGrid &grid, int ACol, int ARow)
{
    return grid.ReadOnlyMode() || grid.CellReadOnly(ACol, ARow);
}

// Gives (-1, -1) while no editor is open, which matches no cell.
std::pair<int, int> TDataGridAccessible::EditorCell(const TDataGrid &grid)
{
    return {grid.EditCol(), grid.EditRow()};
}

bool TDataGridAccessible::Destroying(const TDataGrid &grid)
{
    return grid.IsDestroying();
}

// Null for a cell nobody has asked for as well as for one whose id no longer leads to an
// interface. The cast holds because Cell alone fills the map.
TDataGridCellAccessible *TDataGridAccessible::KnownCell(int ACol, int ARow) const
{
    const auto it = m_cells.find(std::make_pair(ACol, ARow));
    if (it == m_cells.end())
        return nullptr;
    return static_cast<TDataGridCellAccessible *>(QAccessible::accessibleInterface(it->second));
}

QAccessibleInterface *TDataGridAccessible::Cell(int ACol, int ARow) const
{
    const auto key = std::make_pair(ACol, ARow);
    const auto it = m_cells.find(key);
    // The map keeps ids, not pointers: an id whose interface is gone gives null, and a new cell
    // then takes its place.
    if (it != m_cells.end())
        if (QAccessibleInterface *cell = QAccessible::accessibleInterface(it->second))
            return cell;
    auto *cell = new TDataGridCellAccessible(Grid(), ACol, ARow);
    // From here Qt's cache holds the cell; DropCells deletes it through the id.
    m_cells[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

QAccessible::State TDataGridAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // With the cell editor open only the editor is focused: a screen
    // reader that looks for the focus from the window down would stop at
    // the table and never read the cell.
    s.focused = Grid()->hasFocus();
    s.readOnly = Grid()->ReadOnlyMode();
    return s;
}

int TDataGridAccessible::childCount() const
{
    // The added row is the header.
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface *TDataGridAccessible::child(int index) const
{
    const std::vector<int> columns = TableColumns(*Grid());
    // The test for no columns also protects the division below from a zero width.
    if (index < 0 || columns.empty() || index >= childCount())
        return nullptr;
    const int width = static_cast<int>(columns.size());
    // Undoes ChildIndex: with shown columns 1 and 3 and 1 fixed row, index 5 gives row 2 and
    // position 1, which is grid column 3 in grid row 2 - 1 + 1 = 2.
    const int row = index / width;
    const int col = columns[static_cast<size_t>(index % width)];
    return Cell(col, row == 0 ? -1 : row - 1 + Grid()->FixedRows());
}

int TDataGridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const TDataGridCellAccessible *>(child);
    // Children of other kinds and cells of another grid are refused; a cell whose column is now
    // hidden gets -1 from ChildIndex.
    if (!cell || cell->Grid() != Grid())
        return -1;
    return ChildIndex(*Grid(), cell->GridCol(), cell->GridRow());
}

QAccessibleInterface *TDataGridAccessible::childAt(int x, int y) const
{
    TDataGrid *grid = Grid();
    const QPoint at = grid->MouseCoord(grid->viewport()->mapFromGlobal(QPoint(x, y)));
    if (at.x() < 0)
        return nullptr;
    // A point in any fixed row counts as the column's header. Over a fixed column ChildIndex gives
    // -1, so the marker column has no child.
    const int index = ChildIndex(*grid, at.x(), at.y() < grid->FixedRows() ? -1 : at.y());
    return index < 0 ? nullptr : child(index);
}

QAccessibleInterface *TDataGridAccessible::focusChild() const
{
    TDataGrid *grid = Grid();
    // Also answers while the editor has the focus: the search then goes on into the current cell,
    // whose own focusChild gives the editor.
    if (!GridHasFocus(*grid) || ChildIndex(*grid, grid->Col(), grid->Row()) < 0)
        return nullptr;
    return Cell(grid->Col(), grid->Row());
}

void *TDataGridAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

// Row and column count data rows and shown columns from 0, so the header cannot be reached here.
// With shown columns 1 and 3 and 1 fixed row, (0, 1) is grid column 3 in grid row 1.
QAccessibleInterface *TDataGridAccessible::cellAt(int row, int column) const
{
    const std::vector<int> columns = TableColumns(*Grid());
    if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(columns.size()))
        return nullptr;
    return Cell(columns[static_cast<size_t>(column)], row + Grid()->FixedRows());
}

int TDataGridAccessible::selectedCellCount() const
{
    return static_cast<int>(selectedCells().size());
}

// The grid selects exactly its current cell.
QList<QAccessibleInterface *> TDataGridAccessible::selectedCells() const
{
    TDataGrid *grid = Grid();
    // A current cell in a hidden or fixed column counts as no selection.
    if (ChildIndex(*grid, grid->Col(), grid->Row()) < 0)
        return {};
    return {Cell(grid->Col(), grid->Row())};
}

QString TDataGridAccessible::columnDescription(int column) const
{
    const std::vector<int> columns = TableColumns(*Grid());
    if (column < 0 || column >= static_cast<int>(columns.size()))
        return QString();
    return ColumnTitle(*Grid(), columns[static_cast<size_t>(column)]);
}

QString TDataGridAccessible::rowDescription(int row) const
{
    // Counts from 1, as the editor's "Zeile" text does.
    return row >= 0 && row < rowCount() ? QString::number(row + 1) : QString();
}

int TDataGridAccessible::columnCount() const
{
    return static_cast<int>(TableColumns(*Grid()).size());
}

int TDataGridAccessible::rowCount() const
{
    return std::max(0, Grid()->RowCount() - Grid()->FixedRows());
}

void TDataGridAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // Other kinds of change keep the cells, which stand for positions and read their texts afresh.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset)
        DropCells();
}

// ---------------------------------------------------------------------------
// A cell

TDataGridCellAccessible::TDataGridCellAccessible(TDataGrid *grid, int ACol, int ARow)
    : m_grid(grid), m_col(ACol), m_row(ARow)
{
}

// Tested at each use because a screen reader may hold a cell after its column was hidden or its
// row removed. The destruction test comes before ChildIndex, which would ask the grid for its
// columns and rows.
bool TDataGridCellAccessible::isValid() const
{
    return m_grid && !TDataGridAccessible::Destroying(*m_grid)
        && TDataGridAccessible::ChildIndex(*m_grid, m_col, m_row) >= 0;
}

QWindow *TDataGridCellAccessible::window() const
{
    return m_grid ? m_grid->window()->windowHandle() : nullptr;
}

QAccessibleInterface *TDataGridCellAccessible::parent() const
{
    return m_grid ? QAccessible::queryAccessibleInterface(m_grid) : nullptr;
}

// The editor is a child of just the cell it is editing, so it changes parents as it moves; header
// cells never have one.
QAccessibleInterface *TDataGridCellAccessible::OpenEditor() const
{
    if (!m_grid || m_row < 0 || TDataGridAccessible::EditorCell(*m_grid) != std::make_pair(m_col, m_row))
        return nullptr;
    return QAccessible::queryAccessibleInterface(m_grid->InplaceEditor());
}

QAccessibleInterface *TDataGridCellAccessible::child(int index) const
{
    return index == 0 ? OpenEditor() : nullptr;
}

int TDataGridCellAccessible::childCount() const
{
    return OpenEditor() ? 1 : 0;
}

int TDataGridCellAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessibleInterface *editor = OpenEditor();
    // Comparing pointers is enough, as Qt keeps one interface for each widget.
    return editor && child == editor ? 0 : -1;
}

QAccessibleInterface *TDataGridCellAccessible::childAt(int x, int y) const
{
    QAccessibleInterface *editor = OpenEditor();
    return editor && editor->rect().contains(x, y) ? editor : nullptr;
}

QAccessibleInterface *TDataGridCellAccessible::focusChild() const
{
    QAccessibleInterface *editor = OpenEditor();
    // A result from OpenEditor means the editor is open, so InplaceEditor() can be used here
    // without a test.
    return editor && m_grid->InplaceEditor()->hasFocus() ? editor : nullptr;
}

QString TDataGridCellAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    if (m_row < 0)
        return t == QAccessible::Name ? TDataGridAccessible::ColumnTitle(*m_grid, m_col) : QString();
    switch (t) {
    case QAccessible::Name: {
        // An empty name makes a screen reader read the column title in its
        // place ("Löhne Spaltenkopf Löhne"), and reading a row would skip
        // the cell, so values no longer match their columns.
        const QString shown = m_grid->Cells(m_col, m_row);
        return shown.trimmed().isEmpty() ? QStringLiteral("leer") : shown;
    }
    case QAccessible::Description:
        // Remembers what was told, so that DescriptionChanged reports only a difference from what
        // the screen reader last heard.
        m_toldDescription = Describe(*m_grid, m_col, m_row);
        return m_toldDescription;
    default:
        return QString();
    }
}

QRect TDataGridCellAccessible::rect() const
{
    if (!isValid())
        return QRect();
    // A header cell takes its place from grid row 0, also when there are several fixed rows.
    const QRect cell = m_grid->CellRect(m_col, m_row < 0 ? 0 : m_row);
    if (cell.isEmpty())
        return QRect();
    // CellRect speaks in viewport coordinates, while accessibility expects screen coordinates.
    return QRect(m_grid->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::Role TDataGridCellAccessible::role() const
{
    return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
}

QAccessible::State TDataGridCellAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    // A cell scrolled out of view stays valid and keeps its text, so a screen reader can still
    // read it.
    if (rect().isEmpty()) {
        s.invisible = true;
        s.offscreen = true;
    }
    if (m_row < 0)
        return s;
    s.focusable = true;
    s.selectable = true;
    s.selected = isSelected();
    // False while the editor is open, like the table's own state, so that the editor alone reports
    // the focus.
    s.focused = s.selected && m_grid->hasFocus();
    s.readOnly = TDataGridAccessible::CellReadOnly(*m_grid, m_col, m_row);
    s.editable = !s.readOnly;
    return s;
}

void *TDataGridCellAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}

// Not a plain question: on a difference it stores the new words as told, so the caller has to send
// the event when this returns true.
bool TDataGridCellAccessible::DescriptionChanged() const
{
    if (!isValid() || m_row < 0)
        return false;
    const QString now = Describe(*m_grid, m_col, m_row);
    if (now == m_toldDescription)
        return false;
    m_toldDescription = now;
    return true;
}

bool TDataGridCellAccessible::isSelected() const
{
    return m_grid && m_row >= 0 && m_grid->Col() == m_col && m_grid->Row() == m_row;
}

QList<QAccessibleInterface *> TDataGridCellAccessible::columnHeaderCells() const
{
    QAccessibleInterface *table = parent();
    const int column = columnIndex();
    if (!table || column < 0 || m_row < 0)
        return {};
    // The header row comes first among the table's children, so the column's position is also its
    // header's child index.
    return {table->child(column)};
}

// The position among the shown columns, not the grid column: with columns 1 and 3 shown, column 3
// gives 1. It is looked up each time because hiding a column moves those after it.
int TDataGridCellAccessible::columnIndex() const
{
    if (!m_grid)
        return -1;
    const std::vector<int> columns = TDataGridAccessible::TableColumns(*m_grid);
    const auto it = std::find(columns.begin(), columns.end(), m_col);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

int TDataGridCellAccessible::rowIndex() const
{
    // The first data row is 0, matching cellAt; a header cell gives -1.
    return m_grid && m_row >= 0 ? m_row - m_grid->FixedRows() : -1;
}

#include "DataGridAccessible.moc"
