/*
 * Checks the text popup menu on real widgets: a window is shown and activated, the menu is opened
 * through Popup or a context menu event, and its actions are then triggered directly. EditWindow
 * supplies the controls, enabledItems turns the menu's state into one comparable text, and
 * actionByText finds items by caption. The commands act on the popup component, so a test opens
 * the menu for a control, or calls SetPopupComponent, before it expects an effect. The clipboard
 * is shared by the whole application, so tests that depend on its earlier content set it first.
 */
#include "TestSupport.h"
#include "files/uUserMode.h"
#include "ui/dialogs/UIPopup.h"
#include "ui/dialogs/USymbolDlg.h"
#include "ui/grid/DataGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QAccessible>
#include <QtTest>

#include <memory>

namespace {

// The enabled state of cut, copy, paste, select all and symbol as one text,
// e.g. "-c-as": lower case when enabled, '-' when not.
QString enabledItems(const TTextoxPopupMenu &menu)
{
    // The order of this list fixes the place of each letter, so the expected texts such as "xcvas"
    // have to change along with it.
    const QList<QPair<QAction *, QChar>> items = {{menu.ItemCut(), 'x'},
                                                  {menu.ItemCopy(), 'c'},
                                                  {menu.ItemPaste(), 'v'},
                                                  {menu.ItemSelectAll(), 'a'},
                                                  {menu.ItemSymbol(), 's'}};
    QString s;
    for (const auto &[action, letter] : items)
        s += action->isEnabled() ? letter : QChar('-');
    return s;
}

// Returns the first action whose text equals the caption exactly, or null, so callers check the
// result before using it. Items added with markup must be looked up without the tags, because
// their text() holds only the plain words.
QAction *actionByText(QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// A window with a line edit and a text edit that carry the menu.
struct EditWindow {
    // The window has to be declared first: the initialisers below take it as parent. As parent it
    // also deletes the controls and the menu, so the raw pointers need no clean-up.
    QWidget window;
    QLineEdit *line = new QLineEdit(&window);
    QTextEdit *text = new QTextEdit(&window);
    QWidget *plain = new QWidget(&window);
    TTextoxPopupMenu *menu = new TTextoxPopupMenu(&window);

    EditWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(line);
        layout->addWidget(text);
        layout->addWidget(plain);
        // This control is not attached to the menu; the enabling test opens the menu for it
        // through Popup and expects it to hold the focus, just like the two edits.
        plain->setFocusPolicy(Qt::StrongFocus);
        menu->AttachTo(line);
        menu->AttachTo(text);
        window.resize(300, 200);
    }

    // Being visible is not enough for the focus checks: QApplication::focusWidget() is null while
    // no window of the application is active. The result is returned instead of checked here
    // because a failing QVERIFY only leaves the function it stands in; the calling test must
    // verify it.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // sendEvent delivers the event before it returns, so the menu can be checked straight after
    // the call. For a QTextEdit pass the viewport, the child that receives such events in a scroll
    // area.
    void rightClick(QWidget *w)
    {
        const QPoint pos(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
        QApplication::sendEvent(w, &event);
    }
};

} // namespace

class TestTextoxPopupMenu : public QObject {
    Q_OBJECT

private slots:
    void standardItems()
    {
        TTextoxPopupMenu menu;
        const QList<QAction *> actions = menu.actions();
        QCOMPARE(actions.size(), TTextoxPopupMenu::StandardItemCount);
        QStringList captions;
        for (QAction *a : actions)
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(captions, (QStringList{"Ausschneiden", "Kopieren", "Einfügen", "-", "Alles markieren",
                                        "Symbol einfügen"}));
        QCOMPARE(menu.ItemCut(), actions[0]);
        // The separator is an action too and takes index 3, which puts the symbol item at 5.
        QCOMPARE(menu.ItemSymbol(), actions[5]);
        QCOMPARE(menu.BannerCaption(), QStringLiteral("Text bearbeiten"));
        menu.SetBannerCaption(QStringLiteral("Zelle"));
        QCOMPARE(menu.BannerCaption(), QStringLiteral("Zelle"));
        QCOMPARE(menu.font().pointSize(), 8);
        QCOMPARE(menu.Color(), QColor(Qt::yellow));
        QVERIFY(!menu.ItemsGone());

        // The list taken above includes the separator, so it must be hidden and shown together
        // with the text items.
        menu.SetTextItemsVisible(false);
        for (QAction *a : actions)
            QVERIFY(!a->isVisible());
        menu.SetTextItemsVisible(true);
        for (QAction *a : actions)
            QVERIFY(a->isVisible());
    }

