#include "app/USheetUndo.h"

#include "ui/grid/DataGrid.h"

#include <QAction>
#include <QMenu>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace {

const QString kUndo = QStringLiteral("Rückgängig");
const QString kRedo = QStringLiteral("Wiederholen");

QString columnTitle(const TDataGrid &grid, int col)
{
    const TColumn *column = grid.Columns()[col];
    return column->Title().Caption.isEmpty() ? column->FieldName() : column->Title().Caption;
}

QString prefixed(const QString &prefix, bool can, const QString &text)
{
    return can && !text.isEmpty() ? prefix + QLatin1String(": ") + text : prefix;
}

} // namespace

// One step: the cells it changed, restored in reverse order by undo and
// written again in order by redo. A typing step (one cell) takes the later
// keystrokes of the same cell edit; typed back to its old text, it goes.
class TCellsCommand : public QUndoCommand {
public:
    static constexpr int kTypingId = 1;
    static constexpr int kNoTyping = -1;

    TCellsCommand(TSheetUndo &owner, const QString &text, std::vector<TCellChange> changes, int typingSession)
        : QUndoCommand(text), m_owner(owner), m_changes(std::move(changes)), m_typingSession(typingSession)
    {
    }

    void undo() override { m_owner.Apply(m_changes, true); }
    // The sheet already shows the change when the step is pushed.
    void redo() override
    {
        if (std::exchange(m_pushing, false))
            return;
        m_owner.Apply(m_changes, false);
    }
    int id() const override { return m_typingSession == kNoTyping ? -1 : kTypingId; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *later = static_cast<const TCellsCommand *>(other); // the same id: a typing step
        TCellChange &mine = m_changes.front();
        const TCellChange &theirs = later->m_changes.front();
        if (later->m_typingSession != m_typingSession || theirs.Row != mine.Row || theirs.Col != mine.Col)
            return false;
        mine.NewText = theirs.NewText;
        setObsolete(mine.NewText == mine.OldText);
        return true;
    }
    qsizetype Cells() const { return static_cast<qsizetype>(m_changes.size()); }

private:
    TSheetUndo &m_owner;
    std::vector<TCellChange> m_changes;
    int m_typingSession;
    bool m_pushing = true;
};

TSheetUndo::TSheetUndo(TDataGrid &grid, const QStringList &derivedFields, QObject *parent)
    : QObject(parent), m_grid(grid), m_derivedFields(derivedFields)
{
    connect(&grid, &TDataGrid::OnCellChange, this,
            [this](TDataGrid *, int col, int row, const QString &oldText, const QString &newText) {
                CellChanged(col, row, oldText, newText);
            });
    // A closed cell editor ends the cell edit.
    connect(&grid, &TDataGrid::OnAfterCellEdit, this, [this] { EndTyping(); });
    connect(&m_stack, &QUndoStack::indexChanged, this, &TSheetUndo::RefreshActions);
}

TSheetUndo::~TSheetUndo()
{
    // The stack empties itself after the actions are gone.
    disconnect(&m_stack, nullptr, this, nullptr);
}

TSheetUndo::Step::Step(TSheetUndo &undo, QString text) : m_undo(undo), m_text(std::move(text))
{
    if (m_undo.m_stepDepth++ == 0)
        m_undo.m_pending.clear();
    m_undo.EndTyping();
}

TSheetUndo::Step::~Step()
{
    if (--m_undo.m_stepDepth > 0 || m_undo.m_pending.empty())
        return;
    std::vector<TCellChange> changes = std::exchange(m_undo.m_pending, {});
    changes.shrink_to_fit();
    m_undo.m_stack.push(new TCellsCommand(m_undo, m_text, std::move(changes), TCellsCommand::kNoTyping));
}

int TSheetUndo::Step::ChangedRows() const
{
    std::vector<int> rows;
    rows.reserve(m_undo.m_pending.size());
    for (const TCellChange &c : m_undo.m_pending)
        rows.push_back(c.Row);
    std::sort(rows.begin(), rows.end());
    return static_cast<int>(std::unique(rows.begin(), rows.end()) - rows.begin());
}

