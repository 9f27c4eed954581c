#pragma once

// TDataGrid: the one grid control of the program. A string grid on a
// QAbstractScrollArea whose title row (row 0) and marker column (column 0)
// are part of its own geometry, with named columns (TColumn), sparse text and
// object storage per row, an in-place QLineEdit editor that writes every
// keystroke back to its cell, the house style of cell drawing and the fitting
// of the column widths to the client width.
//
// Events run synchronously on the UI thread in the order the grid's rules
// fix. Pure notifications are Qt signals: connect them with the window as
// context, so a handler ends with its window; direct connections run in the
// order they were made. Handlers that answer the grid through reference
// parameters (OnSelectCell's CanSelect, OnKeyDown's Key, OnBeforeSetcell's
// Value, OnDrawCell's painter) are hooks (TGridHook), set together with a
// context object and never called once it is gone. Keys are Qt key codes
// (Qt::Key_F2, ...); setting Key to 0 in OnKeyDown consumes the key.
//
// Every write that changes a cell's text emits OnCellChange right before
// OnAfterCellWrite (what an undo history records, then what a price rule
// recalculates).
//
// Order for one keystroke that changes a cell: the editor's text changes ->
// the cell is written (OnAfterCellWrite, when the text really changed) ->
// OnSetEditText -> OnAfterCellInput.
// Moving the current cell: OnSelectCell (veto) -> editor closed
// (OnAfterCellEdit) -> move -> editor opened on the current cell -> OnClick;
// the editor and OnClick follow also when the move was vetoed.

#include "ui/grid/DataGridColumns.h"
#include "ui/grid/DataGridHook.h"
#include "sheet/SheetData.h"
#include "sheet/USheetDocument.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QList>
#include <QLineEdit>
#include <QPointer>
#include <QMenu>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QPainter;
class QScrollBar;
class TDataGrid;
class TDataGridColumns;

enum TGridOption : unsigned {
    goFixedVertLine = 0x0001,
    goFixedHorzLine = 0x0002,
    goVertLine = 0x0004,
    goHorzLine = 0x0008,
    goDrawFocusSelected = 0x0010,
    goRowSizing = 0x0020,
    goColSizing = 0x0040,
    goRowMoving = 0x0080,
    goColMoving = 0x0100,
    goEditing = 0x0200,
    goTabs = 0x0400,
    goRowSelect = 0x0800,
    goAlwaysShowEditor = 0x1000,
    goThumbTracking = 0x2000,
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

// The options every grid starts with (and every form of the program sets).
inline constexpr unsigned DefaultGridOptions = 0x024F;

enum TDataGridOption : unsigned { dgoAppendRow = 0x1, dgoInsertRow = 0x2, dgoDeleteRow = 0x4 };
Q_DECLARE_FLAGS(TDataGridOptions, TDataGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDataGridOptions)

enum TGridDrawStateFlag : unsigned { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// Row numbers marked by the grid search; drawn in the bookmark colour while
// ShowBookmarks is on.
class TDataGridBookMarkList : public QList<int> {
public:
    void Add(int row) { append(row); }
    int IndexOf(int row) const { return static_cast<int>(indexOf(row)); }
    void Clear() { clear(); }
    int Count() const { return static_cast<int>(size()); }
};

class TInplaceEdit;

class TDataGrid : public QAbstractScrollArea, private TColumnsListener {
    Q_OBJECT

public:
    using TDrawCellEvent = void(TDataGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                                QPainter &Canvas);
    using TSelectCellEvent = void(TDataGrid *Sender, int ACol, int ARow, bool &CanSelect);
    using TKeyEvent = void(TDataGrid *Sender, int &Key, Qt::KeyboardModifiers Shift);
    using TKeyPressEvent = void(TDataGrid *Sender, QChar &Key);
    using TBeforeSetCellEvent = void(TDataGrid *Sender, int ACol, int ARow, QString &Value, const QString &FieldName);
    using TGetEditEvent = void(TDataGrid *Sender, int ACol, int ARow, QString &Value);

    explicit TDataGrid(QWidget *parent = nullptr);
    ~TDataGrid() override;

