/*
 * Holds the in-memory tree of a JSON document: scalar values, lists, and objects made of
 * name/value pairs, plus the arena that can supply their memory and the conversions between values
 * and text. Lists own their items and pairs own their values, so freeing a container frees what
 * hangs below it, with Free choosing between heap and arena values. Objects find members through a
 * balanced tree that the first search by name builds and later searches extend. Changes to
 * strings, pairs and item lists mark the document as changed, because an unchanged arena document
 * skips the item-by-item teardown. Numbers become text with at most 15 significant digits.
 */
#include "json/UKXJSON.h"

#include "files/UPlatform.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <charconv>
#include <cstring>
#include <system_error>
#include <limits>
#include <memory>
#include <type_traits>

namespace {

// Significant digits of the general number format.
constexpr int kGeneralDigits = 15;
// Fixed notation for decimal exponents from -4 (0.0001) to 14 (below 10^15).
constexpr int kMinFixedExponent = -4;
constexpr int kMaxFixedExponent = kGeneralDigits - 1;
// Fixed-point amounts carry four decimals.
constexpr double kCurrencyScale = 10000.0;

// 10^0 .. 10^19, all exact in a 64-bit integer.
constexpr std::array<std::uint64_t, 20> kPow10 = [] {
    // The last pass stores 10^19, the largest power that fits in 64 bits. The multiplication after
    // it wraps, which is defined for unsigned types, and its result is never stored.
    std::array<std::uint64_t, 20> p{};
    std::uint64_t v = 1;
    for (auto &x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

// A QAnyStringView as UTF-16, converting into storage when needed.
QStringView utf16(QAnyStringView name, QString &storage)
{
    // A name that is already UTF-16 is returned as it is and storage stays null, which setOrAdd
    // relies on. For Latin-1 or UTF-8 the result points into storage, so storage must outlive the
    // returned view.
    return name.visit([&storage](auto view) -> QStringView {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return view;
        } else {
            storage = view.toString();
            return storage;
        }
    });
}

// Whether the text holds only characters that pass the code page unchanged.
bool inLatin1(QStringView text)
{
    // U+0080 to U+009F are left out although Latin-1 has them; text with such characters takes the
    // slower way through ToAnsi and FromAnsi.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 || (u >= 0xA0 && u <= 0xFF);
    });
}

// Text limited to what the code page holds: other characters become '?'.
QString toCodePage(QStringView text)
{
    return inLatin1(text) ? text.toString() : FromAnsi(ToAnsi(text));
}

// The same without a copy when nothing changes.
QString toCodePage(const QString &text)
{
    return inLatin1(text) ? text : FromAnsi(ToAnsi(text));
}

bool isTextKey(const QVariant &key)
{
    const int t = key.typeId();
    return t == QMetaType::QString || t == QMetaType::QByteArray;
}

QString textKey(const QVariant &key)
{
    // A byte array is taken as code-page text, not as UTF-8, which is what QVariant's own
    // conversion to a string would assume.
    if (key.typeId() == QMetaType::QByteArray)
        return FromAnsi(key.toByteArray());
    return key.toString();
}

// Returns whether the key is of a numeric type; position is written only then. A true result says
// nothing about the range, which GetItem checks.
bool isNumericKey(const QVariant &key, qsizetype &position)
{
    switch (key.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        position = static_cast<qsizetype>(key.toLongLong());
        return true;
    case QMetaType::Float:
    case QMetaType::Double: {
        // With the default rounding mode halves go to the even neighbour, so 2.5 addresses item 2
        // and 3.5 item 4. NaN, infinity and huge values become -1, because converting them to an
        // integer would be undefined; the key still counts as numeric and finds no item.
        const double d = std::nearbyint(key.toDouble());
        position = std::isfinite(d) && std::fabs(d) < 1e15 ? static_cast<qsizetype>(d) : -1;
        return true;
    }
    default:
        return false;
    }
}

// The variant as 8-bit text the way the documents read it.
QString variantText(const QVariant &v)
{
    // Null and invalid variants give empty text. Floating-point values use the 15-digit format
    // with the locale's decimal separator, and booleans are spelled with a capital letter, unlike
    // the JSON literals.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Double:
    case QMetaType::Float:
        return GeneralNumberText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QString:
        return toCodePage(v.toString());
    default:
        return toCodePage(v.toString());
    }
}

// Decimal integer text with an optional sign and leading blanks.
bool readInt(QStringView text, int &value)
{
    // Accepts leading blanks but no trailing ones, and leaves value untouched on failure. " -12"
    // gives -12, while "12 ", "3.5", "+" and empty text are refused.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        // The limit is one above the largest int so that the digits of -2147483648 get through
        // before the sign is applied. Stopping here also keeps the 64-bit sum from overflowing on
        // long digit strings.
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Catches a positive 2147483648, which the looser limit inside the loop let through.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    value = static_cast<int>(v);
    return true;
}

