// The calculation sheet's rules without any window: what a write does can be
// told from the document alone.

#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

std::unique_ptr<TSheetDocument> calculationSheet(int rows)
{
    auto sheet = std::make_unique<TSheetDocument>(TSheetDocument::TRules::Calculation);
    DefineSheetFields(sheet->Data());
    sheet->Data().SetRowCount(rows + 1);
    return sheet;
}

int col(const TSheetDocument &sheet, const QString &field)
{
    return sheet.FieldIndex(field);
}

} // namespace

class TestSheetDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }

    // A write through the data, as core code makes it, runs the price rule
    // at once and announces the change before the rule and the write after it.
    void writeRunsThePriceRule()
    {
        using namespace SheetFields;
        const auto sheet = calculationSheet(1);
        QStringList events;
        connect(sheet.get(), &TSheetDocument::CellChanged, this,
                [&](int c, int, const QString &, const QString &t) { events << sheet->Data().FieldName(c) + '=' + t; });
        connect(sheet.get(), &TSheetDocument::CellWritten, this,
                [&](int c, int) { events << "written " + sheet->Data().FieldName(c); });
        sheet->Data().SetCells(col(*sheet, Loehne), 1, QStringLiteral("12,5"));
        QCOMPARE(sheet->Cells(col(*sheet, Price), 1), QStringLiteral("12,50"));
        QCOMPARE(events, (QStringList{"LÖHNE=12,5", "STATE=0", "written STATE", "PRICE=12,50", "written PRICE",
                                      "written LÖHNE"}));
    }

    // Inside an edit the rule waits: each written row is recalculated once
    // when the outermost edit ends, and the views refresh once.
    void editDefersTheRuleToItsEnd()
    {
        using namespace SheetFields;
        const auto sheet = calculationSheet(3);
        QSignalSpy refreshed(sheet.get(), &TSheetDocument::Refreshed);
        QSignalSpy written(sheet.get(), &TSheetDocument::CellWritten);
        {
            const TSheetDocument::Edit outer(*sheet);
            {
                const TSheetDocument::Edit inner(*sheet);
                sheet->SetCells(col(*sheet, Loehne), 1, QStringLiteral("1"));
                sheet->SetCells(col(*sheet, Stoffe), 1, QStringLiteral("2"));
            }
            sheet->SetCells(col(*sheet, OldPrice), 3, QStringLiteral("7"));
            QCOMPARE(sheet->Cells(col(*sheet, Price), 1), QString());
            QCOMPARE(refreshed.count(), 0);
        }
        QCOMPARE(sheet->Cells(col(*sheet, Price), 1), QStringLiteral("3,00"));
        QCOMPARE(sheet->Cells(col(*sheet, State), 1), QStringLiteral("0"));
        QCOMPARE(sheet->Cells(col(*sheet, Price), 2), QString()); // not written: not recalculated
        QCOMPARE(sheet->Cells(col(*sheet, Price), 3), QStringLiteral("7,00"));
        QCOMPARE(sheet->Cells(col(*sheet, State), 3), QStringLiteral("1"));
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(written.count(), 0);
    }

    // A plain sheet (a list, an editor's grid) has no rule and no history.
    void plainSheetHasNoRules()
    {
        TSheetDocument sheet;
        DefineSheetFields(sheet.Data());
        sheet.TypeCell(col(sheet, SheetFields::Loehne), 1, QStringLiteral("5"));
        QCOMPARE(sheet.Cells(col(sheet, SheetFields::Price), 1), QString());
        QVERIFY(!sheet.UndoAvailable());
        QCOMPARE(sheet.UndoStack().count(), 0);
    }

    // Typing is a step of its own that later keystrokes of the cell edit
    // extend; a step groups an action; the derived cells are never recorded
    // but follow on undo; loading outside a step is no change; read-only
    // has no undo. The modified state follows the history.
    void undoAndModified()
    {
        using namespace SheetFields;
        const auto sheet = calculationSheet(2);
        const int loehne = col(*sheet, Loehne);
        sheet->SetCells(col(*sheet, Description1), 1, QStringLiteral("geladen"));
        QCOMPARE(sheet->UndoStack().count(), 0);
        QVERIFY(!sheet->Modified());

        sheet->TypeCell(loehne, 1, QStringLiteral("1"));
        sheet->TypeCell(loehne, 1, QStringLiteral("12"));
        QCOMPARE(sheet->UndoStack().count(), 1);
        QCOMPARE(sheet->UndoStack().undoText(), QStringLiteral("Eingabe in Löhne"));
        QVERIFY(sheet->Modified());
        {
            TSheetDocument::Step step(*sheet, QStringLiteral("Auto (2 Zeilen)"));
            sheet->SetCells(col(*sheet, Stoffe), 1, QStringLiteral("3"));
            sheet->SetCells(col(*sheet, Stoffe), 2, QStringLiteral("4"));
            QCOMPARE(step.ChangedRows(), 2);
        }
        QCOMPARE(sheet->UndoStack().count(), 2);
        QCOMPARE(TSheetDocument::StepCells(sheet->UndoStack().command(1)), qsizetype(2));
        QCOMPARE(sheet->Cells(col(*sheet, Price), 1), QStringLiteral("15,00"));

        QSignalSpy applied(sheet.get(), &TSheetDocument::StepApplied);
        sheet->Undo();
        QCOMPARE(sheet->Cells(col(*sheet, Price), 1), QStringLiteral("12,00"));
        QCOMPARE(applied.count(), 1);
        sheet->Undo();
        QCOMPARE(sheet->Cells(loehne, 1), QString());
        QVERIFY(!sheet->Modified()); // back at the loaded state
        sheet->Redo();
        QCOMPARE(sheet->Cells(loehne, 1), QStringLiteral("12"));
        sheet->MarkSaved(true);
        QVERIFY(!sheet->Modified());

        sheet->SetReadOnly(true);
        QVERIFY(!sheet->CanRedo());
        sheet->TypeCell(loehne, 2, QStringLiteral("9"));
        QCOMPARE(sheet->UndoStack().count(), 2);
    }

    // Clearing and resizing through the data are told to the views.
    void rowsAreAnnounced()
    {
        const auto sheet = calculationSheet(4);
        QSignalSpy about(sheet.get(), &TSheetDocument::RowsAboutToChange);
        QSignalSpy cleared(sheet.get(), &TSheetDocument::Cleared);
        sheet->Data().SetRowCount(10);
        QCOMPARE(about.takeFirst().at(0).toInt(), 10);
        sheet->Data().ClearRows();
        QCOMPARE(about.takeFirst().at(0).toInt(), TSheetData::kMinRowCount);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(sheet->Data().RowCount(), TSheetData::kMinRowCount);
    }
};

QTEST_GUILESS_MAIN(TestSheetDocument)
#include "test_USheetDocument.moc"
