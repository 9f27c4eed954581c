#pragma once

// Column layout files without the grid: one line "FieldName=width" per
// column, CR LF after every line, names in Windows-1252.

#include <QByteArray>
#include <QList>
#include <QString>

struct TColumnLayoutEntry {
    QString Name;
    int Width = 0;
    bool operator==(const TColumnLayoutEntry &) const = default;
};

namespace ColumnLayout {

// The width a line gets when its value is not an integer.
inline constexpr int kFallbackWidth = 20;

// The file of the columns in their order. Two names equal ignoring case
// share one line: the first one's place, the later one's width.
QByteArray Format(const QList<TColumnLayoutEntry> &columns);

// The lines of a file in their order, each with the width the first line of
// its name (ignoring case) gives: optional blanks, a sign and decimal digits,
// else kFallbackWidth. The text ends at a NUL byte; CR, LF or CR LF end a
// line; lines without "=" are left out.
QList<TColumnLayoutEntry> Parse(QByteArray data);

} // namespace ColumnLayout