int truncToInt(long double v)
{
    // NaN compares unequal to itself. It has to be caught first, since it would fail both range
    // comparisons below and reach a cast that is undefined for it.
    if (!(v == v))
        return 0;
    // Values beyond the int range are held at its ends instead of being cast, which would be
    // undefined. In between, the fraction is dropped towards zero: -3.9 gives -3.
    if (v >= static_cast<long double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<long double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// "00" to "99", so that digits are written two at a time: half the
// divisions, and those of a 64-bit number split in two 32-bit halves run
// side by side.
constexpr std::uint32_t kHundred = 100;
constexpr std::uint32_t kTenThousand = 10000;
constexpr std::uint32_t kHundredMillion = 100000000;
constexpr int kEightDigits = 8;
constexpr std::array<char, 2 * kHundred> kDigitPairs = [] {
    std::array<char, 2 * kHundred> pairs{};
    for (std::size_t i = 0; i < kHundred; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr std::size_t kPair = 2;

inline void putPair(char *p, std::uint32_t v)
{
    // v must be below 100, or the copy reads past the table. For 23 it copies the bytes at 46 and
    // 47, "2" and "3".
    std::memcpy(p, &kDigitPairs[kPair * v], kPair);
}

// The eight digits of v (below 10^8), leading zeros included.
inline void putEight(char *p, std::uint32_t v)
{
    // Two halves of four digits, then pairs: 1234567 splits into 123 and 4567 and is written as
    // "01", "23", "45", "67".
    const std::uint32_t high = v / kTenThousand;
    const std::uint32_t low = v % kTenThousand;
    putPair(p, high / kHundred);
    putPair(p + kPair, high % kHundred);
    putPair(p + 2 * kPair, low / kHundred);
    putPair(p + 3 * kPair, low % kHundred);
}

// Writes m without leading zeros or a terminator and returns the position after the last digit.
// The digits are made from the right in tmp: 12345 yields "45", then "23", then the single "1".
// Twenty places hold the largest 64-bit number.
char *writeUInt(char *p, std::uint64_t m)
{
    constexpr int kMaxDigits = 20;
    char tmp[kMaxDigits];
    char *t = tmp + kMaxDigits;
    while (m >= kHundred) {
        t -= kPair;
        putPair(t, static_cast<std::uint32_t>(m % kHundred));
        m /= kHundred;
    }
    if (m >= 10) {
        t -= kPair;
        putPair(t, static_cast<std::uint32_t>(m));
    } else {
        *--t = static_cast<char>('0' + m);
    }
    const auto n = static_cast<std::size_t>(tmp + kMaxDigits - t);
    std::memcpy(p, t, n);
    return p + n;
}

// A conversion of the extended type to an integer switches the x87
// rounding mode to truncation and back, which costs more than the rest of
// a number's digits. The whole part is read from the value's bits instead:
// the 64-bit mantissa, whose top bit is the integer bit, and the exponent.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX87Extended = std::numeric_limits<long double>::digits == 64;
#else
constexpr bool kX87Extended = false;
#endif
constexpr int kMantissaTop = 63;
constexpr int kExponentBias = 16383;
constexpr unsigned kExponentField = 0x7FFF;

// static_cast<std::uint64_t>(v) for 0 <= v < 2^63; whole tells whether v is
// a whole number.
inline std::uint64_t truncatedWhole(long double v, bool &whole)
{
    // Worked for 5.5: the exponent is 2, so 61 bits lie below the point. Shifting the mantissa
    // right by 61 gives 5; shifting it left by 3 drops the integer bits and leaves the half, so
    // whole is false. A value of 2^63 or more would make the left shift 64 bits or wider, which is
    // undefined, hence the upper limit.
    if constexpr (kX87Extended) {
        std::uint64_t mantissa;
        std::uint16_t signAndExponent;
        std::memcpy(&mantissa, &v, sizeof mantissa);
        std::memcpy(&signAndExponent, reinterpret_cast<const char *>(&v) + sizeof mantissa, sizeof signAndExponent);
        // The mask removes the sign, which shares these 16 bits with the exponent.
        const int exponent = static_cast<int>(signAndExponent & kExponentField) - kExponentBias;
        // A negative exponent means a value below 1, so the integer part is 0 and only zero itself
        // counts as whole. Going on would shift by 64 bits or more.
        if (exponent < 0) {
            whole = v == 0;
            return 0;
        }
        const int fraction = kMantissaTop - exponent; // bits below the point: 1 .. 63
        whole = (mantissa << (kMantissaTop + 1 - fraction)) == 0;
        return mantissa >> fraction;
    } else {
        const auto n = static_cast<std::uint64_t>(v);
        whole = static_cast<long double>(n) == v;
        return n;
    }
}

inline std::uint64_t truncatedWhole(long double v)
{
    bool whole = false;
    return truncatedWhole(v, whole);
}

// The 15 significant digits of value (> 0) as an integer in [10^14, 10^15)
// with the decimal exponent of its first digit; false when the exponent lies
// outside the fixed range (the caller falls back to std::to_chars then).
bool fixedDigits(long double value, std::uint64_t &m, int &exponent)
{
    // The decimal exponent by comparison with powers of ten: cheaper than a
    // logarithm of the extended type, and the loop below corrects it anyway.
    int e = 0;
    // First guess for the exponent: 1234.5 has the whole part 1234 and gets e = 3; 0.05 is below 1
    // after multiplying by 1 and by 10 but not by 100, so it gets e = -2.
    if (value >= 1) {
        // From 10^16 on the fixed range is surely exceeded. The early return also keeps the
        // argument of truncatedWhole below its limit of 2^63.
        if (value >= static_cast<long double>(kPow10[kGeneralDigits + 1]))
            return false;
        const std::uint64_t whole = truncatedWhole(value);
        while (e + 1 <= kGeneralDigits && whole >= kPow10[e + 1])
            ++e;
    } else {
        while (e > kMinFixedExponent - 2 && value * static_cast<long double>(kPow10[-e]) < 1)
            --e;
    }
    // One pass is enough when the guess holds; a further pass follows when rounding or an inexact
    // product moves the result over a power of ten.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Allows one exponent beyond each end of the fixed range, as rounding may still bring the
        // value back. It also keeps k from -1 to 19, the indexes the table of powers can serve.
        if (e < kMinFixedExponent - 1 || e > kMaxFixedExponent + 1)
            return false;
        const int k = kMaxFixedExponent - e; // -1 .. 19
        // Moves the decimal point so that 15 digits stand before it: 1234.5 with e = 3 is
        // multiplied by 10^11 and gives m = 123450000000000.
        const long double scaled = k >= 0 ? value * static_cast<long double>(kPow10[k])
                                          : value / static_cast<long double>(kPow10[-k]);
        // Rounds half away from zero. With the 80-bit type the addition is
        // exact, as scaled stays far below 2^62.
        if constexpr (std::numeric_limits<long double>::digits >= 64)
            m = truncatedWhole(scaled + 0.5L);
        else
            m = static_cast<std::uint64_t>(std::llround(scaled));
        // Rounding can carry into a sixteenth digit: 0.9999999999999999 with e = -1 rounds to
        // 10^15. The next pass with e = 0 yields 10^14, so the number reads as 1.
        if (m >= kPow10[kGeneralDigits])
            ++e;
        else if (m < kPow10[kGeneralDigits - 1])
            --e;
        else {
            exponent = e;
            return true;
        }
    }
    return false;
}

} // namespace

// Writes the number to out without a terminator and returns its length; out needs room for
// kGeneralNumberMax characters. Examples: 1234.5 stays as it is, 0.05 keeps its leading zeros, and
// 0.00000015 becomes 1.5E-7.
int FormatGeneralNumber(long double value, char *out, char decimalPoint)
{
    // The test for zero also covers negative zero, which is thus written without a sign.
    char *p = out;
    if (!std::isfinite(value) || value == 0) {
        // Infinity and NaN have no JSON form; they are written as 0.
        *p++ = '0';
        return 1;
    }
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    // Whole numbers below 10^15 have at most 15 digits, so they need neither rounding nor the
    // removal of trailing zeros. Larger whole numbers go through the general way and end up with
    // an exponent.
    if (value < static_cast<long double>(kPow10[kGeneralDigits])) {
        bool whole = false;
        const std::uint64_t n = truncatedWhole(value, whole);
        if (whole)
            return static_cast<int>(writeUInt(p, n) - out);
    }

    // The 15 digits start at digits[0]; the eight digits of the upper half
    // have one leading zero before them.
    char buffer[2 * kEightDigits];
    static_assert(sizeof buffer == kGeneralDigits + 1);
    char *const digits = buffer + 1;
    int exponent = 0;
    std::uint64_t m = 0;
    if (fixedDigits(value, m, exponent)) {
        // m is below 10^15, so its upper part is below 10^7 and putEight puts a zero into
        // buffer[0], just before digits. For 123450000000000 the halves are 1234500 and 0.
        putEight(buffer, static_cast<std::uint32_t>(m / kHundredMillion));
        putEight(buffer + kEightDigits, static_cast<std::uint32_t>(m % kHundredMillion));
    } else {
        // Not printf: it would write the C library's decimal separator.
        char buf[64];
        // Scientific notation with 14 decimals has 15 significant digits, and it is independent of
        // the locale. The point is skipped when the digits are collected below.
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kGeneralDigits - 1);
        const char *q = ec == std::errc() ? buf : end;
        int n = 0;
        for (; q != end && *q != 'e' && n < kGeneralDigits; ++q)
            if (*q >= '0' && *q <= '9')
                digits[n++] = *q;
        while (n < kGeneralDigits)
            digits[n++] = '0';
        while (q != end && *q != 'e')
            ++q;
        exponent = 0;
        // std::from_chars accepts a minus sign but no plus sign, so the plus of a positive
        // exponent has to be stepped over first.
        if (q != end && ++q != end && *q == '+')
            ++q;
        std::from_chars(q, end, exponent);
    }
    // Trailing zeros do not count as significant: 123450000000000 leaves "12345". At least one
    // digit stays.
    int count = kGeneralDigits;
    while (count > 1 && digits[count - 1] == '0')
        --count;

    if (exponent >= kMinFixedExponent && exponent <= kMaxFixedExponent) {
        if (exponent >= 0) {
            // Places before the point that lie beyond the trimmed digits are filled with zeros.
            // 99.99999999999999 rounds to the single digit 1 with exponent 2 and is written as
            // "100".
            for (int i = 0; i <= exponent; ++i)
                *p++ = i < count ? digits[i] : '0';
            if (count > exponent + 1) {
                *p++ = decimalPoint;
                for (int i = exponent + 1; i < count; ++i)
                    *p++ = digits[i];
            }
        } else {
            *p++ = '0';
            *p++ = decimalPoint;
            // Writes the zeros between the point and the first digit, one fewer than the negative
            // exponent says: for 0.05 the exponent is -2, which gives one zero.
            for (int i = -1; i > exponent; --i)
                *p++ = '0';
            for (int i = 0; i < count; ++i)
                *p++ = digits[i];
        }
    } else {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = decimalPoint;
            for (int i = 1; i < count; ++i)
                *p++ = digits[i];
        }
        *p++ = 'E';
        if (exponent < 0) {
            *p++ = '-';
            // The sign is already written, and writeUInt takes an unsigned number. The exponent
            // gets no plus sign and no padding: 10^15 is written as "1E15".
            exponent = -exponent;
        }
        p = writeUInt(p, static_cast<std::uint64_t>(exponent));
    }
    return static_cast<int>(p - out);
}

