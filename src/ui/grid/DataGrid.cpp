/*
 * Runs a scrolling cell grid over a TSheetDocument, keeping sizes, scroll position, current cell
 * and mouse state itself. Cell writes go to the document, whose signals come back to the
 * Document... slots, which adjust rows, editor and display. A key runs from keyPressEvent through
 * KeyDown to the target, row and navigation rules; moves end in MoveCurrent, which asks
 * OnSelectCell. Layout changes end in ColumnsChanged, which does nothing while m_updating is set,
 * so EndUpdate catches up. m_scrollSync keeps the grid's own changes to the scroll bars from
 * coming back as scrolling by the user.
 */
#include "ui/grid/DataGrid.h"

#include "ui/grid/DataGridAccessible.h"
#include "ui/grid/DataGridDrawing.h"
#include "ui/grid/DataGridEditor.h"
#include "ui/grid/UColumnFitting.h"
#include "ui/grid/UGridKeys.h"

#include "text/UAnsi.h"
#include "text/UTextUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr int kMinFixedColumnWidth = 10; // program-wide fit: column 0 ...
constexpr int kMinFitColumnWidth = 15;   // ... and every other column
constexpr int kMinTargetWidth = 16;      // narrower columns are skipped by Enter, Left, Right, End
constexpr int kMaxRowHeight = 300;
constexpr int kSizingMargin = 3;         // pixels either side of a line that grab it
constexpr int kDefaultColCount = 5;
constexpr int kDefaultRowCount = 5;

} // namespace

// ---------------------------------------------------------------------------
// TDataGrid: construction and storage

TDataGrid::TDataGrid(QWidget *parent)
    : QAbstractScrollArea(parent), m_ownDocument(std::make_unique<TSheetDocument>()), m_document(m_ownDocument.get()),
      m_columns(this, this)
{
    m_fixedColor = palette().color(QPalette::Button);
    m_color = palette().color(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_editor = new TInplaceEdit(this);
    m_editor->hide();
    // textEdited fires for typing but not for setText, so the setText in DocumentCellChanged does
    // not write the same text back again.
    connect(m_editor, &QLineEdit::textEdited, this, [this] { WriteBack(true); });

    // The signals are connected further down, so DocumentRowsChanged does not run for this row
    // count and m_rowHeights has to be filled by hand.
    Data().StoreRowCount(kDefaultRowCount);
    m_rowHeights.assign(static_cast<size_t>(kDefaultRowCount), m_defaultRowHeight);
    for (int i = 0; i < kDefaultColCount; ++i)
        m_columns.Add();
    ListenToDocument();
    UpdateScrollBars();
    DataGridAccessibility::Attach(this);
}

TDataGrid::~TDataGrid()
{
    // The editor goes first, while the grid it reports to is still whole.
    m_destroying = true;
    m_editorMode = false;
    delete m_editor;
    m_editor = nullptr;
    // The document can outlive the grid; its signals are cut before the members that the slots use
    // are gone.
    disconnect(m_document, nullptr, this, nullptr);
}

// Null selects the grid's own document, and passing the current one changes nothing. The editor is
// closed while its cell still belongs to the old document. The column count survives, but the
// columns are cleared and added afresh, and row heights return to the default. The current row and
// top row are cut to the new row count without asking OnSelectCell.
void TDataGrid::SetDocument(TSheetDocument *document)
{
    TSheetDocument *next = document ? document : m_ownDocument.get();
    if (next == m_document)
        return;
    HideEditor();
    const int columns = ColCount();
    m_columns.Clear();
    disconnect(m_document, nullptr, this, nullptr);
    m_document = next;
    m_rowHeights.assign(static_cast<size_t>(RowCount()), m_defaultRowHeight);
    m_row = std::min(m_row, RowCount() - 1);
    m_topRow = std::min(m_topRow, RowCount() - 1);
    for (int i = 0; i < columns; ++i)
        m_columns.Add();
    ListenToDocument();
    ApplyReadOnly(m_document->ReadOnly());
    ColumnsChanged();
}

void TDataGrid::ListenToDocument()
{
    // To be called once for each document taken on: a second call would connect twice and deliver
    // each signal twice. SetDocument therefore disconnects the old document first.
    connect(m_document, &TSheetDocument::CellChanged, this, &TDataGrid::DocumentCellChanged);
    connect(m_document, &TSheetDocument::CellWritten, this, &TDataGrid::DocumentCellWritten);
    connect(m_document, &TSheetDocument::RowsAboutToChange, this, &TDataGrid::DocumentRowsAboutToChange);
    connect(m_document, &TSheetDocument::RowsChanged, this, &TDataGrid::DocumentRowsChanged);
    connect(m_document, &TSheetDocument::Cleared, this, &TDataGrid::DocumentCleared);
    // An edit ended: the sheet is shown anew once.
    connect(m_document, &TSheetDocument::Refreshed, this, &TDataGrid::ColumnsChanged);
    connect(m_document, &TSheetDocument::ReadOnlyChanged, this, &TDataGrid::ApplyReadOnly);
    // A window's members go before its child widgets: a document that ends
    // first leaves the grid with its own, empty one.
    connect(m_document, &TSheetDocument::Closing, this, [this] { SetDocument(nullptr); });
    // Undo and redo make the changed cell current: the user sees (and a
    // screen reader tells) what was undone or redone.
    connect(m_document, &TSheetDocument::StepApplied, this, [this](int ACol, int ARow) {
        // These are two separate moves: when both indexes differ, OnSelectCell and OnClick run
        // twice, first for the new row in the old column.
        SetRow(ARow);
        SetCol(ACol);
    });
}

// Copies a row's texts, second line and height; other objects stay where they are.
void TDataGrid::CopyRowData(int from, int to)
{
    Data().CopyRow(from, to);
    // Writes past the end of m_rowHeights are skipped, while RowHeights answers with the default
    // height for a source row outside the list.
    if (from >= 0 && to >= 0 && static_cast<size_t>(to) < m_rowHeights.size())
        m_rowHeights[static_cast<size_t>(to)] = RowHeights(from);
}

// ---------------------------------------------------------------------------
// Columns and rows

void TDataGrid::ColumnAdded()
{
    m_colWidths.push_back(m_defaultColWidth);
    ColumnsChanged();
}

// The editor closes when it stands in the removed column or right of it, since its stored column
// index would then point to another column. Width and data are dropped for the same index, so both
// lists stay in step with the columns.
void TDataGrid::ColumnRemoved(int index)
{
    if (m_editorMode && m_editCol >= index)
        HideEditor();
    if (index >= 0 && static_cast<size_t>(index) < m_colWidths.size())
        m_colWidths.erase(m_colWidths.begin() + index);
    Data().RemoveColumn(index);
    const int n = ColCount();
    if (m_col >= n)
        m_col = std::max(m_fixedCols, n - 1);
    if (m_leftCol >= n)
        m_leftCol = m_fixedCols;
    ColumnsChanged();
}

// The common end of layout changes: scroll bars first, because PlaceEditor and the repaint depend
// on the ranges and scroll position they settle. Inside an update bracket nothing happens here, as
// EndUpdate makes up for it with the same steps.
void TDataGrid::ColumnsChanged()
{
    if (m_updating)
        return;
    UpdateScrollBars();
    if (m_editorMode)
        PlaceEditor();
    viewport()->update();
    DataGridAccessibility::ContentsReset(this);
}

void TDataGrid::SetColCount(int value)
{
    value = std::max(0, value);
    while (ColCount() < value)
        m_columns.Add();
    while (ColCount() > value)
        m_columns.RemoveLast();
}

void TDataGrid::SetRowCount(int value)
{
    Data().SetRowCount(value);
}

// Runs before the rows go, so the editor is closed while its row still exists.
void TDataGrid::DocumentRowsAboutToChange(int count)
{
    if (count < RowCount() && m_editorMode && m_editRow >= count)
        HideEditor();
}

// Brings the grid's own row data in line with the new count: existing heights stay and new rows
// get the default. Going from 5 rows to 3 with row 4 current makes row 2 current. The indexes are
// set directly, so neither OnSelectCell nor OnClick runs.
void TDataGrid::DocumentRowsChanged()
{
    const int value = RowCount();
    if (m_fixedRows >= value)
        m_fixedRows = value - 1;
    m_rowHeights.resize(static_cast<size_t>(value), m_defaultRowHeight);
    if (m_row >= value)
        m_row = value - 1;
    if (m_topRow >= value)
        m_topRow = std::max(m_fixedRows, value - 1);
    if (!Quiet()) {
        UpdateScrollBars();
        viewport()->update();
        DataGridAccessibility::ContentsReset(this);
    }
}

// At least one column must stay scrollable, so the value has to be below ColCount(). The current
// and the first shown column are pushed out of the fixed area without asking OnSelectCell.
void TDataGrid::SetFixedCols(int value)
{
    if (value < 0)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    if (value >= ColCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::FixedColsTooBig));
    m_fixedCols = value;
    m_col = std::max(m_col, value);
    m_leftCol = std::max(m_leftCol, value);
    ColumnsChanged();
}

