/*
 * Converts between single bytes and UTF-16 units by value, except for the 32 bytes from 0x80 to
 * 0x9F, which go through one table read by index in one direction and searched in the other.
 */
#include "text/UAnsi.h"

#include <array>

namespace {

constexpr unsigned char kFirstHighByte = 0x80;
constexpr unsigned char kFirstLatin1Byte = 0xA0;

// Unicode of the bytes 0x80..0x9F; unassigned bytes keep their own value.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t AnsiToUnicode(unsigned char b)
{
    if (b >= kFirstHighByte && b < kFirstLatin1Byte)
        return kHighTable[b - kFirstHighByte];
    return b;
}

char AnsiChar(char16_t c)
{
    if (c < kFirstHighByte || (c >= kFirstLatin1Byte && c <= 0xFF))
        return static_cast<char>(c);
    // The position found gives the byte: 0x2026 stands at index 5 and becomes 0x85. Unassigned
    // bytes are found the same way, as the table holds their own values.
    for (std::size_t i = 0; i < kHighTable.size(); ++i)
        if (kHighTable[i] == c)
            return static_cast<char>(kFirstHighByte + i);
    return '?';
}

QByteArray ToAnsi(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate without its partner falls through to AnsiChar and becomes a '?' of its own.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append('?'); // one code point, one replacement
            ++i;
            continue;
        }
        out.append(AnsiChar(c.unicode()));
    }
    return out;
}

QString FromAnsi(QByteArrayView bytes)
{
    // Leaving the buffer uninitialized is fine because the loop sets one character for each byte.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(AnsiToUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}
