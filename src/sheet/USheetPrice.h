#pragma once

#include <QString>

class TSheetData;

// A cell of the sheet as a number: thousands separators stripped, text that
// does not convert gives 0.
double SheetCellNumber(const TSheetData &sheet, int col, int row);

// A cost cell (Löhne, Stoffe, Geräte, Sonstiges) that holds text which does
// not read as a number, thousands separators stripped: the price rule counts
// it as 0, so the sheet marks it as a faulty entry instead of letting a typo
// pass as "not calculated". Likewise a quantity or price from the order that
// the sheet shows as the order gave it because no number cell holds it
// exactly ("NaN", "1e308", twenty digits).
bool SheetCellUnreadable(const TSheetData &sheet, int col, int row);

// How a quantity or price of the order stands in its cell: formatted by the
// pattern when a number cell holds it exactly (or it is empty, read as 0),
// otherwise the order's own text, so nothing the user did not touch changes.
QString OrderValueCell(QStringView pattern, const QString &orderText);

// The unit-price rule: after a write of the cell in fieldName, the row's price
// becomes the sum of its four component prices; a row whose components sum
// to nothing keeps its price from the order (OLDPRICE, written as the loader
// wrote it) and is marked by the state "1".
// Writes to the price and state cells themselves change nothing.
void RecalculateRow(TSheetData &sheet, const QString &fieldName, int row);