QString GeneralNumberText(long double value)
{
    // The number is made with a dot first and the separator replaced afterwards, because QLocale
    // returns it as a string while FormatGeneralNumber takes one char. The result is meant for
    // readers in the default locale: 1234.5 reads "1234,5" under a German one.
    char buf[kGeneralNumberMax];
    const int n = FormatGeneralNumber(value, buf, '.');
    QString text = QString::fromLatin1(buf, n);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(u'.', point);
    return text;
}

// ---------------------------------------------------------------------------
// TKXCustomJSON

void TKXCustomJSON::Free(TKXCustomJSON *value)
{
    // Null is allowed. The memory of an arena value belongs to a block, so just its destructor
    // runs, which releases what the value holds outside the arena; a heap value is deleted as
    // usual.
    if (!value)
        return;
    if (value->FArena)
        value->~TKXCustomJSON();
    else
        delete value;
}

// Makes room when the current block cannot serve a request.
void *TKXJSONArena::AllocateBlock(std::size_t size, std::size_t alignment)
{
    // Blocks grow with the document, so a small one wastes little and a big
    // one needs few blocks. The values of a document take more room than its
    // text, so a long text starts with blocks as large as itself, in powers
    // of two like the rest (those from 2 MiB on can be huge pages).
    constexpr std::size_t kFirstBlock = 64 * 1024;
    constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;
    // A text of 300 KiB starts with a block of 512 KiB; without a text size the first block has 64
    // KiB. Later blocks are as large as everything allocated so far, which doubles the total until
    // the limit of 4 MiB is reached.
    const std::size_t blockSize =
        std::clamp(std::max(FAllocated, std::bit_ceil(FTextSize)), kFirstBlock, kLargestBlock);
    // Counting the alignment in full leaves room for padding wherever the block happens to start.
    const std::size_t need = size + alignment;
    // A piece bigger than a quarter block (a long text) gets a block of its
    // own, so the rest of the current block is not wasted.
    if (need > blockSize / 4 && FNext) {
        // FNext and FLeft stay as they are, so small values continue to fill the block that was
        // current before.
        char *block = NewBlock(need);
        return block + (alignment - reinterpret_cast<std::uintptr_t>(block) % alignment) % alignment;
    }
    // The new block holds at least need bytes, so the repeated Allocate below succeeds without
    // coming back here. What was left of the old block stays unused.
    FNext = NewBlock(std::max(blockSize, need));
    FLeft = FBlocks.back().size;
    return Allocate(size, alignment);
}

