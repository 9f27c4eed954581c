#include "AppTestSupport.h"
#include "TestSupport.h"
#include "app/UEditorFrm.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "app/USheetUndo.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "memory/UFindFrm.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"
#include "ui/dialogs/UIPopup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

// Undo and redo of the sheet through the user's keys and the sheet's menu,
// in the real window against the real exchange service and a real memory.

namespace {

using namespace SheetFields;

using kxtest::part;

// The orders of these tests carry one address.
QJsonObject order(const QJsonArray &parts)
{
    return kxtest::order(parts, {.addresses = QStringList{"Bauherr"}});
}

const QJsonObject kThreeRows =
    order({part({.row = "1", .pos = "01.10", .desc = "Mauerwerk KS", .qty = 2, .price = 10}),
           part({.row = "2", .pos = "01.20", .desc = "Innenputz", .qty = 2, .price = 8}),
           part({.row = "3", .pos = "01.30", .desc = "mauerwerk ks", .qty = 2, .price = 11})});

using kxtest::onModal;

QWidget *focused()
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        qFatal("Kein Element hat den Fokus");
    return w;
}

// Keys as the user types them, to whatever has the focus.
void type(const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(focused(), c.toLatin1());
}

void undoKey()
{
    QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier);
}

void redoKey()
{
    QTest::keyClick(focused(), Qt::Key_Y, Qt::ControlModifier);
}

struct Session : kxtest::MemoryWindowSession {
    // Row price, its state and the cost cell in one text, so one compare
    // shows what a step restored.
    QString row(int r) const
    {
        return QStringList{cell(Time, r), cell(Loehne, r), cell(IntLoehne, r), cell(Stoffe, r), cell(Price, r),
                           cell(State, r)}
            .join(u'|');
    }

    // Puts the sheet's current cell on (field, row) with the keyboard focus.
    void goTo(const QString &field, int r)
    {
        // Back from a modal window the offscreen platform activates nothing.
        QVERIFY(kxtest::activate(window->windowHandle()));
        sheet().setFocus();
        sheet().SetRow(r);
        sheet().SetCol(sheet().FieldIndex(field));
        QVERIFY(sheet().hasFocus() || sheet().isAncestorOf(focused()));
    }

    // Opens the sheet's menu with the right mouse button on the current cell,
    // in its editor when one is open.
    TTextoxPopupMenu *rightClick()
    {
        QWidget *target = sheet().EditorMode() ? static_cast<QWidget *>(sheet().InplaceEditor()) : sheet().viewport();
        const QPoint at = sheet().EditorMode() ? target->rect().center()
                                               : sheet().CellRect(sheet().Col(), sheet().Row()).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &click);
        auto *popup = kxtest::component<TTextoxPopupMenu>(window.get(), "FPopup");
        return QTest::qWaitForWindowExposed(popup) ? popup : nullptr;
    }

    // The captions and enabling of the menu's two history items.
    QStringList historyItems()
    {
        TTextoxPopupMenu *menu = rightClick();
        if (!menu)
            return {};
        QStringList items;
        for (QAction *a : menu->actions().mid(0, 2))
            items << a->text() + (a->isEnabled() ? "" : " (aus)");
        menu->close();
        sheet().setFocus();
        return items;
    }
};

} // namespace

