/*
 * Reads sheet cells as numbers, tells which entries cannot count as such, and derives a row's
 * price and state from its four cost cells. RecalculateRow writes through SetCells, so in a
 * document its results pass through the write path and call the rule again.
 */
#include "sheet/USheetPrice.h"

#include "sheet/USheetColumns.h"
#include "text/UTextUtil.h"
#include "sheet/SheetData.h"

double SheetCellNumber(const TSheetData &sheet, int col, int row)
{
    return TextToNumber(StripThousandSeparators(sheet.Cells(col, row)));
}

bool SheetCellUnreadable(const TSheetData &sheet, int col, int row)
{
    using namespace SheetFields;
    // A negative col means no column and could otherwise equal the index of a field the sheet
    // lacks.
    if (col < 0)
        return false;
    const QString text = StripThousandSeparators(sheet.Cells(col, row));
    if (col == sheet.FieldIndex(Loehne) || col == sheet.FieldIndex(Stoffe) || col == sheet.FieldIndex(Geraete) ||
        col == sheet.FieldIndex(Sonstiges))
        return IsUnreadableNumber(text);
    // OLDPRICE, the order's price beside PRICE, is marked there.
    if (col == sheet.FieldIndex(Quantity) || col == sheet.FieldIndex(Price))
        return !text.trimmed().isEmpty() && !HoldsExactly(text);
    return false;
}

QString OrderValueCell(QStringView pattern, const QString &orderText)
{
    if (orderText.trimmed().isEmpty() || HoldsExactly(orderText))
        return FormatNumber(pattern, TextToNumber(orderText));
    return orderText;
}

void RecalculateRow(TSheetData &sheet, const QString &fieldName, int row)
{
    using namespace SheetFields;
    // Ends the recursion that the two writes below start in a document.
    if (fieldName == Price || fieldName == State)
        return;
    const long double sum = static_cast<long double>(SheetCellNumber(sheet, sheet.FieldIndex(Loehne), row)) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Stoffe), row) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Geraete), row) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Sonstiges), row);
    // Only the sum counts: costs of 12 and 8 give state "0" and price 20, while 5 and -5 give
    // state "1" and the old price, like an empty row.
    sheet.SetCells(sheet.FieldIndex(State), row, sum == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    const int cOldPrice = sheet.FieldIndex(OldPrice);
    sheet.SetCells(sheet.FieldIndex(Price), row,
                   sum == 0 ? OrderValueCell(SheetPatterns::Price, StripThousandSeparators(sheet.Cells(cOldPrice, row)))
                            : FormatNumber(SheetPatterns::Price, static_cast<double>(sum)));
}