    // --- hooks: the grid waits for their answer ---------------------------
    TGridHook<TDrawCellEvent> OnDrawCell; // after the default drawing of every cell
    TGridHook<TSelectCellEvent> OnSelectCell;
    TGridHook<TKeyEvent> OnKeyDown;
    TGridHook<TKeyPressEvent> OnKeyPress;
    TGridHook<TBeforeSetCellEvent> OnBeforeSetcell;
    TGridHook<TGetEditEvent> OnGetEditText;

    // --- geometry and options -------------------------------------------
    int ColCount() const { return m_columns.Count(); }
    void SetColCount(int value);
    int RowCount() const { return Data().RowCount(); }
    void SetRowCount(int value); // below 2 gives 2
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int value);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int value);
    int DefaultColWidth() const { return m_defaultColWidth; }
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int value);
    int GridLineWidth() const { return m_gridLineWidth; }
    void SetGridLineWidth(int value);
    QColor FixedColor() const { return m_fixedColor; }
    void SetFixedColor(const QColor &c);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

    int ColWidths(int index) const;
    void SetColWidth(int index, int pixels); // -1 hides the column
    int RowHeights(int index) const;
    void SetRowHeight(int index, int pixels); // clamped to DefaultRowHeight..300

    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions value);
    TDataGridOptions DataGridOptions() const { return m_dataGridOptions; }
    void SetDataGridOptions(TDataGridOptions value) { m_dataGridOptions = value; }
    int RowCountMin() const { return m_rowCountMin; }
    void SetRowCountMin(int value);

    int Col() const { return m_col; }
    void SetCol(int value);
    int Row() const { return m_row; }
    void SetRow(int value);
    int TopRow() const { return m_topRow; }
    void SetTopRow(int value);
    int LeftCol() const { return m_leftCol; }
    void SetLeftCol(int value);
    int VisibleRowCount() const; // fully visible scrollable rows
    int VisibleColCount() const;

    bool ReadOnlyMode() const { return m_document->ReadOnly(); }
    void SetReadOnlyMode(bool value);
    bool FocusFrame() const { return m_focusFrame; }
    void SetFocusFrame(bool value) { m_focusFrame = value; viewport()->update(); }
    TDataGridBookMarkList &Bookmarks() { return m_bookmarks; }
    bool ShowBookmarks() const { return m_showBookmarks; }
    void SetShowBookmarks(bool value);
    QMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    // Second line of a row: kept so Cells(-2, r) works; the program never
    // enables it, so there is no multi-line editor.
    bool UseSecondLine() const { return m_useSecondLine; }
    void SetUseSecondLine(bool v) { m_useSecondLine = v; }

    // --- the document shown ------------------------------------------------
    // The sheet the grid shows and edits; its rules run in the document, the
    // grid listens. A grid starts with a plain document of its own.
    TSheetDocument &Document() { return *m_document; }
    const TSheetDocument &Document() const { return *m_document; }
    // Shows document (the own one for nullptr), which must have no columns
    // yet: the grid's columns name them.
    void SetDocument(TSheetDocument *document);

    // --- columns and cells ----------------------------------------------
    TSheetData &Data() { return m_document->Data(); }
    const TSheetData &Data() const { return m_document->Data(); }
    TDataGridColumns &Columns() { return m_columns; }
    const TDataGridColumns &Columns() const { return m_columns; }
    int FieldIndex(const QString &FieldName) const; // ignores case, -1 when none
    QString Cells(int ACol, int ARow) const;       // -1 gives "", -2 the second line
    void SetCells(int ACol, int ARow, const QString &text);
    TSheetObject *Objects(int ACol, int ARow) const { return Data().Objects(ACol, ARow); }
    void SetObjects(int ACol, int ARow, std::unique_ptr<TSheetObject> object);
    QString GetUserValue(int ARow, const QString &Name) const { return Data().GetUserValue(ARow, Name); }
    void SetUserValue(int ARow, const QString &Name, const QString &Value) { Data().SetUserValue(ARow, Name, Value); }
    QChar RowMarker(int ARow) const { return Data().RowMarker(ARow); }

    void MoveColumn(int FromIndex, int ToIndex);
    void MoveRow(int FromIndex, int ToIndex);

    // --- operations -----------------------------------------------------
    void BeginUpdate();
    void EndUpdate(bool ResetPosition = false); // a flag: the first EndUpdate ends any nesting
    bool IsUpdating() const { return m_updating; }
    bool ClearRows();
    void InsertRow(int ARow, bool Refocus);
    void AppendRow();
    void DeleteRow(int ARow, bool Refocus);
    void GotoRow(int ARow);
    void FitColumns(int ACol, bool Grow);

    void ShowEditor();
    void HideEditor();
    bool EditorMode() const { return m_editorMode; }
    void SetEditorMode(bool value);
    QLineEdit *InplaceEditor() const;
    // True while the in-place editor's text is being written into its cell.
    bool IsWritingBack() const { return m_writeBackCount > 0; }
    // The cell the open editor edits; -1 without one.
    int EditCol() const { return m_editorMode ? m_editCol : -1; }
    int EditRow() const { return m_editorMode ? m_editRow : -1; }
    // The grid is being destroyed: its parts stop talking to it.
    bool IsDestroying() const { return m_destroying; }
    // A cell the user cannot change: a read-only column without the row's
    // editable marker.
    bool CellReadOnly(int c, int r) const;
    // The grid's popup menu for a column, at a global position.
    void ShowPopupMenu(int ACol, const QPoint &globalPos);
    bool IsSizingColumn() const { return m_gridState == GridState::ColSizing; }

    // The grid's key handling: the row and column rules for Enter, End, Left
    // and Right, the row keys, OnKeyDown and then the base navigation. The
    // in-place editor sends its navigation keys here.
    void KeyDown(int &Key, Qt::KeyboardModifiers Shift);

    // Cell rectangle in viewport coordinates; empty when not on screen.
    QRect CellRect(int ACol, int ARow) const;
    // Cell under a viewport point, or (-1, -1).
    QPoint MouseCoord(const QPoint &pos) const;

    // Width the columns fill (each width plus the grid line): the client
    // width, less a vertical scroll bar's width when none is shown, plus 1.
    int FittingWidth() const;

