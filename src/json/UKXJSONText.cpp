#include "json/UKXJSONText.h"

#include "files/UPlatform.h"
#include "text/UAnsi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using uchar = unsigned char;

// Every byte up to the space counts as a blank.
constexpr uchar kLastBlank = 32;
constexpr uchar kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr char16_t kEuro = 0x20AC;
constexpr uchar kAnsiEuro = 0x80;

// Generation starts with a buffer of this size, or of the expected size
// and an eighth more, and doubles it when full.
constexpr qsizetype kInitialBuffer = 50000;
constexpr qsizetype kExpectedSlack = 8;
// Buffers from this size on are worth huge pages.
constexpr qsizetype kHugeBufferFrom = qsizetype(4) * 1024 * 1024;
// The longest form of one UTF-16 unit in the output ("\u001F").
constexpr qsizetype kMaxEscapeLength = 6;

// Exact decimal to binary conversion: a mantissa of up to kExactDigits
// decimal digits is exact in long double, and so is 10^k up to kExactPow10;
// one multiplication or division of two exact values rounds correctly.
constexpr bool kExtended = std::numeric_limits<long double>::digits >= 64;
constexpr int kExactDigits = kExtended ? 19 : 15;
constexpr int kExactPow10 = kExtended ? 27 : 22;
// Exponents beyond this are far outside any finite value.
constexpr int kExponentLimit = 100000;

constexpr std::array<long double, kExactPow10 + 1> kPow10L = [] {
    std::array<long double, kExactPow10 + 1> p{};
    long double v = 1;
    for (auto &x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

inline bool isDigit(uchar c) { return c >= '0' && c <= '9'; }

// Strings are scanned sixteen bytes at a time with SSE2, eight at a time
// in a 64-bit word elsewhere.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t load8(const uchar *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

#if !defined(__SSE2__)
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit set in every byte of w that equals b; exact for the lowest
// such byte, which is all the scan needs.
inline std::uint64_t bytesEqual(std::uint64_t w, uchar b)
{
    const std::uint64_t x = w ^ (kOnes * b);
    return (x - kOnes) & ~x & kHighBits;
}
#endif

#if defined(__SSE2__)
constexpr std::ptrdiff_t kVector = 16;

inline __m128i load16(const uchar *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One bit per byte of v that equals b.
inline unsigned equalMask(__m128i v, char b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(b))));
}

// One bit per byte of v from 0x80 up.
inline unsigned highMask(__m128i v)
{
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#endif

// The first quote or backslash from p on, end when there is none; high is
// set when a byte passed is 0x80 or above.
inline const uchar *findQuoteOrBackslash(const uchar *p, const uchar *end, bool &high)
{
#if defined(__SSE2__)
    unsigned passed = 0;
    for (; end - p >= kVector; p += kVector) {
        const __m128i v = load16(p);
        const unsigned stop = equalMask(v, '"') | equalMask(v, '\\');
        if (stop != 0) {
            const unsigned before = (stop & (0U - stop)) - 1; // the bytes ahead of the first stop
            high = high || ((passed | (highMask(v) & before)) != 0);
            return p + std::countr_zero(stop);
        }
        passed |= highMask(v);
    }
    high = high || passed != 0;
#else
    if constexpr (kLittleEndian) {
        std::uint64_t passed = 0;
        for (; end - p >= 8; p += 8) {
            const std::uint64_t w = load8(p);
            const std::uint64_t hit = bytesEqual(w, '"') | bytesEqual(w, '\\');
            if (hit != 0) {
                const int bytes = std::countr_zero(hit) / 8;
                passed |= w & ((std::uint64_t(1) << (8 * bytes)) - 1);
                high = high || (passed & kHighBits) != 0;
                return p + bytes;
            }
            passed |= w;
        }
        high = high || (passed & kHighBits) != 0;
    }
#endif
    for (; p < end; ++p) {
        if (*p == '"' || *p == '\\')
            return p;
        high = high || *p >= 0x80;
    }
    return end;
}

// The first backslash or byte from 0x80 up from p on, stop when there is
// none: where a run of bytes that stand for themselves ends.
inline const uchar *findSpecial(const uchar *p, const uchar *stop)
{
#if defined(__SSE2__)
    for (; stop - p >= kVector; p += kVector) {
        const __m128i v = load16(p);
        if (const unsigned special = equalMask(v, '\\') | highMask(v); special != 0)
            return p + std::countr_zero(special);
    }
#endif
    while (p < stop && *p < 0x80 && *p != '\\')
        ++p;
    return p;
}

// The n bytes from s as UTF-16 units at d.
inline void widen(const uchar *s, qsizetype n, char16_t *d)
{
#if defined(__SSE2__)
    constexpr qsizetype kHalf = kVector / 2;
    const __m128i zero = _mm_setzero_si128();
    for (; n >= kVector; n -= kVector, s += kVector, d += kVector) {
        const __m128i v = load16(s);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + kHalf), _mm_unpackhi_epi8(v, zero));
    }
    if (n >= kHalf) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
        n -= kHalf;
        s += kHalf;
        d += kHalf;
    }
