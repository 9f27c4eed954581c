#pragma once

// The undo history of the calculation sheet as the window offers it: the
// "Rückgängig" and "Wiederholen" items of the sheet's menu, the undo keys
// and the step texts. The history itself, and what it records, belong to
// the sheet document (sheet/USheetDocument.h).

#include "sheet/USheetDocument.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class TDataGrid;

class TSheetUndo : public QObject {
    Q_OBJECT

public:
    // The history of sheet, shown in grid: a closed cell editor there ends
    // the cell edit, so the next keystroke starts a new typing step.
    TSheetUndo(TSheetDocument &sheet, TDataGrid &grid, QObject *parent = nullptr);
    ~TSheetUndo() override;

    // The changes of one user action become one step.
    class Step : public TSheetDocument::Step {
    public:
        explicit Step(TSheetUndo &undo, QString text = QString()) : TSheetDocument::Step(undo.m_sheet, std::move(text)) {}
    };

    QUndoStack &Stack() { return m_sheet.UndoStack(); }
    const QUndoStack &Stack() const { return m_sheet.UndoStack(); }

    // A read-only sheet has no undo: nothing is recorded, undone or redone.
    bool Available() const { return m_sheet.UndoAvailable(); }
    bool CanUndo() const { return m_sheet.CanUndo(); }
    bool CanRedo() const { return m_sheet.CanRedo(); }
    void Undo() { m_sheet.Undo(); }
    void Redo() { m_sheet.Redo(); }
    // Strg+Z undoes, Strg+Y and Strg+Umschalt+Z redo. True for these keys,
    // also when there is nothing to do, so no other undo sees them.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

    void EndTyping() { m_sheet.EndTyping(); }
    void Clear();
    void MarkSaved(bool saved) { m_sheet.MarkSaved(saved); }

    // "Rückgängig: <step>" and "Wiederholen: <step>", plain when there is
    // nothing to undo or redo.
    QString UndoCaption() const;
    QString RedoCaption() const;
    // Puts the two items at the top of menu, kept up to date.
    void AttachMenu(QMenu *menu);
    QAction *UndoAction() const { return m_undoAction; }
    QAction *RedoAction() const { return m_redoAction; }

    // Cells a step of this history holds.
    static qsizetype StepCells(const QUndoCommand *step) { return TSheetDocument::StepCells(step); }

private:
    void RefreshActions();

    TSheetDocument &m_sheet;
    QPointer<QAction> m_undoAction; // owned by the menu
    QPointer<QAction> m_redoAction;
};

// Step texts of the sheet's actions.
QString EditStepText(const TSheetDocument &sheet, int col); // "Löhne bearbeiten"
QString AutoStepText(int rows);                            // "Auto (37 Zeilen)"
inline const QString kEarlierStepText = QStringLiteral("Frühere Kalkulation übernehmen");
