// The unit-price rule on the sheet's data alone, without the main window.

#include "sheet/USheetColumns.h"
#include "sheet/USheetPrice.h"
#include "TestSupport.h"
#include "sheet/SheetData.h"

#include <QtTest>

namespace {

// The columns have to exist before a test looks them up with FieldIndex. No row is added here: the
// tests write straight into row 1, and each builds its own sheet, so no data row sees cells left
// by another.
std::unique_ptr<TSheetData> priceSheet()
{
    using namespace SheetFields;
    auto sheet = std::make_unique<TSheetData>();
    for (const QString &f : {Marker, Position, Quantity, Loehne, Stoffe, Geraete, Sonstiges, Price, OldPrice, State})
        sheet->AppendColumn(f);
    return sheet;
}

} // namespace

class TestSheetPrice : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The test data is in German notation, 1.234,50 for 1234.5,
    // and the helper aborts the whole program when that locale is not installed.
    void initTestCase() { kxtest::useGermanLocale(); }

    void priceFollowsComponents_data()
    {
        QTest::addColumn<QStringList>("components"); // LÖHNE, STOFFE, GERÄTE, SONSTIGES
        QTest::addColumn<QString>("oldPrice");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("state");
        // 10.50 + 2 + 0.25 gives 12.75. The old price of 99,00 plays no part because the sum is
        // not zero, and the state is 0.
        QTest::newRow("sum") << QStringList{"10,50", "2", "", "0,25"} << "99,00" << "12,75" << "0";
        QTest::newRow("thousands separators") << QStringList{"1.234,50", "1.000", "", ""} << "" << "2.234,50" << "0";
        QTest::newRow("nothing calculated keeps the order's price") << QStringList{"", "", "", ""} << "1.250,00"
                                                                    << "1.250,00" << "1";
        // 5 - 5 is 0, and a zero sum is treated like four empty cells: the old price is taken,
        // rewritten from 7 to 7,00, and the state becomes 1.
        QTest::newRow("components summing to zero") << QStringList{"5", "-5", "", ""} << "7" << "7,00" << "1";
        QTest::newRow("text that is no number counts 0") << QStringList{"abc", "3", "", ""} << "" << "3,00" << "0";
        // 0.005 lies halfway between 0.00 and 0.01; rounding half to even would give 0,00 instead.
        QTest::newRow("rounded half away from zero") << QStringList{"0,005", "", "", ""} << "" << "0,01" << "0";
        // A sum below zero is still a calculated price with state 0; it does not fall back to the
        // old price.
        QTest::newRow("negative sum") << QStringList{"-2,5", "", "", ""} << "" << "-2,50" << "0";
    }
    // The four cost cells are marked for text that is there and does not
    // read (the price rule itself still counts it as 0); the order's quantity
    // and price for text no number cell holds.
    void unreadableCostCells_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unreadable");
        using namespace SheetFields;
        QTest::newRow("wages typo") << Loehne << "7,028,400" << true;
        QTest::newRow("materials letters") << Stoffe << "abc" << true;
        QTest::newRow("equipment grouped") << Geraete << "1.234,50" << false;
        QTest::newRow("other empty") << Sonstiges << "" << false;
        QTest::newRow("other zero") << Sonstiges << "0" << false;
        // The same letters that mark a materials cell leave this column unmarked, so the answer
        // depends on the field as well as on the text.
        QTest::newRow("old price is no cost cell") << OldPrice << "abc" << false;
        QTest::newRow("quantity from the order beyond a number cell") << Quantity << "1e308" << true;
        QTest::newRow("quantity from the order, grouped") << Quantity << "1.234,500" << false;
        QTest::newRow("price from the order, twenty digits") << Price << "12345678901234567890,12" << true;
        QTest::newRow("price from the order, NaN") << Price << "NaN" << true;
        QTest::newRow("price, grouped") << Price << "1.234,50" << false;
        QTest::newRow("position is no cost cell") << Position << "01.02.00" << false;
    }
    void unreadableCostCells()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, unreadable);
        const auto sheet = priceSheet();
        sheet->SetCells(sheet->FieldIndex(field), 1, text);
        QCOMPARE(SheetCellUnreadable(*sheet, sheet->FieldIndex(field), 1), unreadable);
        // A column index of -1 has to give false, whatever text the row holds.
        QVERIFY(!SheetCellUnreadable(*sheet, -1, 1));
    }

    void priceFollowsComponents()
    {
        using namespace SheetFields;
        QFETCH(QStringList, components);
        QFETCH(QString, oldPrice);
        QFETCH(QString, price);
        QFETCH(QString, state);
        const auto sheet = priceSheet();
        // This order has to match the components column of the data function, since the two lists
        // are paired by index.
        const QStringList names{Loehne, Stoffe, Geraete, Sonstiges};
        for (int i = 0; i < names.size(); ++i)
            sheet->SetCells(sheet->FieldIndex(names[i]), 1, components[i]);
        sheet->SetCells(sheet->FieldIndex(OldPrice), 1, oldPrice);
        // Naming one changed field has to be enough: the call sums all four cost cells of the row,
        // not just Stoffe.
        RecalculateRow(*sheet, Stoffe, 1);
        QCOMPARE(sheet->Cells(sheet->FieldIndex(Price), 1), price);
        QCOMPARE(sheet->Cells(sheet->FieldIndex(State), 1), state);
    }

    // Writes to the price and its state are the rule's own: they start nothing.
    void priceAndStateWritesChangeNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("price") << SheetFields::Price;
        QTest::newRow("state") << SheetFields::State;
    }
    void priceAndStateWritesChangeNothing()
    {
        using namespace SheetFields;
        QFETCH(QString, field);
        const auto sheet = priceSheet();
        sheet->SetCells(sheet->FieldIndex(Loehne), 1, QStringLiteral("4"));
        // A marker text that no recalculation would write, so an unwanted run shows up as a
        // changed price.
        sheet->SetCells(sheet->FieldIndex(Price), 1, QStringLiteral("old"));
        RecalculateRow(*sheet, field, 1);
        QCOMPARE(sheet->Cells(sheet->FieldIndex(Price), 1), QStringLiteral("old"));
        QCOMPARE(sheet->Cells(sheet->FieldIndex(State), 1), QString());
        // Position is no cost field, yet naming it prices the row: 4 becomes 4,00. That shows the
        // earlier call left the price alone because of the field it named, not because the row had
        // nothing to calculate.
        RecalculateRow(*sheet, Position, 1);
        QCOMPARE(sheet->Cells(sheet->FieldIndex(Price), 1), QStringLiteral("4,00"));
    }
};

QTEST_GUILESS_MAIN(TestSheetPrice)
#include "test_USheetPrice.moc"