#endif
    for (; n > 0; --n)
        *d++ = *s++;
}

int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escapes are taken in the same pass as the bytes around them. The rules
// are those of unescaping the whole string to bytes first ("\u" giving the
// code point as UTF-8, an escaped euro sign the single byte 0x80 that stands
// for the euro sign alone, an unknown escape nothing) and then decoding the
// bytes; decode() gets there without the bytes in between.
enum class Decoding {
    // UTF-8 in the lenient form the host's files rely on: a lead byte with
    // bit 0x20 set takes two continuation bytes (0x80..0xBF), any other byte
    // from 0x80 up takes one; four-byte forms do not exist.
    Utf8,
    // Every byte through the code page; what malformed UTF-8 falls back to.
    CodePage,
};
// Results of decode() other than a length.
constexpr qsizetype kMalformed = -1;
constexpr qsizetype kBadEscape = -2;

bool isKnownEscape(uchar c)
{
    switch (c) {
    case '"':
    case '\'':
    case '/':
    case '\\':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'u':
        return true;
    default:
        return false;
    }
}

// The next unescaped byte when it continues a UTF-8 sequence: unknown
// escapes give no byte, and every other escape gives a byte that is no
// continuation (ASCII, a lead byte or the lone euro byte).
bool nextContinuation(const uchar *&s, const uchar *stop, uchar &byte)
{
    while (s < stop && *s == '\\' && !isKnownEscape(s[1]))
        s += 2;
    if (s >= stop || *s < 0x80 || *s > 0xBF)
        return false;
    byte = *s++;
    return true;
}

// Decodes the raw bytes of a string (between its quotes; every backslash
// is followed by a byte) into d, which holds at least stop - s units. The
// number of units, kMalformed for text that is no UTF-8 in Utf8 mode, or
// kBadEscape for "\u" without four hexadecimal digits.
qsizetype decode(const uchar *s, const uchar *stop, char16_t *d, Decoding mode)
{
    char16_t *const start = d;
    while (s < stop) {
        // Bytes below 0x80 other than the backslash stand for themselves.
        const uchar *run = findSpecial(s, stop);
        widen(s, run - s, d);
        d += run - s;
        s = run;
        if (s == stop)
            break;
        const uchar c = *s++;
        if (c >= 0x80) {
            if (mode == Decoding::CodePage) {
                *d++ = AnsiToUnicode(c);
                continue;
            }
            uchar b1 = 0;
            uchar b2 = 0;
            if (!nextContinuation(s, stop, b1))
                return kMalformed;
            if (c & 0x20) {
                if (!nextContinuation(s, stop, b2))
                    return kMalformed;
                *d++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
            } else {
                *d++ = static_cast<char16_t>(((c & 0x1F) << 6) | (b1 & 0x3F));
            }
            continue;
        }
        const uchar e = *s++;
        switch (e) {
        case '"':
        case '\'':
        case '/':
        case '\\':
            *d++ = e;
            break;
        case 'b':
            *d++ = 8;
            break;
        case 'f':
            *d++ = 12;
            break;
        case 'n':
            *d++ = 10;
            break;
        case 'r':
            *d++ = 13;
            break;
        case 't':
            *d++ = 9;
            break;
        case 'u': {
            if (stop - s < 4)
                return kBadEscape;
            unsigned cp = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hexValue(s[i]);
                if (h < 0)
                    return kBadEscape;
                cp = cp * 16 + static_cast<unsigned>(h);
            }
            s += 4;
            if (cp == kEuro || cp < 0x80 || mode == Decoding::Utf8) {
                // Its UTF-8 bytes decode to the code point again.
                *d++ = static_cast<char16_t>(cp);
            } else if (cp < 0x800) {
                *d++ = AnsiToUnicode(static_cast<uchar>(0xC0 | (cp >> 6)));
                *d++ = AnsiToUnicode(static_cast<uchar>(0x80 | (cp & 0x3F)));
            } else {
                *d++ = AnsiToUnicode(static_cast<uchar>(0xE0 | (cp >> 12)));
                *d++ = AnsiToUnicode(static_cast<uchar>(0x80 | ((cp >> 6) & 0x3F)));
                *d++ = AnsiToUnicode(static_cast<uchar>(0x80 | (cp & 0x3F)));
            }
            break;
        }
        default:
            break; // unknown escapes are dropped with their backslash
        }
    }
    return d - start;
}