bool TSheetUndo::Available() const
{
    return !m_grid.ReadOnlyMode();
}

bool TSheetUndo::CanUndo() const
{
    return Available() && m_stack.canUndo();
}

bool TSheetUndo::CanRedo() const
{
    return Available() && m_stack.canRedo();
}

void TSheetUndo::Undo()
{
    if (m_stepDepth == 0 && CanUndo())
        m_stack.undo();
}

void TSheetUndo::Redo()
{
    if (m_stepDepth == 0 && CanRedo())
        m_stack.redo();
}

bool TSheetUndo::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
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
    m_pending.clear();
    m_stack.clear();
    RefreshActions();
}

void TSheetUndo::MarkSaved(bool saved)
{
    EndTyping();
    if (saved)
        m_stack.setClean();
    else
        m_stack.resetClean();
}

QString TSheetUndo::UndoCaption() const
{
    return prefixed(kUndo, CanUndo(), m_stack.undoText());
}

QString TSheetUndo::RedoCaption() const
{
    return prefixed(kRedo, CanRedo(), m_stack.redoText());
}

void TSheetUndo::AttachMenu(QMenu *menu)
{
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

qsizetype TSheetUndo::StepCells(const QUndoCommand *step)
{
    const auto *cells = dynamic_cast<const TCellsCommand *>(step);
    return cells ? cells->Cells() : 0;
}

void TSheetUndo::CellChanged(int col, int row, const QString &oldText, const QString &newText)
{
    if (m_replaying || !Available() || m_derivedFields.contains(m_grid.Columns()[col]->FieldName(), Qt::CaseInsensitive))
        return;
    if (m_stepDepth > 0) {
        if (!m_pending.empty() && m_pending.back().Row == row && m_pending.back().Col == col)
            m_pending.back().NewText = newText;
        else
            m_pending.push_back({row, col, oldText, newText});
        return;
    }
    // Outside a step only the user's typing is a change of the calculation;
    // loading and the row identities of a hand-back are not.
    if (!m_grid.IsWritingBack())
        return;
    std::vector<TCellChange> typed{{row, col, oldText, newText}};
    m_stack.push(new TCellsCommand(*this, QStringLiteral("Eingabe in %1").arg(columnTitle(m_grid, col)),
                                   std::move(typed), m_typingSession));
}

void TSheetUndo::Apply(const std::vector<TCellChange> &changes, bool undo)
{
    const QScopedValueRollback<bool> replaying(m_replaying, true);
    EndTyping();
    // Each write recalculates its row, as the user's own write does.
    auto write = [this](const TCellChange &c, const QString &text) {
        if (c.Row < m_grid.RowCount() && c.Col < m_grid.ColCount())
            m_grid.SetCells(c.Col, c.Row, text);
    };
    if (undo)
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            write(*it, it->OldText);
    else
        for (const TCellChange &c : changes)
            write(c, c.NewText);
    // The changed row may be out of sight: it becomes current, so the user
    // sees (and a screen reader tells) what was undone or redone.
    if (!changes.empty() && changes.front().Row < m_grid.RowCount() && changes.front().Col < m_grid.ColCount()) {
        m_grid.SetRow(changes.front().Row);
        m_grid.SetCol(changes.front().Col);
    }
}

void TSheetUndo::RefreshActions()
{
    if (m_undoAction) {
        m_undoAction->setText(UndoCaption());
        m_undoAction->setEnabled(CanUndo());
    }
    if (m_redoAction) {
        m_redoAction->setText(RedoCaption());
        m_redoAction->setEnabled(CanRedo());
    }
}

QString EditStepText(const TDataGrid &grid, int col)
{
    if (col < 0 || col >= grid.ColCount())
        return QString();
    return QStringLiteral("%1 bearbeiten").arg(columnTitle(grid, col));
}

QString AutoStepText(int rows)
{
    return rows == 1 ? QStringLiteral("Auto (1 Zeile)") : QStringLiteral("Auto (%1 Zeilen)").arg(rows);
}