void TDataGrid::SetFixedRows(int value)
{
    if (value < 0)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    if (value >= RowCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::FixedRowsTooBig));
    m_fixedRows = value;
    m_row = std::max(m_row, value);
    m_topRow = std::max(m_topRow, value);
    ColumnsChanged();
}

// Also overwrites widths set one by one; the new default counts for columns added later as well.
void TDataGrid::SetDefaultColWidth(int value)
{
    m_defaultColWidth = value;
    std::fill(m_colWidths.begin(), m_colWidths.end(), value);
    ColumnsChanged();
}

void TDataGrid::SetDefaultRowHeight(int value)
{
    m_defaultRowHeight = value;
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), value);
    ColumnsChanged();
}

void TDataGrid::SetGridLineWidth(int value)
{
    m_gridLineWidth = std::max(0, value);
    ColumnsChanged();
}

void TDataGrid::SetFixedColor(const QColor &c)
{
    m_fixedColor = c;
    viewport()->update();
}

void TDataGrid::SetColor(const QColor &c)
{
    m_color = c;
    viewport()->update();
}

// An index outside the list gives the default width instead of an error, unlike SetColWidth, which
// throws.
int TDataGrid::ColWidths(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_colWidths.size())
        return m_defaultColWidth;
    return m_colWidths[static_cast<size_t>(index)];
}

void TDataGrid::SetColWidth(int index, int pixels)
{
    if (index < 0 || index >= ColCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    // There is an upper limit but no lower one: MoveTo, CellRect and FitColumns take a width of 0
    // or less as a hidden column.
    pixels = std::min(pixels, TColumn::kMaxWidth);
    if (m_colWidths[static_cast<size_t>(index)] == pixels)
        return;
    m_colWidths[static_cast<size_t>(index)] = pixels;
    ColumnsChanged();
}

int TDataGrid::RowHeights(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_rowHeights.size())
        return m_defaultRowHeight;
    return m_rowHeights[static_cast<size_t>(index)];
}

