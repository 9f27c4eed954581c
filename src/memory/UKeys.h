#pragma once

#include "text/UElfHash.h"

#include <QByteArray>
#include <QString>

// The two keys of a calculated row. Keys already stored in memories and
// calculation files are compared with fresh ones, so both are exact.

// Largest value of the ELF hash (28 bits).
constexpr quint32 kMaxDescriptionKey = 0x0FFFFFFF;

// Windows-1252 lower-casing as the Windows ANSI rules do it: A-Z, the capitals
// 0xC0-0xD6 and 0xD8-0xDE, and Š Œ Ž Ÿ. "ß" and everything else stay.
QByteArray AnsiLowerCase(QByteArray bytes);


// Lower-cased ANSI text cut at every blank (0x20 only), each piece stemmed
// with German2, joined without separator. Exposed for kalk-tool.
QByteArray DescriptionStems(const QString &description);

// ELF hash of DescriptionStems: 0 .. kMaxDescriptionKey; 0 for empty and
// blank-only descriptions.
quint32 DescriptionKey(const QString &description);

// The 28-bit key collides ("Lastposition 100 Lage 20" and "Lastposition 200
// Lage 10" share one), so the memory tells descriptions of one key apart by
// their stems, compared as the key compares them: two descriptions are the
// same calculation when their stems are equal.
bool SameStems(const QString &a, const QString &b);

// A description as the memory on a server finds it: its key and the MD5 of
// its stems (32 lower-case hexadecimal digits), which the server's unique
// index covers beside the key (stems can be longer than an index entry).
struct TDescriptionId {
    quint32 Key = 0;
    QString StemKey;
    bool operator==(const TDescriptionId &) const = default;
};
TDescriptionId DescriptionId(const QString &description);

// MD5 of the ANSI bytes of position + description (no separator) as 32
// upper-case hexadecimal digits.
QString RowKey(const QString &position, const QString &description);