char *TKXJSONArena::NewBlock(std::size_t size)
{
    // Room in the list first, so a block is never lost to a failed append.
    if (FBlocks.size() == FBlocks.capacity())
        FBlocks.reserve(2 * FBlocks.size() + 4);
    // A block of whole huge pages is mapped as one: a large document then
    // costs a few page faults instead of thousands.
    if (size >= kHugePageSize && size % kHugePageSize == 0) {
        // When no huge-page block can be had, the code falls through to ordinary heap memory. The
        // flag stored with the block tells the destructor which way to release it.
        if (char *block = AllocateHugePageBlock(size)) {
            FBlocks.push_back(Block{block, size, true});
            FAllocated += size;
            return block;
        }
    }
    char *block = new char[size];
    FBlocks.push_back(Block{block, size, false});
    FAllocated += size;
    return block;
}

TKXJSONArena::~TKXJSONArena()
{
    // Releases raw memory without running the destructors of the values in it. Whatever they hold
    // on the heap must be freed before the arena goes.
    for (const Block &b : FBlocks) {
        if (b.mapped)
            FreeHugePageBlock(b.data, b.size);
        else
            delete[] b.data;
    }
}

// The SetMember functions of this class set a member that exists and do nothing when the name is
// not found; TKXJSON overrides them to add it. As MemberByName here returns the value itself,
// calling one on a plain scalar sets that scalar, whatever the name.
void TKXCustomJSON::SetMemberBool(QAnyStringView name, bool value)
{
    QString storage;
    if (TKXCustomJSON *v = MemberByName(utf16(name, storage)))
        v->SetValue(value);
}