class TestSheetUndo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    // One cell edit is one step, however many keys it took; Strg+Z and
    // Strg+Y work in the open cell editor as in the sheet.
    void typingIsOneStepPerCellEdit()
    {
        Session s;
        QVERIFY(s.open(kThreeRows));
        const QString loaded = s.row(1);
        QCOMPARE(loaded, QStringLiteral("||||10,00|1"));

        s.goTo(Loehne, 1);
        type("12,5");
        QCOMPARE(s.row(1), QStringLiteral("|12,5|||12,50|0"));
        QVERIFY(s.window->Session().Modified());
        QCOMPARE(s.undo().Stack().count(), 1);
        QCOMPARE(s.undo().UndoCaption(), QStringLiteral("Rückgängig: Eingabe in Löhne"));

        QVERIFY(s.sheet().EditorMode());
        undoKey(); // in the cell editor
        QCOMPARE(s.row(1), loaded);
        QCOMPARE(s.sheet().InplaceEditor()->text(), QString());
        QVERIFY(!s.window->Session().Modified());
        redoKey();
        QCOMPARE(s.row(1), QStringLiteral("|12,5|||12,50|0"));
        QCOMPARE(s.sheet().InplaceEditor()->text(), QStringLiteral("12,5"));
        QVERIFY(s.window->Session().Modified());

        // The next cell is the next step; Strg+Umschalt+Z redoes as well.
        s.goTo(Stoffe, 1);
        type("3");
        QCOMPARE(s.undo().Stack().count(), 2);
        QCOMPARE(s.cell(Price, 1), QStringLiteral("15,50"));
        undoKey();
        QCOMPARE(s.row(1), QStringLiteral("|12,5|||12,50|0"));
        QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.cell(Price, 1), QStringLiteral("15,50"));

        // In the sheet without an open editor.
        s.sheet().HideEditor();
        QVERIFY(!s.sheet().EditorMode());
        undoKey();
        undoKey();
        QCOMPARE(s.row(1), loaded);
        QVERIFY(!s.window->Session().Modified());
        QVERIFY(!s.undo().CanUndo());
        undoKey(); // nothing left: nothing happens
        QCOMPARE(s.row(1), loaded);

        // Typed and taken back by hand: back at the loaded state.
        s.goTo(Geraete, 2);
        type("7");
        QVERIFY(s.window->Session().Modified());
        QTest::keyClick(focused(), Qt::Key_Backspace);
        QCOMPARE(s.cell(Geraete, 2), QString());
        QVERIFY(!s.window->Session().Modified());
    }

    void editorTakeoverUndone()
    {
        Session s;
        QVERIFY(s.open(kThreeRows));
        const QString loaded = s.row(1);
        onModal<TEditorFrm>([](TEditorFrm *ed) {
            QVERIFY(kxtest::activate(ed->windowHandle()));
            ed->DG->setFocus();
            ed->DG->SetCol(ed->DG->FieldIndex("Quantity"));
            type("2");
            ed->DG->SetCol(ed->DG->FieldIndex("Price"));
            type("45");
            QTest::mouseClick(ed->FOK, Qt::LeftButton);
        });
        s.goTo(Loehne, 1);
        QTest::keyClick(focused(), Qt::Key_F2);
        const QString taken = s.row(1);
        QVERIFY2(taken.startsWith(QStringLiteral("|90,00|{\"Items\":[{\"Quantity\":\"2\"")), qPrintable(taken));
        QVERIFY(taken.endsWith(QStringLiteral("|90,00|0")));
        QCOMPARE(s.undo().UndoCaption(), QStringLiteral("Rückgängig: Löhne bearbeiten"));
        QCOMPARE(s.undo().Stack().count(), 1);
        QVERIFY(s.window->Session().Modified());

        s.goTo(Loehne, 1);
        undoKey();
        QCOMPARE(s.row(1), loaded); // cell, line list, price and state
        QVERIFY(!s.window->Session().Modified());
        redoKey();
        QCOMPARE(s.row(1), taken);

        // Opened and accepted unchanged, or cancelled: no step.
        onModal<TEditorFrm>([](TEditorFrm *ed) { ed->FOK->click(); });
        s.goTo(Loehne, 1);
        QTest::keyClick(focused(), Qt::Key_F2);
        onModal<TEditorFrm>([](TEditorFrm *ed) { QTest::keyClick(ed, Qt::Key_Escape); });
        s.goTo(Loehne, 1);
        QTest::keyClick(focused(), Qt::Key_F2);
        QCOMPARE(s.undo().Stack().count(), 1);
        QCOMPARE(s.row(1), taken);
    }

    void earlierCalculationTakeoverUndone()
    {
        Session s;
        s.store("Innenputz", "12,50", "3,20");
        QVERIFY(s.open(kThreeRows));
        s.goTo(Loehne, 2);
        type("5");
        const QString typed = s.row(2);
        QCOMPARE(typed, QStringLiteral("|5|||5,00|0"));

        onModal<TFindFrm>([](TFindFrm *frm) { QTest::keyClick(frm->DG, Qt::Key_Return); });
        QTest::keyClick(focused(), Qt::Key_F4);
        QCOMPARE(s.row(2), QStringLiteral("30|12,50||3,20|15,70|0"));
        QCOMPARE(s.undo().UndoCaption(), QStringLiteral("Rückgängig: Frühere Kalkulation übernehmen"));
        s.goTo(Loehne, 2);

        undoKey();
        QCOMPARE(s.row(2), typed);
        QVERIFY(s.window->Session().Modified()); // the typing is still there
        undoKey();
        QCOMPARE(s.row(2), QStringLiteral("||||8,00|1"));
        QVERIFY(!s.window->Session().Modified());
        redoKey();
        redoKey();
        QCOMPARE(s.row(2), QStringLiteral("30|12,50||3,20|15,70|0"));
    }

    // However many rows "Auto" fills, it is one step; undone, every row is
    // as before, prices and states included.
    void autoRunIsOneStep()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(kThreeRows));
        const QStringList before{s.row(1), s.row(2), s.row(3)};
        onModal<TFSB_BOX>([](TFSB_BOX *question) {
            QTest::mouseClick(question->BtnYes, Qt::LeftButton);
            onModal<TFSB_BOX>([](TFSB_BOX *result) { result->reject(); });
        });
        QTest::mouseClick(kxtest::buttonOf(s.window.get(), "FAUTO"), Qt::LeftButton);
        const QStringList after{s.row(1), s.row(2), s.row(3)};
        QCOMPARE(after, (QStringList{"30|12,50||3,20|15,70|0", before[1], "30|12,50||3,20|15,70|0"}));
        QCOMPARE(s.undo().Stack().count(), 1);
        QCOMPARE(s.undo().UndoCaption(), QStringLiteral("Rückgängig: Auto (2 Zeilen)"));
        // Only the changed cells: time, wages and materials of two rows.
        QCOMPARE(TSheetUndo::StepCells(s.undo().Stack().command(0)), qsizetype(6));

        s.goTo(Loehne, 2);
        undoKey();
        QCOMPARE((QStringList{s.row(1), s.row(2), s.row(3)}), before);
        QVERIFY(!s.window->Session().Modified());
        QCOMPARE(s.undo().RedoCaption(), QStringLiteral("Wiederholen: Auto (2 Zeilen)"));
        redoKey();
        QCOMPARE((QStringList{s.row(1), s.row(2), s.row(3)}), after);
        QVERIFY(s.window->Session().Modified());
    }

    void closingAsksByTheHistory_data()
    {
        QTest::addColumn<int>("undos");
        QTest::addColumn<bool>("asked");
        QTest::newRow("back at the loaded state") << 2 << false;
        QTest::newRow("another state") << 1 << true;
    }

    void closingAsksByTheHistory()
    {
        QFETCH(int, undos);
        QFETCH(bool, asked);
        Session s;
        QVERIFY(s.open(kThreeRows));
        s.goTo(Loehne, 1);
        type("4");
        s.goTo(Stoffe, 1);
        type("6");
        for (int i = 0; i < undos; ++i)
            undoKey();
        QStringList questions;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&questions] {
            if (auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget())) {
                questions << box->HTMLabel->html();
                QTest::mouseClick(box->BtnNo, Qt::LeftButton);
            }
        });
        answering.start(10);
        QVERIFY(s.window->close());
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(questions.first(), QStringLiteral("Diese Kalkulation wurde verändert!<br><b>Jetzt speichern?"));
        QCOMPARE(s.service->commands().count("OUTDATA"), 0);
    }

    // After a hand-back the handed-back state is the unchanged one.
    void savedStateIsTheCleanOne()
    {
        Session s;
        QVERIFY(s.open(kThreeRows));
        s.goTo(Loehne, 1);
        type("4");
        s.sheet().HideEditor();
        QVERIFY(s.window->SaveAndHandBack());
        QVERIFY(!s.window->Session().Modified());
        undoKey();
        QVERIFY(s.window->Session().Modified());
        redoKey();
        QVERIFY(!s.window->Session().Modified());
    }

    void menuItemsFollowTheHistory()
    {
        Session s;
        QVERIFY(s.open(kThreeRows));
        s.goTo(Loehne, 1);
        QCOMPARE(s.historyItems(), (QStringList{"Rückgängig (aus)", "Wiederholen (aus)"}));
        type("9");
        // Opened from the cell editor.
        QCOMPARE(s.historyItems(), (QStringList{"Rückgängig: Eingabe in Löhne", "Wiederholen (aus)"}));

        // Chosen in the menu.
        TTextoxPopupMenu *menu = s.rightClick();
        QVERIFY(menu);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(s.cell(Loehne, 1), QString());
        QCOMPARE(s.historyItems(), (QStringList{"Rückgängig (aus)", "Wiederholen: Eingabe in Löhne"}));
    }

    void readOnlySheetHasNoUndo()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(kThreeRows, false));
        QVERIFY(!s.undo().Available());
        s.goTo(Loehne, 1);
        type("5");
        QCOMPARE(s.cell(Loehne, 1), QString());
        onModal<TFindFrm>([](TFindFrm *frm) { QTest::keyClick(frm->DG, Qt::Key_Return); });
        QTest::keyClick(focused(), Qt::Key_F4);
        s.goTo(Loehne, 1);
        undoKey();
        QCOMPARE(s.undo().Stack().count(), 0);
        QCOMPARE(s.historyItems(), (QStringList{"Rückgängig (aus)", "Wiederholen (aus)"}));
        QVERIFY(!s.window->Session().Modified());
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestSheetUndo)
#include "test_USheetUndo.moc"