signals:
    // --- notifications --------------------------------------------------
    void OnAfterCellWrite(TDataGrid *Sender, int ACol, int ARow, const QString &FieldName);
    void OnAfterCellInput(TDataGrid *Sender);
    void OnAfterCellEdit(TDataGrid *Sender, int ACol, int ARow, const QString &FieldName, bool Equal);
    void OnSetEditText(TDataGrid *Sender, int ACol, int ARow, const QString &Value);
    void OnClick(TDataGrid *Sender);
    void OnDblClick(TDataGrid *Sender);
    void OnEditorDblClick(QLineEdit *Sender);
    void BeforeInsert(TDataGrid *Sender);
    void AfterInsert(TDataGrid *Sender);
    void BeforeDelete(TDataGrid *Sender);
    void AfterDelete(TDataGrid *Sender); // after DeleteRow removed or emptied a row
    void OnRowMoved(TDataGrid *Sender, int FromIndex, int ToIndex);
    void OnColumnMoved(TDataGrid *Sender, int FromIndex, int ToIndex);
    void OnTopLeftChanged(TDataGrid *Sender);
    // Every write that changes a cell's text, also inside an update bracket,
    // right before OnAfterCellWrite: what an undo history records.
    void OnCellChange(TDataGrid *Sender, int ACol, int ARow, const QString &OldText, const QString &NewText);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    // Default drawing of one cell followed by OnDrawCell.
    virtual void DrawCell(QPainter &p, int ACol, int ARow, const QRect &rect, TGridDrawState state);

