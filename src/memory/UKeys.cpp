/*
 * Turns descriptions into comparable keys: the text is converted to ANSI bytes, lower-cased, cut
 * at blanks, stemmed and joined, and that stem string feeds the hash, the equality test and the
 * server identity alike. RowKey stands apart and hashes the unstemmed text, so there case matters.
 */
#include "memory/UKeys.h"

#include "memory/UStemmer.h"
#include "text/UAnsi.h"

#include <QCryptographicHash>

namespace {

constexpr unsigned char kCaseOffset = 0x20;
constexpr unsigned char kMultiplySign = 0xD7; // × has no small form
constexpr unsigned char kBlank = 0x20;

unsigned char lowerAnsi(unsigned char b)
{
    // The accented capitals lie 0x20 below their small forms, so 0xC4 becomes 0xE4.
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != kMultiplySign))
        return b + kCaseOffset;
    // These four do not follow that offset: 0x8A moves by 0x10, 0x9F by 0x60.
    switch (b) {
    case 0x8A: return 0x9A; // Š
    case 0x8C: return 0x9C; // Œ
    case 0x8E: return 0x9E; // Ž
    case 0x9F: return 0xFF; // Ÿ
    default: return b;
    }
}

} // namespace

QByteArray AnsiLowerCase(QByteArray bytes)
{
    for (char &ch : bytes)
        ch = static_cast<char>(lowerAnsi(static_cast<unsigned char>(ch)));
    return bytes;
}

QByteArray DescriptionStems(const QString &description)
{
    const QByteArray lower = AnsiLowerCase(ToAnsi(description));
    QByteArray joined;
    joined.reserve(lower.size());
    qsizetype start = 0;
    while (start < lower.size()) {
        qsizetype end = lower.indexOf(static_cast<char>(kBlank), start);
        if (end < 0)
            end = lower.size();
        // Leading, trailing and repeated blanks give empty pieces, which are skipped.
        if (end > start)
            joined += StemGerman2(lower.mid(start, end - start));
        start = end + 1;
    }
    return joined;
}

quint32 DescriptionKey(const QString &description)
{
    return ElfHash(DescriptionStems(description));
}

bool SameStems(const QString &a, const QString &b)
{
    // Equal texts have equal stems, so the stemming is saved.
    return a == b || DescriptionStems(a) == DescriptionStems(b);
}

TDescriptionId DescriptionId(const QString &description)
{
    const QByteArray stems = DescriptionStems(description);
    return {ElfHash(stems), QString::fromLatin1(QCryptographicHash::hash(stems, QCryptographicHash::Md5).toHex())};
}

QString RowKey(const QString &position, const QString &description)
{
    // QCryptographicHash cannot fail for MD5, so the "empty on error" case of
    // the key never arises here.
    const QByteArray digest =
        QCryptographicHash::hash(ToAnsi(position + description), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}
