// An order loaded into the sheet's data and its calculations restored,
// without the main window (as kalk-tool prints it).

#include "sheet/USheetColumns.h"
#include "workflow/USheetOrder.h"
#include "TestSupport.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UKeys.h"
#include "report/UCalcPrintout.h"
#include "text/UErrors.h"
#include "sheet/SheetData.h"
#include "sheet/USheetDocument.h"

#include <QtTest>

namespace {

// The caller owns the result and must keep it as long as it uses a reference or pointer into it.
// Text that does not parse ends the whole program, since a broken fixture would make the later
// comparisons meaningless.
std::unique_ptr<TKXCustomJSON> parse(const QString &text)
{
    auto doc = TKXJSONText::ParseDocument(text.toUtf8());
    if (!doc)
        qFatal("fixture is not JSON");
    return doc;
}

// Four lines: a title (hidden), a position with a row UID, a text line
// (hidden) and a position found by its key.
const QString kOrder = QStringLiteral(
    "{\"Parts\":["
    "{\"Row\":1,\"TypLine\":\"t\",\"Position\":\"01\",\"Description1\":\"Rohbau\",\"Price\":0},"
    "{\"Row\":2,\"TypLine\":\"\",\"Position\":\"01.01\",\"Description1\":\"Mauerwerk\",\"Quantity\":2.5,"
    "\"Unit\":\"m²\",\"Price\":1234.5,\"User\":\"VOBROWUID=77\\r\\n\",\"LongText\":\"lang\"},"
    "{\"Row\":3,\"TypLine\":\"d\",\"Description1\":\"Hinweis\"},"
    "{\"Row\":4,\"TypLine\":\"\",\"Position\":\"01.02\",\"Description1\":\"Putz\",\"Quantity\":120,\"Price\":18.25}"
    "]}");

// Cells takes the column first, then the row. Row 0 is no order line; the order's lines start at
// row 1.
QString cell(const TSheetData &sheet, const QString &field, int row)
{
    return sheet.Cells(sheet.FieldIndex(field), row);
}

} // namespace

// The tests feed JSON text through parse() and read the resulting sheet back as formatted text
// with cell(). OrderSheet is given an order and, optionally, earlier items: without items the
// order's price stands, with them it is worked out from the restored components. LoadOrderLines is
// also called directly, on a sheet whose fields were defined first.
class TestSheetOrder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. The expected texts, such as 1.234,50, use the
    // German decimal comma and thousands point.
    void initTestCase() { kxtest::useGermanLocale(); }

    void shownLinesBecomeRows()
    {
        using namespace SheetFields;
        const auto order = parse(kOrder);
        const auto document = OrderSheet(*order, nullptr);
        // The pointer leads into the document, which must stay alive while the sheet is read.
        const TSheetData *sheet = &document->Data();
        // Two of the four lines are shown, and row 0 comes on top.
        QCOMPARE(sheet->RowCount(), 3);
        QCOMPARE(cell(*sheet, Position, 1), QStringLiteral("01.01"));
        QCOMPARE(cell(*sheet, Description1, 1), QStringLiteral("Mauerwerk"));
        QCOMPARE(cell(*sheet, Quantity, 1), QStringLiteral("2,500")); // the quantity pattern
        QCOMPARE(cell(*sheet, Unit, 1), QStringLiteral("m²"));
        QCOMPARE(cell(*sheet, OldPrice, 1), QStringLiteral("1.234,50"));
        QCOMPARE(cell(*sheet, Price, 1), QStringLiteral("1.234,50"));
        QCOMPARE(cell(*sheet, State, 1), QStringLiteral("1")); // nothing calculated: the order's price
        QCOMPARE(cell(*sheet, OrgRow, 1), QStringLiteral("2"));
        // The User text carries a line end after 77, which must not become part of the value.
        QCOMPARE(sheet->GetUserValue(1, QStringLiteral("VOBROWUID")), QStringLiteral("77"));
        QCOMPARE(cell(*sheet, LongText, 1), QStringLiteral("lang"));
        QCOMPARE(cell(*sheet, OrgRow, 2), QStringLiteral("4"));
        QCOMPARE(TGridPrintoutSheet<TSheetData>(*sheet).DataRowCount(), 2);
    }

    // The row UID finds its item before the row key; a row without a UID is
    // found by its key; the price follows the restored components.
    void calculationsRestored()
    {
        using namespace SheetFields;
        const auto order = parse(kOrder);
        const auto items = parse(QStringLiteral(
            "[{\"ROWUID\":\"77\",\"HASH\":\"x\",\"TIME\":\"3\",\"LÖHNE\":\"2,00\",\"STOFFE\":\"3,25\"},"
            "{\"HASH\":\"%1\",\"SONSTIGES\":\"1.000\"}]")
                                     .arg(RowKey(QStringLiteral("01.02"), QStringLiteral("Putz"))));
        const auto document = OrderSheet(*order, items.get());
        const TSheetData *sheet = &document->Data();
        QCOMPARE(cell(*sheet, Time, 1), QStringLiteral("3"));
        // 2,00 from LÖHNE and 3,25 from STOFFE give 5,25 in place of the order's price; OldPrice
        // still shows 1.234,50.
        QCOMPARE(cell(*sheet, Price, 1), QStringLiteral("5,25"));
        QCOMPARE(cell(*sheet, State, 1), QStringLiteral("0"));
        QCOMPARE(cell(*sheet, OldPrice, 1), QStringLiteral("1.234,50"));
        QCOMPARE(cell(*sheet, Sonstiges, 2), QStringLiteral("1.000"));
        // The point in "1.000" groups thousands: the price is one thousand, not one. The
        // component's cell keeps the text as it was stored.
        QCOMPARE(cell(*sheet, Price, 2), QStringLiteral("1.000,00"));
        QCOMPARE(cell(*sheet, Time, 2), QString()); // a missing member empties its cell
    }

    void orderWithoutLinesLeavesOneEmptyRow()
    {
        // The parsed order lives only until the end of this statement, so the sheet read below has
        // to stand without it.
        const auto document = OrderSheet(*parse(QStringLiteral("{\"Parts\":[]}")), nullptr);
        const TSheetData *sheet = &document->Data();
        QCOMPARE(sheet->RowCount(), 2);
        for (int c = 0; c < sheet->ColCount(); ++c)
            QCOMPARE(sheet->Cells(c, 1), QString());
        // The empty row is there in the sheet but is not counted as data for printing.
        QCOMPARE(TGridPrintoutSheet<TSheetData>(*sheet).DataRowCount(), 0);
    }

    void lineWithoutRowNumberIsRefused()
    {
        const auto parts = parse(QStringLiteral("[{\"Row\":1,\"Position\":\"1\"},{\"Position\":\"2\"}]"));
        TSheetData sheet;
        // The fields must exist before lines are loaded, and FieldIndex below looks one of them
        // up.
        DefineSheetFields(sheet);
        QVERIFY_THROWS_EXCEPTION(EKXError, LoadOrderLines(sheet, *parts));
        try {
            // Loaded a second time because the macro above swallows the exception, and its message
            // is needed here.
            LoadOrderLines(sheet, *parts);
        } catch (const EKXError &e) {
            QCOMPARE(e.message(), QStringLiteral("Tarvex Version zu gering!"));
        }
        // The line before the refused one stays in the sheet: loading stops at the error and does
        // not undo what was written.
        QCOMPARE(sheet.Cells(sheet.FieldIndex(SheetFields::Position), 1), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestSheetOrder)
#include "test_USheetOrder.moc"