private:
    enum class GridState { Normal, ColSizing, RowSizing, RowMoving, ColMoving };

    // What the document tells.
    void ListenToDocument();
    void DocumentCellChanged(int ACol, int ARow, const QString &oldText, const QString &newText);
    void DocumentCellWritten(int ACol, int ARow);
    void DocumentRowsAboutToChange(int count);
    void DocumentRowsChanged();
    void DocumentCleared();
    void ApplyReadOnly(bool value);
    // The text a write of a number column stores (OnBeforeSetcell).
    QString BeforeSet(int ACol, int ARow, const QString &text);
    bool Quiet() const { return m_updating || m_document->InEdit(); }

    void CopyRowData(int from, int to);

    // KeyDown's rules, in their order.
    bool TargetKeys(int Key, int &next);
    bool RowKeys(int Key, Qt::KeyboardModifiers Shift, int next);
    bool EndDragging(int Key);
    void Navigate(int Key, Qt::KeyboardModifiers Shift);
    void EnterMove(int &c, int &r) const;
    void TabMove(int Key, Qt::KeyboardModifiers Shift, int &c, int &r, bool &stay) const;
    int FirstTarget() const;
    void MoveCurrent(int c, int r);
    void MoveTo(int c, int r); // clamp to the data area, then MoveCurrent when it changes
    void CheckIndex(int c, int r) const;
    void Click();
    bool WriteBack(bool withInput);
    void PrepareEditor();
    void PlaceEditor();
    bool IsTarget(int c) const;
    bool IsMarkedEditable(int r) const;
    void InvalidateCell(int c, int r);
    void InvalidateRow(int r);
    void UpdateScrollBars();
    void ClampInView();
    void ScrollFirst(int &first, int value, int fixed, int last, QScrollBar *bar);
    int ColLeft(int c) const;   // x of a scrollable or fixed column, in viewport coordinates
    int RowTop(int r) const;    // y of a row in viewport coordinates, or INT_MIN when above view
    int FixedWidth() const;
    int FixedHeight() const;
    int ColExtent(int c) const; // width plus grid line, 0 for hidden columns
    int RowExtent(int r) const;
    int MaxTopRow() const;
    int MaxLeftCol() const;
    bool VerticalScrollBarShown() const;
    int ScrollBarWidth() const;
    int ClientWidth() const;  // viewport size as the grid lays it out, also before the first show
    int ClientHeight() const;
    int LineWidth() const; // vertical grid line width when vertical lines are shown
    void KitFitColumns(int ACol, bool Grow);
    void FitToClientWidth();
    void ApplyWidths(const std::vector<int> &widths); // sets the widths that differ
    // TColumnsListener
    void ColumnAdded() override;
    void ColumnRemoved(int index) override;
    void ColumnsChanged();
    int SizingBorderAt(const QPoint &pos, bool columns) const;
    void ShowDeleteError(const QString &message);

    std::unique_ptr<TSheetDocument> m_ownDocument; // before m_columns, which name their columns in it
    TSheetDocument *m_document;
    TDataGridColumns m_columns;
    std::vector<int> m_colWidths;
    std::vector<int> m_rowHeights;

    int m_fixedCols = 1;
    int m_fixedRows = 1;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 17;
    int m_gridLineWidth = 1;
    QColor m_fixedColor;
    QColor m_color;
    TGridOptions m_options = TGridOptions(DefaultGridOptions);
    TDataGridOptions m_dataGridOptions;
    int m_rowCountMin = 0;

    int m_col = 1;
    int m_row = 1;
    int m_topRow = 1;
    int m_leftCol = 1;

    bool m_focusFrame = false;
    bool m_showBookmarks = false;
    TDataGridBookMarkList m_bookmarks;
    QPointer<QMenu> m_popupMenu;

    bool m_useSecondLine = false;

    bool m_updating = false;
    bool m_ready = true;
    bool m_inserting = false;
    bool m_destroying = false;
    bool m_fitting = false;
    bool m_scrollSync = false;

    TInplaceEdit *m_editor = nullptr;
    bool m_editorMode = false;
    int m_editCol = -1;
    int m_editRow = -1;
    int m_writeBackCount = 0;

    GridState m_gridState = GridState::Normal;
    int m_sizingIndex = -1;
    int m_sizingOrigin = 0; // left (or top) edge of the sized column (row)
    int m_sizingPos = 0;
    int m_sizingStart = 0;
    int m_dragFrom = -1;
    int m_dragTo = -1;
};