struct FreeValue {
    void operator()(TKXCustomJSON *v) const { TKXCustomJSON::Free(v); }
};
using OwnedValue = std::unique_ptr<TKXCustomJSON, FreeValue>;

class Parser {
public:
    Parser(const uchar *begin, const uchar *end)
        : p(begin), end(end), arena(std::make_unique<TKXJSONArena>()), caching(end - begin >= kCacheFrom)
    {
        arena->SetTextSize(static_cast<std::size_t>(end - begin));
        if (caching)
            cache.fill(CachedText{nullptr, -1, 0, 0, {}});
    }
    ~Parser()
    {
        for (TKXCustomJSON *v : stack)
            TKXCustomJSON::Free(v);
    }
    std::unique_ptr<TKXJSONArena> takeArena() { return std::move(arena); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    TKXCustomJSON *value(int depth);

private:
    void skipBlanks()
    {
        while (p < end && *p <= kLastBlank)
            ++p;
    }
    bool literal(const char *word, std::size_t n)
    {
        if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0)
            return false;
        p += n;
        return true;
    }
    TKXCustomJSON *number(int depth);
    // The string's text, decoded into the arena.
    bool string(QStringView &out, bool isName);
    TKXCustomJSON *list(int depth);
    TKXCustomJSON *object(int depth);
    // The finished children from base on become the container's items.
    void adoptItems(TlkJSONcustomlist *container, std::size_t base)
    {
        const std::size_t count = stack.size() - base;
        TKXCustomJSON **items = arena->MakeItems(count);
        std::copy(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), items);
        container->AdoptItems(items, count);
        stack.resize(base);
    }
    void dropFrom(std::size_t base)
    {
        for (std::size_t i = base; i < stack.size(); ++i)
            TKXCustomJSON::Free(stack[i]);
        stack.resize(base);
    }
    // The root stands alone on the heap; everything below it lives in the
    // arena that the root takes over.
    template <typename T, typename... Args>
    T *make(int depth, Args &&...args)
    {
        if (depth == 0)
            return new T(std::forward<Args>(args)...);
        return arena->Make<T>(std::forward<Args>(args)...);
    }

    // Member names repeat in every element of a list, and so do many values
    // (line types, units, tax rates, standard texts): texts of the same raw
    // bytes share one decoded text in the arena. A slot is known by the
    // text's length, its first and its last eight bytes, which for up to 16
    // bytes are all of them. A short text (a cell, a memory record) has too
    // few repeats to pay for clearing the slots.
    struct CachedText {
        const uchar *raw;
        qsizetype length;
        std::uint64_t head;
        std::uint64_t tail;
        QStringView text;
    };
    static constexpr std::ptrdiff_t kCacheFrom = 16 * 1024;
    static constexpr std::size_t kCacheBits = 8;
    static constexpr qsizetype kMaxCachedName = 128;
    static constexpr qsizetype kMaxCachedValue = 128;
    static constexpr qsizetype kWholeKey = 16;
    CachedText &cacheSlot(std::uint64_t head, std::uint64_t tail, qsizetype length)
    {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
        const std::uint64_t h = (head ^ (tail * kMix) ^ static_cast<std::uint64_t>(length)) * kMix;
        return cache[static_cast<std::size_t>(h >> (64 - kCacheBits))];
    }
    // The first min(n, 8) bytes as one word, zeros beyond them.
    std::uint64_t headOf(const uchar *raw, qsizetype n) const
    {
        if (n >= 8)
            return load8(raw);
        if (kLittleEndian && end - raw >= 8)
            return load8(raw) & ((std::uint64_t(1) << (8 * n)) - 1);
        std::uint64_t w = 0;
        std::memcpy(&w, raw, static_cast<std::size_t>(n));
        return w;
    }

    const uchar *p;
    const uchar *end;
    // Finished children of the containers being parsed, innermost last.
    std::vector<TKXCustomJSON *> stack;
    std::unique_ptr<TKXJSONArena> arena;
    const bool caching;
    std::array<CachedText, std::size_t(1) << kCacheBits> cache; // cleared only when caching
};

