#include "ui/grid/DataGridEditor.h"

#include "ui/grid/DataGrid.h"
#include "ui/grid/DataGridDrawing.h"

#include "text/UTextUtil.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

using namespace GridLook;

namespace {

constexpr int kEditorHiddenX = -1000;
constexpr int kFloatEditorMaxLength = 13;
constexpr int kIntegerEditorMaxLength = 4;

} // namespace

TInplaceEdit::TInplaceEdit(TDataGrid *grid) : QLineEdit(grid->viewport()), m_grid(grid)
{
    setFrame(false);
    setTextMargins(kTextInset, 0, kTextInset, 0);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kEditorColor);
    setPalette(pal);
    setAutoFillBackground(true);
}

bool TInplaceEdit::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(k->modifiers() & Qt::AltModifier)
            && (m_grid->Options() & goTabs)) {
            int key = k->key();
            m_grid->KeyDown(key, k->modifiers());
            return true;
        }
    }
    return QLineEdit::event(e);
}

// Every key is handled here or sent to the grid; none travels on to the
// parent widgets, which would hand it to the grid a second time.
void TInplaceEdit::keyPressEvent(QKeyEvent *e)
{
    HandleKey(e);
    e->accept();
}

void TInplaceEdit::HandleKey(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const int len = static_cast<int>(text().size());
    auto toGrid = [&] {
        int k = key;
        m_grid->KeyDown(k, mods);
    };

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        toGrid();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!alt) {
            toGrid();
            return;
        }
        break;
    // With the whole text selected, as after every move, the cell is
    // not being edited yet: Left and Right both move to the next cell,
    // as in a spreadsheet. After F2 or a click they move the caret.
    case Qt::Key_Left:
        if (ctrl || cursorPosition() == 0 || WholeTextSelected())
            toGrid();
        else
            QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Right:
        if (ctrl || cursorPosition() == len || WholeTextSelected())
            toGrid();
        else
            QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl) {
            setCursorPosition(key == Qt::Key_Home ? std::min(1, len) : len);
            return;
        }
        if ((key == Qt::Key_Home && cursorPosition() == 0) || (key == Qt::Key_End && cursorPosition() == len))
            toGrid();
        if (m_grid->InplaceEditor() == this && m_grid->EditorMode())
            QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Insert:
        if (ctrl) {
            toGrid();
            return;
        }
        if (mods & Qt::ShiftModifier) {
            if (!isReadOnly())
                QLineEdit::keyPressEvent(e);
            return;
        }
        toGrid();
        QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_Delete:
        if (ctrl) {
            toGrid();
            return;
        }
        if (!isReadOnly())
            QLineEdit::keyPressEvent(e);
        return;
    case Qt::Key_F2: {
        int k = key;
        m_grid->OnKeyDown(m_grid, k, mods);
        if (k == Qt::Key_F2) {
            deselect();
            setCursorPosition(static_cast<int>(text().size()));
        }
        return;
    }
    default:
        break;
    }

    // Any other key: the window's handler first, then the editor.
    int k = key;
    if (!m_skipKeyDownHook)
        m_grid->OnKeyDown(m_grid, k, mods);
    if (k == 0)
        return;
    const QString typed = e->text();
    if (!typed.isEmpty() && typed.at(0).unicode() >= 32 && m_grid->OnKeyPress) {
        QChar c = typed.at(0);
        m_grid->OnKeyPress(m_grid, c);
        if (c.isNull())
            return;
        if (c != typed.at(0)) {
            QKeyEvent changed(QEvent::KeyPress, key, mods, QString(c));
            QLineEdit::keyPressEvent(&changed);
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

bool TInplaceEdit::WholeTextSelected() const
{
    return hasSelectedText() && selectedText().size() == text().size();
}

void TInplaceEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    emit m_grid->OnEditorDblClick(this);
}

// The editor offers its own menu only while Ctrl is held; otherwise the
// grid's (or the column's) popup menu opens.
void TInplaceEdit::contextMenuEvent(QContextMenuEvent *e)
{
    // The editor has no menu of its own, so Ctrl changes nothing: the
    // grid's popup menu opens with the grid as its control.
    m_grid->ShowPopupMenu(m_grid->EditCol(), e->globalPos());
}

void TInplaceEdit::wheelEvent(QWheelEvent *e)
{
    QApplication::sendEvent(m_grid->verticalScrollBar(), e);
}

// Focus moving to another control of the same window closes the editor;
// a modal window or popup opened from a key handler leaves it open.
void TInplaceEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    QWidget *now = QApplication::focusWidget();
    if (!m_grid->IsDestroying() && now && now != m_grid && now->window() == window() && m_grid->EditorMode())
        m_grid->HideEditor();
}

// ---------------------------------------------------------------------------
// The grid's side: opening, placing, writing back and closing the editor

QLineEdit *TDataGrid::InplaceEditor() const
{
    return m_editorMode ? m_editor : nullptr;
}