void TDataGrid::SetRowHeight(int index, int pixels)
{
    if (index < 0 || index >= RowCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    // A row is not made lower than the default height. With a default of 20, a request for 10
    // gives 20 and one for 400 gives 300. The inner maximum keeps the bounds in order when the
    // default itself is above 300, as std::clamp requires.
    pixels = std::clamp(pixels, m_defaultRowHeight, std::max(m_defaultRowHeight, kMaxRowHeight));
    if (m_rowHeights[static_cast<size_t>(index)] == pixels)
        return;
    m_rowHeights[static_cast<size_t>(index)] = pixels;
    ColumnsChanged();
}

void TDataGrid::SetOptions(TGridOptions value)
{
    // Selecting whole rows rules out a permanently open editor, so goRowSelect wins when both are
    // given.
    if (value & goRowSelect)
        value &= ~TGridOptions(goAlwaysShowEditor);
    m_options = value;
    if (value & goAlwaysShowEditor) {
        if (!m_editorMode)
            ShowEditor();
    } else {
        // Without goAlwaysShowEditor an open editor closes on this call, even when the change
        // concerns another option.
        HideEditor();
    }
    viewport()->update();
}

// DeleteRow uses this minimum too: at or below it, rows are emptied instead of removed.
void TDataGrid::SetRowCountMin(int value)
{
    m_rowCountMin = std::max(0, value);
    if (m_rowCountMin > RowCount())
        SetRowCount(m_rowCountMin);
}

void TDataGrid::SetShowBookmarks(bool value)
{
    if (value == m_showBookmarks)
        return;
    m_showBookmarks = value;
    viewport()->update();
}

int TDataGrid::FieldIndex(const QString &FieldName) const
{
    return Data().FieldIndex(FieldName);
}

QString TDataGrid::Cells(int ACol, int ARow) const
{
    return Data().Cells(ACol, ARow);
}

// Column -1 is ignored without an error and column -2 is the second line of the row; other columns
// outside the grid throw. For the row only a negative index is refused here, so one past the end
// goes on to Data().
void TDataGrid::SetCells(int ACol, int ARow, const QString &text)
{
    if (ACol == -1)
        return;
    if (ACol == -2) {
        if (ARow < 0)
            throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
        // Without the second line in use the row keeps no lines.
        Data().SetCells(ACol, ARow, m_useSecondLine ? text : QString());
        return;
    }
    if (ACol < 0 || ACol >= ColCount() || ARow < 0)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    Data().SetCells(ACol, ARow, BeforeSet(ACol, ARow, text));
}

// The handler runs before the write, and what value holds afterwards is what SetCells stores. It
// is asked just for deFloat and deCurrency columns, and not while InsertRow shifts the rows.
QString TDataGrid::BeforeSet(int ACol, int ARow, const QString &text)
{
    QString value = text;
    const TColumn *column = m_columns.Items(ACol);
    if (!m_inserting && OnBeforeSetcell
        && (column->NumericKind() == deFloat || column->NumericKind() == deCurrency))
        OnBeforeSetcell(this, ACol, ARow, value, column->FieldName());
    return value;
}

void TDataGrid::DocumentCellChanged(int ACol, int ARow, const QString &oldText, const QString &newText)
{
    if (ACol == -2) {
        // A row that loses its second line goes back to the default height. The row test comes
        // first in effect: SetRowHeight would throw for a row outside the grid.
        if ((newText.isEmpty() || !m_useSecondLine) && ARow < RowCount())
            SetRowHeight(ARow, m_defaultRowHeight);
        return;
    }
    if (ACol < 0 || ACol >= ColCount())
        return;
    if (!Quiet())
        InvalidateCell(ACol, ARow);
    // The open editor follows a change that came from elsewhere. While m_writeBackCount is not
    // zero it is left alone, because setText would put the cursor at the end and clear the line's
    // undo history.
    if (m_editorMode && ACol == m_editCol && ARow == m_editRow && m_writeBackCount == 0)
        m_editor->setText(newText);
    if (!Quiet())
        DataGridAccessibility::CellTextChanged(this, ACol, ARow);
    // This signal is sent even when the display is quiet; just destruction holds it back.
    if (!m_destroying)
        emit OnCellChange(this, ACol, ARow, oldText, newText);
}

void TDataGrid::DocumentCellWritten(int ACol, int ARow)
{
    // Column 0 does not report, nor do writes inside an update bracket or during InsertRow.
    if (ACol > 0 && ACol < ColCount() && !m_updating && !m_inserting && !m_destroying)
        emit OnAfterCellWrite(this, ACol, ARow, m_columns.Items(ACol)->FieldName());
}

void TDataGrid::SetObjects(int ACol, int ARow, std::unique_ptr<TSheetObject> object)
{
    Data().SetObjects(ACol, ARow, std::move(object));
    if (ACol >= 0 && !m_updating)
        InvalidateCell(ACol, ARow);
}

// Column objects, widths and data are three separate lists that have to make the same move, or a
// column would show another one's width or text. The editor closes first, because its column index
// may no longer fit.
void TDataGrid::MoveColumn(int FromIndex, int ToIndex)
{
    const int n = ColCount();
    if (FromIndex < 0 || FromIndex >= n || ToIndex < 0 || ToIndex >= n)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    if (FromIndex == ToIndex)
        return;
    HideEditor();
    // With a b c d, moving 0 to 2 gives b c a d, and moving 3 to 1 gives a d b c. The end iterator
    // is one past the higher index, so both ends take part.
    auto rotate = [FromIndex, ToIndex](auto &v) {
        if (FromIndex < ToIndex)
            std::rotate(v.begin() + FromIndex, v.begin() + FromIndex + 1, v.begin() + ToIndex + 1);
        else
            std::rotate(v.begin() + ToIndex, v.begin() + FromIndex, v.begin() + FromIndex + 1);
    };
    m_columns.Move(FromIndex, ToIndex);
    rotate(m_colWidths);
    Data().MoveColumn(FromIndex, ToIndex);
    // The current cell stays with its contents. Moving column 0 to 2 shifts a current column 1 to
    // 0; moving 3 to 1 shifts a current 2 to 3. No OnSelectCell runs, as the user is still on the
    // same cell.
    if (m_col == FromIndex)
        m_col = ToIndex;
    else if (FromIndex < m_col && m_col <= ToIndex)
        --m_col;
    else if (ToIndex <= m_col && m_col < FromIndex)
        ++m_col;
    ColumnsChanged();
    emit OnColumnMoved(this, FromIndex, ToIndex);
}

void TDataGrid::MoveRow(int FromIndex, int ToIndex)
{
    if (FromIndex < 0 || FromIndex >= RowCount() || ToIndex < 0 || ToIndex >= RowCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    if (FromIndex == ToIndex)
        return;
    HideEditor();
    Data().MoveRow(FromIndex, ToIndex);
    // The heights make the same rotation as the rows in Data(), so a tall row keeps its height at
    // its new place.
    if (FromIndex < ToIndex)
        std::rotate(m_rowHeights.begin() + FromIndex, m_rowHeights.begin() + FromIndex + 1,
                    m_rowHeights.begin() + ToIndex + 1);
    else
        std::rotate(m_rowHeights.begin() + ToIndex, m_rowHeights.begin() + FromIndex,
                    m_rowHeights.begin() + FromIndex + 1);
    if (m_row == FromIndex)
        m_row = ToIndex;
    else if (FromIndex < m_row && m_row <= ToIndex)
        --m_row;
    else if (ToIndex <= m_row && m_row < FromIndex)
        ++m_row;
    ColumnsChanged();
    emit OnRowMoved(this, FromIndex, ToIndex);
}

// ---------------------------------------------------------------------------
// Current cell

void TDataGrid::CheckIndex(int c, int r) const
{
    if (c < 0 || r < 0 || c >= ColCount() || r >= RowCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
}

void TDataGrid::SetCol(int value)
{
    if (value != m_col)
        MoveCurrent(value, m_row);
}

void TDataGrid::SetRow(int value)
{
    if (value != m_row)
        MoveCurrent(m_col, value);
}

// Changes the current cell. An index outside the grid throws before anything has changed. When
// OnSelectCell refuses, the position stays, but ShowEditor and Click still run, so OnClick does
// not prove that the cell moved.
void TDataGrid::MoveCurrent(int c, int r)
{
    CheckIndex(c, r);
    bool canSelect = true;
    OnSelectCell(this, c, r, canSelect);
    if (canSelect) {
        // The editor closes while m_col and m_row still name the cell it belongs to.
        HideEditor();
        const int oldCol = m_col;
        const int oldRow = m_row;
        m_col = c;
        m_row = r;
        // Scrolling comes before the repaint requests, because InvalidateCell and InvalidateRow
        // work out their areas from the new scroll position.
        ClampInView();
        if (m_options & goRowSelect) {
            InvalidateRow(oldRow);
            InvalidateRow(r);
        } else {
            InvalidateCell(oldCol, oldRow);
            InvalidateCell(c, r);
        }
    }
    ShowEditor();
    if (canSelect && !m_updating)
        DataGridAccessibility::CurrentCellMoved(this);
    Click();
}

// The forgiving way to move, used by Navigate: the target is cut to the scrollable area instead of
// throwing, so rules may overshoot. The inner minimums keep the clamp bounds in order when the
// fixed cells take up the whole grid.
void TDataGrid::MoveTo(int c, int r)
{
    const int lastCol = ColCount() - 1;
    const int firstCol = std::min(m_fixedCols, lastCol);
    c = std::clamp(c, firstCol, lastCol);
    r = std::clamp(r, std::min(m_fixedRows, RowCount() - 1), RowCount() - 1);
    // A key never lands on a hidden column: the move goes on in its own
    // direction to the next visible column, else back, else nowhere.
    if (ColWidths(c) <= 0) {
        // With column 2 current and column 3 hidden, Right asks for 3, searches to the right and
        // lands on 4. If 4 is hidden too, the search turns round, finds 2 and the column stays as
        // it is.
        const int step = c >= m_col ? 1 : -1;
        auto visibleFrom = [&](int from, int dir) {
            for (int v = from; v >= firstCol && v <= lastCol; v += dir)
                if (ColWidths(v) > 0)
                    return v;
            return -1;
        };
        int v = visibleFrom(c, step);
        if (v < 0)
            v = visibleFrom(c, -step);
        c = v < 0 ? m_col : v;
    }
    if (c != m_col || r != m_row)
        MoveCurrent(c, r);
}

void TDataGrid::Click()
{
    emit OnClick(this);
}

void TDataGrid::SetTopRow(int value)
{
    ScrollFirst(m_topRow, value, m_fixedRows, MaxTopRow(), verticalScrollBar());
}

void TDataGrid::SetLeftCol(int value)
{
    ScrollFirst(m_leftCol, value, m_fixedCols, MaxLeftCol(), horizontalScrollBar());
}

// Moves the first scrollable row or column (first) to value, kept between
// the fixed ones and the last that still fills the view.
void TDataGrid::ScrollFirst(int &first, int value, int fixed, int last, QScrollBar *bar)
{
    // The inner maximum keeps the clamp valid when the last useful position lies before the first
    // scrollable one.
    value = std::clamp(value, fixed, std::max(fixed, last));
    if (value == first)
        return;
    first = value;
    // setValue calls back into scrollContentsBy; the flag makes that return at once, so
    // OnTopLeftChanged is sent once, from here. The bar counts from the first scrollable row or
    // column, hence the subtraction.
    m_scrollSync = true;
    bar->setValue(first - fixed);
    m_scrollSync = false;
    if (m_editorMode)
        PlaceEditor();
    viewport()->update();
    emit OnTopLeftChanged(this);
}

// Scrolls just as far as the current cell needs. A cell before the first shown one becomes the
// first; otherwise leading rows or columns are dropped until it fits. Fixed cells are in view
// anyway and cause no scrolling.
void TDataGrid::ClampInView()
{
    if (m_row >= m_fixedRows) {
        if (m_row < m_topRow) {
            SetTopRow(m_row);
        } else {
            const int avail = ClientHeight() - FixedHeight();
            int top = m_topRow;
            auto spanHeight = [this](int from, int to) {
                int h = 0;
                for (int r = from; r <= to; ++r)
                    h += RowExtent(r);
                return h;
            };
            if (avail > 0) {
                int h = spanHeight(top, m_row);
                // With 60 pixels free, rows of 20 plus a 1-pixel line, top row 1 and current row
                // 4, the span is 84. Dropping rows 1 and 2 leaves 42, or 41 without the last line,
                // so row 3 becomes the top. A row taller than the view ends up as the top row
                // itself.
                while (top < m_row && h - LineWidth() > avail) {
                    h -= RowExtent(top);
                    ++top;
                }
            }
            SetTopRow(top);
        }
    }
    if (m_col >= m_fixedCols) {
        if (m_col < m_leftCol) {
            SetLeftCol(m_col);
        } else {
            const int avail = ClientWidth() - FixedWidth();
            int left = m_leftCol;
            if (avail > 0) {
                int w = 0;
                for (int c = left; c <= m_col; ++c)
                    w += ColExtent(c);
                while (left < m_col && w - LineWidth() > avail) {
                    w -= ColExtent(left);
                    ++left;
                }
            }
            SetLeftCol(left);
        }
    }
}

// ---------------------------------------------------------------------------
// Geometry

int TDataGrid::LineWidth() const
{
    return (m_options & goVertLine) ? m_gridLineWidth : 0;
}

// Width plus the grid line, whose option differs between fixed and scrollable columns. A width of
// 0 still takes up its line, whereas a negative width takes up nothing.
int TDataGrid::ColExtent(int c) const
{
    const int w = ColWidths(c);
    if (w < 0)
        return 0;
    const bool line = c < m_fixedCols ? bool(m_options & goFixedVertLine) : bool(m_options & goVertLine);
    return w + (line ? m_gridLineWidth : 0);
}

int TDataGrid::RowExtent(int r) const
{
    const int h = RowHeights(r);
    if (h < 0)
        return 0;
    const bool line = r < m_fixedRows ? bool(m_options & goFixedHorzLine) : bool(m_options & goHorzLine);
    return h + (line ? m_gridLineWidth : 0);
}

int TDataGrid::FixedWidth() const
{
    int w = 0;
    for (int c = 0; c < m_fixedCols && c < ColCount(); ++c)
        w += ColExtent(c);
    return w;
}

int TDataGrid::FixedHeight() const
{
    int h = 0;
    for (int r = 0; r < m_fixedRows; ++r)
        h += RowExtent(r);
    return h;
}

// Left edge in viewport pixels, or INT_MIN when the column has no place: outside the grid,
// scrolled off to the left, or starting past the right edge. With one fixed column, widths of 50
// plus 1 and m_leftCol 3, column 4 starts at 51 + 51 = 102.
int TDataGrid::ColLeft(int c) const
{
    if (c < 0 || c >= ColCount())
        return INT_MIN;
    if (c < m_fixedCols) {
        int x = 0;
        for (int i = 0; i < c; ++i)
            x += ColExtent(i);
        return x;
    }
    if (c < m_leftCol)
        return INT_MIN;
    int x = FixedWidth();
    const int limit = ClientWidth();
    for (int i = m_leftCol; i < c; ++i) {
        x += ColExtent(i);
        if (x > limit)
            return INT_MIN;
    }
    return x;
}

// The same rules as ColLeft, for the top edge of a row; callers must check for INT_MIN before
// calculating with it.
int TDataGrid::RowTop(int r) const
{
    if (r < 0 || r >= RowCount())
        return INT_MIN;
    if (r < m_fixedRows) {
        int y = 0;
        for (int i = 0; i < r; ++i)
            y += RowExtent(i);
        return y;
    }
    if (r < m_topRow)
        return INT_MIN;
    int y = FixedHeight();
    const int limit = ClientHeight();
    for (int i = m_topRow; i < r; ++i) {
        y += RowExtent(i);
        if (y > limit)
            return INT_MIN;
    }
    return y;
}

// The cell's area without its grid lines. It is empty for a hidden cell or one out of view, so
// callers test isEmpty(); a cell that is partly in view gives its full size, past the edge.
QRect TDataGrid::CellRect(int ACol, int ARow) const
{
    const int x = ColLeft(ACol);
    const int y = RowTop(ARow);
    if (x == INT_MIN || y == INT_MIN)
        return QRect();
    const int w = ColWidths(ACol);
    const int h = RowHeights(ARow);
    if (w <= 0 || h <= 0 || x >= ClientWidth() || y >= ClientHeight())
        return QRect();
    return QRect(x, y, w, h);
}

// Walks over the cells as they are shown: the fixed ones, then those from the scroll position on.
// Grid lines count as part of the cell before them. If either direction misses, both results are
// -1, so testing one of them is enough.
QPoint TDataGrid::MouseCoord(const QPoint &pos) const
{
    int col = -1;
    int x = 0;
    for (int c = 0; c < ColCount() && col < 0; ++c) {
        if (c >= m_fixedCols && c < m_leftCol)
            continue;
        const int e = ColExtent(c);
        if (e > 0 && pos.x() >= x && pos.x() < x + e)
            col = c;
        x += e;
        if (x > ClientWidth())
            break;
    }
    int row = -1;
    int y = 0;
    for (int r = 0; r < RowCount() && row < 0; ++r) {
        if (r >= m_fixedRows && r < m_topRow)
            continue;
        const int e = RowExtent(r);
        if (e > 0 && pos.y() >= y && pos.y() < y + e)
            row = r;
        y += e;
        if (y > ClientHeight())
            break;
    }
    if (col < 0 || row < 0)
        return QPoint(-1, -1);
    return QPoint(col, row);
}

// Counts scrollable rows that fit completely; the line under the last one may be cut off. With 100
// pixels free and rows of 20 plus 1, four rows need 83 and a fifth would need 104, so the answer
// is 4.
int TDataGrid::VisibleRowCount() const
{
    const int avail = ClientHeight() - FixedHeight();
    int y = 0;
    int n = 0;
    for (int r = m_topRow; r < RowCount(); ++r) {
        y += RowExtent(r);
        if (y - LineWidth() > avail)
            break;
        ++n;
    }
    return n;
}

int TDataGrid::VisibleColCount() const
{
    const int avail = ClientWidth() - FixedWidth();
    int x = 0;
    int n = 0;
    for (int c = m_leftCol; c < ColCount(); ++c) {
        x += ColExtent(c);
        if (x - LineWidth() > avail)
            break;
        ++n;
    }
    return n;
}

// Client height and width are worked out from the frame and the scroll bars
// the grid itself decides on, so they hold before the widget is first shown.
int TDataGrid::ScrollBarWidth() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

bool TDataGrid::VerticalScrollBarShown() const
{
    switch (verticalScrollBarPolicy()) {
    case Qt::ScrollBarAlwaysOn:
        return true;
    case Qt::ScrollBarAlwaysOff:
        return false;
    default:
        // Decided by the range and not by the widget's visibility, which is not settled before the
        // first show.
        return verticalScrollBar()->maximum() > 0;
    }
}

int TDataGrid::ClientWidth() const
{
    return contentsRect().width() - (VerticalScrollBarShown() ? ScrollBarWidth() : 0);
}

int TDataGrid::ClientHeight() const
{
    return contentsRect().height() - (horizontalScrollBar()->maximum() > 0 ? ScrollBarWidth() : 0);
}

// Walks up from the last row as long as the rows still fit. With 20 rows of 20 plus 1, one of them
// fixed, and 100 pixels free, rows 16 to 19 take 83 and row 15 would make 104, so 16 is the
// furthest top row.
int TDataGrid::MaxTopRow() const
{
    const int hbar = horizontalScrollBar()->maximum() > 0 ? ScrollBarWidth() : 0;
    const int avail = contentsRect().height() - hbar - FixedHeight();
    int top = RowCount() - 1;
    int h = RowExtent(top) - LineWidth();
    while (top > m_fixedRows && h + RowExtent(top - 1) <= avail) {
        h += RowExtent(top - 1);
        --top;
    }
    return std::max(top, m_fixedRows);
}

int TDataGrid::MaxLeftCol() const
{
    // With no scrollable column the result equals m_fixedCols, which gives the horizontal bar a
    // range of 0 in UpdateScrollBars.
    if (ColCount() <= m_fixedCols)
        return m_fixedCols;
    const int vbar = VerticalScrollBarShown() ? ScrollBarWidth() : 0;
    const int avail = contentsRect().width() - vbar - FixedWidth();
    int left = ColCount() - 1;
    int w = ColExtent(left) - LineWidth();
    while (left > m_fixedCols && w + ColExtent(left - 1) <= avail) {
        w += ColExtent(left - 1);
        --left;
    }
    return std::max(left, m_fixedCols);
}

void TDataGrid::UpdateScrollBars()
{
    if (m_scrollSync)
        return;
    // Setting a range can change a bar's value and so call scrollContentsBy, which would overwrite
    // m_topRow and m_leftCol halfway through.
    m_scrollSync = true;
    // Two rounds: showing one bar can make the other necessary.
    for (int round = 0; round < 2; ++round) {
        const int maxTop = MaxTopRow();
        verticalScrollBar()->setRange(0, maxTop - m_fixedRows);
        verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
        const int maxLeft = MaxLeftCol();
        horizontalScrollBar()->setRange(0, maxLeft - m_fixedCols);
        horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
        // The position is pulled back when the view grew or rows went away; the bars get their
        // values after both rounds, when the ranges are final.
        m_topRow = std::clamp(m_topRow, m_fixedRows, std::max(m_fixedRows, maxTop));
        m_leftCol = std::clamp(m_leftCol, m_fixedCols, std::max(m_fixedCols, maxLeft));
    }
    verticalScrollBar()->setValue(m_topRow - m_fixedRows);
    horizontalScrollBar()->setValue(m_leftCol - m_fixedCols);
    m_scrollSync = false;
}

// Keeps room for the vertical bar whether it is shown or not, so columns need no new fit when it
// appears. With 500 pixels and a bar of 16 both cases give 485: 484 - 0 + 1 and 500 - 16 + 1.
int TDataGrid::FittingWidth() const
{
    const int client = contentsRect().width() - (VerticalScrollBarShown() ? ScrollBarWidth() : 0);
    return client - (VerticalScrollBarShown() ? 0 : ScrollBarWidth()) + 1;
}

void TDataGrid::InvalidateCell(int c, int r)
{
    // In an update bracket scrollable cells are skipped, since EndUpdate repaints everything;
    // fixed cells are still requested.
    if (m_updating && c >= m_fixedCols && r >= m_fixedRows)
        return;
    const QRect rect = CellRect(c, r);
    if (!rect.isEmpty())
        viewport()->update(rect.adjusted(0, 0, m_gridLineWidth, m_gridLineWidth + 1));
}

void TDataGrid::InvalidateRow(int r)
{
    const int y = RowTop(r);
    if (y == INT_MIN)
        return;
    viewport()->update(QRect(0, y, viewport()->width(), RowExtent(r) + 1));
}

void TDataGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    if (m_editorMode)
        PlaceEditor();
}

void TDataGrid::scrollContentsBy(int, int)
{
    // The pixel distances are ignored: the bars count rows and columns, so the position is read
    // from them and the whole view is painted again. Changes made by the grid itself stop at this
    // test.
    if (m_scrollSync)
        return;
    m_topRow = m_fixedRows + verticalScrollBar()->value();
    m_leftCol = m_fixedCols + horizontalScrollBar()->value();
    if (m_editorMode)
        PlaceEditor();
    viewport()->update();
    emit OnTopLeftChanged(this);
}

// ---------------------------------------------------------------------------
// Update bracket and row operations

void TDataGrid::BeginUpdate()
{
    // The bracket is a flag and not a counter, so the first EndUpdate closes it, however often it
    // was opened. InsertRow and DeleteRow therefore open one just when none is open, and leave an
    // outer one to its owner.
    m_ready = false;
    HideEditor();
    m_updating = true;
}

void TDataGrid::EndUpdate(bool ResetPosition)
{
    // An extra call without an open bracket does nothing, which mouseReleaseEvent relies on after
    // FitColumns.
    if (!m_updating)
        return;
    // The move is made while the bracket is still open, so no cell move is announced to a screen
    // reader; the reset at the end covers it. The minimum keeps a grid of one row on row 0.
    if (ResetPosition) {
        SetRow(std::min(1, RowCount() - 1));
        if (ColCount() > 1)
            SetCol(1);
    }
    m_ready = true;
    m_updating = false;
    UpdateScrollBars();
    if (m_editorMode)
        PlaceEditor();
    viewport()->update();
    DataGridAccessibility::ContentsReset(this);
}

bool TDataGrid::ClearRows()
{
    Data().ClearRows();
    return true;
}

// Bookmarks and single row heights belonged to the rows that are gone. The position is set here,
// so EndUpdate is told not to reset it again.
void TDataGrid::DocumentCleared()
{
    BeginUpdate();
    m_bookmarks.Clear();
    m_rowHeights.assign(static_cast<size_t>(RowCount()), m_defaultRowHeight);
    SetRow(1);
    if (ColCount() > 1)
        SetCol(1);
    EndUpdate(false);
}

// A change goes to the document, whose ReadOnlyChanged signal then calls ApplyReadOnly. When the
// document already has the value no change is to be expected from it, so the grid's options are
// set directly.
void TDataGrid::SetReadOnlyMode(bool value)
{
    if (m_document->ReadOnly() == value)
        ApplyReadOnly(value);
    else
        m_document->SetReadOnly(value);
}

void TDataGrid::ApplyReadOnly(bool value)
{
    if (value) {
        HideEditor();
        SetOptions(m_options & ~TGridOptions(goColMoving | goRowMoving | goColSizing | goRowSizing));
    } else {
        // Just row moving comes back on; column moving and both kinds of sizing stay off until
        // SetOptions is called with them.
        SetOptions(m_options | goRowMoving);
    }
}

// Needs both dgoAppendRow and dgoInsertRow, else it returns without a signal. It adds a row at the
// end, shifts the rows from ARow down by one and empties ARow, which then becomes current.
void TDataGrid::InsertRow(int ARow, bool Refocus)
{
    if (!(m_dataGridOptions & dgoAppendRow) || !(m_dataGridOptions & dgoInsertRow))
        return;
    emit BeforeInsert(this);
    const int col = m_col;
    // Silences OnBeforeSetcell and OnAfterCellWrite while texts are merely shifted; the old value
    // comes back on leaving, also by an exception.
    const QScopedValueRollback inserting(m_inserting, true);

    SetRowCount(RowCount() + 1);
    const bool opened = !m_updating;
    if (opened)
        BeginUpdate();
    // Runs from the bottom up, so no row is overwritten before it was copied. Inserting at 2 in a
    // grid of 5 rows copies 4 to 5, 3 to 4 and 2 to 3.
    for (int r = RowCount() - 1; r > ARow; --r)
        CopyRowData(r - 1, r);
    if (opened)
        EndUpdate(false);
    Data().EmptyRowTexts(ARow);
    if (ARow >= 0 && ARow < RowCount())
        m_rowHeights[static_cast<size_t>(ARow)] = m_defaultRowHeight;
    ColumnsChanged();
    SetCol(col);
    SetRow(ARow);
    if (Refocus)
        setFocus();
    emit AfterInsert(this);
}

// Adds a row at the end but leaves the current cell alone; moving there is up to the caller.
// OnSelectCell is told of the new row, but its answer is not used.
void TDataGrid::AppendRow()
{
    emit BeforeInsert(this);
    SetRowCount(RowCount() + 1);
    InvalidateRow(RowCount() - 1);
    bool ignored = true;
    OnSelectCell(this, m_col, RowCount() - 1, ignored);
    emit AfterInsert(this);
}

void TDataGrid::DeleteRow(int ARow, bool Refocus)
{
    if (!(m_dataGridOptions & dgoDeleteRow))
        return;
    try {
        emit BeforeDelete(this);
        const int col = m_col;
        HideEditor();
        // The last scrollable row is emptied instead of removed, as are rows at the set minimum.
        // With one fixed row and two rows in all, 1 + 1 >= 2 holds and row 1 is just cleared.
        if (m_fixedRows + 1 >= RowCount() || (m_rowCountMin > 0 && m_rowCountMin >= RowCount())) {
            Data().ClearRow(ARow, m_fixedCols);
            if (ARow >= 0 && ARow < RowCount())
                m_rowHeights[static_cast<size_t>(ARow)] = m_defaultRowHeight;
            ColumnsChanged();
        } else {
            const bool opened = !m_updating;
            if (opened)
                BeginUpdate();
            // Runs from the top down, the reverse of InsertRow, for the same reason. Deleting row
            // 2 of 5 copies 3 to 2 and 4 to 3, then drops row 4.
            for (int r = ARow; r < RowCount() - 1; ++r)
                CopyRowData(r + 1, r);
            Data().ClearRow(RowCount() - 1, 0);
            SetRowCount(RowCount() - 1);
            if (opened)
                EndUpdate(false);
        }
        SetCol(col);
        // After row 4 is deleted, row 3 is current. For the first scrollable row the index stays,
        // as there is no row above it to go to.
        SetRow(ARow == m_fixedRows ? ARow : ARow - 1);
        ShowEditor();
        if (Refocus)
            setFocus();
        emit AfterDelete(this);
    } catch (const std::exception &e) {
        ShowDeleteError(QString::fromUtf8(e.what()));
    }
}

void TDataGrid::ShowDeleteError(const QString &message)
{
    QMessageBox::warning(this, QApplication::applicationName(), message);
}

void TDataGrid::GotoRow(int ARow)
{
    // Row 0 and rows outside the grid are ignored without an error.
    if (ARow <= 0 || ARow >= RowCount())
        return;
    // One pass: the geometry is known now, so no event has to run first.
    setUpdatesEnabled(false);
    HideEditor();
    const int visible = VisibleRowCount();
    if (visible >= RowCount() - 1) {
        SetTopRow(1);
        SetRow(ARow);
    } else if (visible + m_row >= RowCount() - 1) {
        SetRow(ARow);
    } else if (m_topRow != ARow) {
        SetTopRow(ARow);
    }
    setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------
// Column fitting

// The kit's proportional distribution of the client width over the
// adjustable columns (those right of ACol when growing, left of it when not).
void TDataGrid::KitFitColumns(int ACol, bool Grow)
{
    const int n = ColCount();
    const int client = contentsRect().width() - (VerticalScrollBarShown() ? ScrollBarWidth() : 0);
    // What is left for the columns once the bar and one line per column are taken off. With 500
    // pixels, a bar of 16 and five columns with 1-pixel lines it is 479, whether the bar is shown
    // or not.
    const int room = client - (VerticalScrollBarShown() ? 0 : ScrollBarWidth()) - LineWidth() * n;
    ApplyWidths(ColumnFitting::Proportional(m_colWidths, ACol, Grow, m_fixedCols, room));
}

// The columns from index 2 on end exactly at the fitting width.
void TDataGrid::FitToClientWidth()
{
    ApplyWidths(ColumnFitting::ToWidth(m_colWidths, LineWidth(), FittingWidth()));
}

// Unchanged widths are left out, and the shorter of the two lists sets the end. FitColumns calls
// this inside its bracket, where SetColWidth causes no repaint of its own.
void TDataGrid::ApplyWidths(const std::vector<int> &widths)
{
    for (int i = 0; i < ColCount() && static_cast<size_t>(i) < widths.size(); ++i)
        if (widths[static_cast<size_t>(i)] != m_colWidths[static_cast<size_t>(i)])
            SetColWidth(i, widths[static_cast<size_t>(i)]);
}

void TDataGrid::FitColumns(int ACol, bool Grow)
{
    HideEditor();
    // Stops a fit from starting another one while it is setting widths.
    if (m_fitting)
        return;
    // Must come before the bracket, because the calculation below asks whether the vertical bar is
    // shown, and that depends on current ranges.
    UpdateScrollBars();
    BeginUpdate();
    m_fitting = true;
    try {
        const int n = ColCount();
        const int lw = LineWidth();
        const int client = contentsRect().width() - (VerticalScrollBarShown() ? ScrollBarWidth() : 0);
        const int noBar = VerticalScrollBarShown() ? 0 : ScrollBarWidth();
        auto minWidth = [](int i) { return i == 0 ? kMinFixedColumnWidth : kMinFitColumnWidth; };

        // A column too wide to leave the others their minimum is cut back.
        if (ACol >= 0 && ACol < n && ColWidths(ACol) > 0) {
            int before = 0;
            int after = 0;
            for (int i = 0; i < n; ++i) {
                const int wi = ColWidths(i);
                if (wi <= 0)
                    continue;
                if (i < ACol)
                    before += wi + lw;
                else if (i > ACol)
                    after += minWidth(i) + lw;
            }
            // With 400 pixels, a hidden bar of 16, four columns and 1-pixel lines, column 0 at 40
            // and column 1 at 380, before is 41 and after 32. 380 + 41 + 64 exceeds 400, so column
            // 1 is cut to 400 - 73 - 16 + 1 = 312.
            if (ColWidths(ACol) + before + 2 * after > client)
                SetColWidth(ACol, std::max(kMinFitColumnWidth, client - (before + after) - noBar + 1));
        }

        // The sum of the minimum widths, lines included. A view narrower than that skips the
        // proportional step and goes straight to FitToClientWidth.
        int need = 2 - noBar + 1;
        for (int i = 0; i < n; ++i)
            if (ColWidths(i) > 0)
                need += minWidth(i) + lw;
        if (client >= need)
            KitFitColumns(ACol, Grow);
        FitToClientWidth();
    } catch (...) {
        // Widths stay as far as the fit got; the bracket still closes.
    }
    m_fitting = false;
    EndUpdate(false);
    ShowEditor();
}

// ---------------------------------------------------------------------------
// Keys

bool TDataGrid::IsMarkedEditable(int r) const
{
    return GridLook::EditableMarker(RowMarker(r));
}

// The row's marker outranks the column: a marked row can be edited even in a read-only column.
bool TDataGrid::CellReadOnly(int c, int r) const
{
    return m_columns.Items(c)->ReadOnly() && !IsMarkedEditable(r);
}

// A target column is at least 16 pixels wide and editable in the current row.
bool TDataGrid::IsTarget(int c) const
{
    if (c < 0 || c >= ColCount())
        return false;
    return ColWidths(c) >= kMinTargetWidth && !CellReadOnly(c, m_row);
}

void TDataGrid::KeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    if (ColCount() == 0)
        return;
    // The grid's rules in their order; each may take the key for itself.
    int next = -1;
    // The order counts: TargetKeys fills next, which RowKeys reads, and the || chain stops at the
    // first rule that takes the key. Setting Key to 0 tells keyPressEvent that the key is used up.
    if (TargetKeys(Key, next) || RowKeys(Key, Shift, next) || EndDragging(Key)) {
        Key = 0;
        return;
    }
    OnKeyDown(this, Key, Shift);
    // Checked after OnKeyDown, so a key that was set to 0 there does not move the cell.
    if (Key != 0)
        Navigate(Key, Shift);
}

// Enter, End, Left and Right between the target columns.
bool TDataGrid::TargetKeys(int Key, int &next)
{
    std::vector<bool> targets(static_cast<size_t>(ColCount()));
    for (int i = 0; i < ColCount(); ++i)
        targets[static_cast<size_t>(i)] = IsTarget(i);
    const GridKeys::TTargetMove move = GridKeys::TargetMove(targets, m_col, Key, ReadOnlyMode());
    next = move.next;
    // A negative index means no move in that direction, as 0 is a real column and row.
    if (move.col >= 0)
        SetCol(move.col);
    if (move.row >= 0)
        SetRow(move.row);
    return move.consumed;
}

int TDataGrid::FirstTarget() const
{
    std::vector<bool> targets(static_cast<size_t>(ColCount()));
    for (int i = 0; i < ColCount(); ++i)
        targets[static_cast<size_t>(i)] = IsTarget(i);
    return GridKeys::NextTarget(targets, 0);
}

// The row keys, never in read-only mode; next is the target column Enter
// went on to.
bool TDataGrid::RowKeys(int Key, Qt::KeyboardModifiers Shift, int next)
{
    if (ReadOnlyMode())
        return false;
    const int n = ColCount();
    const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    const bool ctrl = Shift & Qt::ControlModifier;
    const bool lastRow = m_row == RowCount() - 1;
    if (enter && lastRow && next >= n - 1 && (m_dataGridOptions & dgoAppendRow)) {
        AppendRow();
        SetRow(RowCount() - 1);
        const int first = FirstTarget();
        // When the first target column is the very next one, the key passes on instead, and
        // without row selection EnterMove steps one column to the right to reach it.
        if (first != m_col + 1 && first != n - 1) {
            SetCol(first);
            return true;
        }
    } else if (Key == Qt::Key_Down && lastRow && (m_dataGridOptions & dgoAppendRow)) {
        // The function still returns false, so Navigate handles the same key press and steps down
        // onto the new row.
        AppendRow();
    } else if (Key == Qt::Key_Insert && ctrl && (m_dataGridOptions & dgoInsertRow)) {
        InsertRow(m_row, true);
    } else if (Key == Qt::Key_Delete && ctrl && (m_dataGridOptions & dgoDeleteRow)) {
        DeleteRow(m_row, true);
    }
    // Enter past the last target column of an inner row opens a new row below.
    if (enter && m_row != RowCount() - 1 && next >= n - 1 && (m_dataGridOptions & dgoAppendRow)) {
        // InsertRow also needs dgoInsertRow; without it no row is opened and the lines below just
        // move to the existing next row. Once the append above has moved to the new last row, the
        // condition fails, so one Enter opens one row.
        const int target = m_row + 1;
        InsertRow(target, true);
        SetRow(target);
        if (n > 1)
            SetCol(1);
        return true;
    }
    return false;
}

// Escape ends sizing or moving with the mouse.
bool TDataGrid::EndDragging(int Key)
{
    if (m_gridState == GridState::Normal || Key != Qt::Key_Escape)
        return false;
    // Nothing is applied: the later mouseReleaseEvent finds the Normal state and leaves sizes and
    // order as they are.
    m_gridState = GridState::Normal;
    viewport()->unsetCursor();
    viewport()->update();
    return true;
}

// The base navigation, one rule per key and Strg: each rule moves the target
// cell or acts and leaves it.
void TDataGrid::Navigate(int Key, Qt::KeyboardModifiers Shift)
{
    struct TTarget {
        int c;
        int r;
        bool stay; // the rule acted by itself: no move
    };
    using TRule = void (*)(TDataGrid &, Qt::KeyboardModifiers, TTarget &);
    struct TKeyRule {
        int key;
        bool ctrl;
        TRule rule;
    };
    static const TKeyRule rules[] = {
        // Past the last target column Enter goes on to the first target
        // column of the next row, as in a spreadsheet.
        {Qt::Key_Return, false, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { g.EnterMove(t.c, t.r); }},
        {Qt::Key_Enter, false, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { g.EnterMove(t.c, t.r); }},
        {Qt::Key_Right, false,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             // With whole rows selected there is no column to step to, so Right goes down a row,
             // while Left leaves the target as it is.
             if (g.m_options & goRowSelect)
                 ++t.r;
             else
                 ++t.c;
         }},
        {Qt::Key_Left, false,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             if (!(g.m_options & goRowSelect))
                 --t.c;
         }},
        {Qt::Key_Up, false, [](TDataGrid &, Qt::KeyboardModifiers, TTarget &t) { --t.r; }},
        {Qt::Key_Down, false, [](TDataGrid &, Qt::KeyboardModifiers, TTarget &t) { ++t.r; }},
        {Qt::Key_PageUp, false,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             // View and target move by the same number of rows, so the current cell keeps its
             // place in the view where the ends allow it. The maximum makes the key move even when
             // no row fits completely.
             const int page = std::max(1, g.VisibleRowCount());
             t.r -= page;
             g.SetTopRow(g.m_topRow - page);
         }},
        {Qt::Key_PageDown, false,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             const int page = std::max(1, g.VisibleRowCount());
             t.r += page;
             g.SetTopRow(g.m_topRow + page);
         }},
        {Qt::Key_Home, false, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.c = g.m_fixedCols; }},
        {Qt::Key_F2, false,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             g.SetEditorMode(true);
             t.stay = true;
         }},
        {Qt::Key_Tab, false, [](TDataGrid &g, Qt::KeyboardModifiers s, TTarget &t) { g.TabMove(Qt::Key_Tab, s, t.c, t.r, t.stay); }},
        {Qt::Key_Backtab, false,
         [](TDataGrid &g, Qt::KeyboardModifiers s, TTarget &t) { g.TabMove(Qt::Key_Backtab, s, t.c, t.r, t.stay); }},
        {Qt::Key_Return, true, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.c += std::max(1, g.VisibleColCount()); }},
        {Qt::Key_Enter, true, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.c += std::max(1, g.VisibleColCount()); }},
        {Qt::Key_Right, true, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.c += std::max(1, g.VisibleColCount()); }},
        {Qt::Key_Left, true, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.c -= std::max(1, g.VisibleColCount()); }},
        {Qt::Key_Up, true,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             // Strg with Up or Down scrolls the view by one row and leaves the current cell where
             // it is, even if it goes out of view.
             g.SetTopRow(g.m_topRow - 1);
             t.stay = true;
         }},
        {Qt::Key_Down, true,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             g.SetTopRow(g.m_topRow + 1);
             t.stay = true;
         }},
        {Qt::Key_PageUp, true, [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.r = g.m_topRow; }},
        {Qt::Key_PageDown, true,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) { t.r = g.m_topRow + std::max(0, g.VisibleRowCount() - 1); }},
        {Qt::Key_Home, true,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             t.c = g.m_fixedCols;
             t.r = g.m_fixedRows;
         }},
        {Qt::Key_End, true,
         [](TDataGrid &g, Qt::KeyboardModifiers, TTarget &t) {
             t.c = g.ColCount() - 1;
             t.r = g.RowCount() - 1;
         }},
    };
    // Just Strg takes part in the match; a rule that cares about other modifiers gets them in
    // Shift, as TabMove does. Keys without an entry do nothing here.
    const bool ctrl = Shift & Qt::ControlModifier;
    for (const TKeyRule &entry : rules) {
        if (entry.key != Key || entry.ctrl != ctrl)
            continue;
        // Rules start from the current cell and may go past the edges, since MoveTo cuts the
        // result back.
        TTarget target{m_col, m_row, false};
        entry.rule(*this, Shift, target);
        if (!target.stay)
            MoveTo(target.c, target.r);
        return;
    }
}