TKXCustomJSON *Parser::value(int depth)
{
    if (depth > TKXJSONText::kMaxDepth)
        return nullptr;
    skipBlanks();
    if (p >= end)
        return nullptr;
    switch (*p) {
    case 't':
        return literal("true", 4) ? make<TlkJSONboolean>(depth, true) : nullptr;
    case 'f':
        return literal("false", 5) ? make<TlkJSONboolean>(depth, false) : nullptr;
    case 'n':
        return literal("null", 4) ? make<TlkJSONnull>(depth) : nullptr;
    case '"': {
        QStringView text;
        if (!string(text, false))
            return nullptr;
        // A string standing alone keeps its own copy: no arena outlives it.
        if (depth == 0)
            return new TlkJSONstring(text.toString());
        return arena->Make<TlkJSONstring>(TKXArenaText{text});
    }
    case '[':
        return list(depth);
    case '{':
        return object(depth);
    default:
        return number(depth);
    }
}

TKXCustomJSON *Parser::number(int depth)
{
    const uchar *start = p;
    const uchar *q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    const uchar *digitsStart = q;
    std::uint64_t mantissa = 0;
    int significant = 0;
    int exponent10 = 0; // decimal exponent of the mantissa's last digit
    auto digit = [&](uchar c, bool fraction) {
        if (significant == 0 && c == '0') {
            if (fraction)
                --exponent10;
            return;
        }
        if (significant < kExactDigits) {
            mantissa = mantissa * 10 + (c - '0');
            ++significant;
            if (fraction)
                --exponent10;
        } else {
            ++significant; // too long for the exact path
        }
    };
    while (q < end && isDigit(*q))
        digit(*q++, false);
    if (q == digitsStart)
        return nullptr;
    if (q < end && *q == '.') {
        ++q;
        if (q >= end || !isDigit(*q))
            return nullptr; // "1." is no number
        while (q < end && isDigit(*q))
            digit(*q++, true);
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        bool expNegative = false;
        if (q < end && (*q == '+' || *q == '-'))
            expNegative = *q++ == '-';
        if (q >= end || !isDigit(*q))
            return nullptr;
        int e = 0;
        while (q < end && isDigit(*q)) {
            if (e < kExponentLimit)
                e = e * 10 + (*q - '0');
            ++q;
        }
        exponent10 += expNegative ? -e : e;
    }
    p = q;

    long double v = 0;
    if (mantissa == 0 && significant == 0) {
        v = 0;
    } else if (significant <= kExactDigits && exponent10 >= -kExactPow10 && exponent10 <= kExactPow10) {
        v = static_cast<long double>(mantissa);
        v = exponent10 >= 0 ? v * kPow10L[exponent10] : v / kPow10L[-exponent10];
    } else {
        std::string text(reinterpret_cast<const char *>(start), static_cast<std::size_t>(q - start));
        if (text[0] == '+')
            text.erase(0, 1);
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size())
            return nullptr; // out of range for the number type
        return make<TlkJSONnumber>(depth, v);
    }
    return make<TlkJSONnumber>(depth, negative ? -v : v);
}

