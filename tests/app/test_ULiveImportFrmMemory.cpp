/*
 * Drives the order window with simulated keys and clicks and compares the sheet, the undo stack
 * and the written files with expected values. A test makes its own Session, puts calculations into
 * the memory with store(), opens the window with an order and then triggers F4 or "Auto". Both
 * actions run modal dialogs, so the code that answers a dialog has to be registered through
 * onModal before the gesture that opens it. One data-driven test performs the same takeover twice,
 * row by row and through "Auto", and requires identical results down to the files of the
 * hand-back.
 */
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "app/USheetUndo.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"
#include "sheet/USheetItems.h"
#include "memory/UFindFrm.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

// The main window's two actions on the calculation memory, F4 and "Auto",
// from the user's gesture to the sheet's prices, against the real exchange
// service and a real memory file in the order's data folder.

namespace {

using kxtest::part;

// The orders of these tests carry one address.
QJsonObject order(const QJsonArray &parts)
{
    return kxtest::order(parts, {.addresses = QStringList{"Bauherr"}});
}

using kxtest::onModal;

// Every cell of every data row, one line per row.
QStringList sheetCells(const TDataGrid &sheet)
{
    QStringList rows;
    // Row 0 holds the headings, so data starts at row 1. Columns start at 0, so a change in any
    // column shows up in a comparison.
    for (int r = 1; r < sheet.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < sheet.ColCount(); ++c)
            cells << sheet.Cells(c, r);
        rows << cells.join(u'|');
    }
    return rows;
}

// A hand-back gives every row a new random row number; all else must match.
QString withoutRowNumbers(QString text)
{
    // The optional prefix lets one pattern cover both keys, and the value may be quoted or a bare
    // number. "ROWUID":"17" becomes "ROWUID":# and "VOBROWUID":-5 becomes "VOBROWUID":#, so a
    // missing key still counts as a difference.
    static const QRegularExpression rowNumber(QStringLiteral("\"((?:VOB)?ROWUID)\":(\"[^\"]*\"|-?[0-9]+)"));
    // The same number also occurs inside text values in the form VOBROWUID=-5, which the first
    // pattern does not match because it needs quotes and a colon.
    static const QRegularExpression userValue(QStringLiteral("VOBROWUID=-?[0-9]+"));
    return text.replace(rowNumber, QStringLiteral("\"\\1\":#")).replace(userValue, QStringLiteral("VOBROWUID=#"));
}