    void enabling_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("enabled");

        // Letters stand for cut, copy, paste, select all and symbol. Cut needs a selection in a
        // writable control, copy only a selection, paste and symbol only a writable control. A
        // selection in a read-only line edit thus gives "-c-a-". The clipboard is not prepared, so
        // paste is expected to be enabled whatever it holds.
        QTest::newRow("line edit, no selection") << "line" << false << false << "--vas";
        QTest::newRow("line edit, selection") << "line" << false << true << "xcvas";
        QTest::newRow("read-only line edit, selection") << "line" << true << true << "-c-a-";
        QTest::newRow("read-only line edit, no selection") << "line" << true << false << "---a-";
        QTest::newRow("text edit, selection") << "text" << false << true << "xcvas";
        QTest::newRow("text edit, no selection") << "text" << false << false << "--vas";
        QTest::newRow("control without ReadOnly") << "plain" << false << false << "---a-";
    }

    void enabling()
    {
        QFETCH(QString, target);
        QFETCH(bool, readOnly);
        QFETCH(bool, selection);
        QFETCH(QString, enabled);

        EditWindow w;
        QVERIFY(w.show());
        // Both edits get the same text and state; the target column only decides for which control
        // the menu opens.
        w.line->setText(QStringLiteral("Hallo Welt"));
        w.text->setPlainText(QStringLiteral("Hallo Welt"));
        w.line->setReadOnly(readOnly);
        w.text->setReadOnly(readOnly);
        if (selection) {
            // Starts at index 6 and takes four characters, which is "Welt"; the text edit below
            // selects "Hallo" instead.
            w.line->setSelection(6, 4);
            // textCursor() returns a copy, so the selection takes effect only with setTextCursor
            // below. KeepAnchor leaves the anchor at 0 while the position moves to 5.
            QTextCursor c = w.text->textCursor();
            c.setPosition(0);
            c.setPosition(5, QTextCursor::KeepAnchor);
            w.text->setTextCursor(c);
        }
        // The casts give the branches one common type, since a conditional expression cannot
        // combine a QLineEdit pointer with a QTextEdit pointer.
        QWidget *widget = target == "line" ? static_cast<QWidget *>(w.line)
                          : target == "text" ? static_cast<QWidget *>(w.text)
                                             : w.plain;
        w.menu->Popup(widget, widget->mapToGlobal(QPoint(5, 5)));
        QVERIFY(w.menu->isVisible());
        QCOMPARE(w.menu->PopupComponent(), widget);
        QCOMPARE(enabledItems(*w.menu), enabled);
        QCOMPARE(QApplication::focusWidget(), widget); // the target gets the focus
        w.menu->hide();
    }

    void rightClickOpensTheMenuForTheControl()
    {
        EditWindow w;
        QVERIFY(w.show());
        w.line->setText(QStringLiteral("abc"));
        w.rightClick(w.line);
        QVERIFY(w.menu->isVisible());
        QCOMPARE(w.menu->PopupComponent(), w.line);
        QCOMPARE(enabledItems(*w.menu), QStringLiteral("--vas"));
        w.menu->hide();
        w.text->setPlainText(QStringLiteral("abc"));
        w.text->selectAll();
        // The click lands on the viewport, but the menu must report the text edit itself, because
        // the commands and the enabled state belong to that control.
        w.rightClick(w.text->viewport());
        QVERIFY(w.menu->isVisible());
        QCOMPARE(w.menu->PopupComponent(), w.text);
        QCOMPARE(enabledItems(*w.menu), QStringLiteral("xcvas"));
        w.menu->hide();
    }

    void commands_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("clipboardBefore");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("clipboard");

