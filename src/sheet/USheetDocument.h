#pragma once

// TSheetDocument: a sheet and its rules. It owns the sheet's data, the price
// rule of the calculation sheet, the read-only and the modified state and the
// undo history; every write of a cell, from the user's typing, an editor, a
// stored calculation, "Auto" or the loader, runs through it, also when made
// through Data(). Views (the grid, its accessible table, the windows) listen
// to its signals and never run a rule themselves.
//
// One write of a cell, outside an edit: the text is stored -> CellChanged
// (when the text really changed; recorded for undo) -> the row's price rule
// (its own writes of the price and state cells go the same way) ->
// CellWritten. Inside an edit (TSheetDocument::Edit) the rule waits: when the
// outermost edit ends, every row written in it is recalculated once and
// Refreshed tells the views to show the sheet anew.

#include "sheet/SheetData.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <set>
#include <vector>

// One cell an undo step changed.
struct TCellChange {
    int Row;
    int Col;
    QString OldText;
    QString NewText;
};

class TSheetDocument : public QObject, private TSheetView {
    Q_OBJECT

public:
    enum class TRules {
        None,        // a plain sheet: lists, editors' grids
        Calculation, // the calculation sheet: the price rule, undo of the user's changes
    };

    explicit TSheetDocument(TRules rules = TRules::None, QObject *parent = nullptr);
    ~TSheetDocument() override;
    TSheetDocument(const TSheetDocument &) = delete;
    TSheetDocument &operator=(const TSheetDocument &) = delete;

    TRules Rules() const { return m_rules; }

    // The data; its writes run through the document's rules.
    TSheetData &Data() { return m_data; }
    const TSheetData &Data() const { return m_data; }
    void SetCells(int ACol, int ARow, const QString &text) { m_data.SetCells(ACol, ARow, text); }
    QString Cells(int ACol, int ARow) const { return m_data.Cells(ACol, ARow); }
    int FieldIndex(const QString &fieldName) const { return m_data.FieldIndex(fieldName); }
    // A write of the user's typing: outside a step it becomes a typing step
    // of its own, which later keystrokes of the same cell edit extend.
    void TypeCell(int ACol, int ARow, const QString &text);

    // The caption of a column for the user: its title in the calculation
    // sheet, else its field name.
    QString ColumnCaption(int ACol) const;

    // The changes of one action: the rule waits until the outermost edit
    // ends, then every written row is recalculated once and the views are
    // refreshed once.
    class Edit {
    public:
        explicit Edit(TSheetDocument &document);
        ~Edit();
        Edit(const Edit &) = delete;
        Edit &operator=(const Edit &) = delete;

    private:
        TSheetDocument &m_document;
    };
    bool InEdit() const { return m_editDepth > 0; }

    // --- read-only and modified ------------------------------------------
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    // Unsaved changes. With an undo history it follows the history: back at
    // the saved state nothing is changed.
    bool Modified() const { return m_modified; }
    void SetModified(bool value);

    // --- undo --------------------------------------------------------------
    // The changes of one user action, from construction to destruction,
    // become one undo step (none when nothing changed). Steps opened inside
    // an open one belong to it.
    class Step {
    public:
        explicit Step(TSheetDocument &document, QString text = QString());
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        void SetText(const QString &text) { m_text = text; }
        // Rows with at least one changed cell so far.
        int ChangedRows() const;

    private:
        TSheetDocument &m_document;
        QString m_text;
    };

    QUndoStack &UndoStack() { return m_stack; }
    const QUndoStack &UndoStack() const { return m_stack; }
    // Only a calculation sheet that is not read-only has undo.
    bool UndoAvailable() const { return m_rules == TRules::Calculation && !m_readOnly; }
    bool CanUndo() const { return UndoAvailable() && m_stack.canUndo(); }
    bool CanRedo() const { return UndoAvailable() && m_stack.canRedo(); }
    void Undo();
    void Redo();
    // The next keystroke starts a new typing step.
    void EndTyping() { ++m_typingSession; }
    // Forgets every step; the sheet as it is becomes the loaded state.
    void ClearUndo();
    // After saving: the state is the saved one, or (failed) no state is.
    void MarkSaved(bool saved);
    // Cells a step of this history holds.
    static qsizetype StepCells(const QUndoCommand *step);

signals:
    // Every change of a cell's text, also inside an edit.
    void CellChanged(int ACol, int ARow, const QString &oldText, const QString &newText);
    // A write of a cell outside an edit, after the row's rule.
    void CellWritten(int ACol, int ARow);
    // The row count is about to change to count; RowsChanged follows.
    void RowsAboutToChange(int count);
    void RowsChanged();
    // Every row was emptied (the data's ClearRows).
    void Cleared();
    // The outermost edit ended: the views show the sheet anew.
    void Refreshed();
    void ReadOnlyChanged(bool readOnly);
    void ModifiedChanged(bool modified);
    // Undo or redo wrote these cells; the first is where the user looks.
    void StepApplied(int ACol, int ARow);
    // The document is being destroyed, its data still whole: a view that
    // outlives it lets go now.
    void Closing();

private:
    friend class TCellsCommand;

    // TSheetView: the data's writes.
    void WriteCell(int ACol, int ARow, const QString &text) override;
    void ResizeRows(int count) override;
    void ClearAllRows() override;

    void Record(int col, int row, const QString &oldText, const QString &newText);
    void RunRule(int col, int row);
    void EndEdit();
    void Apply(const std::vector<TCellChange> &changes, bool undo);
    bool Derived(int col) const;

    const TRules m_rules;
    TSheetData m_data;
    bool m_readOnly = false;
    bool m_modified = false;

    int m_editDepth = 0;
    std::set<int> m_editedRows; // rows whose rule waits for the edit's end

    QUndoStack m_stack;
    std::vector<TCellChange> m_pending; // of the open step
    int m_stepDepth = 0;
    int m_typingSession = 0;
    bool m_typing = false;
    bool m_replaying = false;
};
