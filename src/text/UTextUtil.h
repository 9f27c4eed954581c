#pragma once

#include <QLocale>
#include <QString>

// Number texts in the user's locale format. Cells and documents hold numbers
// as text; these helpers are the only way in and out.

// Converts text with the locale's decimal separator. Blanks around the number,
// a sign and an exponent are accepted, thousands separators are not. Text
// that does not convert, the empty text included, gives 0.
double TextToNumber(QStringView text, const QLocale &locale = QLocale());

// Removes every occurrence of the locale's thousands separator.
QString StripThousandSeparators(QStringView text, const QLocale &locale = QLocale());

// Writes value by a picture pattern: "0" a digit always written, "#" a digit
// written only when significant, the first "." the decimal separator's place,
// a "," anywhere switches on grouping by threes. Rounds half away from zero on
// the value reduced to 15 significant digits.
QString FormatNumber(QStringView pattern, double value, const QLocale &locale = QLocale());
