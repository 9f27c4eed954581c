#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Number texts in the user's locale format. Cells and documents hold numbers
// as text; these helpers are the only way in and out.

// Numbers are read and written with the separators of the QLocale given
// (the user's), never with the C library's locale.

// Converts text with the locale's decimal separator. Blanks around the number,
// a sign and an exponent are accepted, thousands separators are not. Nothing
// for text that does not convert (the empty text included) or whose value a
// double cannot hold.
std::optional<double> ParseNumber(QStringView text, const QLocale &locale = QLocale());

// ParseNumber, with 0 for text that does not convert.
double TextToNumber(QStringView text, const QLocale &locale = QLocale());

// Text that is not blank and still does not convert: a typing fault that
// TextToNumber would silently count as 0.
bool IsUnreadableNumber(QStringView text, const QLocale &locale = QLocale());

// Text that converts and that a cell's number keeps digit for digit: at most
// 15 significant digits, none of them beyond the 15th place before the point,
// and at most maxDecimals places after it (-1: any). "1e308" or
// "12345678901234567890,12" convert, yet a cell would show other digits.
bool HoldsExactly(QStringView text, int maxDecimals = -1, const QLocale &locale = QLocale());

// Removes every occurrence of the locale's thousands separator.
QString StripThousandSeparators(QStringView text, const QLocale &locale = QLocale());

// Writes value by a picture pattern: "0" a digit always written, "#" a digit
// written only when significant, the first "." the decimal separator's place,
// a "," anywhere switches on grouping by threes. Rounds half away from zero on
// the value reduced to 15 significant digits.
QString FormatNumber(QStringView pattern, double value, const QLocale &locale = QLocale());

// Where the environment names no locale (C or POSIX: a service, cron, ssh
// without LANG) numbers are German, the program's own language, instead of
// the C locale's points; a locale the user did choose is followed. Call once
// the application object exists.
void UseGermanNumbersWithoutLocale();

// Lines of a text as a string list reads them: CR, LF or CR LF end a line, a
// final line break adds no empty line.
QStringList SplitLines(const QString &text);
// The lines, each followed by CR LF.
QString JoinLines(const QStringList &lines);
// The name of a "Name=Value" line; empty when the line has no "=".
QString NameOf(const QString &line);