void TKXCustomJSON::SetMemberInt(QAnyStringView name, int value)
{
    QString storage;
    if (TKXCustomJSON *v = MemberByName(utf16(name, storage)))
        v->SetValue(value);
}

void TKXCustomJSON::SetMemberCurrency(QAnyStringView name, qint64 amount)
{
    QString storage;
    // The amount counts ten-thousandths: 123456 becomes 12.3456.
    if (TKXCustomJSON *v = MemberByName(utf16(name, storage)))
        v->SetValue(static_cast<double>(amount) / kCurrencyScale);
}

void TKXCustomJSON::SetMemberFloat(QAnyStringView name, double value)
{
    QString storage;
    if (TKXCustomJSON *v = MemberByName(utf16(name, storage)))
        v->SetValue(value);
}

void TKXCustomJSON::SetMemberText(QAnyStringView name, const QString &text)
{
    QString storage;
    if (TKXCustomJSON *v = MemberByName(utf16(name, storage)))
        v->SetValue(text);
}

// The base class answers like a JSON null without items: reading gives a null variant, and writing
// is ignored.
QVariant TKXCustomJSON::GetValue() const
{
    return QVariant::fromValue(nullptr);
}

void TKXCustomJSON::SetValue(const QVariant &) {}

TKXCustomJSON *TKXCustomJSON::GetItem(qsizetype) const
{
    return nullptr;
}

// False also means that the passed value was not taken over; it still belongs to the caller.
bool TKXCustomJSON::SetItem(qsizetype, TKXCustomJSON *)
{
    return false;
}

qsizetype TKXCustomJSON::ItemCount() const
{
    return 0;
}

TKXCustomJSON *TKXCustomJSON::MemberByKey(const QVariant &)
{
    return this;
}

int TKXCustomJSON::Kind() const
{
    return js_Base;
}

QString TKXCustomJSON::KindName() const
{
    return QStringLiteral("js_Base");
}

// A value without members stands in for any member asked of it. The const_cast is needed because
// lookups are const while their results may be changed.
TKXCustomJSON *TKXCustomJSON::MemberByName(QStringView) const
{
    return const_cast<TKXCustomJSON *>(this);
}

TKXCustomJSON *TKXCustomJSON::Member(QAnyStringView name) const
{
    QString storage;
    return MemberByName(utf16(name, storage));
}

QString TKXCustomJSON::MemberText(QAnyStringView name) const
{
    // A missing member and an empty string both give empty text, so callers that must tell them
    // apart have to test Member for null.
    const TKXCustomJSON *v = Member(name);
    if (!v)
        return {};
    switch (v->Kind()) {
    case js_String:
        return toCodePage(static_cast<const TlkJSONstring *>(v)->Text());
    case js_Number:
        return GeneralNumberText(static_cast<double>(static_cast<const TlkJSONnumber *>(v)->Value()));
    default:
        return variantText(v->GetValue());
    }
}

int TKXCustomJSON::MemberInt(QAnyStringView name) const
{
    // Goes by the member's text, so a string "12" counts as 12, while a number with a fraction
    // such as 3.5 is refused and gives 0. ItemInt differs: it truncates numbers and ignores
    // strings.
    int value = 0;
    return readInt(MemberText(name), value) ? value : 0;
}

// ---------------------------------------------------------------------------
// Scalars

QVariant TlkJSONnumber::GetValue() const
{
    return static_cast<double>(FValue);
}

void TlkJSONnumber::SetValue(const QVariant &value)
{
    const int t = value.typeId();
    if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        // Text is read by the rules of the default locale, the counterpart of GeneralNumberText.
        // Group separators are refused, so under a German locale "1.234" raises an error instead
        // of silently becoming 1234. On an error the old number stays.
        const QString text = textKey(value);
        QLocale locale;
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double d = locale.toDouble(QStringView(text).trimmed(), &ok);
        if (!ok)
            throw EKXError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
        FValue = d;
        return;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        throw EKXError(QStringLiteral("Der Wert kann nicht in eine Zahl umgewandelt werden"));
    FValue = d;
}

QString TlkJSONnumber::KindName() const
{
    return QStringLiteral("js_Number");
}

QVariant TlkJSONstring::GetValue() const
{
    return Value();
}

void TlkJSONstring::SetText(const QString &value)
{
    // A string may hold heap memory that the arena does not know. The mark makes the list
    // destructor free the items one by one, so this string's destructor gets its turn.
    MarkChanged();
    FText = value;
}

void TlkJSONstring::SetValue(const QVariant &value)
{
    // Null empties the string, bytes are decoded from the code page, and a QString is kept in full
    // Unicode. Other types go through variantText, so true is stored as "True".
    if (value.isNull() || value.typeId() == QMetaType::Nullptr)
        SetText(QString());
    else if (value.typeId() == QMetaType::QByteArray)
        SetText(FromAnsi(value.toByteArray()));
    else if (value.typeId() == QMetaType::QString)
        SetText(value.toString());
    else
        SetText(variantText(value));
}

