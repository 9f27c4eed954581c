/*
 * Connects the undo history of the sheet document to the keyboard and to two menu items. The steps
 * stay in the document's undo stack; this class forwards to it and renews captions and enabled
 * states when the stack's index moves, when the menu opens and after Clear.
 */
#include "app/USheetUndo.h"

#include "ui/grid/DataGrid.h"

#include <QAction>
#include <QMenu>

namespace {

const QString kUndo = QStringLiteral("Rückgängig");
const QString kRedo = QStringLiteral("Wiederholen");

// The step text is added only when the step can be taken and has a text: "Rückgängig: Auto (1
// Zeile)", otherwise just "Rückgängig".
QString prefixed(const QString &prefix, bool can, const QString &text)
{
    return can && !text.isEmpty() ? prefix + QLatin1String(": ") + text : prefix;
}

} // namespace

TSheetUndo::TSheetUndo(TSheetDocument &sheet, TDataGrid &grid, QObject *parent) : QObject(parent), m_sheet(sheet)
{
    // A closed cell editor ends the cell edit.
    connect(&grid, &TDataGrid::OnAfterCellEdit, this, [this] { EndTyping(); });
    connect(&m_sheet.UndoStack(), &QUndoStack::indexChanged, this, &TSheetUndo::RefreshActions);
}

TSheetUndo::~TSheetUndo()
{
    // QObject would drop this connection only after the members are gone, so a late signal could
    // reach RefreshActions too late. The sheet document must still exist here.
    disconnect(&m_sheet.UndoStack(), nullptr, this, nullptr);
}

bool TSheetUndo::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as the keypad's, are masked out because the comparisons below want
    // an exact match; Ctrl+Alt+Z is therefore not taken.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_Z && mods == Qt::KeyboardModifiers(Qt::ControlModifier)) {
        Undo();
        return true;
    }
    if ((key == Qt::Key_Y && mods == Qt::KeyboardModifiers(Qt::ControlModifier)) ||
        (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        Redo();
        return true;
    }
    return false;
}

void TSheetUndo::Clear()
{
    m_sheet.ClearUndo();
    RefreshActions();
}

QString TSheetUndo::UndoCaption() const
{
    return prefixed(kUndo, CanUndo(), Stack().undoText());
}

QString TSheetUndo::RedoCaption() const
{
    return prefixed(kRedo, CanRedo(), Stack().redoText());
}

void TSheetUndo::AttachMenu(QMenu *menu)
{
    // Null for an empty menu, in which case the insert calls append. Otherwise undo, redo and the
    // separator land in this order before the first item.
    QAction *first = menu->actions().value(0);
    m_undoAction = new QAction(menu);
    m_redoAction = new QAction(menu);
    menu->insertAction(first, m_undoAction);
    menu->insertAction(first, m_redoAction);
    menu->insertSeparator(first);
    connect(m_undoAction, &QAction::triggered, this, &TSheetUndo::Undo);
    connect(m_redoAction, &QAction::triggered, this, &TSheetUndo::Redo);
    // The sheet may have become read-only since the last step.
    connect(menu, &QMenu::aboutToShow, this, &TSheetUndo::RefreshActions);
    RefreshActions();
}

void TSheetUndo::RefreshActions()
{
    // The pointers are null before AttachMenu and again once the menu has deleted its actions, so
    // a refresh is allowed at either time.
    if (m_undoAction) {
        m_undoAction->setText(UndoCaption());
        m_undoAction->setEnabled(CanUndo());
    }
    if (m_redoAction) {
        m_redoAction->setText(RedoCaption());
        m_redoAction->setEnabled(CanRedo());
    }
}

QString EditStepText(const TSheetDocument &sheet, int col)
{
    // A column outside the sheet gives no text, and the caption then stays plain.
    if (col < 0 || col >= sheet.Data().ColCount())
        return QString();
    return QStringLiteral("%1 bearbeiten").arg(sheet.ColumnCaption(col));
}

QString AutoStepText(int rows)
{
    return rows == 1 ? QStringLiteral("Auto (1 Zeile)") : QStringLiteral("Auto (%1 Zeilen)").arg(rows);
}