// With single cells Enter goes to the first target column of the next row; in the last row it
// steps right instead, and MoveTo stops it at the last column. With row selection it goes down.
void TDataGrid::EnterMove(int &c, int &r) const
{
    const bool rowSelect = m_options & goRowSelect;
    if (!rowSelect && r < RowCount() - 1) {
        c = FirstTarget();
        ++r;
    } else if (rowSelect) {
        ++r;
    } else {
        ++c;
    }
}

// With goTabs the move wraps at the edges. In a grid of 5 by 5 with one fixed row and column, Tab
// on cell 4, 4 goes to 1, 1 and Shift+Tab there goes back to 4, 4. Without goTabs the cell stays.
void TDataGrid::TabMove(int Key, Qt::KeyboardModifiers Shift, int &c, int &r, bool &stay) const
{
    if (!(m_options & goTabs)) {
        stay = true;
        return;
    }
    if (Key == Qt::Key_Tab && !(Shift & Qt::ShiftModifier)) {
        ++c;
        if (c >= ColCount()) {
            c = m_fixedCols;
            r = r + 1 >= RowCount() ? m_fixedRows : r + 1;
        }
    } else {
        --c;
        if (c < m_fixedCols) {
            c = ColCount() - 1;
            r = r - 1 < m_fixedRows ? RowCount() - 1 : r - 1;
        }
    }
}

