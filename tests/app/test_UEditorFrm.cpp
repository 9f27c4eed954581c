/*
 * Drives the component editor with real key and mouse events and checks what comes back to the
 * sheet. A test fills cells of a TLiveImportFrm that is never shown, queues an action for the
 * modal editor, then opens the editor with EditCurrentCell or F2. That call returns only when the
 * editor has closed, so the action has to be queued first and passes its findings out through
 * captured locals. An accepted editor writes two cells: the sum into the edited column and the
 * lines as JSON into its line-list column. Other tests build TEditorFrm or TEditorTimeFrm
 * directly, where no modal loop is involved. The expected texts rely on the German locale set at
 * the start.
 */
#include "TestSupport.h"
#include "app/UEditorFrm.h"
#include "app/UEditorTimeFrm.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "ui/dialogs/UHtmlLabel.h"

#include "AccessibilitySupport.h"
#include "ui/dialogs/UIPopup.h"
#include "AppTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

using namespace SheetFields;

// Runs action on the component editor once it is shown modally. An editor
// still open afterwards (a failed check) is cancelled, so no test hangs.
void whenEditorShows(std::function<void(TEditorFrm *)> action)
{
    // The zero timer fires in the event loop that the modal editor starts, not before, so this
    // must be called ahead of the line that opens the editor. The action is copied, but what it
    // captures by reference has to outlive that opening call.
    QTimer::singleShot(0, [action] {
        auto *editor = qobject_cast<TEditorFrm *>(QApplication::activeModalWidget());
        QVERIFY(editor);
        // The key helpers send to QApplication::focusWidget(), which is null while no window of
        // the application is active, so activation comes before the action.
        QVERIFY(kxtest::activate(editor->windowHandle()));
        action(editor);
        // A failed QVERIFY or QCOMPARE inside the action returns only from the action, so control
        // still gets here. An editor already closed by the button or Escape is left alone.
        if (editor->isVisible())
            editor->reject();
    });
}