bool Parser::string(QStringView &out, bool isName)
{
    const uchar *raw = ++p; // after the opening quote
    bool high = false;
    const uchar *q = findQuoteOrBackslash(raw, end, high);
    const bool escaped = q < end && *q == '\\';
    // A backslash takes the next byte along, a quote included.
    while (q < end && *q == '\\') {
        if (end - q < 2) {
            q = end;
            break;
        }
        q = findQuoteOrBackslash(q + 2, end, high);
    }
    if (q >= end) {
        p = end;
        return false; // unterminated
    }
    const qsizetype length = q - raw;
    p = q + 1;

    CachedText *slot = nullptr;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    // Raw bytes, escapes and all, decode to the same text wherever they are.
    if (caching && length > 0 && length <= (isName ? kMaxCachedName : kMaxCachedValue)) {
        head = headOf(raw, length);
        tail = length > 8 ? load8(raw + length - 8) : 0;
        slot = &cacheSlot(head, tail, length);
        if (slot->length == length && slot->head == head && slot->tail == tail
            && (length <= kWholeKey || std::memcmp(slot->raw, raw, static_cast<std::size_t>(length)) == 0)) {
            out = slot->text;
            return true;
        }
    }

    // Decoded straight into the arena: never more units than raw bytes.
    char16_t *text = arena->ReserveText(length);
    qsizetype units = length;
    if (!escaped && !high) {
        widen(raw, length, text);
    } else {
        units = decode(raw, raw + length, text, Decoding::Utf8);
        if (units == kMalformed)
            units = decode(raw, raw + length, text, Decoding::CodePage);
    }
    if (units < 0) {
        arena->CommitText(text, length, 0);
        return false; // bad "\u" escape
    }
    arena->CommitText(text, length, units);
    out = QStringView(text, units);
    if (slot)
        *slot = CachedText{raw, length, head, tail, out};
    return true;
}

// Elements may be separated by a comma or by blanks alone, and a comma may
// trail the last one: [1 2,] holds two numbers.
TKXCustomJSON *Parser::list(int depth)
{
    ++p; // '['
    const std::size_t base = stack.size();
    for (;;) {
        skipBlanks();
        if (p < end && *p == ']')
            break;
        OwnedValue element(value(depth + 1));
        if (!element) {
            dropFrom(base);
            return nullptr;
        }
        stack.push_back(element.get());
        element.release();
        skipBlanks();
        if (p < end && *p == ',')
            ++p;
    }
    ++p; // ']'
    auto *result = make<TKXSONList>(depth);
    adoptItems(result, base);
    return result;
}

TKXCustomJSON *Parser::object(int depth)
{
    ++p; // '{'
    const std::size_t base = stack.size();
    for (;;) {
        skipBlanks();
        if (p < end && *p == '}')
            break;
        QStringView name;
        OwnedValue member;
        if (p < end && *p == '"' && string(name, true)) {
            skipBlanks();
            if (p < end && *p == ':') {
                ++p;
                member.reset(value(depth + 1));
            }
        }
        if (!member) {
            dropFrom(base);
            return nullptr;
        }
        // The pair joins the stack at once, so a later failure frees it.
        OwnedValue pair(arena->Make<TlkJSONobjectmethod>(TKXArenaText{name}, member.get()));
        member.release();
        stack.push_back(pair.get());
        pair.release();
        skipBlanks();
        if (p < end && *p == ',')
            ++p;
    }
    ++p; // '}'
    auto *result = make<TKXJSON>(depth);
    adoptItems(result, base);
    return result;
}

// Whether four UTF-16 units (one per 16 bits of w) are all ASCII from the
// space on and none of them needs a backslash. May say no for a plain one.
inline bool plainAscii4(std::uint64_t w)
{
    constexpr std::uint64_t kLanes = 0x0001000100010001ULL;
    constexpr std::uint64_t kLaneHigh = 0x8000800080008000ULL;
    constexpr std::uint64_t kNonAscii = 0xFF80FF80FF80FF80ULL;
    if (w & kNonAscii)
        return false;
    // Each lane now holds 0 .. 0x7F; a borrow into its top bit means it was
    // below the space or equal to one of the escaped characters.
    auto below = [](std::uint64_t x, std::uint64_t c) { return (x - kLanes * c) & kLaneHigh; };
    auto equal = [](std::uint64_t x, std::uint64_t c) {
        const std::uint64_t y = x ^ (kLanes * c);
        return (y - kLanes) & ~y & kLaneHigh;
    };
    return (below(w, 0x20) | equal(w, '"') | equal(w, '/') | equal(w, '\\')) == 0;
}

#if defined(__SSE2__)
// Writes the low bytes of eight UTF-16 units to d (eight bytes, always) and
// returns how many of the units from the first on are plain: ASCII from the
// space on, none needing a backslash. Only that many bytes count.
inline int plainAscii8(const char16_t *s, char *d)
{
    constexpr int kUnits = 8;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    // Signed compares: units from 0x8000 on read as negative, so below the space.
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)),
                                         _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7F)));
    const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('/')),
                                                      _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outside, escaped)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(v, v));
    return mask == 0 ? kUnits : std::countr_zero(mask) / 2; // two mask bits per unit
}
#endif