void TDataGrid::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    const QString typed = event->text();
    KeyDown(key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    // Control characters such as those of Enter, Tab and Escape lie below 32 and do not open the
    // editor; Backspace is let through on purpose.
    const bool character = !typed.isEmpty() && (typed.at(0).unicode() >= 32 || key == Qt::Key_Backspace);
    if (character && (m_options & goEditing)) {
        ShowEditor();
        // ShowEditor may leave the editor closed, so the mode is checked before the key is sent
        // on. The first typed character thus reaches the editor instead of being lost with the
        // opening.
        if (m_editorMode) {
            m_editor->setFocus(Qt::OtherFocusReason);
            QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), typed);
            // KeyDown has already handled this key; the flag is set for this one event and taken
            // back straight after.
            m_editor->m_skipKeyDownHook = true;
            QApplication::sendEvent(m_editor, &copy);
            m_editor->m_skipKeyDownHook = false;
        }
    }
    event->accept();
}

bool TDataGrid::focusNextPrevChild(bool next)
{
    // Returning false makes Qt deliver Tab to keyPressEvent, where TabMove moves the cell.
    if (m_options & goTabs)
        return false;
    // Tab and Shift+Tab leave the grid, also from the open cell editor. The
    // editor lies inside the grid, so the window's own chain would take
    // Shift+Tab from the editor back to the grid, which hands the focus to
    // the editor again: the walk skips the grid and everything inside it.
    for (QWidget *w = next ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) || w->window() != window() || !w->isVisible() || !w->isEnabled()
            || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------
// Focus and mouse

void TDataGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusFrame)
        viewport()->update();
    if (m_editorMode) {
        // Typing goes on in the open editor. Passed on once this focus
        // change is done: a change made inside it is not told to a screen
        // reader, which would stay on the table.
        m_editor->setFocus(Qt::OtherFocusReason);
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again, because the editor may have closed or lost the focus before the
                // queued call runs.
                if (m_editorMode && QApplication::focusWidget() == m_editor) {
                    QAccessibleEvent focus(m_editor, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    if ((m_options & goEditing) && (m_options & goAlwaysShowEditor) && !m_editorMode)
        ShowEditor();
}

void TDataGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The editor stays open when the focus goes to it or to a popup such as its context menu;
    // otherwise leaving the grid closes it.
    if (QApplication::focusWidget() != m_editor && event->reason() != Qt::PopupFocusReason)
        HideEditor();
    if (m_focusFrame)
        viewport()->update();
}

// Index of the column or row whose far edge lies within 3 pixels of pos, or -1. An edge at 100 is
// caught from 97 to 103. Columns are sized in the fixed rows and rows in the fixed columns, so a
// grid without those offers no sizing.
int TDataGrid::SizingBorderAt(const QPoint &pos, bool columns) const
{
    if (columns) {
        if (pos.y() >= FixedHeight())
            return -1;
        // Searched from the right, so where edges lie close together the last column wins. A
        // column of width 0 can be pulled open again that way.
        for (int c = ColCount() - 1; c >= 0; --c) {
            const int x = ColLeft(c);
            const int w = ColWidths(c);
            if (x == INT_MIN || w < 0)
                continue;
            if (std::abs(pos.x() - (x + w)) <= kSizingMargin)
                return c;
        }
        return -1;
    }
    if (pos.x() >= FixedWidth())
        return -1;
    for (int r = RowCount() - 1; r >= 0; --r) {
        const int y = RowTop(r);
        if (y == INT_MIN)
            continue;
        if (std::abs(pos.y() - (y + RowHeights(r))) <= kSizingMargin)
            return r;
    }
    return -1;
}

void TDataGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Sizing is tested before the cell under the pointer, because the edges lie inside cells and a
    // press there would otherwise select or drag.
    if (m_options & goColSizing) {
        const int c = SizingBorderAt(pos, true);
        if (c >= 0) {
            HideEditor();
            m_gridState = GridState::ColSizing;
            m_sizingIndex = c;
            // The origin is the column's left edge, from which the new width is measured; the
            // start is the pointer's place, which shows on release whether the column grew.
            m_sizingOrigin = ColLeft(c);
            m_sizingStart = m_sizingPos = pos.x();
            return;
        }
    }
    if (m_options & goRowSizing) {
        const int r = SizingBorderAt(pos, false);
        if (r >= 0) {
            HideEditor();
            m_gridState = GridState::RowSizing;
            m_sizingIndex = r;
            m_sizingOrigin = RowTop(r);
            m_sizingStart = m_sizingPos = pos.y();
            return;
        }
    }
    const QPoint cell = MouseCoord(pos);
    if (cell.x() < 0)
        return;
    HideEditor();
    setFocus(Qt::MouseFocusReason);
    const int c = cell.x();
    const int r = cell.y();
    if (c < m_fixedCols || r < m_fixedRows) {
        // Rows are dragged by their fixed columns and columns by their fixed rows; the corner
        // where both meet drags nothing.
        if ((m_options & goRowMoving) && c < m_fixedCols && r >= m_fixedRows) {
            m_gridState = GridState::RowMoving;
            m_dragFrom = m_dragTo = r;
            viewport()->setCursor(Qt::ClosedHandCursor);
        } else if ((m_options & goColMoving) && r < m_fixedRows && c >= m_fixedCols) {
            m_gridState = GridState::ColMoving;
            m_dragFrom = m_dragTo = c;
            viewport()->setCursor(Qt::ClosedHandCursor);
        } else {
            ShowEditor();
        }
        return;
    }
    // Called directly and not through SetCol and SetRow, so a click on the cell that is already
    // current still asks OnSelectCell and sends OnClick.
    MoveCurrent(c, r);
}

void TDataGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    switch (m_gridState) {
    case GridState::ColSizing:
        // Just the pointer position is noted while dragging; the size itself changes on release.
        m_sizingPos = pos.x();
        viewport()->update();
        return;
    case GridState::RowSizing:
        m_sizingPos = pos.y();
        viewport()->update();
        return;
    case GridState::RowMoving: {
        // The other coordinate is set to 0 so that the row is found even when the pointer strays
        // sideways out of the grid. Below the last row the result is -1, and the previous target
        // stays.
        const int r = MouseCoord(QPoint(0, pos.y())).y();
        if (r >= m_fixedRows && r != m_dragTo) {
            m_dragTo = r;
            viewport()->update();
        }
        return;
    }
    case GridState::ColMoving: {
        const int c = MouseCoord(QPoint(pos.x(), 0)).x();
        if (c >= m_fixedCols && c != m_dragTo) {
            m_dragTo = c;
            viewport()->update();
        }
        return;
    }
    case GridState::Normal:
        break;
    }
    if ((m_options & goColSizing) && SizingBorderAt(pos, true) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else if ((m_options & goRowSizing) && SizingBorderAt(pos, false) >= 0)
        viewport()->setCursor(Qt::SplitVCursor);
    else
        viewport()->unsetCursor();
}

void TDataGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const GridState state = m_gridState;
    // The state is reset before the work starts, so code called from here already finds the grid
    // out of its dragging state.
    m_gridState = GridState::Normal;
    viewport()->unsetCursor();
    switch (state) {
    case GridState::ColSizing: {
        // The whole release runs in one update bracket, so the grid paints
        // once, after every width is final.
        BeginUpdate();
        const int width = m_sizingPos - m_sizingOrigin;
        bool refused = false;
        // Widening is refused when the visible columns to the right are on average already too
        // narrow to give up space. Widths of 40, 50 and 60 count as 50; hidden columns are left
        // out.
        if (m_sizingPos > m_sizingStart) {
            int sum = 0;
            int count = 0;
            for (int c = m_sizingIndex + 1; c < ColCount(); ++c)
                if (ColWidths(c) > 0) {
                    sum += ColWidths(c);
                    ++count;
                }
            refused = count > 0 && static_cast<int>(std::lround(double(sum) / count)) < ColumnFitting::kMinAdjustedWidth;
        }
        if (width > 1 && !refused) {
            SetColWidth(m_sizingIndex, width);
            FitColumns(m_sizingIndex, true);
        }
        // FitColumns has already closed the bracket if it ran; this call closes it when the new
        // width was refused or too small.
        EndUpdate(false);
        ShowEditor();
        return;
    }
    case GridState::RowSizing:
        // A drag above the row's top gives a negative height, which SetRowHeight raises to the
        // default.
        SetRowHeight(m_sizingIndex, m_sizingPos - m_sizingOrigin);
        ShowEditor();
        return;
    case GridState::RowMoving:
        if (m_dragTo != m_dragFrom && m_dragTo >= m_fixedRows)
            MoveRow(m_dragFrom, m_dragTo);
        viewport()->update();
        ShowEditor();
        return;
    case GridState::ColMoving:
        if (m_dragTo != m_dragFrom && m_dragTo >= m_fixedCols)
            MoveColumn(m_dragFrom, m_dragTo);
        viewport()->update();
        ShowEditor();
        return;
    case GridState::Normal:
        break;
    }
    event->accept();
}

void TDataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit OnDblClick(this);
}

// A column's own menu goes before the grid's. Outside the cells MouseCoord gives -1, so a right
// click there brings up the grid's menu, if it has one.
void TDataGrid::ShowPopupMenu(int ACol, const QPoint &globalPos)
{
    QMenu *menu = nullptr;
    if (ACol >= 0 && ACol < ColCount())
        menu = m_columns.Items(ACol)->PopupMenu();
    if (!menu)
        menu = m_popupMenu;
    if (menu)
        menu->popup(globalPos);
}

void TDataGrid::contextMenuEvent(QContextMenuEvent *event)
{
    ShowPopupMenu(MouseCoord(event->pos()).x(), event->globalPos());
}
