/*
 * Routes cell writes through WriteCell, which stores the text, records it for undo, emits the
 * signals and runs the price rule or leaves it to the end of an edit. The rule writes its results
 * with SetCells, so they pass through WriteCell again. Edits and steps are counted scopes: only
 * the outermost edit recalculates, and only the outermost step pushes the collected changes as one
 * command. Undo and redo replay texts along the same path with recording off, so price and state
 * are recalculated instead of being kept in the history.
 */
#include "sheet/USheetDocument.h"

#include "sheet/USheetColumns.h"
#include "sheet/USheetPrice.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

// One step: the cells it changed, restored in reverse order by undo and
// written again in order by redo. A typing step (one cell) takes the later
// keystrokes of the same cell edit; typed back to its old text, it goes.
class TCellsCommand : public QUndoCommand {
public:
    static constexpr int kTypingId = 1;
    // m_typingSession starts at 0 and counts up, so -1 cannot be mistaken for a typing session.
    static constexpr int kNoTyping = -1;

    TCellsCommand(TSheetDocument &owner, const QString &text, std::vector<TCellChange> changes, int typingSession)
        : QUndoCommand(text), m_owner(owner), m_changes(std::move(changes)), m_typingSession(typingSession)
    {
    }

    void undo() override { m_owner.Apply(m_changes, true); }
    // The sheet already shows the change when the step is pushed.
    void redo() override
    {
        // QUndoStack::push calls redo at once; the flag swallows just that first call, and later
        // ones do write.
        if (std::exchange(m_pushing, false))
            return;
        m_owner.Apply(m_changes, false);
    }
    // Qt tries mergeWith only for equal ids other than -1, so the step of a whole action is not
    // merged.
    int id() const override { return m_typingSession == kNoTyping ? -1 : kTypingId; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *later = static_cast<const TCellsCommand *>(other); // the same id: a typing step
        TCellChange &mine = m_changes.front();
        const TCellChange &theirs = later->m_changes.front();
        if (later->m_typingSession != m_typingSession || theirs.Row != mine.Row || theirs.Col != mine.Col)
            return false;
        mine.NewText = theirs.NewText;
        // OldText stays that of the first keystroke: a cell "5" typed to "57" and back to "5" has
        // equal texts here, and the stack drops the obsolete step.
        setObsolete(mine.NewText == mine.OldText);
        return true;
    }
    qsizetype Cells() const { return static_cast<qsizetype>(m_changes.size()); }

private:
    TSheetDocument &m_owner;
    std::vector<TCellChange> m_changes;
    int m_typingSession;
    bool m_pushing = true;
};

TSheetDocument::TSheetDocument(TRules rules, QObject *parent) : QObject(parent), m_rules(rules)
{
    m_data.AttachView(this);
    connect(&m_stack, &QUndoStack::cleanChanged, this, [this](bool clean) { SetModified(!clean); });
}

TSheetDocument::~TSheetDocument()
{
    emit Closing();
    // QUndoStack clears itself when destroyed and can emit cleanChanged then; still connected, the
    // lambda would run on a half-destroyed document.
    disconnect(&m_stack, nullptr, this, nullptr);
    m_data.AttachView(nullptr);
}

QString TSheetDocument::ColumnCaption(int ACol) const
{
    const QString &field = m_data.FieldName(ACol);
    const QString caption = SheetFields::Caption(field);
    return caption.isEmpty() ? field : caption;
}

// --- writes ------------------------------------------------------------------

void TSheetDocument::TypeCell(int ACol, int ARow, const QString &text)
{
    // Record reads this flag. It stays set during the rule's own writes too, but Derived keeps
    // those out of the history.
    const QScopedValueRollback typing(m_typing, true);
    m_data.SetCells(ACol, ARow, text);
}