// Output buffer that grows by doubling; written through a raw pointer.
class Writer {
public:
    // expected: the size the text will likely have, 0 when unknown.
    explicit Writer(qsizetype expected)
    {
        // A parsed document takes about as many bytes as it was read from;
        // room beyond it spares growing for a little more. The buffer is
        // written from its start, so its pages can be huge ones.
        buffer.resize(std::max(kInitialBuffer, expected + expected / kExpectedSlack));
        data = buffer.data();
        if (expected >= kHugeBufferFrom)
            AdviseHugePages(data, static_cast<std::size_t>(expected));
    }
    void ensure(qsizetype n)
    {
        if (length + n <= buffer.size())
            return;
        buffer.resize(std::max(buffer.size() * 2, length + n));
        data = buffer.data();
    }
    void put(char c)
    {
        ensure(1);
        data[length++] = c;
    }
    void put(const char *s, qsizetype n)
    {
        ensure(n);
        std::memcpy(data + length, s, static_cast<std::size_t>(n));
        length += n;
    }
    QByteArray take()
    {
        buffer.truncate(length);
        return std::move(buffer);
    }

    void value(const TKXCustomJSON *v);
    void string(QStringView text);

private:
    // The quoted text of s, n units, written at the end.
    void encode(const char16_t *s, qsizetype n);
    // The bytes written earlier at from, written again at the end.
    void repeat(qsizetype from, qsizetype n);

    QByteArray buffer;
    char *data = nullptr;
    qsizetype length = 0;

    // A parsed document shares one text among all its member names of the
    // same spelling and among equal values: a text seen before, at the same
    // place in memory and of the same length, is the same text, as nothing
    // changes while the document is written. Its bytes are copied from
    // where they were written first instead of being encoded again. Short
    // texts are written without: clearing the slots would cost more.
    struct Written {
        const char16_t *text;
        qsizetype units;
        qsizetype offset;
        qsizetype bytes;
    };
    static constexpr std::size_t kWrittenBits = 8;
    static constexpr qsizetype kRememberFrom = 16 * 1024;
    bool remembering = false;
    Written &writtenSlot(const char16_t *text)
    {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text) / sizeof(char16_t));
        return written[static_cast<std::size_t>((key * kMix) >> (64 - kWrittenBits))];
    }
    std::array<Written, std::size_t(1) << kWrittenBits> written; // cleared when remembering starts
};

void Writer::value(const TKXCustomJSON *v)
{
    if (!v) {
        put("null", 4);
        return;
    }
    switch (v->Kind()) {
    case js_Number: {
        ensure(kGeneralNumberMax);
        length += FormatGeneralNumber(static_cast<const TlkJSONnumber *>(v)->Value(), data + length, '.');
        break;
    }
    case js_String:
        string(static_cast<const TlkJSONstring *>(v)->Text());
        break;
    case js_Boolean:
        if (static_cast<const TlkJSONboolean *>(v)->Value())
            put("true", 4);
        else
            put("false", 5);
        break;
    case js_Null:
        put("null", 4);
        break;
    case js_List: {
        const TKXItems &items = static_cast<const TlkJSONcustomlist *>(v)->Items();
        put('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                put(',');
            value(items[i]);
        }
        put(']');
        break;
    }
    case js_Object: {
        // An object's items are its pairs.
        const TKXItems &pairs = static_cast<const TKXJSON *>(v)->Items();
        put('{');
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0)
                put(',');
            const auto *pair = static_cast<const TlkJSONobjectmethod *>(pairs[i]);
            string(pair->Name());
            put(':');
            value(pair->Value());
        }
        put('}');
        break;
    }
    default:
        break; // a bare pair has no text of its own
    }
}

void Writer::string(QStringView text)
{
    const qsizetype n = text.size();
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    if (n == 0) {
        put("\"\"", 2);
        return;
    }
    Written *slot = nullptr;
    if (remembering || length >= kRememberFrom) {
        if (!remembering) {
            written.fill(Written{nullptr, 0, 0, 0});
            remembering = true;
        }
        slot = &writtenSlot(s);
        if (slot->text == s && slot->units == n) {
            repeat(slot->offset, slot->bytes);
            return;
        }
    }
    const qsizetype start = length;
    encode(s, n);
    if (slot)
        *slot = Written{s, n, start, length - start};
}