QString TlkJSONstring::KindName() const
{
    return QStringLiteral("js_String");
}

QVariant TlkJSONboolean::GetValue() const
{
    return FValue;
}

void TlkJSONboolean::SetValue(const QVariant &value)
{
    FValue = value.toBool();
}

QString TlkJSONboolean::KindName() const
{
    return QStringLiteral("js_Boolean");
}

QVariant TlkJSONnull::GetValue() const
{
    return QVariant::fromValue(nullptr);
}

QString TlkJSONnull::KindName() const
{
    return QStringLiteral("js_Null");
}

TlkJSONobjectmethod::~TlkJSONobjectmethod()
{
    Free(FValue);
}

void TlkJSONobjectmethod::SetObjValue(TKXCustomJSON *value)
{
    // The pair takes ownership of value and frees the one it had. Setting the same pointer again
    // must change nothing, or the value would be freed while still in use.
    if (value == FValue)
        return;
    MarkChanged();
    Free(FValue);
    FValue = value;
}

// ---------------------------------------------------------------------------
// TlkBalTree

void TlkBalTree::Clear()
{
    // Removes node 0 too; Insert puts it back when the tree is filled again.
    FNodes.clear();
    FRoot = 0;
}

void TlkBalTree::Reserve(qsizetype count)
{
    // One more than the number of names, for node 0, which stands for "no child".
    FNodes.reserve(static_cast<std::size_t>(count) + 1);
}

// Keeps an AA tree in shape: a left child may not have its parent's level. If it does, the link is
// turned to the right and the former child returned as the new top, which the caller must store.
std::int32_t TlkBalTree::skew(std::int32_t t)
{
    const std::int32_t l = FNodes[t].left;
    if (l != 0 && FNodes[l].level == FNodes[t].level) {
        FNodes[t].left = FNodes[l].right;
        FNodes[l].right = t;
        return l;
    }
    return t;
}

std::int32_t TlkBalTree::split(std::int32_t t)
{
    // Two right links in a row on one level are not allowed; the middle node is lifted one level
    // and becomes the top. Node 0 has level 0 and real nodes start at 1, so a missing grandchild
    // never matches.
    const std::int32_t r = FNodes[t].right;
    if (r != 0 && FNodes[FNodes[r].right].level == FNodes[t].level) {
        FNodes[t].right = FNodes[r].left;
        FNodes[r].left = t;
        ++FNodes[r].level;
        return r;
    }
    return t;
}

std::int32_t TlkBalTree::insert(std::int32_t t, QStringView name, std::int32_t position)
{
    if (t == 0) {
        // The node keeps just the address and length of the name, not a copy. The characters must
        // therefore stay in place as long as the tree is in use.
        FNodes.push_back(Node{name.data(), name.size(), 0, 0, 1, position});
        return static_cast<std::int32_t>(FNodes.size() - 1);
    }
    const int cmp = name.compare(QStringView(FNodes[t].name, FNodes[t].length), Qt::CaseSensitive);
    if (cmp < 0) {
        // The recursion may append to FNodes and move all nodes, so no reference to a node may be
        // kept across this call; nodes are addressed by number again afterwards.
        const std::int32_t l = insert(FNodes[t].left, name, position);
        FNodes[t].left = l;
    } else if (cmp > 0) {
        const std::int32_t r = insert(FNodes[t].right, name, position);
        FNodes[t].right = r;
    } else {
        // A name that is already present keeps its first position. With two pairs named "a" at 0
        // and 3, a search finds the one at 0.
        return t;
    }
    return split(skew(t));
}

void TlkBalTree::Insert(QStringView name, std::int32_t position)
{
    // Objects that are never searched have no nodes at all.
    if (FNodes.empty())
        FNodes.push_back(Node{nullptr, 0, 0, 0, 0, -1});
    FRoot = insert(FRoot, name, position);
}