void TSheetDocument::WriteCell(int ACol, int ARow, const QString &text)
{
    if (ACol < 0) {
        // The row's second line: no rule and no history.
        const QString old = m_data.Cells(ACol, ARow);
        m_data.StoreCell(ACol, ARow, text);
        if (ACol == -2)
            emit CellChanged(ACol, ARow, old, text);
        return;
    }
    QString &cell = m_data.CellSlot(ACol, ARow); // checks the indices
    // Writing the same text again is neither recorded nor announced as a change, yet the rule and
    // CellWritten below still follow.
    if (cell != text) {
        const QString old = std::exchange(cell, text);
        Record(ACol, ARow, old, text);
        emit CellChanged(ACol, ARow, old, text);
    }
    if (ACol == 0)
        return;
    if (m_editDepth > 0) {
        // Price and state are results, so writing them requests no recalculation; this also keeps
        // the rule's writes in EndEdit from noting their rows again.
        if (!Derived(ACol))
            m_editedRows.insert(ARow);
        return;
    }
    // The nested writes of state and price come back here and end because RecalculateRow ignores
    // those fields. Their CellWritten signals therefore precede the one for this cell.
    RunRule(ACol, ARow);
    emit CellWritten(ACol, ARow);
}

void TSheetDocument::ResizeRows(int count)
{
    // Clamped before the comparison, so listeners are told the count that is really stored.
    count = std::max(TSheetData::kMinRowCount, count);
    if (count == m_data.RowCount())
        return;
    emit RowsAboutToChange(count);
    m_data.StoreRowCount(count);
    emit RowsChanged();
}

void TSheetDocument::ClearAllRows()
{
    emit RowsAboutToChange(TSheetData::kMinRowCount);
    for (int r = 1; r < m_data.RowCount(); ++r)
        m_data.ClearRow(r, 0);
    m_data.StoreRowCount(TSheetData::kMinRowCount);
    // Rows noted by an open edit are forgotten, since their contents are gone.
    m_editedRows.clear();
    emit RowsChanged();
    emit Cleared();
}

bool TSheetDocument::Derived(int col) const
{
    // In a plain sheet a column named PRICE is an ordinary column.
    if (m_rules != TRules::Calculation)
        return false;
    const QString &field = m_data.FieldName(col);
    return field.compare(SheetFields::Price, Qt::CaseInsensitive) == 0 ||
           field.compare(SheetFields::State, Qt::CaseInsensitive) == 0;
}

void TSheetDocument::RunRule(int col, int row)
{
    if (m_rules == TRules::Calculation)
        RecalculateRow(m_data, m_data.FieldName(col), row);
}

// --- edits -------------------------------------------------------------------

TSheetDocument::Edit::Edit(TSheetDocument &document) : m_document(document)
{
    ++m_document.m_editDepth;
}

TSheetDocument::Edit::~Edit()
{
    if (--m_document.m_editDepth == 0)
        m_document.EndEdit();
}

void TSheetDocument::EndEdit()
{
    // The rule's own writes stay inside the edit: one refresh for them all.
    {
        // Holding the depth at 1 sends the rule's writes down the in-edit branch of WriteCell, and
        // an Edit opened by a signal handler cannot reach 0 and re-enter EndEdit.
        const QScopedValueRollback depth(m_editDepth, 1);
        // Taken out first, so writes made during the loop do not alter the set being walked.
        const std::set<int> rows = std::exchange(m_editedRows, {});
        if (m_rules == TRules::Calculation)
            for (const int row : rows)
                if (row < m_data.RowCount())
                    RecalculateRow(m_data, SheetFields::OrgRow, row);
        m_editedRows.clear();
    }
    // The depth is back at 0, so a listener that writes now triggers the rule normally.
    emit Refreshed();
}

// --- read-only and modified ----------------------------------------------------

void TSheetDocument::SetReadOnly(bool value)
{
    if (value == m_readOnly)
        return;
    m_readOnly = value;
    emit ReadOnlyChanged(value);
}

void TSheetDocument::SetModified(bool value)
{
    if (value == m_modified)
        return;
    m_modified = value;
    emit ModifiedChanged(value);
}

// --- undo ------------------------------------------------------------------------

TSheetDocument::Step::Step(TSheetDocument &document, QString text) : m_document(document), m_text(std::move(text))
{
    // Nested steps share the outermost step's list, so only the outermost may empty it.
    if (m_document.m_stepDepth++ == 0)
        m_document.m_pending.clear();
    // Typing after the step must not merge with typing before it, even if the step changes
    // nothing.
    m_document.EndTyping();
}

