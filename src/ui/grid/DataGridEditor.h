#pragma once

// TInplaceEdit: the cell editor a TDataGrid owns and places over its current
// cell. It writes every change of its text back to the cell and sends the
// navigation keys to the grid's key handling (TDataGrid::KeyDown); the grid
// opens, fills and closes it.

#include <QLineEdit>

class TDataGrid;

class TInplaceEdit : public QLineEdit {
public:
    explicit TInplaceEdit(TDataGrid *grid);

    // Set while the grid forwards a character it already offered to OnKeyDown.
    bool m_skipKeyDownHook = false;

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void HandleKey(QKeyEvent *e);
    bool WholeTextSelected() const;

    TDataGrid *m_grid;
};