// What a widget shows on the screen now, and what it would draw afresh.
QImage onScreen(const QWidget *w)
{
    // grabWindow works on the top-level window, so the widget's corner has to be given in that
    // window's coordinates.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage drawnAfresh(QWidget *w)
{
    // grab() makes the widget paint itself into a pixmap, whatever the screen shows. Both helpers
    // convert to the same format, because QImage counts images of different formats as unequal.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Adds the gestures and snapshots these tests share to the common window session. Calculations
// have to be stored before the window is opened, and handBack() comes last because it hands the
// order back.
struct Session : kxtest::MemoryWindowSession {
    void pressF4OnRow(int row)
    {
        TDataGrid *sheet = &kxtest::sheetOf(window.get());
        sheet->SetRow(row);
        sheet->SetCol(sheet->FieldIndex(SheetFields::Loehne));
        sheet->setFocus();
        // Focusing the sheet may pass the focus on to its in-place editor, so the key goes to
        // whichever widget holds it, as a real key press would. The sheet itself is the fallback
        // when nothing has the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet;
        QTest::keyClick(target, Qt::Key_F4);
    }

    // "filled|wages" entries typed into the wages of rows before anything else.
    bool openWithRows(const QStringList &stored, const QStringList &descriptions, const QStringList &typed)
    {
        // A stored entry needs both separators, since three fields are read: "Estrich|4,00|" gives
        // wages 4,00 and an empty third value, and "Fliesen||" gives two empty values.
        for (const QString &s : stored) {
            const QStringList f = s.split(u'|');
            store(f[0], f[1], f[2]);
        }
        QJsonArray parts;
        for (int i = 0; i < descriptions.size(); ++i)
            parts.append(part({.row = QString::number(i + 1),
                               .pos = QStringLiteral("01.%1").arg(i + 1),
                               .desc = descriptions[i],
                               .qty = 2,
                               .price = 10}));
        if (!open(order(parts)))
            return false;
        // The first field is the grid row, counted from 1: "2|5,50" writes 5,50 into the wages of
        // row 2. Writing through SetCells is expected to leave Modified() false and the undo stack
        // empty, which the checks after "Auto" rely on.
        for (const QString &t : typed) {
            const QStringList f = t.split(u'|');
            sheet().SetCells(sheet().FieldIndex(SheetFields::Loehne), f[0].toInt(), f[1]);
        }
        return true;
    }

    // Hands back with "Ja" and returns what was written: the calculation
    // file, the document the host received, the memory's stored items.
    QStringList handBack()
    {
        // Has to exist before the click, because the click does not return until the question has
        // been answered.
        kxtest::BoxAnswers boxes(1);
        QTest::mouseClick(kxtest::buttonOf(window.get(), "FOK"), Qt::LeftButton);
        // Latin-1 turns each byte into one character, so differing bytes stay different whatever
        // encoding the files use.
        QStringList written{withoutRowNumbers(QString::fromLatin1(kxtest::readFile(window->Session().CalcFileName()))),
                            withoutRowNumbers(QString::fromLatin1(
                                kxtest::readFile(QDir(receivedDir()).filePath("outdata-0001.json"))))};
        // Opened again after the hand-back so that the rows read below include what it stored.
        memory->OpenMemory(dataDir());
        for (const TMemoryRow &row : memory->AllRows())
            written << row.Description + u'=' + withoutRowNumbers(row.Data);
        return written;
    }
};

} // namespace

class TestLiveImportFrmMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected cell texts use a decimal comma, as in "15,70".
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void f4TakesOverAnEarlierCalculation()
    {
        Session s;
        s.store("mauerwerk ks", "12,50", "3,20");
        QVERIFY(s.open(order({part({.row = "1", .pos = "01.10", .desc = "Innenputz", .qty = 4, .price = 8}),
                              part({.row = "2", .pos = "01.20", .desc = "Mauerwerk KS", .qty = 2, .price = 10})})));
        QVERIFY(s.window->Session().CanPost());
        QVERIFY(!s.window->Session().Modified());
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("10,00"));

        bool listed = false;
        // A failed QVERIFY in here leaves just the lambda, not the test. The flag is therefore set
        // after the checks, and the test verifies it once F4 has returned.
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QVERIFY(frm->FOK->isEnabled());
            QCOMPARE(frm->DG->Cells(frm->DG->FieldIndex("Description1"), 1), QStringLiteral("mauerwerk ks"));
            listed = true;
            QTest::keyClick(frm->DG, Qt::Key_Return);
        });
        s.pressF4OnRow(2);
        QVERIFY(listed);

        QCOMPARE(s.cell(SheetFields::Time, 2), QStringLiteral("30"));
        QCOMPARE(s.cell(SheetFields::Loehne, 2), QStringLiteral("12,50"));
        QCOMPARE(s.cell(SheetFields::Stoffe, 2), QStringLiteral("3,20"));
        QCOMPARE(s.cell(SheetFields::Geraete, 2), QString());
        // 12,50 wages plus 3,20 materials give 15,70, replacing the 10,00 the order came with.
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("15,70")); // the price follows
        QCOMPARE(s.cell(SheetFields::State, 2), QStringLiteral("0"));
        // The stored text is "mauerwerk ks": the match ignores case, and the row keeps its own
        // spelling.
        QCOMPARE(s.cell(SheetFields::Description1, 2), QStringLiteral("Mauerwerk KS"));
        QCOMPARE(s.cell(SheetFields::Quantity, 2), QStringLiteral("2,000"));
        QCOMPARE(s.cell(SheetFields::Unit, 2), QStringLiteral("m²"));
        QCOMPARE(s.cell(SheetFields::OldPrice, 2), QStringLiteral("10,00"));
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString()); // the other row stays
        QVERIFY(s.window->Session().Modified());
    }

    void cancellingF4LeavesTheSheetUnchanged()
    {
        Session s;
        s.store("Innenputz", "7,00", "");
        QVERIFY(s.open(order({part({.row = "1", .pos = "01.10", .desc = "Innenputz", .qty = 4, .price = 8})})));
        onModal<TFindFrm>([](TFindFrm *frm) { QTest::keyClick(frm, Qt::Key_Escape); });
        s.pressF4OnRow(1);
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("8,00"));
        QVERIFY(!s.window->Session().Modified());
    }

    void readOnlySheetTakesNothingOver()
    {
        Session s;
        s.store("Innenputz", "7,00", "");
        QVERIFY(s.open(order({part({.row = "1", .pos = "01.10", .desc = "Innenputz", .qty = 4, .price = 8})}), false));
        QVERIFY(!s.window->Session().CanPost());
        QVERIFY(!kxtest::buttonOf(s.window.get(), "FAUTO")->isEnabled());
        bool listed = false;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QVERIFY(!frm->FOK->isEnabled());
            // The listed row does carry an entry, so the Return below has something it could take
            // over and the unchanged sheet is due to the read-only state.
            QVERIFY(frm->DG->Objects(0, 1));
            listed = true;
            QTest::keyClick(frm->DG, Qt::Key_Return);
        });
        s.pressF4OnRow(1);
        QVERIFY(listed);
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QVERIFY(!s.window->Session().Modified());

        // "Auto" on a read-only sheet asks nothing and changes nothing.
        QTimer *answering = onModal<TFSB_BOX>([](TFSB_BOX *box) {
            box->reject();
            QFAIL("Auto fragt bei schreibgeschützter Tabelle");
        });
        // Called directly because the button is disabled and would ignore a mouse click.
        s.window->FAUTOClick();
        // The handler is still waiting for a box, so it is removed before it can answer a later
        // one.
        delete answering;
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QVERIFY(!s.window->Session().Modified());
    }

    void autoFillsEveryRowOfAStoredDescription()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(order({part({.row = "1", .pos = "01.10", .desc = "Mauerwerk KS", .qty = 2, .price = 10}),
                              part({.row = "2", .pos = "01.20", .desc = "Innenputz", .qty = 4, .price = 8}),
                              part({.row = "3", .pos = "01.30", .desc = "mauerwerk ks", .price = 11})})));
        QStringList boxes;
        onModal<TFSB_BOX>([&](TFSB_BOX *question) {
            boxes << question->HTMLabel->html();
            QTest::mouseClick(question->BtnYes, Qt::LeftButton);
            // Question and result are the same class, so the handler for the result is registered
            // only after the question has been answered.
            onModal<TFSB_BOX>([&](TFSB_BOX *result) {
                boxes << result->HTMLabel->html();
                result->reject();
            });
        });
        QTest::mouseClick(kxtest::buttonOf(s.window.get(), "FAUTO"), Qt::LeftButton);
        // Rows 1 and 3 match, the latter despite its lower case, which makes 2.
        QCOMPARE(boxes, (QStringList{kAutoCalculationQuestion, QStringLiteral("</b>Insgesamt <b>2</b> gefunden.")}));
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("15,70"));
        QCOMPARE(s.cell(SheetFields::Price, 3), QStringLiteral("15,70"));
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("8,00"));
        QCOMPARE(s.cell(SheetFields::State, 2), QStringLiteral("1"));
        QVERIFY(s.window->Session().Modified());
    }

    // "Auto" leaves the sheet, the calculation file, the hand-back and the
    // memory exactly as taking over each row's calculation one by one does;
    // it is one undo step, repaints the sheet and keeps the current cell.
    void autoFillsAsTakingOverRowByRow_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("found");
        // "Fliesen" is stored without any values and still counts as found: rows 1, 3, 4, 6 and 7
        // of the first case give 5.
        const QStringList stored{"Mauerwerk KS|12,50|3,20", "Estrich|4,00|", "Fliesen||"};
        QTest::newRow("repeated descriptions, rows without a match")
            << stored << QStringList{"Mauerwerk KS", "Innenputz", "mauerwerk ks", "Estrich", "Dach", "Estrich", "Fliesen"}
            << QStringList{} << 5;
        // Row 1 has wages typed over a description that matches, rows 2 and 4 have them where
        // nothing matches, so both overwriting and leaving alone are covered.
        QTest::newRow("rows already filled") << stored << QStringList{"Estrich", "Innenputz", "Mauerwerk KS", "Dach"}
                                             << QStringList{"1|99,00", "2|5,50", "4|1,25"} << 2;
        QTest::newRow("nothing matches") << stored << QStringList{"Innenputz", "Dach"} << QStringList{"2|7,00"} << 0;
    }
    void autoFillsAsTakingOverRowByRow()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, descriptions);
        QFETCH(QStringList, typed);
        QFETCH(int, found);

        // The reference run has its own scope, so its window and session are gone before the run
        // with "Auto" starts from the same input.
        QStringList oneByOne;
        QStringList oneByOneWritten;
        {
            Session s;
            QVERIFY(s.openWithRows(stored, descriptions, typed));
            // The lookup below bypasses the window's own actions, so the memory has to be opened
            // here.
            s.memory->OpenMemory(s.dataDir());
            for (int r = 1; r < s.sheet().RowCount(); ++r)
                if (const auto item = s.memory->FindCalculation(s.cell(SheetFields::Description1, r)))
                    ApplyCalculationItem(s.sheet().Data(), r, *item);
            // Taken before the hand-back, to match the moment at which the sheet is read after
            // "Auto".
            oneByOne = sheetCells(s.sheet());
            oneByOneWritten = s.handBack();
        }

        Session s;
        QVERIFY(s.openWithRows(stored, descriptions, typed));
        TDataGrid &sheet = s.sheet();
        sheet.SetRow(2);
        sheet.SetCol(sheet.FieldIndex(SheetFields::Loehne));
        const QStringList before = sheetCells(sheet);
        // The screen must be up to date before "Auto" runs; otherwise the later comparison could
        // not show that "Auto" caused the repaint. Painting is asynchronous, hence the retry.
        QTRY_VERIFY(onScreen(sheet.viewport()) == drawnAfresh(sheet.viewport()));

        // The user reaches "Auto" by keyboard and answers with Enter.
        kxtest::buttonOf(s.window.get(), "FAUTO")->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), kxtest::buttonOf(s.window.get(), "FAUTO"));
        QStringList boxes;
        onModal<TFSB_BOX>([&](TFSB_BOX *question) {
            boxes << question->HTMLabel->html();
            // The key goes to whatever the box has focused, so this also checks that Enter means
            // yes without touching the mouse.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            onModal<TFSB_BOX>([&](TFSB_BOX *result) {
                boxes << result->HTMLabel->html();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        });
        QTest::keyClick(kxtest::buttonOf(s.window.get(), "FAUTO"), Qt::Key_Space);
        QCOMPARE(boxes, (QStringList{kAutoCalculationQuestion, AutoCalculationResultText(found)}));

        const QStringList after = sheetCells(sheet);
        QCOMPARE(after, oneByOne);
        QCOMPARE(s.window->Session().Modified(), found > 0);
        // Five filled rows still make one step, and a run without a match must not leave an empty
        // one.
        QCOMPARE(s.undo().Stack().count(), found > 0 ? 1 : 0);
        QCOMPARE(sheet.Row(), 2);
        QCOMPARE(sheet.Col(), sheet.FieldIndex(SheetFields::Loehne));
        // The keys go back to the rows, where Strg+Z and typing go on.
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        QTRY_VERIFY(QApplication::focusWidget() == &sheet || QApplication::focusWidget() == sheet.InplaceEditor());
        // No cell shows what it held before.
        QTRY_VERIFY(onScreen(sheet.viewport()) == drawnAfresh(sheet.viewport()));

        // Back on the sheet a screen reader reads the current cell as it is now.
        sheet.setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(sheet.hasFocus() || sheet.InplaceEditor()->hasFocus());
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&sheet);
        QVERIFY(table);
        QAccessibleInterface *current = table->focusChild();
        QVERIFY(current);
        const QString wages = s.cell(SheetFields::Loehne, 2);
        // An empty cell is read as "leer". Row 2 matches nothing in these cases, so its wages are
        // empty in the first, 5,50 in the second and 7,00 in the third.
        QCOMPARE(current->text(QAccessible::Name), wages.isEmpty() ? QStringLiteral("leer") : wages);

        if (found > 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            // The snapshot was taken after the wages were typed, so undo has to bring back those
            // values and not empty cells.
            QCOMPARE(sheetCells(sheet), before);
            QVERIFY(!s.window->Session().Modified());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(sheetCells(sheet), after);
            QVERIFY(s.window->Session().Modified());
        }
        // Runs after the redo, so the filled sheet is what gets written and compared with the
        // row-by-row files.
        QCOMPARE(s.handBack(), oneByOneWritten);
    }

    void answeringNoToAutoChangesNothing()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(order({part({.row = "1", .pos = "01.10", .desc = "Mauerwerk KS", .qty = 2, .price = 10})})));
        QStringList boxes;
        onModal<TFSB_BOX>([&](TFSB_BOX *question) {
            boxes << question->HTMLabel->html();
            QTest::mouseClick(question->BtnNo, Qt::LeftButton);
        });
        QTest::mouseClick(kxtest::buttonOf(s.window.get(), "FAUTO"), Qt::LeftButton);
        // A single entry shows that no result box followed the refusal.
        QCOMPARE(boxes, QStringList{kAutoCalculationQuestion});
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("10,00"));
        QVERIFY(!s.window->Session().Modified());
    }
};

// The .moc include has to follow because the Q_OBJECT class is defined in this source file and not
// in a header.
KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrmMemory)
#include "test_ULiveImportFrmMemory.moc"