TSheetDocument::Step::~Step()
{
    if (--m_document.m_stepDepth > 0 || m_document.m_pending.empty())
        return;
    std::vector<TCellChange> changes = std::exchange(m_document.m_pending, {});
    changes.shrink_to_fit();
    // The stack owns the command. Its text is the outermost step's; that of a nested step goes
    // unused.
    m_document.m_stack.push(new TCellsCommand(m_document, m_text, std::move(changes), TCellsCommand::kNoTyping));
}

int TSheetDocument::Step::ChangedRows() const
{
    std::vector<int> rows;
    rows.reserve(m_document.m_pending.size());
    for (const TCellChange &c : m_document.m_pending)
        rows.push_back(c.Row);
    std::sort(rows.begin(), rows.end());
    // Counts distinct rows: 3, 5, 3 sorts to 3, 3, 5 and gives 2.
    return static_cast<int>(std::unique(rows.begin(), rows.end()) - rows.begin());
}

void TSheetDocument::Record(int col, int row, const QString &oldText, const QString &newText)
{
    if (m_replaying || !UndoAvailable() || Derived(col))
        return;
    if (m_stepDepth > 0) {
        // Consecutive writes of one cell, A to B to C, become one entry A to C. With another cell
        // in between they stay separate entries, which replay in order.
        if (!m_pending.empty() && m_pending.back().Row == row && m_pending.back().Col == col)
            m_pending.back().NewText = newText;
        else
            m_pending.push_back({row, col, oldText, newText});
        return;
    }
    // Outside a step only the user's typing is a change of the calculation;
    // loading and the row identities of a hand-back are not.
    if (!m_typing)
        return;
    std::vector<TCellChange> typed{{row, col, oldText, newText}};
    m_stack.push(new TCellsCommand(*this, QStringLiteral("Eingabe in %1").arg(ColumnCaption(col)), std::move(typed),
                                   m_typingSession));
}

void TSheetDocument::Undo()
{
    // The changes of an open step are not on the stack yet, so undoing now would apply older texts
    // on top of them.
    if (m_stepDepth == 0 && CanUndo())
        m_stack.undo();
}

void TSheetDocument::Redo()
{
    if (m_stepDepth == 0 && CanRedo())
        m_stack.redo();
}

void TSheetDocument::ClearUndo()
{
    m_pending.clear();
    // Clearing also returns the stack to its clean state; if it was not clean, cleanChanged resets
    // the modified flag.
    m_stack.clear();
}

void TSheetDocument::MarkSaved(bool saved)
{
    // The next keystroke must become its own step instead of changing the one the saved state
    // rests on.
    EndTyping();
    if (saved)
        m_stack.setClean();
    else
        m_stack.resetClean();
}

qsizetype TSheetDocument::StepCells(const QUndoCommand *step)
{
    const auto *cells = dynamic_cast<const TCellsCommand *>(step);
    // A null pointer or a command of another class gives 0.
    return cells ? cells->Cells() : 0;
}

void TSheetDocument::Apply(const std::vector<TCellChange> &changes, bool undo)
{
    const QScopedValueRollback<bool> replaying(m_replaying, true);
    EndTyping();
    // Each write recalculates its row, as the user's own write does.
    auto write = [this](const TCellChange &c, const QString &text) {
        // The sheet may have shrunk since the step was recorded; cells outside it are skipped.
        if (c.Row < m_data.RowCount() && c.Col < m_data.ColCount())
            m_data.SetCells(c.Col, c.Row, text);
    };
    // Backwards matters when a cell occurs twice: with A to B and later B to C, the last text
    // written must be A.
    if (undo)
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            write(*it, it->OldText);
    else
        for (const TCellChange &c : changes)
            write(c, c.NewText);
    // Both directions report the first recorded change, though undo writes it last.
    if (!changes.empty() && changes.front().Row < m_data.RowCount() && changes.front().Col < m_data.ColCount())
        emit StepApplied(changes.front().Col, changes.front().Row);
}
