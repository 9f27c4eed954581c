/*
 * Checks the grid search from the bottom up: how typed text becomes patterns, how a pattern meets
 * a text, and how a TDataGridFind window turns both into entries and bookmarks. The window tests
 * share one path: fill a grid, hand it over with SetGrid and SetGetRowText, write into dcfind,
 * spin the event loop until IsSearching is false, then compare rows. That wait is needed because a
 * search runs in pieces between events. Row 0 of a grid is its title row, so hits count from 1.
 * The last tests cover typing during a search, the holder's single window and a grid destroyed too
 * early.
 */
#include "TestSupport.h"
#include "ui/dialogs/UDataGridFind.h"
#include "ui/dialogs/UIPopup.h"
#include "ui/grid/DataGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSizeGrip>
#include <QtTest>

#include <memory>

namespace {

// A sheet-like grid: the marker column and "Description1", one text per row.
std::unique_ptr<TDataGrid> makeGrid(const QStringList &texts, QSize size = QSize(400, 300))
{
    auto grid = std::make_unique<TDataGrid>();
    grid->Columns().Clear();
    // The marker column takes index 0, which makes "Description1" column 1, the index the fill
    // below and some row callbacks use directly.
    grid->Columns().Add()->SetWidth(10);
    TColumn *desc = grid->Columns().Add();
    desc->SetFieldName(QStringLiteral("Description1"));
    desc->SetWidth(300);
    grid->BeginUpdate();
    // One row more than there are texts, because row 0 is the title: seven texts give eight rows,
    // and texts[i] lands in row i + 1.
    grid->SetRowCount(static_cast<int>(texts.size()) + 1);
    for (int i = 0; i < texts.size(); ++i)
        grid->SetCells(1, i + 1, texts[i]);
    grid->EndUpdate();
    grid->resize(size);
    return grid;
}

// Row-text callback in the form SetGetRowText and the holder's Show take. It finds its column by
// field name, so it does not depend on the column's position.
QString description(QObject *, TDataGrid *grid, int row)
{
    return grid->Cells(grid->FieldIndex(QStringLiteral("Description1")), row);
}

// Keeps the order of the entry list, so a comparison checks the sequence of the hits as well as
// their set.
QList<int> entryRows(const TDataGridFind &find)
{
    QList<int> rows;
    for (int i = 0; i < find.EntryCount(); ++i)
        rows << find.EntryRow(i);
    return rows;
}

// Copies the bookmarks in their own iteration order, so they can be compared directly with the
// list from entryRows.
QList<int> bookmarks(TDataGrid &grid)
{
    return QList<int>(grid.Bookmarks().begin(), grid.Bookmarks().end());
}

// The numbers are grid rows, so the text of row n is kTexts[n - 1]. Row 3 is a near miss for
// "fe?ster", and row 6 repeats two words in small letters. The expected rows in several tests
// depend on this order.
const QStringList kTexts = {
    QStringLiteral("Fenster einbauen"),       // 1
    QStringLiteral("Holztür streichen"),      // 2
    QStringLiteral("Fernster ist kein Wort"), // 3
    QStringLiteral("Tür aus Holz"),           // 4
    QStringLiteral("Gerüst aufstellen"),      // 5
    QStringLiteral("fenster und holz"),       // 6
    QStringLiteral("Mörtel für Mauer"),       // 7
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The class has no fields, so nothing carries over from one test to the next.
class TestDataGridFind : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<bool>("orMode");

        QTest::newRow("empty") << "" << QStringList() << false;
        QTest::newRow("blanks only") << "   " << QStringList() << false;
        // A keyword is removed even when nothing else was typed, which leaves no pattern at all,
        // and the mode stays And.
        QTest::newRow("and alone is a keyword") << "and" << QStringList() << false;
        QTest::newRow("two words") << "Fenster Holz" << QStringList{"*Fenster*", "*Holz*"} << false;
        QTest::newRow("multiple blanks") << "  a   b  " << QStringList{"*a*", "*b*"} << false;
        // OR comes first and sets the mode. The later AND changes nothing, but it is still dropped
        // and does not become a pattern "*AND*".
        QTest::newRow("first keyword wins") << "holz OR fenster AND tür" << QStringList{"*holz*", "*fenster*", "*tür*"}
                                            << true;
        QTest::newRow("lower-case or") << "a or b" << QStringList{"*a*", "*b*"} << true;
        QTest::newRow("and first") << "a AND b or c" << QStringList{"*a*", "*b*", "*c*"} << false;
        // A star is added only where one is missing: "*a" gains one at the end, "b*" one at the
        // front, and "*c*" stays as it is.
        QTest::newRow("stars kept") << "*a b* *c*" << QStringList{"*a*", "*b*", "*c*"} << false;
        // Keywords count only as whole words, so the OR at the start of "ORT" does not switch the
        // mode.
        QTest::newRow("keyword inside word") << "ORT" << QStringList{"*ORT*"} << false;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, patterns);
        QFETCH(bool, orMode);
        const TSearchTerms terms = ParseSearchTerms(text);
        QCOMPARE(terms.Patterns, patterns);
        QCOMPARE(terms.Mode == TSearchMode::Or, orMode);
    }

    void wildcard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");

        QTest::newRow("question mark one char") << "Fenster" << "*fe?ster*" << true;
        // Between "fe" and "ster" stand two characters, "rn", and a question mark takes exactly
        // one.
        QTest::newRow("question mark not two") << "Fernster" << "*fe?ster*" << false;
        // WildcardMatch adds no stars of its own. Finding a word inside a text depends on the
        // stars that ParseSearchTerms puts around it.
        QTest::newRow("whole text must match") << "Fenster" << "Fenst" << false;
        QTest::newRow("exact ignoring case") << "FENSTER" << "fenster" << true;
        QTest::newRow("star matches none") << "ab" << "a*b" << true;
        // Taking the first "b" fails, because "?" would use up "c" and leave "bd" over. The star
        // has to grow to "bc" so that the second "b" and then "d" fit.
        QTest::newRow("star backtracks") << "abcbd" << "a*b?" << true;
        QTest::newRow("star needs rest") << "abc" << "a*d" << false;
        QTest::newRow("umlaut capital finds small") << "Tür" << "*Ü*" << true;
        QTest::newRow("umlaut small finds capital") << "ÄRGER" << "*ä*" << true;
        // The two signs lie 0x20 apart, like the capital and small letters around them in Latin-1.
        // Folding case by that offset over the whole range would wrongly make them equal.
        QTest::newRow("division sign not folded") << QString(QChar(0xF7)) << QString(QChar(0xD7)) << false;
        // Case is folded one character to one character, so a sharp s is not expanded to two
        // letters.
        QTest::newRow("sharp s only itself") << "Straße" << "*SS*" << false;
        QTest::newRow("empty text star") << "" << "*" << true;
        QTest::newRow("empty text question") << "" << "?" << false;
        QTest::newRow("empty pattern") << "a" << "" << false;
        QTest::newRow("question at end") << "abc" << "ab?" << true;
    }

    void wildcard()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(WildcardMatch(text, pattern), match);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("match");

        // No patterns must mean no match. A plain "all patterns match" loop would return true for
        // an empty list and list every row.
        QTest::newRow("empty finds nothing") << "" << "Fenster" << false;
        QTest::newRow("and alone finds nothing") << "and" << "and" << false;
        QTest::newRow("and: both in any order") << "Holz Fenster" << "Fenster aus Holz" << true;
        QTest::newRow("and: one missing") << "Holz Fenster" << "Fenster aus Kunststoff" << false;
        // Only the third pattern fits this text, so the row passes only if the later AND is
        // ignored and "tür" still counts as an alternative.
        QTest::newRow("or: either") << "holz OR fenster AND tür" << "Tür" << true;
        QTest::newRow("or: none") << "holz OR fenster" << "Tür" << false;
        QTest::newRow("capital umlaut") << "Ä" << "Fassade ändern" << true;
    }

    void matches()
    {
        QFETCH(QString, search);
        QFETCH(QString, text);
        QFETCH(bool, match);
        QCOMPARE(MatchesSearchTerms(text, ParseSearchTerms(search)), match);
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("rows");

        QTest::newRow("empty") << "" << QList<int>();
        QTest::newRow("and alone") << "and" << QList<int>();
        QTest::newRow("word anywhere, grid order") << "holz" << QList<int>{2, 4, 6};
        // Row 2 holds both words inside "Holztür", row 4 as separate words in the other order. Row
        // 6 has "holz" but no "tür".
        QTest::newRow("and") << "holz tür" << QList<int>{2, 4};
        QTest::newRow("or, later AND ignored") << "holz OR fenster AND tür" << QList<int>{1, 2, 4, 6};
        QTest::newRow("question mark") << "fe?ster" << QList<int>{1, 6};
        QTest::newRow("capital umlaut") << "Ö" << QList<int>{7};
        QTest::newRow("no hit") << "Dach" << QList<int>();
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(QList<int>, rows);

        auto grid = makeGrid(kTexts);
        grid->show();
        // Created with new because closing the window deletes it. A window on the stack would be
        // destroyed a second time; the guard shows when the deletion has happened.
        auto *find = new TDataGridFind();
        QPointer<TDataGridFind> guard(find);
        find->SetGrid(grid.get());
        find->SetGetRowText(description, nullptr);
        find->show();
        QVERIFY(QTest::qWaitForWindowExposed(find));
        // The grid shows its bookmarks as soon as the window is up, before any search has run.
        QVERIFY(grid->ShowBookmarks());

        QTest::keyClicks(find->dcfind, QStringLiteral("x")); // a first search the real one supersedes
        find->dcfind->setText(search);
        // QTRY_VERIFY processes events while it waits, which the search needs in order to go on.
        QTRY_VERIFY(!find->IsSearching());
        QCOMPARE(entryRows(*find), rows);
        QCOMPARE(bookmarks(*grid), rows);
        QVERIFY(grid->ShowBookmarks());
        // With no hits there is no current entry to check, and rows.first() must not be called on
        // an empty list.
        if (!rows.isEmpty()) {
            QCOMPARE(find->CurrentEntry(), 0);
            QCOMPARE(find->EntryText(0), kTexts[rows.first() - 1]);
            QCOMPARE(grid->Row(), rows.first()); // all rows fit: the current row moves to the hit
        }
        // The focus can only be checked while the window is active, and whether it becomes active
        // depends on the platform.
        QVERIFY(find->dcfind->hasFocus() || !find->isActiveWindow());

        find->close();
        // Bookmarks must be gone as soon as close() returns, so they are compared at once. The
        // deletion itself comes later from the event loop, hence the waiting check further down.
        QCOMPARE(grid->Bookmarks().Count(), 0);
        QVERIFY(!grid->ShowBookmarks());
        QTRY_VERIFY(guard.isNull()); // closing frees the window
    }

    // A screen reader finds the field, the hits as a named list with their
    // texts, and the size grip by name.
    void resultListIsAccessible()
    {
        // The window is not shown here, so this also covers a search that runs in a hidden window.
        // The grid is declared first and is therefore destroyed after the window.
        auto grid = makeGrid(kTexts);
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText(description, nullptr);
        find.dcfind->setText(QStringLiteral("holz"));
        QTRY_VERIFY(!find.IsSearching());
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(find.LB);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Fundstellen"));
        QStringList items;
        // Children with another role are skipped, so only real entries are compared with the texts
        // of rows 2, 4 and 6.
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface *item = list->child(i); item->role() == QAccessible::ListItem)
                items << item->text(QAccessible::Name);
        QCOMPARE(items, QStringList({kTexts[1], kTexts[3], kTexts[5]}));
        QCOMPARE(QAccessible::queryAccessibleInterface(find.dcfind)->text(QAccessible::Name),
                 QStringLiteral("Suchbegriff"));
        QCOMPARE(QAccessible::queryAccessibleInterface(find.Grip)->text(QAccessible::Name),
                 QStringLiteral("Fenstergröße ändern"));
    }

    // The search field's menu is the program's own, with the symbol picker;
    // a chosen symbol goes into the field.
    void searchFieldMenuOffersSymbols()
    {
        auto grid = makeGrid(kTexts);
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText(description, nullptr);
        auto *menu = find.findChild<TTextoxPopupMenu *>(QStringLiteral("SearchTextMenu"));
        QVERIFY(menu);
        // With this policy Qt emits customContextMenuRequested instead of opening the line edit's
        // standard menu. Without it the program's own menu would never be asked for.
        QCOMPARE(find.dcfind->contextMenuPolicy(), Qt::CustomContextMenu);
        // Emitting the signal directly stands for the right click, so no mouse event or visible
        // window is needed.
        emit find.dcfind->customContextMenuRequested(QPoint(2, 2));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->ItemSymbol()->isVisible() && menu->ItemSymbol()->isEnabled());
        menu->close();
        // Called in place of choosing from the symbol picker. The text must reach the field even
        // though the menu is already closed.
        menu->InsertText(QStringLiteral("Ø"));
        QCOMPARE(find.dcfind->text(), QStringLiteral("Ø"));
    }

    void titleRowNeverSearched()
    {
        auto grid = makeGrid({QStringLiteral("Fenster")});
        // The title would match the search text, so a search that began at row 0 would report it
        // as a hit.
        grid->SetCells(1, 0, QStringLiteral("Fenster (Titel)"));
        // Declared before the window because the callback keeps a reference to it for as long as
        // the window lives.
        QList<int> asked;
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText([&asked](QObject *, TDataGrid *g, int row) {
            asked << row;
            return g->Cells(1, row);
        }, nullptr);
        find.dcfind->setText(QStringLiteral("fenster"));
        QTRY_VERIFY(!find.IsSearching());
        // Exactly one call, for row 1: the title is not even asked for, and the data row is asked
        // for only once.
        QCOMPARE(asked, QList<int>{1});
        QCOMPARE(entryRows(find), QList<int>{1});
    }

    void upAndDownInTheField()
    {
        QStringList texts;
        for (int i = 1; i <= 300; ++i)
            texts << (i % 100 == 0 ? QStringLiteral("Fenster %1").arg(i) : QStringLiteral("Wand %1").arg(i));
        // The grid is far too low for 300 rows, so moving between hits has to scroll it and TopRow
        // shows the result.
        auto grid = makeGrid(texts, QSize(400, 200));
        grid->show();
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText(description, nullptr);
        find.show();
        QVERIFY(QTest::qWaitForWindowExposed(&find));
        find.dcfind->setText(QStringLiteral("fenster"));
        QTRY_VERIFY(!find.IsSearching());
        QCOMPARE(entryRows(find), (QList<int>{100, 200, 300}));
        QCOMPARE(find.CurrentEntry(), 0);
        QCOMPARE(grid->TopRow(), 100);

        const QString before = find.dcfind->text();
        QTest::keyClick(find.dcfind, Qt::Key_Up); // first entry: nothing happens
        QCOMPARE(find.CurrentEntry(), 0);
        QCOMPARE(grid->TopRow(), 100);
        QTest::keyClick(find.dcfind, Qt::Key_Down);
        QCOMPARE(find.CurrentEntry(), 1);
        QCOMPARE(grid->TopRow(), 200);
        QTest::keyClick(find.dcfind, Qt::Key_Down);
        QCOMPARE(find.CurrentEntry(), 2);
        // Row 300 is the last row, so no fixed top row is expected for it. The position is only
        // remembered, to show that another Down leaves it alone.
        const int top = grid->TopRow();
        QTest::keyClick(find.dcfind, Qt::Key_Down); // last entry: nothing happens
        QCOMPARE(find.CurrentEntry(), 2);
        QCOMPARE(grid->TopRow(), top);
        // Neither page key may move the current entry, which stays at index 2.
        QTest::keyClick(find.dcfind, Qt::Key_PageUp);
        QTest::keyClick(find.dcfind, Qt::Key_PageDown);
        QCOMPARE(find.CurrentEntry(), 2);
        QCOMPARE(find.dcfind->text(), before); // the keys never reach the field
        // The field's text did not change, so the keys must not have started a new search.
        QVERIFY(!find.IsSearching());
    }

    void clickingAnEntryScrollsTheGrid()
    {
        QStringList texts;
        for (int i = 1; i <= 500; ++i)
            texts << (i == 40 || i == 250 ? QStringLiteral("Fenster %1").arg(i) : QStringLiteral("Wand %1").arg(i));
        auto grid = makeGrid(texts, QSize(400, 200));
        grid->show();
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText(description, nullptr);
        find.show();
        QVERIFY(QTest::qWaitForWindowExposed(&find));
        find.dcfind->setText(QStringLiteral("Fenster"));
        QTRY_VERIFY(!find.IsSearching());
        QCOMPARE(grid->TopRow(), 40);

        // visualRect gives viewport coordinates, which is why the click goes to the viewport and
        // not to the list. Index 1 is the second hit, row 250.
        const QRect second = find.LB->visualRect(find.LB->model()->index(1, 0));
        // An empty rectangle would mean the entry is not laid out, and the click would miss it.
        QVERIFY(!second.isEmpty());
        QTest::mouseClick(find.LB->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(grid->TopRow(), 250);
        QCOMPARE(find.CurrentEntry(), 1);
    }

    void escapeCloses()
    {
        auto grid = makeGrid(kTexts);
        auto *find = new TDataGridFind();
        QPointer<TDataGridFind> guard(find);
        find->SetGrid(grid.get());
        find->SetGetRowText(description, nullptr);
        find->show();
        QVERIFY(QTest::qWaitForWindowExposed(find));
        // Set up before the key is pressed, because Closed is emitted while the key is being
        // handled and the count is read straight afterwards.
        QSignalSpy closed(find, &TDataGridFind::Closed);
        find->dcfind->setText(QStringLiteral("holz"));
        QTRY_VERIFY(!find->IsSearching());
        // Proves there are three bookmarks to remove; otherwise the zero after Escape would show
        // nothing.
        QCOMPARE(grid->Bookmarks().Count(), 3);
        QTest::keyClick(find->dcfind, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(grid->Bookmarks().Count(), 0);
        QVERIFY(!grid->ShowBookmarks());
        QTRY_VERIFY(guard.isNull());
    }

    void entryHeight()
    {
        TDataGridFind find;
        const int line = QFontMetrics(find.LB->font()).height();
        // A precondition for the next two checks: with a taller font, a single line could not fit
        // into 16 pixels.
        QVERIFY(line <= 16); // the base height holds one line of the list font
        QCOMPARE(find.EntryHeight(QStringLiteral("kurz"), 300), 16);
        // An empty text still gets the full base height, so its entry does not collapse.
        QCOMPARE(find.EntryHeight(QString(), 300), 16);
        const QString longText = QStringLiteral("Fenster ausbauen und entsorgen, Laibung beiputzen, neues Fenster setzen");
        const int h = find.EntryHeight(longText, 80);
        QVERIFY(h > 16);
        // With a 14-pixel line, three lines give 46, and 46 - 4 = 42 divides evenly by 14. A
        // remainder would mean a line is cut off.
        QCOMPARE((h - 4) % line, 0); // whole lines plus the 4-pixel extra
        QVERIFY(find.EntryHeight(longText, 2000) < h);
    }

    // Typing while a search over a large sheet runs: the window keeps serving
    // events, searches never nest, and the list ends with the newest text's rows.
    void typingDuringALargeSearch()
    {
        // Large enough that the search is still running after the two processEvents calls below.
        constexpr int kRows = 20000;
        QStringList texts;
        texts.reserve(kRows);
        // Each seventh row is a "Fenster" row, and the number in the text equals the grid row, so
        // expected hits can be worked out from the row number alone.
        for (int i = 1; i <= kRows; ++i)
            texts << QStringLiteral("%1 Position %2").arg(i % 7 == 0 ? "Fenster" : "Wand").arg(i);
        auto grid = makeGrid(texts);
        grid->show();

        // Counts the callbacks active at the same moment. A row asked for from inside another
        // callback would raise it to 2, so the maximum must stay 1.
        int depth = 0;
        int maxDepth = 0;
        int calls = 0;
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText([&](QObject *, TDataGrid *g, int row) {
            ++depth;
            ++calls;
            maxDepth = std::max(maxDepth, depth);
            const QString text = g->Cells(1, row);
            --depth;
            return text;
        }, nullptr);
        find.show();
        QVERIFY(QTest::qWaitForWindowExposed(&find));
        find.dcfind->setFocus();

        QTest::keyClicks(find.dcfind, QStringLiteral("Wand"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(find.IsSearching()); // the search gave the event loop its turn

        bool timerRan = false;
        // A zero timer fires only when control returns to the event loop, so it shows that the
        // search gives up its turn between pieces.
        QTimer::singleShot(0, [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QVERIFY(find.IsSearching()); // other events are served during the search

        // Keep typing in small bursts while searches run.
        for (const QString &part : {QStringLiteral(" OR"), QStringLiteral(" Fenster"), QStringLiteral(" 19")}) {
            QTest::keyClicks(find.dcfind, part);
            QCoreApplication::processEvents();
        }
        // Takes away "19" but leaves the blank before it, so the next words continue the text as
        // "Wand OR Fenster Position 1999".
        QTest::keyClick(find.dcfind, Qt::Key_Backspace);
        QTest::keyClick(find.dcfind, Qt::Key_Backspace);
        QTest::keyClicks(find.dcfind, QStringLiteral("Position 1999"));
        QCOMPARE(find.dcfind->text(), QStringLiteral("Wand OR Fenster Position 1999"));
        QTRY_VERIFY_WITH_TIMEOUT(!find.IsSearching(), 20000);

        // Worked out in one plain loop over the same texts. The interrupted and restarted search
        // must end with exactly this result, without rows left from an older text.
        QList<int> expected;
        const TSearchTerms terms = ParseSearchTerms(find.dcfind->text());
        for (int row = 1; row <= kRows; ++row)
            if (MatchesSearchTerms(texts[row - 1], terms))
                expected << row;
        QCOMPARE(expected.size(), kRows); // OR: every row has Wand or Fenster
        QCOMPARE(entryRows(find), expected);
        QCOMPARE(bookmarks(*grid), expected);
        QCOMPARE(maxDepth, 1);
        // Only a lower limit: the last search asks for all rows, while those it replaced may have
        // added any number of calls.
        QVERIFY(calls >= kRows);

        // An AND search narrows it down, again ending with exactly its rows.
        find.dcfind->clear();
        QTest::keyClicks(find.dcfind, QStringLiteral("fenster 19?"));
        QTRY_VERIFY_WITH_TIMEOUT(!find.IsSearching(), 20000);
        expected.clear();
        // The question mark needs one more character after "19". Row 196 (7 * 28) is therefore the
        // first hit, while row 119 (7 * 17) ends in "19" and is left out.
        for (int row = 1; row <= kRows; ++row)
            if (row % 7 == 0 && QString::number(row).contains(QRegularExpression(QStringLiteral("19."))))
                expected << row;
        QCOMPARE(entryRows(find), expected);
        QCOMPARE(bookmarks(*grid), expected);
        QCOMPARE(grid->TopRow(), expected.first());
    }

    void holderKeepsOneInstance()
    {
        auto grid = makeGrid(kTexts);
        QWidget mainWindow;
        mainWindow.setGeometry(100, 80, 900, 600);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

        // Declared last, so it is destroyed before the main window and the grid that its search
        // window works with.
        TDataGridFindHolder holder;
        QCOMPARE(holder.Instance(), nullptr);
        TDataGridFind *first = holder.Show(grid.get(), &mainWindow, description);
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        const QRect main = mainWindow.frameGeometry();
        // A new window is placed with its frame in the top right corner of the main window's
        // frame.
        QCOMPARE(first->frameGeometry().right(), main.right());
        QCOMPARE(first->frameGeometry().top(), main.top());
        QCOMPARE(first->windowTitle(), QStringLiteral("Suchen"));

        first->move(first->pos() - QPoint(200, 0)); // the user moves it
        const QPoint moved = first->pos();
        // A second Show must return the open window and must not dock it again, or the user's own
        // position would be lost.
        QCOMPARE(holder.Show(grid.get(), &mainWindow, description), first); // F3 again: same window, same place
        QCOMPARE(first->pos(), moved);

        QPointer<TDataGridFind> guard(first);
        first->close();
        // The holder forgets the window as soon as it closes, although the object is deleted only
        // later. Otherwise the next Show could return a dying window.
        QCOMPARE(holder.Instance(), nullptr);
        QTRY_VERIFY(guard.isNull());

        // Moved so that the next window's position has to be worked out afresh; a remembered
        // corner would fail the comparison.
        mainWindow.move(150, 90);
        TDataGridFind *second = holder.Show(grid.get(), &mainWindow, description);
        QVERIFY(second);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QCOMPARE(second->frameGeometry().right(), mainWindow.frameGeometry().right());
        QCOMPARE(second->frameGeometry().top(), mainWindow.frameGeometry().top());
        second->dcfind->setText(QStringLiteral("fenster"));
        QTRY_VERIFY(!second->IsSearching());
        QCOMPARE(entryRows(*second), (QList<int>{1, 6}));
    }

    void gridGoneMidSearch()
    {
        QStringList texts;
        for (int i = 0; i < 5000; ++i)
            texts << QStringLiteral("Fenster %1").arg(i);
        auto grid = makeGrid(texts);
        TDataGridFind find;
        find.SetGrid(grid.get());
        find.SetGetRowText(description, nullptr);
        find.dcfind->setText(QStringLiteral("fenster"));
        QCoreApplication::processEvents();
        // The grid must vanish while rows are still to be read, so the test first makes sure that
        // the search has begun and has not finished.
        QVERIFY(find.IsSearching());
        grid.reset();
        QTRY_VERIFY(!find.IsSearching());
        // All 5000 texts match, so a full list would mean the search had run to its end.
        QVERIFY(find.EntryCount() < 5000); // the search ended when the grid went
    }
};

// Provides main() with a QApplication. The moc file has to be included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestDataGridFind)
#include "test_UDataGridFind.moc"
