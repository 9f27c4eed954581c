/*
 * Builds a TDataGrid from a list of column specs, shows it, feeds it synthetic keys and clicks,
 * and turns its signals and handler calls into text lines that a test compares as a list. A test
 * constructs the fixture, calls show() when it needs focus or an editor, then logEvents(), so that
 * its setup writes stay out of the log, and only then type(), key() or click(). The hooks veto and
 * onKey are asked by the handlers that logEvents() installs and have no effect without it; they
 * are read at each call, so a test may set them later.
 */
#pragma once

// A shown, focused TDataGrid with named columns and an event log, shared by
// the grid tests. Events are recorded as short texts in firing order.

#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QtTest>

#include <memory>

struct ColumnSpec {
    QString name;
    int width;
    bool readOnly = false;
};

class GridFixture {
public:
    explicit GridFixture(const QList<ColumnSpec> &columns, int rows = 4, QSize size = QSize(500, 300))
        : grid(std::make_unique<TDataGrid>())
    {
        // A new grid already has columns of its own, which would shift the indexes of the named
        // ones.
        grid->Columns().Clear();
        for (const ColumnSpec &spec : columns) {
            TColumn *c = grid->Columns().Add();
            c->SetFieldName(spec.name);
            c->SetWidth(spec.width);
            if (spec.readOnly)
                c->SetReadOnly(true);
        }
        grid->SetRowCount(rows);
        grid->resize(size);
    }

    // Default layout: marker column, five editable columns.
    static QList<ColumnSpec> plain()
    {
        return {{"TColumn-1", 10}, {"A", 60}, {"B", 60}, {"C", 60}, {"D", 60}, {"E", 60}};
    }

    // False when the window is not exposed or activated in time or the focus ends up elsewhere. An
    // open cell editor with the focus counts as success.
    bool show()
    {
        grid->show();
        if (!QTest::qWaitForWindowExposed(grid.get()))
            return false;
        grid->activateWindow();
        if (!QTest::qWaitForWindowActive(grid.get()))
            return false;
        grid->setFocus();
        QCoreApplication::processEvents();
        return grid->hasFocus() || (grid->InplaceEditor() && grid->InplaceEditor()->hasFocus());
    }

    // The grid is the handlers' context: they end with it.
    void logEvents()
    {
        TDataGrid *g = grid.get();
        // The handlers keep a pointer to the fixture, so it must stay at its address after this
        // call.
        QObject::connect(g, &TDataGrid::OnAfterCellWrite, g, [this](TDataGrid *sender, int c, int r, const QString &f) {
            // The text is read back from the cell, so the log shows what was stored. Field and
            // text go into one arg() call: a "%1" in the cell text is not replaced.
            log << QStringLiteral("write %1,%2 %3 '%4'").arg(c).arg(r).arg(f, sender->Cells(c, r));
        });
        QObject::connect(g, &TDataGrid::OnAfterCellInput, g, [this] { log << QStringLiteral("input"); });
        g->OnSelectCell.Set(g, [this](TDataGrid *, int c, int r, bool &can) {
            // Logged before the veto is asked, so refused moves appear too.
            log << QStringLiteral("select %1,%2").arg(c).arg(r);
            if (veto && veto(c, r))
                can = false;
        });
        QObject::connect(g, &TDataGrid::OnClick, g, [this] { log << QStringLiteral("click"); });
        g->OnKeyDown.Set(g, [this](TDataGrid *sender, int &key, Qt::KeyboardModifiers mods) {
            if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt)
                return; // QTest presses the modifier keys on their own first
            log << QStringLiteral("key %1%2").arg(mods & Qt::ControlModifier ? "Ctrl+" : "").arg(keyName(key));
            // The hook gets the key by reference and can consume it by setting it to 0.
            if (onKey)
                onKey(sender, key);
        });
    }

    static QString keyName(int key)
    {
        switch (key) {
        case Qt::Key_Return: return QStringLiteral("Enter");
        case Qt::Key_Escape: return QStringLiteral("Escape");
        case Qt::Key_Right: return QStringLiteral("Right");
        case Qt::Key_Left: return QStringLiteral("Left");
        case Qt::Key_Up: return QStringLiteral("Up");
        case Qt::Key_Down: return QStringLiteral("Down");
        case Qt::Key_Insert: return QStringLiteral("Insert");
        case Qt::Key_Delete: return QStringLiteral("Delete");
        case Qt::Key_F2: return QStringLiteral("F2");
        case Qt::Key_F3: return QStringLiteral("F3");
        case Qt::Key_F4: return QStringLiteral("F4");
        default: return QKeySequence(key).toString();
        }
    }

    // Keys go where the user's keys would: the open editor, else the grid.
    QWidget *keyTarget() const
    {
        if (QLineEdit *e = grid->InplaceEditor())
            return e;
        return grid.get();
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(keyTarget(), static_cast<Qt::Key>(k), mods);
    }

    void type(const QString &text)
    {
        // The target is looked up again for each character, because typing can open the editor.
        // Only Latin-1 text works: toLatin1() gives 0 for other characters.
        for (QChar c : text)
            QTest::keyClick(keyTarget(), c.toLatin1());
    }

    void click(int c, int r)
    {
        const QRect rect = grid->CellRect(c, r);
        // On failure this returns from click() only; the calling test runs on, already marked as
        // failed.
        QVERIFY2(!rect.isEmpty(), "cell not on screen");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    std::unique_ptr<TDataGrid> grid;
    QStringList log;
    std::function<bool(int, int)> veto;
    std::function<void(TDataGrid *, int &)> onKey;
};
