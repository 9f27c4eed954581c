#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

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

// Lines of a text as a string list reads them: CR, LF or CR LF end a line, a
// final line break adds no empty line.
QStringList SplitLines(const QString &text);
// The lines, each followed by CR LF.
QString JoinLines(const QStringList &lines);
// The name of a "Name=Value" line; empty when the line has no "=".
QString NameOf(const QString &line);
