#pragma once

// Screen-reader access to TDataGrid. The grid paints its cells itself, so Qt
// knows nothing about them; this unit gives every grid an accessible table
// (role Table) whose rows are the data rows below the title row and whose
// columns are the visible columns right of the fixed marker column. Column
// headers are the column titles, each cell reads its text as the grid shows
// it, knows its row, column and read-only state, and the current cell is the
// focused child. The open in-place editor is the focused editable text inside
// the current cell and carries the column title as its name.
//
// The grid reports to this unit when the current cell moves, a cell's text
// changes and its contents are rebuilt; the unit turns that into focus, name
// and value-change events for assistive technology.

#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class TDataGrid;

namespace DataGridAccessibility {

// (grid column, grid row) -> what the cell's colours or state mean, in words.
using TCellDescriber = std::function<QString(int ACol, int ARow)>;

// Registers the accessible factory (once per program) and prepares the
// grid's editor. Every TDataGrid calls it when it is created.
void Attach(TDataGrid *grid);

// Lets a window describe cells beyond their text (price states, faults).
void SetCellDescriber(TDataGrid *grid, TCellDescriber describer);

// Called by the grid.
void CurrentCellMoved(TDataGrid *grid);
void CellTextChanged(TDataGrid *grid, int ACol, int ARow);
void ContentsReset(TDataGrid *grid);

} // namespace DataGridAccessibility

class TDataGridCellAccessible;

// The grid as an accessible table. Cells are created on demand and kept in
// Qt's accessibility cache until the contents are rebuilt or the grid dies.
class TDataGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TDataGridAccessible(TDataGrid *grid);
    ~TDataGridAccessible() override;

    TDataGrid *Grid() const;

    // QAccessibleInterface
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // Grid columns shown as table columns, left to right.
    static std::vector<int> TableColumns(const TDataGrid &grid);
    // Child index of a grid cell (ARow -1: the column's header), -1 when the
    // cell is not part of the table.
    static int ChildIndex(const TDataGrid &grid, int ACol, int ARow);
    static QString ColumnTitle(const TDataGrid &grid, int ACol);
    static bool CellReadOnly(const TDataGrid &grid, int ACol, int ARow);
    // The editor's cell, or (-1, -1) while no editor is open.
    static std::pair<int, int> EditorCell(const TDataGrid &grid);
    static bool Destroying(const TDataGrid &grid);
    // The cell's interface when a screen reader has already asked for it.
    TDataGridCellAccessible *KnownCell(int ACol, int ARow) const;

private:
    QAccessibleInterface *Cell(int ACol, int ARow) const;
    void DropCells();

    mutable std::map<std::pair<int, int>, QAccessible::Id> m_cells;
};

// One cell, or with row -1 one column header.
class TDataGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TDataGridCellAccessible(TDataGrid *grid, int ACol, int ARow);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    int GridCol() const { return m_col; }
    int GridRow() const { return m_row; }
    TDataGrid *Grid() const { return m_grid; }
    // Whether the description differs from the one last told; remembers it.
    bool DescriptionChanged() const;

private:
    QAccessibleInterface *OpenEditor() const; // the editor's interface while it edits this cell

    QPointer<TDataGrid> m_grid;
    int m_col;
    int m_row;
    mutable QString m_toldDescription;
};