        // The last three columns are the state afterwards: text, selected part, clipboard. Each
        // row starts with "Welt" selected in "Hallo Welt", so cutting leaves "Hallo " with its
        // trailing space, and pasting "Leute" gives "Hallo Leute". Selecting all must leave the
        // earlier clipboard text "alt" alone.
        QTest::newRow("Kopieren") << "Kopieren" << "alt" << "Hallo Welt" << "Welt" << "Welt";
        QTest::newRow("Ausschneiden") << "Ausschneiden" << "alt" << "Hallo " << "" << "Welt";
        QTest::newRow("Einfügen replaces the selection") << "Einfügen" << "Leute" << "Hallo Leute" << "" << "Leute";
        QTest::newRow("Alles markieren") << "Alles markieren" << "alt" << "Hallo Welt" << "Hallo Welt" << "alt";
    }

    void commands()
    {
        QFETCH(QString, item);
        QFETCH(QString, clipboardBefore);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, clipboard);

        EditWindow w;
        QVERIFY(w.show());
        QGuiApplication::clipboard()->setText(clipboardBefore);
        w.line->setText(QStringLiteral("Hallo Welt"));
        w.line->setSelection(6, 4);
        w.menu->Popup(w.line, w.line->mapToGlobal(QPoint(5, 5)));
        QAction *action = actionByText(*w.menu, item);
        QVERIFY(action && action->isEnabled());
        // Triggering the action runs the command without a mouse click, so the menu stays open and
        // is hidden by hand.
        action->trigger();
        w.menu->hide();
        QCOMPARE(w.line->text(), text);
        QCOMPARE(w.line->selectedText(), selected);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    }

    void insertTextPastesIntoTheTarget()
    {
        EditWindow w;
        QVERIFY(w.show());
        w.line->setText(QStringLiteral("10 qm"));
        w.line->setSelection(3, 2);
        w.menu->SetPopupComponent(w.line);
        w.menu->InsertText(QStringLiteral("m\u00B2"));
        QCOMPARE(w.line->text(), QStringLiteral("10 m\u00B2"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("m\u00B2")); // the clipboard keeps it
    }

    void symbolPickerPastesTheChosenSymbol()
    {
        QTemporaryDir dir;
        WriteUserModeText(kSymbolCharsKey, QStringLiteral("(m\u00B2)ab"), dir.path());
        EditWindow w;
        // Points the symbol dialog at the temporary folder, so that it reads the set written
        // above, whose first cell is the bracketed group.
        w.menu->SetSettingsFolder(dir.path());
        QVERIFY(w.show());
        w.line->setText(QStringLiteral("Fläche qm"));
        w.line->setSelection(7, 2);

        // A failing check inside the lambda only leaves the lambda, so this flag tells the test
        // afterwards that the dialog was found and showed the expected first cell.
        bool picked = false;
        // The timer must be set before the symbol action is triggered: that call blocks in the
        // dialog's modal loop, and it is this loop that runs the lambda. Return then chooses the
        // current cell, the first one, and closes the dialog.
        QTimer::singleShot(0, [&picked] {
            auto *dlg = qobject_cast<TSymbolDlg *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Symbol einfügen"));
            QCOMPARE(dlg->CellText(0, 0), QStringLiteral("m\u00B2"));
            picked = true;
            QTest::keyClick(dlg->Grid, Qt::Key_Return);
            if (dlg->isVisible())
                dlg->reject(); // never leave the test hanging in the modal loop
        });
        w.menu->Popup(w.line, w.line->mapToGlobal(QPoint(5, 5)));
        QVERIFY(w.menu->ItemSymbol()->isEnabled());
        w.menu->ItemSymbol()->trigger();
        w.menu->hide();
        QVERIFY(picked);
        QCOMPARE(w.line->text(), QStringLiteral("Fläche m\u00B2"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("m\u00B2"));
    }

    void addMenuItem()
    {
        TTextoxPopupMenu menu;
        int clicks = 0;
        QPixmap bitmap(16, 16);
        bitmap.fill(Qt::red);
        // The number is kept in the action's data and the handler runs on trigger. The new action
        // is expected at the end, behind the standard items.
        QAction *a = menu.AddMenuItem(QStringLiteral("<b>Eins</b> zwei"), 7, bitmap, [&clicks] { ++clicks; });
        QCOMPARE(menu.actions().size(), TTextoxPopupMenu::StandardItemCount + 1);
        QCOMPARE(menu.actions().last(), a);
        QCOMPARE(a->data().toInt(), 7);
        QVERIFY(!a->icon().isNull());
        a->trigger();
        QCOMPARE(clicks, 1);
        QAction *plain = menu.AddMenuItem(QStringLiteral("Drei"), 0, QPixmap(), nullptr);
        QVERIFY(plain->icon().isNull());
        plain->trigger(); // no handler: nothing happens
    }

    void captionsLookAndStrip()
    {
        TTextoxPopupMenu menu;
        // Both captions consist of the same words, so any difference between the two rows in the
        // picture comes from the markup alone.
        QAction *bold = menu.AddMenuItem(QStringLiteral("<b>Bearbeiten</b> der Kalkulation"), 0, QPixmap(), nullptr);
        QAction *plain = menu.AddMenuItem(QStringLiteral("Bearbeiten der Kalkulation"), 0, QPixmap(), nullptr);
        menu.popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Every item lies right of the caption strip.
        for (QAction *a : menu.actions())
            QVERIFY(menu.actionGeometry(a).left() >= TTextoxPopupMenu::BannerWidth());
        // The markup is rendered, not measured as text: the tags take no room.
        const QFontMetrics fm(menu.font());
        QCOMPARE(menu.actionGeometry(bold).height(), menu.actionGeometry(plain).height());
        QVERIFY(menu.sizeHint().width() < fm.horizontalAdvance(kSheetEditCaption) + 100);
        // A screen reader reads the words, not the markup.
        QCOMPARE(bold->text(), QStringLiteral("Bearbeiten der Kalkulation"));
        QAccessibleInterface *menuAccessible = QAccessible::queryAccessibleInterface(&menu);
        // The accessible children follow the order of the actions, so the index of an action also
        // finds its accessible item.
        QCOMPARE(menuAccessible->child(static_cast<int>(menu.actions().indexOf(bold)))->text(QAccessible::Name),
                 QStringLiteral("Bearbeiten der Kalkulation"));

        const QImage image = menu.grab().toImage();
        QVERIFY(!image.isNull());
        // The strip is grey at the bottom, fading to white at the top.
        const QColor bottom = image.pixelColor(TTextoxPopupMenu::BannerWidth() / 2, image.height() - 4);
        const QColor top = image.pixelColor(TTextoxPopupMenu::BannerWidth() / 2, 4);
        QVERIFY2(bottom.lightness() < top.lightness(), qPrintable(QStringLiteral("%1 %2").arg(bottom.name(), top.name())));
        // The bold part of the caption is darker (more ink) than the same words in regular type.
        auto ink = [&image](const QRect &r) {
            // Counts the pixels in the darker half of the lightness range, which runs from 0 to
            // 255. QRect's bottom() and right() still belong to the rectangle, hence the loops
            // with <=.
            int dark = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark += image.pixelColor(x, y).lightness() < 128;
            return dark;
        };
        QVERIFY(ink(menu.actionGeometry(bold)) > ink(menu.actionGeometry(plain)));
        // Optional aid for looking at the result: the variable holds the path to which the picture
        // is saved. It has no influence on the test.
        if (qEnvironmentVariableIsSet("KX_SAVE_MENU"))
            image.save(qEnvironmentVariable("KX_SAVE_MENU"));
        menu.hide();
    }

    void sheetMenu()
    {
        TDataGrid grid;
        grid.Columns().Clear();
        grid.Columns().Add()->SetWidth(10);
        TColumn *desc = grid.Columns().Add();
        desc->SetFieldName(QStringLiteral("Description1"));
        desc->SetWidth(200);
        grid.SetRowCount(4);
        grid.SetCells(1, 1, QStringLiteral("Fenster"));
        grid.resize(400, 200);
        int edits = 0;
        int finds = 0;
        TTextoxPopupMenu *menu = CreateSheetPopupMenu(&grid, &grid, [&edits] { ++edits; }, [&finds] { ++finds; });
        QCOMPARE(grid.PopupMenu(), menu);
        // The grid is the menu's parent and so deletes it; the test must not.
        QCOMPARE(menu->parent(), &grid);
        QCOMPARE(menu->PopupComponent(), &grid);
        QCOMPARE(menu->font().pointSize(), 9);
        QCOMPARE(menu->Color(), QColor(Qt::white));
        QVERIFY(!menu->ItemSymbol()->isVisible());
        QVERIFY(menu->ItemCut()->isVisible());
        QAction *edit = actionByText(*menu, QStringLiteral("Bearbeiten der Kalkulation"));
        QAction *find = actionByText(*menu, QStringLiteral("Suchen einer vorhandenen Kalkulation"));
        QVERIFY(edit && find);
        // The symbol item is hidden but remains in the list, so the six standard actions still
        // occupy 0 to 5 and the two sheet items follow at 6 and 7.
        QCOMPARE(menu->actions().indexOf(edit), 6);
        QCOMPARE(menu->actions().indexOf(find), 7);

        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();

        // Right click on a cell.
        const QPoint cell = grid.CellRect(1, 1).center();
        QContextMenuEvent onCell(QContextMenuEvent::Mouse, cell, grid.viewport()->mapToGlobal(cell));
        QApplication::sendEvent(grid.viewport(), &onCell);
        QVERIFY(menu->isVisible());
        QCOMPARE(enabledItems(*menu), QStringLiteral("---a-"));
        QVERIFY(edit->isEnabled() && find->isEnabled());
        menu->ItemSelectAll()->trigger(); // the grid ignores it
        menu->hide();
        QCOMPARE(grid.Cells(1, 1), QStringLiteral("Fenster"));

        // Right click inside the open cell editor: the same menu, for the grid.
        grid.ShowEditor();
        QLineEdit *editor = grid.InplaceEditor();
        QVERIFY(editor && editor->isVisible());
        // With text selected in a writable line edit, cut and copy would be enabled if the menu
        // took the editor as its component. The expected "---a-" shows that it goes by the grid.
        editor->selectAll();
        const QPoint inside(5, 5);
        QContextMenuEvent onEditor(QContextMenuEvent::Mouse, inside, editor->mapToGlobal(inside));
        QApplication::sendEvent(editor, &onEditor);
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->PopupComponent(), &grid);
        QCOMPARE(enabledItems(*menu), QStringLiteral("---a-"));
        QVERIFY(editor->hasFocus()); // the editor keeps the focus inside the grid
        edit->trigger();
        menu->hide();
        QCOMPARE(edits, 1);
        // The menu is already hidden here; an action runs its handler without it.
        find->trigger();
        QCOMPARE(finds, 1);
    }

    void lostItemStopsTheMenuLogic()
    {
        EditWindow w;
        QVERIFY(w.show());
        int clicks = 0;
        QAction *own = w.menu->AddMenuItem(QStringLiteral("Eigenes"), 1, QPixmap(), [&clicks] { ++clicks; });
        // Deleting a QAction also removes it from its menu. The menu must notice the loss, since
        // its logic would otherwise work with a pointer to a deleted item.
        delete w.menu->ItemCopy();
        QVERIFY(w.menu->ItemsGone());

        w.line->setText(QStringLiteral("abc"));
        w.line->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
        // Switched off beforehand so that the check means something: with all text selected in a
        // writable line edit, Popup would normally enable cut again.
        w.menu->ItemCut()->setEnabled(false);
        w.menu->Popup(w.line, w.line->mapToGlobal(QPoint(5, 5)));
        QVERIFY(!w.menu->ItemCut()->isEnabled()); // enabling does nothing any more
        w.menu->ItemSelectAll()->trigger();       // nor do the commands
        // All of "abc" is selected, so a paste that still worked would replace it with "vorher".
        w.menu->ItemPaste()->trigger();
        QCOMPARE(w.line->text(), QStringLiteral("abc"));
        w.menu->SetTextItemsVisible(false);
        QVERIFY(w.menu->ItemPaste()->isVisible());
        own->trigger(); // the owner's items still work
        QCOMPARE(clicks, 1);
        w.menu->hide();
    }
};

QTEST_MAIN(TestTextoxPopupMenu)
#include "test_UIPopup.moc"