void TDataGrid::ShowEditor()
{
    if (m_destroying || m_updating || !m_ready || m_fitting || !testAttribute(Qt::WA_WState_Created))
        return;
    if (m_col < 0 || m_col >= ColCount() || m_row < m_fixedRows || m_row >= RowCount() || m_col < m_fixedCols)
        return;
    if (m_editorMode && m_editCol == m_col && m_editRow == m_row) {
        PlaceEditor();
        return;
    }
    if (m_editorMode)
        HideEditor();
    try {
        PrepareEditor();
    } catch (...) {
        m_editorMode = false;
        m_editCol = m_editRow = -1;
        m_editor->hide();
    }
}

void TDataGrid::PrepareEditor()
{
    const int c = m_col;
    const int r = m_row;
    const TColumn *column = m_columns.Items(c);
    const QChar marker = RowMarker(r);
    const bool marked = AnyMarker(marker);

    QFont font = column->Font();
    QColor color = column->FontColor();
    ApplyMarkerStyle(marker, font, color);
    m_editor->setFont(font);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Base, kEditorColor);
    m_editor->setPalette(pal);

    QString hint = QStringLiteral("Beliebige Daten");
    Qt::Alignment align = Qt::AlignLeft;
    int maxLength = column->MaxLength() > 0 ? column->MaxLength() : 32767;
    const bool numeric = !marked && column->Format() == cfNumber;
    if (numeric) {
        hint = QStringLiteral("Numerische Daten");
        maxLength = column->NumericKind() == deInteger ? kIntegerEditorMaxLength : kFloatEditorMaxLength;
        align = column->Alignment() == taRightJustify ? Qt::AlignRight
              : column->Alignment() == taCenter       ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
    } else if (!marked && column->Format() == cfdblocate) {
        hint = QStringLiteral("F2 F3");
    } else if (!marked && column->Format() == cfcombo) {
        hint = QStringLiteral("F2");
    }
    m_editor->setAlignment(align | Qt::AlignVCenter);
    m_editor->setMaxLength(maxLength);
    m_editor->setToolTip(hint);
    m_editor->setReadOnly((column->ReadOnly() && !EditableMarker(marker)) || ReadOnlyMode());

    QString text = Cells(c, r);
    OnGetEditText(this, c, r, text);
    if (numeric && column->NumericKind() != deInteger) {
        const double v = TextToNumber(text);
        text = column->EditMask().isEmpty() ? QLocale().toString(v) : FormatNumber(column->EditMask(), v);
    }
    m_editCol = c;
    m_editRow = r;
    m_editorMode = true;
    m_editor->setText(text);
    // All selected, typing replaces it; the cursor at the start, because a
    // screen reader reads the line at the cursor and Qt cuts the last
    // character off the line when the cursor stands behind it.
    m_editor->setSelection(static_cast<int>(text.size()), -static_cast<int>(text.size()));
    PlaceEditor();
    m_editor->show();
    if (hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
}

void TDataGrid::PlaceEditor()
{
    const QRect cell = CellRect(m_editCol, m_editRow);
    if (cell.isEmpty()) {
        m_editor->setGeometry(kEditorHiddenX, 0, std::max(1, ColWidths(m_editCol)), 0);
        return;
    }
    m_editor->setGeometry(cell.x(), cell.y(), cell.width(), m_defaultRowHeight);
}

void TDataGrid::HideEditor()
{
    if (!m_editorMode || !m_editor)
        return;
    const int c = m_editCol;
    const int r = m_editRow;
    const bool equal = !WriteBack(false);
    if (c > 0 && !m_updating && c < ColCount())
        emit OnAfterCellEdit(this, c, r, m_columns.Items(c)->FieldName(), equal);
    const bool hadFocus = m_editor->hasFocus();
    m_editorMode = false;
    m_editCol = m_editRow = -1;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    m_editor->setGeometry(kEditorHiddenX, 0, m_editor->width(), 0);
    if (!m_updating || r < m_fixedRows)
        InvalidateRow(r);
}

void TDataGrid::SetEditorMode(bool value)
{
    if (!value) {
        HideEditor();
        return;
    }
    ShowEditor();
    if (m_editorMode) {
        m_editor->deselect();
        m_editor->setCursorPosition(static_cast<int>(m_editor->text().size()));
    }
}

// Takes the editor's text into its cell; returns whether the cell changed.
// The write fires OnAfterCellWrite, then OnSetEditText and, while typing,
// OnAfterCellInput follow.
bool TDataGrid::WriteBack(bool withInput)
{
    if (!m_editorMode || m_editCol < 0)
        return false;
    const int c = m_editCol;
    const int r = m_editRow;
    const QString text = m_editor->text();
    bool changed = false;
    if (!m_editor->isReadOnly() && text != Cells(c, r)) {
        const QScopedValueRollback writing(m_writeBackCount, m_writeBackCount + 1);
        m_document->TypeCell(c, r, BeforeSet(c, r, text));
        changed = true;
    }
    emit OnSetEditText(this, c, r, text);
    if (withInput)
        emit OnAfterCellInput(this);
    return changed;
}
