/*
 * Reads numbers from the sheet's text cells and derives a row's price from its four cost columns,
 * falling back on the old price when they add up to zero.
 */
#include "app/USheetPrice.h"

#include "app/USheetColumns.h"
#include "text/UTextUtil.h"
#include "ui/grid/SheetData.h"

double SheetCellNumber(const TSheetData &sheet, int col, int row)
{
    return TextToNumber(StripThousandSeparators(sheet.Cells(col, row)));
}

bool SheetCellUnreadable(const TSheetData &sheet, int col, int row)
{
    using namespace SheetFields;
    // Only the four cost columns can be reported; text in any other column is accepted as it is.
    if (col < 0 || (col != sheet.FieldIndex(Loehne) && col != sheet.FieldIndex(Stoffe) &&
                    col != sheet.FieldIndex(Geraete) && col != sheet.FieldIndex(Sonstiges)))
        return false;
    return IsUnreadableNumber(StripThousandSeparators(sheet.Cells(col, row)));
}

void RecalculateRow(TSheetData &sheet, const QString &fieldName, int row)
{
    using namespace SheetFields;
    // These are the two cells written below. Returning here keeps a price that was entered
    // directly and stops the function from being triggered by its own results.
    if (fieldName == Price || fieldName == State)
        return;
    const long double sum = static_cast<long double>(SheetCellNumber(sheet, sheet.FieldIndex(Loehne), row)) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Stoffe), row) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Geraete), row) +
                            SheetCellNumber(sheet, sheet.FieldIndex(Sonstiges), row);
    // Costs of 12.5 and 7.5 give State "0" and a price of 20. A sum of 0 gives State "1" and the
    // old price, also when costs cancel out, such as 5 and -5.
    sheet.SetCells(sheet.FieldIndex(State), row, sum == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    const double value = sum == 0 ? SheetCellNumber(sheet, sheet.FieldIndex(OldPrice), row) : static_cast<double>(sum);
    sheet.SetCells(sheet.FieldIndex(Price), row, FormatNumber(SheetPatterns::Price, value));
}
