#pragma once

// Undo and redo of the calculation sheet. Every change of a cell's text
// reaches TSheetUndo through the grid's OnCellChange; what one user action
// changed becomes one step of a QUndoStack. A step keeps only the cells it
// changed (row, column, old text, new text); the derived columns (the price
// and its state) are not kept, because restoring a cell writes it as the
// user would and the row's recalculation writes them again.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoStack>

#include <vector>

class QAction;
class QMenu;
class TDataGrid;

// One cell a step changed.
struct TCellChange {
    int Row;
    int Col;
    QString OldText;
    QString NewText;
};

class TSheetUndo : public QObject {
    Q_OBJECT

public:
    // Records the changes of grid's cells but those of the derived fields.
    // Takes the grid's OnCellChange; chains its OnAfterCellEdit.
    TSheetUndo(TDataGrid &grid, const QStringList &derivedFields, QObject *parent = nullptr);
    ~TSheetUndo() override;

    // The changes of one user action, from construction to destruction,
    // become one step (none when nothing changed). Steps opened inside an
    // open one belong to it.
    class Step {
    public:
        explicit Step(TSheetUndo &undo, QString text = QString());
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        void SetText(const QString &text) { m_text = text; }
        // Rows with at least one changed cell so far.
        int ChangedRows() const;

    private:
        TSheetUndo &m_undo;
        QString m_text;
    };

    QUndoStack &Stack() { return m_stack; }
    const QUndoStack &Stack() const { return m_stack; }

    // A read-only sheet has no undo: nothing is recorded, undone or redone.
    bool Available() const;
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    // Strg+Z undoes, Strg+Y and Strg+Umschalt+Z redo. True for these keys,
    // also when there is nothing to do, so no other undo sees them.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

    // The next keystroke starts a new typing step.
    void EndTyping() { ++m_typingSession; }
    // Forgets every step; the sheet as it is becomes the loaded state.
    void Clear();
    // After saving: the state is the saved one, or (failed) no state is.
    void MarkSaved(bool saved);

    // "Rückgängig: <step>" and "Wiederholen: <step>", plain when there is
    // nothing to undo or redo.
    QString UndoCaption() const;
    QString RedoCaption() const;
    // Puts the two items at the top of menu, kept up to date.
    void AttachMenu(QMenu *menu);
    QAction *UndoAction() const { return m_undoAction; }
    QAction *RedoAction() const { return m_redoAction; }

    // Cells a step of this history holds.
    static qsizetype StepCells(const QUndoCommand *step);

private:
    friend class TCellsCommand;

    void CellChanged(int col, int row, const QString &oldText, const QString &newText);
    void Apply(const std::vector<TCellChange> &changes, bool undo);
    void RefreshActions();

    TDataGrid &m_grid;
    QUndoStack m_stack;
    QStringList m_derivedFields;
    std::vector<TCellChange> m_pending; // of the open step
    int m_stepDepth = 0;
    int m_typingSession = 0;
    bool m_replaying = false;
    QPointer<QAction> m_undoAction; // owned by the menu
    QPointer<QAction> m_redoAction;
};

// Step texts of the sheet's actions.
QString EditStepText(const TDataGrid &grid, int col); // "Löhne bearbeiten"
QString AutoStepText(int rows);                      // "Auto (37 Zeilen)"
inline const QString kEarlierStepText = QStringLiteral("Frühere Kalkulation übernehmen");