// Moves to a cell of the editor's grid and types text key by key.
void typeInto(TEditorFrm *editor, const QString &field, int row, const QString &text)
{
    // A field the editor lacks gives column -1, so the field must exist in this kind of editor.
    // Typing into a filled cell replaces its text rather than adding to it.
    TDataGrid *grid = editor->DG;
    grid->setFocus();
    grid->SetRow(row);
    grid->SetCol(grid->FieldIndex(field));
    // The focus widget is looked up again for each key, because the in-place editor may have taken
    // the focus from the grid in the meantime. toLatin1() yields 0 for characters outside Latin-1,
    // so text is limited to those.
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Appends a line the way the user does: Down on the last line.
void appendLine(TEditorFrm *editor)
{
    // RowCount() includes the title row 0, so with two lines it is 3 and the last line is row 2.
    editor->DG->setFocus();
    editor->DG->SetRow(editor->DG->RowCount() - 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
}

// Returns the label's text with its trailing blanks, three after a cost and two after "Min", so
// expected values must carry them too.
QString sumLabel(const TEditorFrm *editor)
{
    return editor->HTMLabel1->html();
}


// A line list with one line per entry of "quantity|description|price|time".
QString lineList(const QStringList &lines)
{
    // Each entry needs all three bars, even around empty parts, or v[3] is out of range. "2||45|"
    // becomes quantity 2, price 45, with description and time empty; the factor cannot be given
    // here and stays empty.
    QStringList items;
    for (const QString &line : lines) {
        const QStringList v = line.split(u'|');
        // The four-argument arg() replaces all markers in one pass, so a "%1" inside a value is
        // not replaced again. Values are not escaped, so quotes and backslashes must stay out of
        // them.
        items << QStringLiteral("{\"Quantity\":\"%1\",\"Description1\":\"%2\",\"Factor\":\"\",\"Price\":\"%3\","
                                "\"Time\":\"%4\"}")
                     .arg(v[0], v[1], v[2], v[3]);
    }
    // An empty list gives {"Items":[]}.
    return QStringLiteral("{\"Items\":[%1]}").arg(items.join(u','));
}

// The top-level windows on screen, in a fixed order.
QWidgetList visibleWindows()
{
    // Hidden top-level widgets are left out, so only a window that appears or disappears changes
    // the result.
    QWidgetList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    // Sorted by address, which means nothing in itself but makes two lists equal exactly when they
    // hold the same widgets.
    std::sort(shown.begin(), shown.end());
    return shown;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// row sees cells or a modified flag left by another.
class TestEditorFrm : public QObject {
    Q_OBJECT

private:
    // The window is declared last and so is destroyed first, ahead of the settings directory and
    // the runtime it was created under.
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<TLiveImportFrm> m_window;

    // The reference belongs to the current window and is dead after cleanup(), so fetch it anew
    // instead of keeping it.
    TDataGrid &sheet() { return kxtest::sheetOf(m_window.get()); }
    // Row 0 holds the titles; the default row 1 is the first position.
    QString cell(const QString &field, int row = 1) { return sheet().Cells(sheet().FieldIndex(field), row); }
    void setCell(const QString &field, const QString &text, int row = 1)
    {
        // Writes straight to the grid, past the editor, and leaves the session unmodified. Tests
        // rely on this when they check Modified() after preparing cells.
        sheet().SetCells(sheet().FieldIndex(field), row, text);
    }
    // EditCurrentCell on a sheet cell, as F2 or the popup item does it.
    void editCell(const QString &field, int row = 1)
    {
        // Blocks until the editor closes. Queue whenEditorShows() before it and compare captured
        // values after it.
        sheet().SetRow(row);
        sheet().SetCol(sheet().FieldIndex(field));
        m_window->EditCurrentCell();
    }

private slots:
    void initTestCase()
    {
        // Numbers are read and written with a decimal comma and a point between thousands:
        // "1.200,00" is 1200.
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void init()
    {
        // The runtime has to be in place before the window is built. Assigning a new QTemporaryDir
        // also removes the one left from the previous test, whose window cleanup() has already
        // destroyed.
        m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
        m_settings = std::make_unique<QTemporaryDir>();
        // Never shown: no bootstrap, just the sheet with its columns.
        m_window = std::make_unique<TLiveImportFrm>(m_settings->path());
        // The title row and two positions. The position number and description return in the
        // editor's accessible window name, and 58,90 is the price expected whenever the costs add
        // up to nothing.
        sheet().SetRowCount(3);
        setCell(Position, QStringLiteral("01.01"));
        setCell(Description1, QStringLiteral("Mauerwerk"));
        setCell(OldPrice, QStringLiteral("58,90"));
        QVERIFY(!m_window->Session().Modified()); // setting the sheet up is no change
    }

    void cleanup()
    {
        // The window goes first, while the runtime it was created under still exists.
        m_window.reset();
        m_runtime.reset();
    }

    void costLinesTypedAndAccepted()
    {
        QString label;
        whenEditorShows([&](TEditorFrm *ed) {
            QCOMPARE(ed->metaObject()->className(), "TEditorFrm");
            QCOMPARE(ed->windowTitle(), QStringLiteral("Kalkulation"));
            QCOMPARE(ed->LineCount(), 1);
            typeInto(ed, "Quantity", 1, "2");
            typeInto(ed, "Price", 1, "45");
            // 2 x 45 = 90, read while the cell is still being edited, so the sum does not wait for
            // the cell to be left.
            QCOMPARE(sumLabel(ed), QStringLiteral("90,00   ")); // follows the typing
            appendLine(ed);
            QCOMPARE(ed->LineCount(), 2);
            typeInto(ed, "Price", 2, "10");
            typeInto(ed, "Factor", 2, "1,5");
            label = sumLabel(ed);
            QTest::mouseClick(ed->FOK, Qt::LeftButton);
        });
        editCell(Loehne);
        QCOMPARE(label, QStringLiteral("105,00   "));
        // The cell gets the plain number without the label's trailing blanks.
        QCOMPARE(cell(Loehne), QStringLiteral("105,00"));
        QCOMPARE(cell(Price), QStringLiteral("105,00")); // the row was recalculated
        // Lines are stored as the typed text, not as numbers: "1,5" keeps its comma, and untouched
        // members are written as empty strings.
        QCOMPARE(cell(IntLoehne),
                 QStringLiteral("{\"Items\":[{\"Quantity\":\"2\",\"Description1\":\"\",\"Factor\":\"\",\"Price\":\"45\","
                                "\"Time\":\"\"},{\"Quantity\":\"\",\"Description1\":\"\",\"Factor\":\"1,5\",\"Price\":"
                                "\"10\",\"Time\":\"\"}]}"));
        QVERIFY(m_window->Session().Modified());
    }

    // F2 on a sheet cell: a screen reader finds the editor's lines as a table
    // with its column titles, the typed value in its cell, and the open
    // editor named after its column.
    void editorGridsAreTables_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("firstField");
        QTest::addColumn<QString>("windowName");
        QTest::addColumn<QString>("sumWords"); // after "2" typed into the first field
        // A quantity of 2 without a price adds nothing, hence the sum 0,00. The spoken sum has the
        // leading zero that the label leaves out.
        QTest::newRow("cost") << Loehne << QStringList{"Menge", "Bezeichnung", "Preis", "Faktor"} << "Quantity"
                              << "Löhne für Position 01.01 Mauerwerk" << "Summe: 0,00";
        // In the time editor the 2 goes into the summed column itself, so the sum is 2 Min.
        QTest::newRow("time") << Time << QStringList{"Bezeichnung", "Zeit in Min"} << "Time"
                              << "Zeitansatz für Position 01.01 Mauerwerk" << "Summe: 2 Min";
    }

    void editorGridsAreTables()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, headers);
        QFETCH(QString, firstField);
        QFETCH(QString, windowName);
        QFETCH(QString, sumWords);
        // Lives to the end of the test, so it covers the whole time the editor is open and being
        // queried.
        kxtest::AccessibilityOn accessibility;
        QStringList seenHeaders;
        QString name, typed, editorName, sumDescription, seenWindowName, buttonWords, cellWords;
        QAccessible::Role role = QAccessible::NoRole;
        whenEditorShows([&](TEditorFrm *ed) {
            // Everything is copied out as plain values, because the interfaces belong to widgets
            // of the open editor.
            QAccessibleInterface *table = QAccessible::queryAccessibleInterface(ed->DG);
            role = table->role();
            name = table->text(QAccessible::Name);
            for (int c = 0; c < table->tableInterface()->columnCount(); ++c)
                seenHeaders << table->child(c)->text(QAccessible::Name);
            typeInto(ed, firstField, 1, "2");
            // Grid and accessible table count differently: the grid's column 0 is not part of the
            // table, so "Menge" is column 1 in the grid but 0 here. Looking the title up among the
            // headers avoids mixing the two.
            const int column = static_cast<int>(seenHeaders.indexOf(ed->DG->Columns()[ed->DG->Col()]->Title().Caption));
            // Row 0 of the accessible table is the first line, which is row 1 in the grid.
            typed = table->tableInterface()->cellAt(0, column)->text(QAccessible::Name);
            // Focus is followed from the table to the cell and on to its in-place editor. Either
            // step may give null, which leaves editorName empty and fails the comparison below.
            QAccessibleInterface *cell = table->focusChild();
            QAccessibleInterface *editor = cell ? cell->focusChild() : nullptr;
            editorName = editor ? editor->text(QAccessible::Name) : QString();
            sumDescription = QAccessible::queryAccessibleInterface(ed->HTMLabel1)->text(QAccessible::Description);
            seenWindowName = QAccessible::queryAccessibleInterface(ed)->text(QAccessible::Name);
            buttonWords = QAccessible::queryAccessibleInterface(ed->FOK)->text(QAccessible::Description);
            cellWords = table->tableInterface()->cellAt(0, column)->text(QAccessible::Description);
        });
        editCell(field);
        QCOMPARE(role, QAccessible::Table);
        QCOMPARE(name, QStringLiteral("Eingabe in Listenform"));
        QCOMPARE(seenHeaders, headers);
        QCOMPARE(typed, QStringLiteral("2"));
        // Picks the title of the field typed into: for time 2 - 1 = 1, "Zeit in Min"; for cost 4 -
        // 4 = 0, "Menge". A new column in either editor changes this sum.
        QCOMPARE(editorName, headers.at(static_cast<int>(headers.size()) - (field == Time ? 1 : 4)));
        QCOMPARE(sumDescription, QStringLiteral("Summe der Zeilen"));
        // Which cost of which position, and the sum wherever the user is.
        QCOMPARE(seenWindowName, windowName);
        QCOMPARE(buttonWords, sumWords);
        QCOMPARE(cellWords, sumWords);
    }

    void costSum_data()
    {
        QTest::addColumn<QStringList>("lines"); // quantity|price|factor per line
        QTest::addColumn<double>("result");
        QTest::addColumn<QString>("label");
        // A line is quantity x price x factor, with blanks as 1: 2 x 45 + 10 x 1,5 = 105.
        QTest::newRow("two lines") << QStringList{"2|45|", "|10|1,5"} << 105.0 << "105,00   ";
        QTest::newRow("quantity 0 counts as 1") << QStringList{"0|7|"} << 7.0 << "7,00   ";
        QTest::newRow("factor 0 counts as 1") << QStringList{"3|2|0"} << 6.0 << "6,00   ";
        // 0,1 + 0,025 = 0,125 becomes 0,13, so rounding applies to the total; rounding half to
        // even would give 0,12. The label shows no zero before the comma.
        QTest::newRow("rounded half away from zero") << QStringList{"|0,1|", "|0,025|"} << 0.13 << ",13   ";
        QTest::newRow("below one") << QStringList{"|0,5|"} << 0.5 << ",50   ";
        QTest::newRow("grouped thousands") << QStringList{"2|1000|"} << 2000.0 << "2.000,00   ";
        QTest::newRow("thousands separators as in the sheet") << QStringList{"1|1.200,00|"} << 1200.0 << "1.200,00   ";
        QTest::newRow("all three decimal") << QStringList{"2|8,75|1,1"} << 19.25 << "19,25   ";
        QTest::newRow("wage line below one hour") << QStringList{"0,08|58,50|"} << 4.68 << "4,68   ";
        // The unreadable quantity and factor count as 1 but the price counts as 0, so the line
        // adds nothing.
        QTest::newRow("unreadable") << QStringList{"abc|x|y"} << 0.0 << ",00   ";
        QTest::newRow("negative") << QStringList{"|-2,5|"} << -2.5 << "-2,50   ";
        QTest::newRow("no lines") << QStringList{} << 0.0 << ",00   ";
    }

    void costSum()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, result);
        QFETCH(QString, label);
        TEditorFrm editor;
        // One row more than there are lines, for the titles; hence the i + 1 below.
        editor.DG->SetRowCount(static_cast<int>(lines.size()) + 1);
        for (int i = 0; i < lines.size(); ++i) {
            // The parts come in the order quantity, price, factor here, unlike the entries
            // lineList() takes.
            const QStringList v = lines[i].split(u'|');
            editor.DG->SetCells(editor.DG->FieldIndex("Quantity"), i + 1, v[0]);
            editor.DG->SetCells(editor.DG->FieldIndex("Price"), i + 1, v[1]);
            editor.DG->SetCells(editor.DG->FieldIndex("Factor"), i + 1, v[2]);
        }
        editor.UpdateSum();
        QCOMPARE(editor.FResult, result);
        QCOMPARE(sumLabel(&editor), label);
    }

    // A line's number that does not read counts as nothing (the price) or
    // as 1 (quantity, factor); the cell is painted red and a screen reader
    // hears why. Readable cells stay white, also when grouped.
    void unreadableLineCellIsMarkedRed_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("faulty");
        // A second comma makes the whole text unreadable; the part before it is not used.
        QTest::newRow("price typed twice") << "Price" << "12,5,0" << true;
        QTest::newRow("quantity with unit") << "Quantity" << "3 Std" << true;
        QTest::newRow("factor letters") << "Factor" << "x" << true;
        QTest::newRow("grouped price") << "Price" << "1.200,00" << false;
        QTest::newRow("description is text") << "Description1" << "Monteur" << false;
    }

    void unreadableLineCellIsMarkedRed()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, faulty);
        kxtest::AccessibilityOn accessibility;
        TEditorFrm editor;
        editor.resize(500, 400);
        const int col = editor.DG->FieldIndex(field);
        editor.DG->SetCells(col, 1, text);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The window must have been exposed before its grid is captured.
        const QImage image = editor.DG->viewport()->grab().toImage();
        const QRect r = editor.DG->CellRect(col, 1);
        // Takes one pixel just inside the cell's right edge at half height, where the background
        // colour shows.
        QCOMPARE(QColor(image.pixel(r.right() - 3, r.top() + r.height() / 2)),
                 faulty ? QColor(255, 0, 0) : QColor(Qt::white));
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(editor.DG)->tableInterface();
        // The accessible table leaves out the title row and the grid's column 0, so grid cell
        // (col, 1) is found at row 0, column col - 1.
        const QString description = table->cellAt(0, col - 1)->text(QAccessible::Description);
        // Checked in both directions: a readable cell must not carry the warning either.
        QCOMPARE(description.contains(QStringLiteral("rot markiert: fehlerhafte Angabe")), faulty);
    }

    // The line's text takes symbols: the description column's menu offers
    // the picker, and a chosen symbol lands in the cell's editor.
    void descriptionMenuInsertsSymbols_data()
    {
        QTest::addColumn<bool>("time");
        QTest::newRow("cost editor") << false;
        QTest::newRow("time editor") << true;
    }

    void descriptionMenuInsertsSymbols()
    {
        QFETCH(bool, time);
        // TEditorTimeFrm derives from TEditorFrm, so both kinds run the same steps. The editor is
        // shown without a modal loop, so the test can work on it directly.
        std::unique_ptr<TEditorFrm> editor = time ? std::make_unique<TEditorTimeFrm>() : std::make_unique<TEditorFrm>();
        editor->show();
        QVERIFY(kxtest::activate(editor->windowHandle()));
        TDataGrid *g = editor->DG;
        const int col = g->FieldIndex(QStringLiteral("Description1"));
        g->SetRow(1);
        g->SetCol(col);
        auto *menu = qobject_cast<TTextoxPopupMenu *>(g->Columns()[col]->PopupMenu());
        QVERIFY(menu);
        QVERIFY(menu->ItemSymbol()->isVisible());
        // A number column has no such menu; symbols are meant for text alone.
        QVERIFY(!g->Columns()[g->FieldIndex(time ? QStringLiteral("Time") : QStringLiteral("Price"))]->PopupMenu());
        // popup() returns at once, unlike exec(), so the menu's appearance is waited for.
        menu->popup(g->viewport()->mapToGlobal(g->CellRect(col, 1).center()));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->ItemSymbol()->isEnabled());
        menu->close();
        // Closing the menu has to give the focus back to the cell's editor; typing waits for that.
        QTRY_VERIFY(g->InplaceEditor() && QApplication::focusWidget() == g->InplaceEditor());
        QTest::keyClicks(g->InplaceEditor(), QStringLiteral("Rohr "));
        // Inserted between two typed parts, which shows that the symbol lands at the cursor and
        // that typing goes on behind it.
        menu->InsertText(QStringLiteral("Ø"));
        QTest::keyClicks(g->InplaceEditor(), QStringLiteral("20"));
        // Return commits the text, so that it can be read from the grid's cell.
        QTest::keyClick(g->InplaceEditor(), Qt::Key_Return);
        QCOMPARE(g->Cells(col, 1), QStringLiteral("Rohr Ø20"));
    }

    void timeSum_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<double>("result");
        QTest::addColumn<QString>("label");
        // Times are whole minutes: "1,5" does not read and counts 0, so the sum is 75 and not
        // 76,5.
        QTest::newRow("30, 45 and 1,5") << QStringList{"30", "45", "1,5"} << 75.0 << "75 Min  ";
        QTest::newRow("blanks and controls trimmed") << QStringList{"  20\t", "\r10 "} << 30.0 << "30 Min  ";
        // Blanks are dropped at the ends only; "1 0" with one inside counts 0, as does a number
        // with a unit. A zero sum shows no digit at all.
        QTest::newRow("words count 0") << QStringList{"90 Min", "1 0", ""} << 0.0 << " Min  ";
        QTest::newRow("grouped") << QStringList{"1200", "+5", "-5"} << 1200.0 << "1.200 Min  ";
    }

    void timeSum()
    {
        QFETCH(QStringList, times);
        QFETCH(double, result);
        QFETCH(QString, label);
        TEditorTimeFrm editor;
        // The grid's column 0 plus description and time. A field this editor lacks has index -1.
        QCOMPARE(editor.DG->ColCount(), 3);
        QCOMPARE(editor.DG->FieldIndex("Quantity"), -1);
        editor.DG->SetRowCount(static_cast<int>(times.size()) + 1);
        for (int i = 0; i < times.size(); ++i)
            editor.DG->SetCells(editor.DG->FieldIndex("Time"), i + 1, times[i]);
        // UpdateSum() is not called first: setting the cells must already have brought the result
        // up to date.
        QCOMPARE(editor.FResult, result);
        QCOMPARE(sumLabel(&editor), label);
    }

    void timeLinesTypedAndAccepted()
    {
        whenEditorShows([&](TEditorFrm *ed) {
            QCOMPARE(ed->metaObject()->className(), "TEditorTimeFrm");
            typeInto(ed, "Description1", 1, "Mauern");
            typeInto(ed, "Time", 1, "30");
            appendLine(ed);
            typeInto(ed, "Time", 2, "45");
            appendLine(ed);
            // Left out of the sum, as 30 + 45 = 75 shows, but kept as typed in the stored lines
            // below.
            typeInto(ed, "Time", 3, "1,5");
            QCOMPARE(sumLabel(ed), QStringLiteral("75 Min  "));
            QTest::mouseClick(ed->FOK, Qt::LeftButton);
        });
        editCell(Time);
        // The sheet cell takes the minutes with two decimals, while the label shows them without.
        QCOMPARE(cell(Time), QStringLiteral("75,00"));
        QCOMPARE(cell(IntTime),
                 QStringLiteral("{\"Items\":[{\"Quantity\":\"\",\"Description1\":\"Mauern\",\"Factor\":\"\",\"Price\":"
                                "\"\",\"Time\":\"30\"},{\"Quantity\":\"\",\"Description1\":\"\",\"Factor\":\"\","
                                "\"Price\":\"\",\"Time\":\"45\"},{\"Quantity\":\"\",\"Description1\":\"\",\"Factor\":"
                                "\"\",\"Price\":\"\",\"Time\":\"1,5\"}]}"));
        QCOMPARE(cell(Price), QStringLiteral("58,90")); // time is no cost
    }

    void lineListLoaded_data()
    {
        QTest::addColumn<QString>("lineList");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("label");
        // 2 x 4,5 = 9; the blank second line adds nothing but is still counted as a line.
        QTest::newRow("two lines") << "{\"Items\":[{\"Quantity\":\"2\",\"Description1\":\"Stein\",\"Factor\":\"\","
                                      "\"Price\":\"4,5\",\"Time\":\"\"},{\"Quantity\":\"\",\"Description1\":\"\","
                                      "\"Factor\":\"\",\"Price\":\"\",\"Time\":\"\"}]}"
                                   << 2 << "9,00   ";
        // JSON numbers are taken as well as strings, and missing members count as blank: 3 x 1,5 =
        // 4,5.
        QTest::newRow("numbers and missing members") << "{\"Items\":[{\"Quantity\":3,\"Price\":1.5}]}" << 1 << "4,50   ";
        QTest::newRow("empty Items") << "{\"Items\":[]}" << 1 << ",00   "; // a grid keeps one line
        QTest::newRow("empty") << "" << 1 << ",00   ";
        QTest::newRow("not JSON") << "Stein 4,50" << 1 << ",00   ";
        QTest::newRow("JSON without Items") << "{\"Lines\":[{\"Price\":\"9\"}]}" << 1 << ",00   ";
        QTest::newRow("Items not a list") << "{\"Items\":{\"Price\":\"9\"}}" << 1 << ",00   ";
        QTest::newRow("JSON list") << "[1,2]" << 1 << ",00   ";
        // An entry that is no object still takes up a line, a blank one, so only the price 2 is
        // summed.
        QTest::newRow("line not an object") << "{\"Items\":[\"9\",{\"Price\":\"2\"}]}" << 2 << "2,00   ";
    }

    void lineListLoaded()
    {
        QFETCH(QString, lineList);
        QFETCH(int, lines);
        QFETCH(QString, label);
        // 77,00 matches none of the lists' sums, so a cell rewritten from its lines would be
        // noticed.
        setCell(Stoffe, QStringLiteral("77,00"));
        setCell(IntStoffe, lineList);
        // -1 is no possible line count, so the test also fails if the editor never opens.
        int shownLines = -1;
        QString shownLabel;
        whenEditorShows([&](TEditorFrm *ed) {
            shownLines = ed->LineCount();
            shownLabel = sumLabel(ed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        editCell(Stoffe);
        QCOMPARE(shownLines, lines);
        QCOMPARE(shownLabel, label);
        // Escape changes nothing.
        QCOMPARE(cell(Stoffe), QStringLiteral("77,00"));
        QCOMPARE(cell(IntStoffe), lineList);
        QVERIFY(!m_window->Session().Modified());
    }

    void acceptedWithoutChangeRewritesBothCells()
    {
        // A value typed directly leaves the old lines; accepting them again
        // puts their sum back.
        setCell(Geraete, QStringLiteral("500"));
        setCell(IntGeraete, QStringLiteral("{\"Items\":[{\"Quantity\":\"1\",\"Price\":\"12\"}]}"));
        whenEditorShows([](TEditorFrm *ed) { ed->FOK->click(); });
        editCell(Geraete);
        QCOMPARE(cell(Geraete), QStringLiteral("12,00"));
        // The stored text is written anew in full form: members missing from the loaded line
        // appear as empty strings.
        QCOMPARE(cell(IntGeraete), QStringLiteral("{\"Items\":[{\"Quantity\":\"1\",\"Description1\":\"\",\"Factor\":"
                                                  "\"\",\"Price\":\"12\",\"Time\":\"\"}]}"));
        QVERIFY(m_window->Session().Modified());
    }

    void otherColumnsOpenNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("row");
        QTest::newRow("Position") << Position << 1;
        QTest::newRow("Description1") << Description1 << 1;
        QTest::newRow("PRICE") << Price << 1;
        QTest::newRow("line-list column") << IntLoehne << 1;
        // Loehne does have an editor, so this row shows that the title row alone is enough to
        // refuse.
        QTest::newRow("title row") << Loehne << 0;
    }

    void otherColumnsOpenNothing()
    {
        QFETCH(QString, field);
        QFETCH(int, row);
        bool opened = false;
        QTimer watcher;
        // Runs in the event loop of a modal window, should one open against expectation. It notes
        // the window and closes it, so the test fails instead of hanging.
        connect(&watcher, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        });
        watcher.start(10);
        QVERIFY(!OpenComponentEditor(sheet(), sheet().FieldIndex(field), row, m_window.get()));
        // -1 is what FieldIndex() gives for an unknown field, so it has to be refused too.
        QVERIFY(!OpenComponentEditor(sheet(), -1, 1, m_window.get()));
        // F2 reaches the same place through the sheet's key handler, which
        // opens an editor before it returns: a modal one meets the watcher,
        // any other is a new visible window.
        sheet().SetRow(1);
        sheet().SetCol(sheet().FieldIndex(Description1));
        // Taken right before the key, so any difference afterwards comes from F2.
        const QWidgetList before = visibleWindows();
        QTest::keyClick(&sheet(), Qt::Key_F2);
        QVERIFY(!opened);
        QCOMPARE(visibleWindows(), before);
        QVERIFY(!m_window->Session().Modified());
    }

    void f2OpensTheEditorOfTheColumn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("editor");
        QTest::newRow("TIME") << Time << "TEditorTimeFrm";
        QTest::newRow("STOFFE") << Stoffe << "TEditorFrm";
    }

    void f2OpensTheEditorOfTheColumn()
    {
        QFETCH(QString, field);
        QFETCH(QString, editor);
        QString shown;
        whenEditorShows([&](TEditorFrm *ed) {
            shown = QString::fromLatin1(ed->metaObject()->className());
            ed->reject();
        });
        // The key goes to the current cell, so row and column are set first. The click returns
        // once the editor has been rejected.
        sheet().SetRow(1);
        sheet().SetCol(sheet().FieldIndex(field));
        QTest::keyClick(&sheet(), Qt::Key_F2);
        QCOMPARE(shown, editor);
        QVERIFY(!m_window->Session().Modified()); // cancelled
    }

    void readOnlySheetGivesReadOnlyEditor()
    {
        // Has to be set before the editor opens, since the editor takes its own mode from the
        // sheet.
        sheet().SetReadOnlyMode(true);
        const QString lines = QStringLiteral("{\"Items\":[{\"Quantity\":\"2\",\"Price\":\"3\"}]}");
        setCell(Sonstiges, QStringLiteral("6,00"));
        setCell(IntSonstiges, lines);
        // Both flags start at the opposite of what is expected, so an editor that never opens
        // fails the checks.
        bool readOnly = false;
        bool okEnabled = true;
        QString typedLabel;
        whenEditorShows([&](TEditorFrm *ed) {
            readOnly = ed->DG->ReadOnlyMode();
            okEnabled = ed->FOK->isEnabled();
            // The typed 9 must be ignored: the label stays at 2 x 3 = 6 instead of 2 x 9 = 18.
            typeInto(ed, "Price", 1, "9");
            typedLabel = sumLabel(ed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        editCell(Sonstiges);
        QVERIFY(readOnly);
        QVERIFY(!okEnabled);
        QCOMPARE(typedLabel, QStringLiteral("6,00   "));
        QCOMPARE(cell(Sonstiges), QStringLiteral("6,00"));
        QCOMPARE(cell(IntSonstiges), lines);
        QVERIFY(!m_window->Session().Modified());
    }

    void focusedFirstCellShowsItsText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("lines");
        // 888 stands in the first column of each editor: the quantity for cost, the description
        // for time.
        QTest::newRow("cost lines") << Loehne << lineList({"888||1|"});
        QTest::newRow("time lines") << Time << lineList({"|888||5"});
    }

    // The first cell's editor is open with the window (a screen reader reads
    // the cell with its column title) and shows the cell's text.
    void focusedFirstCellShowsItsText()
    {
        QFETCH(QString, field);
        QFETCH(QString, lines);
        setCell(LineListField(field), lines);
        QString editorText;
        bool editorOnCell = false;
        whenEditorShows([&](TEditorFrm *ed) {
            TDataGrid *grid = ed->DG;
            // The in-place editor may open a little after the window, so its focus is waited for.
            QTRY_VERIFY(grid->InplaceEditor() && QApplication::focusWidget() == grid->InplaceEditor());
            QCOMPARE(QPoint(grid->Col(), grid->Row()), QPoint(1, 1));
            editorText = grid->InplaceEditor()->text();
            // The editor lies on the cell, so its text is where the cell's was.
            editorOnCell = grid->InplaceEditor()->isVisible() &&
                           grid->InplaceEditor()->geometry().intersects(grid->CellRect(1, 1));
        });
        editCell(field);
        QCOMPARE(editorText, QStringLiteral("888"));
        QVERIFY(editorOnCell);
    }

    void deletingALineUpdatesTheSum_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("result");
        QTest::addColumn<QString>("cellText");
        QTest::addColumn<int>("linesLeft");
        const QString twoCostLines = lineList({"2||45|", "||10|"});
        // The lines are worth 90 and 10; what remains after the deletion is the expected sum.
        QTest::newRow("cost, last line") << Loehne << twoCostLines << 2 << "90,00   " << 90.0 << "90,00" << 1;
        QTest::newRow("cost, first line") << Stoffe << twoCostLines << 1 << "10,00   " << 10.0 << "10,00" << 1;
        // Deleting the only line empties it and leaves one blank line. The label then reads ",00"
        // but the cell "0,00".
        QTest::newRow("cost, only line emptied") << Geraete << lineList({"2||45|"}) << 1 << ",00   " << 0.0 << "0,00"
                                                 << 1;
        QTest::newRow("time, last line") << Time << lineList({"|a||30", "|b||45"}) << 2 << "30 Min  " << 30.0
                                         << "30,00" << 1;
    }

    // Strg+Entf, as the editor's hint says: the label, FResult and the value
    // the sheet receives all lose the deleted line.
    void deletingALineUpdatesTheSum()
    {
        QFETCH(QString, field);
        QFETCH(QString, lines);
        QFETCH(int, line);
        QFETCH(QString, label);
        QFETCH(double, result);
        QFETCH(QString, cellText);
        QFETCH(int, linesLeft);
        setCell(LineListField(field), lines);
        QString shownLabel;
        double shownResult = -1;
        int shownLines = -1;
        whenEditorShows([&](TEditorFrm *ed) {
            ed->DG->setFocus();
            ed->DG->SetRow(line);
            // The sum is read straight after the key, before accepting, so the label and FResult
            // must follow the deletion itself.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
            shownLabel = sumLabel(ed);
            shownResult = ed->FResult;
            shownLines = ed->LineCount();
            QTest::mouseClick(ed->FOK, Qt::LeftButton);
        });
        editCell(field);
        QCOMPARE(shownLines, linesLeft);
        QCOMPARE(shownLabel, label);
        QCOMPARE(shownResult, result);
        QCOMPARE(cell(field), cellText);
        // With no cost left the price falls back to the 58,90 from init(); otherwise it equals the
        // one cost filled in. Time does not enter the price, so it is skipped.
        if (field != Time)
            QCOMPARE(cell(Price), result == 0 ? QStringLiteral("58,90") : cellText);
    }

    void enterOnTheLastColumnAddsALine_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("lastColumn");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("label");
        QTest::newRow("cost, last line appends") << Loehne << "Factor" << 2 << "110,00   ";
        QTest::newRow("cost, inner line opens one below") << Loehne << "Factor" << 1 << "190,00   ";
        QTest::newRow("time, last line appends") << Time << "Time" << 2 << "32 Min  "; // "2" replaces 45
        QTest::newRow("time, inner line opens one below") << Time << "Time" << 1 << "47 Min  ";
    }

    // Enter on "Faktor" or "Zeit in Min" adds a line and goes to its first
    // column, so lines are typed one after the other without the mouse.
    void enterOnTheLastColumnAddsALine()
    {
        QFETCH(QString, field);
        QFETCH(QString, lastColumn);
        QFETCH(int, line);
        QFETCH(QString, label);
        setCell(LineListField(field),
                field == Time ? lineList({"|a||30", "|b||45"}) : lineList({"2||45|", "||10|"}));
        int lines = -1;
        QPoint current;
        bool stillOpen = false;
        QString typedLabel;
        whenEditorShows([&](TEditorFrm *ed) {
            typeInto(ed, lastColumn, line, "2");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Line count, position and sum are read before the next key, so they show what Enter
            // alone did.
            lines = ed->LineCount();
            current = QPoint(ed->DG->Col(), ed->DG->Row());
            stillOpen = ed->isVisible();
            typedLabel = sumLabel(ed);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
            QTest::mouseClick(ed->FOK, Qt::LeftButton);
        });
        editCell(field);
        QVERIFY(stillOpen);
        QCOMPARE(lines, 3);
        QCOMPARE(current, QPoint(1, line + 1));
        QCOMPARE(typedLabel, label);
        // The new line took the next key in its first column.
        const QString firstField = field == Time ? QStringLiteral("Description1") : QStringLiteral("Quantity");
        // None of the loaded lines has "1" in this field, so a match can only come from the new
        // line.
        QVERIFY(cell(LineListField(field)).contains(QStringLiteral("\"%1\":\"1\"").arg(firstField)));
    }

    // "Übernehmen" answers Enter when it has the focus; the hint is grey.
    void focusedButtonAnswersEnter()
    {
        QColor hint;
        whenEditorShows([&](TEditorFrm *ed) {
            hint = ed->HTMLabel2->palette().color(QPalette::WindowText);
            typeInto(ed, "Price", 1, "7");
            // Tab from the price cell leaves the grid for the button instead of moving on to the
            // factor.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed->FOK));
            QTest::keyClick(ed->FOK, Qt::Key_Return);
        });
        editCell(Stoffe);
        // Blank quantity and factor count as 1, so the price 7 is the whole sum.
        QCOMPARE(cell(Stoffe), QStringLiteral("7,00"));
        QCOMPARE(hint, QColor(128, 128, 128));
    }

    void lineListColumns()
    {
        QCOMPARE(LineListField(Time), IntTime);
        QCOMPARE(LineListField(Loehne), IntLoehne);
        QCOMPARE(LineListField(Stoffe), IntStoffe);
        QCOMPARE(LineListField(Geraete), IntGeraete);
        QCOMPARE(LineListField(Sonstiges), IntSonstiges);
        // The column names are compared with case; a column without a line list gives an empty
        // name.
        QCOMPARE(LineListField(QStringLiteral("time")), QString()); // exact names only
        QCOMPARE(LineListField(Position), QString());
    }
};

// Supplies main() with a QApplication and runs the private slots. Since the Q_OBJECT class sits in
// a .cpp file, its moc file has to be included after the class.
QTEST_MAIN(TestEditorFrm)
#include "test_UEditorFrm.moc"