std::int32_t TlkBalTree::Find(QStringView name) const
{
    // Needs no special case for an empty tree: FRoot is 0 then, and FNodes is not touched. Upper
    // and lower case are distinct.
    std::int32_t t = FRoot;
    while (t != 0) {
        const Node &n = FNodes[t];
        const int cmp = name.compare(QStringView(n.name, n.length), Qt::CaseSensitive);
        if (cmp == 0)
            return n.position;
        t = cmp < 0 ? n.left : n.right;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Lists

void TKXItems::reserve(std::size_t count)
{
    if (count <= FCapacity)
        return;
    // Copies the pointers, not the values. Storage that did not come from the heap is left alone,
    // since it is not the list's to delete.
    auto *data = new TKXCustomJSON *[count];
    std::copy(FData, FData + FSize, data);
    if (FOnHeap)
        delete[] FData;
    FData = data;
    FCapacity = count;
    FOnHeap = true;
}

TlkJSONcustomlist::~TlkJSONcustomlist()
{
    // An unchanged parsed document holds nothing outside its arena.
    if (FDocument && !FDocument->FChanged)
        return;
    while (!FItems.empty()) {
        Free(FItems.back());
        FItems.pop_back();
    }
}

void TlkJSONcustomlist::Reserve(qsizetype count)
{
    if (count > 0 && static_cast<std::size_t>(count) > FItems.capacity()) {
        // The pointers are about to move to heap storage, which the shortcut in the destructor
        // would not release, so the change is noted first.
        itemsChanged();
        FItems.reserve(static_cast<std::size_t>(count));
    }
}

TKXCustomJSON *TlkJSONcustomlist::GetItem(qsizetype position) const
{
    return inRange(position) ? FItems[static_cast<std::size_t>(position)] : nullptr;
}

bool TlkJSONcustomlist::SetItem(qsizetype position, TKXCustomJSON *value)
{
    // On false the caller keeps value. On true the list owns it and has freed the former item,
    // unless it was the same pointer.
    if (!value || !inRange(position))
        return false;
    itemsChanged();
    TKXCustomJSON *&slot = FItems[static_cast<std::size_t>(position)];
    if (slot != value) {
        Free(slot);
        slot = value;
    }
    return true;
}

TKXCustomJSON *TlkJSONcustomlist::MemberByKey(const QVariant &key)
{
    qsizetype position = -1;
    // A number out of range gives null, whereas a key of another type gives the list itself.
    if (isNumericKey(key, position))
        return GetItem(position);
    return this;
}

QString TlkJSONcustomlist::ItemName(qsizetype position, TKXCustomJSON **value) const
{
    if (value)
        *value = GetItem(position);
    return QString::number(position);
}

qsizetype TlkJSONcustomlist::AddItem(TKXCustomJSON *value)
{
    // Takes ownership of value and returns its position, or -1 for null.
    if (!value)
        return -1;
    itemsChanged();
    FItems.push_back(value);
    return static_cast<qsizetype>(FItems.size() - 1);
}

void TlkJSONcustomlist::DeleteItem(qsizetype position)
{
    if (!inRange(position))
        return;
    itemsChanged();
    const auto i = static_cast<std::size_t>(position);
    Free(FItems[i]);
    // The last item fills the gap instead of all later ones moving up, so the order changes:
    // deleting position 1 of a, b, c, d leaves a, d, c. Code that deletes while walking forward
    // must look at the same position again.
    if (i + 1 != FItems.size())
        FItems[i] = FItems.back();
    FItems.pop_back();
}

qsizetype TlkJSONcustomlist::IndexOfItem(const TKXCustomJSON *value) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == value)
            return static_cast<qsizetype>(i);
    return -1;
}

TKXCustomJSON *TlkJSONcustomlist::ItemValue(qsizetype position) const
{
    return GetItem(position);
}

int TlkJSONcustomlist::ItemInt(qsizetype position) const
{
    // The typed readers go through the virtual ItemValue, so on an object they read the pair's
    // value and not the pair. None of them converts between kinds: a string "5" read as an int
    // gives 0.
    const TKXCustomJSON *v = ItemValue(position);
    return v && v->Kind() == js_Number ? truncToInt(static_cast<const TlkJSONnumber *>(v)->Value()) : 0;
}

QString TlkJSONcustomlist::ItemText(qsizetype position) const
{
    const TKXCustomJSON *v = ItemValue(position);
    // Limited to the code page; ItemWideText returns the characters unchanged.
    return v && v->Kind() == js_String ? toCodePage(static_cast<const TlkJSONstring *>(v)->Text()) : QString();
}

QString TlkJSONcustomlist::ItemWideText(qsizetype position) const
{
    const TKXCustomJSON *v = ItemValue(position);
    return v && v->Kind() == js_String ? static_cast<const TlkJSONstring *>(v)->Value() : QString();
}

double TlkJSONcustomlist::ItemFloat(qsizetype position) const
{
    const TKXCustomJSON *v = ItemValue(position);
    return v && v->Kind() == js_Number ? static_cast<double>(static_cast<const TlkJSONnumber *>(v)->Value()) : 0.0;
}

bool TlkJSONcustomlist::ItemBool(qsizetype position) const
{
    const TKXCustomJSON *v = ItemValue(position);
    return v && v->Kind() == js_Boolean && static_cast<const TlkJSONboolean *>(v)->Value();
}

QString TKXSONList::KindName() const
{
    return QStringLiteral("js_List");
}

// ---------------------------------------------------------------------------
// Objects

QString TKXJSON::KindName() const
{
    return QStringLiteral("js_Object");
}

void TKXJSON::Reserve(qsizetype count)
{
    TlkJSONcustomlist::Reserve(count);
}

std::int32_t TKXJSON::indexOf(QStringView name) const
{
    const auto count = static_cast<std::int32_t>(FItems.size());
    // Indexes just the pairs appended since the last search: with 5 indexed and 7 present,
    // positions 5 and 6 are inserted. This writes to the object although the method is const, so
    // even searches must not run in parallel on one object.
    if (FIndexed < count) {
        // The index nodes live on the heap, so a mere search already ends the shortcut in the list
        // destructor.
        MarkChanged();
        FIndex.Reserve(count);
        for (; FIndexed < count; ++FIndexed)
            FIndex.Insert(static_cast<const TlkJSONobjectmethod *>(FItems[static_cast<std::size_t>(FIndexed)])->Name(),
                          FIndexed);
    }
    return FIndex.Find(name);
}