// How much text the value generates, roughly: the size of the text a
// parsed document was read from, 0 when there is no such guess.
qsizetype expectedSize(const TKXCustomJSON *value)
{
    // Lists and objects are containers, as Writer::value() takes them.
    if (value->Kind() != js_List && value->Kind() != js_Object)
        return 0;
    const TKXJSONArena *arena = static_cast<const TlkJSONcustomlist *>(value)->Arena();
    return arena ? static_cast<qsizetype>(arena->TextSize()) : 0;
}

void Writer::repeat(qsizetype from, qsizetype n)
{
#if defined(__SSE2__)
    // Short runs in one or two vector moves; the room reserved for them
    // lies inside the buffer, and whatever they write past n is written
    // over next.
    ensure(std::max<qsizetype>(n, 2 * kVector));
    const char *src = data + from;
    char *dst = data + length;
    if (n <= 2 * kVector) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        if (n > kVector) {
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + n - kVector));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - kVector), second);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), first);
        length += n;
        return;
    }
#else
    ensure(n);
#endif
    std::memcpy(data + length, data + from, static_cast<std::size_t>(n));
    length += n;
}

void Writer::encode(const char16_t *s, qsizetype n)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    ensure(n * kMaxEscapeLength + 2);
    char *d = data + length;
    *d++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Runs of plain ASCII eight characters at a time, copied as they are;
        // the buffer holds room for the escaped form, so eight bytes always fit.
        while (n - i >= 8) {
            const int plain = plainAscii8(s + i, d);
            d += plain;
            i += plain;
            if (plain < 8)
                break;
        }
#endif
        // Four plain ASCII characters at a time: written as they are.
        if constexpr (kLittleEndian) {
            while (n - i >= 4) {
                std::uint64_t w;
                std::memcpy(&w, s + i, sizeof w);
                if (!plainAscii4(w))
                    break;
                const auto narrow = static_cast<std::uint32_t>((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000)
                                                               | ((w >> 24) & 0xFF000000));
                std::memcpy(d, &narrow, sizeof narrow);
                d += 4;
                i += 4;
            }
            if (i == n)
                break;
        }
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0x80) {
            if (c == '"' || c == '/' || c == '\\')
                *d++ = '\\';
            *d++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x20) {
            *d++ = '\\';
            switch (c) {
            case 8:
                *d++ = 'b';
                break;
            case 9:
                *d++ = 't';
                break;
            case 10:
                *d++ = 'n';
                break;
            case 12:
                *d++ = 'f';
                break;
            case 13:
                *d++ = 'r';
                break;
            default:
                *d++ = 'u';
                *d++ = '0';
                *d++ = '0';
                *d++ = kHex[c >> 4];
                *d++ = kHex[c & 0xF];
            }
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            *d++ = '?'; // one code point outside the code page
            ++i;
            continue;
        }
        const char b = AnsiChar(c);
        if (static_cast<uchar>(b) == kAnsiEuro) {
            std::memcpy(d, "\\u20ac", kMaxEscapeLength);
            d += kMaxEscapeLength;
        } else {
            *d++ = b;
        }
    }
    *d++ = '"';
    length = d - data;
}

} // namespace

std::unique_ptr<TKXCustomJSON> TKXJSONText::ParseDocument(QByteArrayView text)
{
    const auto *begin = reinterpret_cast<const uchar *>(text.data());
    const uchar *end = begin + text.size();
    if (text.size() >= 3 && std::memcmp(begin, kUtf8Bom, 3) == 0)
        begin += 3;
    try {
        Parser parser(begin, end);
        std::unique_ptr<TKXCustomJSON> root(parser.value(0));
        if (auto *container = dynamic_cast<TlkJSONcustomlist *>(root.get()))
            container->AdoptArena(parser.takeArena());
        return root;
    } catch (...) {
        // Out of memory on a huge text: no document, like any other failure.
        return nullptr;
    }
}

std::unique_ptr<TKXCustomJSON> TKXJSONText::ParseText(const QString &text)
{
    return ParseDocument(ToAnsi(text));
}

QByteArray TKXJSONText::GenerateDocument(const TKXCustomJSON *value)
{
    if (!value)
        return {};
    Writer writer(expectedSize(value));
    writer.value(value);
    return writer.take();
}

QString TKXJSONText::GenerateText(const TKXCustomJSON *value)
{
    return FromAnsi(GenerateDocument(value));
}