TKXCustomJSON *TKXJSON::MemberByName(QStringView name) const
{
    const std::int32_t p = indexOf(name);
    return p < 0 ? nullptr : static_cast<TlkJSONobjectmethod *>(FItems[static_cast<std::size_t>(p)])->Value();
}

TKXCustomJSON *TKXJSON::MemberByKey(const QVariant &key)
{
    if (isTextKey(key))
        return MemberByName(textKey(key));
    return TlkJSONcustomlist::MemberByKey(key);
}

TKXCustomJSON *TKXJSON::ItemValue(qsizetype position) const
{
    const TlkJSONobjectmethod *pair = Pair(position);
    return pair ? pair->Value() : nullptr;
}

QString TKXJSON::ItemName(qsizetype position, TKXCustomJSON **value) const
{
    const TlkJSONobjectmethod *pair = Pair(position);
    if (value)
        *value = pair ? pair->Value() : nullptr;
    return pair ? toCodePage(pair->Name()) : QString();
}

qsizetype TKXJSON::AddItem(TKXCustomJSON *value)
{
    // An object holds nothing but pairs, which the static casts in indexOf and MemberByName rely
    // on. Another kind of value is refused with -1 and stays with the caller.
    return AddPair(dynamic_cast<TlkJSONobjectmethod *>(value));
}

qsizetype TKXJSON::AddPair(TlkJSONobjectmethod *pair)
{
    if (!pair)
        return -1;
    return TlkJSONcustomlist::AddItem(pair);
}

qsizetype TKXJSON::AddMember(QAnyStringView name, TKXCustomJSON *value)
{
    // Does not look for an existing member of that name; a second one can be added, but a search
    // continues to find the first.
    if (!value)
        return -1;
    return AddPair(new TlkJSONobjectmethod(name.toString(), value));
}

bool TKXJSON::SetItem(qsizetype position, TKXCustomJSON *value)
{
    if (!value || !inRange(position))
        return false;
    TlkJSONobjectmethod *old = Pair(position);
    // A pair replaces the whole pair. Any other value goes into the existing pair, whose name
    // stays, so the index remains valid.
    if (auto *pair = dynamic_cast<TlkJSONobjectmethod *>(value)) {
        // A new pair may carry another name: the index follows it.
        TlkJSONcustomlist::SetItem(position, pair);
        resetIndex();
    } else {
        old->SetObjValue(value);
    }
    return true;
}

void TKXJSON::DeleteItem(qsizetype position)
{
    if (!inRange(position))
        return;
    TlkJSONcustomlist::DeleteItem(position);
    // The last pair may have moved: keep every name pointing at its pair.
    resetIndex();
}

void TKXJSON::resetIndex()
{
    // Needed whenever a pair is removed or replaced, because the nodes hold positions and point at
    // the names of pairs that may be gone. The next search builds the index anew.
    FIndex.Clear();
    FIndexed = 0;
}

// Takes ownership of fresh in both cases: a new pair keeps it, or it just supplies the value and
// is freed.
void TKXJSON::setOrAdd(QAnyStringView name, TKXCustomJSON *fresh)
{
    QString storage;
    const QStringView key = utf16(name, storage);
    const std::int32_t p = indexOf(key);
    if (p < 0) {
        // A converted name is reused from storage; a name that came as UTF-16 is copied here, as
        // the pair needs its own characters.
        AddPair(new TlkJSONobjectmethod(storage.isNull() ? key.toString() : storage, fresh));
        return;
    }
    // The existing value object keeps its kind and converts what it is given: text set on a number
    // is parsed, and EKXError is thrown if that fails. The owner is set up first so that fresh is
    // freed then as well.
    std::unique_ptr<TKXCustomJSON> owned(fresh);
    static_cast<TlkJSONobjectmethod *>(FItems[static_cast<std::size_t>(p)])->Value()->SetValue(fresh->GetValue());
}

void TKXJSON::SetMemberBool(QAnyStringView name, bool value)
{
    setOrAdd(name, new TlkJSONboolean(value));
}

void TKXJSON::SetMemberInt(QAnyStringView name, int value)
{
    setOrAdd(name, new TlkJSONnumber(value));
}

void TKXJSON::SetMemberCurrency(QAnyStringView name, qint64 amount)
{
    // Divides in the extended type, so a new member gets the nearest value that type can hold.
    // Replacing an existing number passes through GetValue and thus through double.
    setOrAdd(name, new TlkJSONnumber(static_cast<long double>(amount) / static_cast<long double>(kCurrencyScale)));
}

void TKXJSON::SetMemberFloat(QAnyStringView name, double value)
{
    setOrAdd(name, new TlkJSONnumber(value));
}

void TKXJSON::SetMemberText(QAnyStringView name, const QString &text)
{
    setOrAdd(name, new TlkJSONstring(text));
}
