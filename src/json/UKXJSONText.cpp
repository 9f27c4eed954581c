#include "json/UKXJSONText.h"

#include "text/UAnsi.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace {

using uchar = unsigned char;

// Every byte up to the space counts as a blank.
constexpr uchar kLastBlank = 32;
constexpr uchar kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr char16_t kEuro = 0x20AC;
constexpr uchar kAnsiEuro = 0x80;

// Generation starts with a buffer of this size and doubles it when full.
constexpr qsizetype kInitialBuffer = 50000;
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

// Whether any byte is 0x80 or above; eight bytes at a time.
bool anyHigh(const uchar *b, qsizetype n)
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t acc = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b + i, sizeof w);
        acc |= w;
    }
    for (; i < n; ++i)
        acc |= b[i];
    return (acc & kHighBits) != 0;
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

// Decodes bytes as UTF-8 in the lenient form the host's files rely on: a
// lead byte with bit 0x20 set takes two continuation bytes (0x80..0xBF),
// any other byte from 0x80 up takes one; four-byte forms do not exist.
// Bytes listed in euro (ascending offsets) came from an escaped euro sign
// and stand for it alone. Malformed text is converted from the code page as
// a whole.
QString decodeBytes(const uchar *b, qsizetype n, const std::vector<qsizetype> &euro)
{
    QString out(n, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype count = 0;
    std::size_t nextEuro = 0;
    auto isEuro = [&](qsizetype i) {
        while (nextEuro < euro.size() && euro[nextEuro] < i)
            ++nextEuro;
        return nextEuro < euro.size() && euro[nextEuro] == i;
    };
    auto isContinuation = [&](qsizetype i) { return i < n && b[i] >= 0x80 && b[i] <= 0xBF && !isEuro(i); };
    bool wellFormed = true;
    for (qsizetype i = 0; i < n && wellFormed;) {
        const uchar c = b[i];
        if (c < 0x80) {
            d[count++] = c;
            ++i;
        } else if (isEuro(i)) {
            d[count++] = kEuro;
            ++i;
        } else if (c & 0x20) {
            if (isContinuation(i + 1) && isContinuation(i + 2)) {
                d[count++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
                i += 3;
            } else {
                wellFormed = false;
            }
        } else {
            if (isContinuation(i + 1)) {
                d[count++] = static_cast<char16_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
                i += 2;
            } else {
                wellFormed = false;
            }
        }
    }
    if (!wellFormed)
        return FromAnsi(QByteArrayView(reinterpret_cast<const char *>(b), n));
    out.truncate(count);
    return out;
}

struct FreeValue {
    void operator()(TKXCustomJSON *v) const { TKXCustomJSON::Free(v); }
};
using OwnedValue = std::unique_ptr<TKXCustomJSON, FreeValue>;

class Parser {
public:
    Parser(const uchar *begin, const uchar *end)
        : p(begin), end(end), arena(std::make_unique<TKXJSONArena>())
    {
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
    bool string(QString &out, bool isName);
    TKXCustomJSON *list(int depth);
    TKXCustomJSON *object(int depth);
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

    // Member names repeat in every element of a list, and so do short values
    // (line types, units, tax rates): texts of the same raw bytes share one
    // string instead of allocating their own.
    struct CachedName {
        const uchar *raw = nullptr;
        qsizetype length = -1;
        QString text;
    };
    static constexpr std::size_t kNameCacheSize = 128;
    static constexpr qsizetype kMaxCachedName = 48;
    static constexpr qsizetype kMaxCachedValue = 24;
    static std::size_t cacheSlot(const uchar *raw, qsizetype length)
    {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        const auto n = static_cast<std::size_t>(length);
        std::memcpy(&head, raw, std::min<std::size_t>(n, 8));
        if (n > 8)
            std::memcpy(&tail, raw + n - std::min<std::size_t>(n - 8, 8), std::min<std::size_t>(n - 8, 8));
        const std::uint64_t h = (head * kMix) ^ ((tail + n) * (kMix >> 1));
        return static_cast<std::size_t>(h >> 32) % kNameCacheSize;
    }

    const uchar *p;
    const uchar *end;
    // Finished children of the containers being parsed, innermost last.
    std::vector<TKXCustomJSON *> stack;
    std::unique_ptr<TKXJSONArena> arena;
    std::vector<uchar> unescaped;
    std::vector<qsizetype> euro;
    std::array<CachedName, kNameCacheSize> names;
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
        QString text;
        if (!string(text, false))
            return nullptr;
        return make<TlkJSONstring>(depth, std::move(text));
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

bool Parser::string(QString &out, bool isName)
{
    const uchar *raw = ++p; // after the opening quote
    const auto *quote = static_cast<const uchar *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (!quote) {
        p = end;
        return false; // unterminated
    }
    const auto *backslash = static_cast<const uchar *>(std::memchr(p, '\\', static_cast<std::size_t>(quote - p)));
    const bool escaped = backslash != nullptr;
    if (!escaped) {
        p = quote;
    } else {
        // A backslash takes the next byte along, a quote included.
        p = backslash;
        while (p < end && *p != '"') {
            if (*p == '\\') {
                if (end - p < 2) {
                    p = end;
                    break;
                }
                p += 2;
                continue;
            }
            ++p;
        }
        if (p >= end)
            return false; // unterminated
    }
    const qsizetype length = p - raw;
    ++p;

    if (!escaped) {
        CachedName *slot = nullptr;
        if (length > 0 && length <= (isName ? kMaxCachedName : kMaxCachedValue)) {
            slot = &names[cacheSlot(raw, length)];
            if (slot->length == length && std::memcmp(slot->raw, raw, static_cast<std::size_t>(length)) == 0) {
                out = slot->text;
                return true;
            }
        }
        if (!anyHigh(raw, length))
            out = QString::fromLatin1(reinterpret_cast<const char *>(raw), length);
        else
            out = decodeBytes(raw, length, {});
        if (slot) {
            slot->raw = raw;
            slot->length = length;
            slot->text = out;
        }
        return true;
    }

    unescaped.clear();
    euro.clear();
    const uchar *stop = raw + length;
    for (const uchar *s = raw; s < stop; ++s) {
        if (*s != '\\') {
            unescaped.push_back(*s);
            continue;
        }
        const uchar c = *++s;
        switch (c) {
        case '"':
        case '\'':
        case '/':
        case '\\':
            unescaped.push_back(c);
            break;
        case 'b':
            unescaped.push_back(8);
            break;
        case 'f':
            unescaped.push_back(12);
            break;
        case 'n':
            unescaped.push_back(10);
            break;
        case 'r':
            unescaped.push_back(13);
            break;
        case 't':
            unescaped.push_back(9);
            break;
        case 'u': {
            if (stop - s <= 4)
                return false;
            unsigned cp = 0;
            for (int i = 1; i <= 4; ++i) {
                const int h = hexValue(s[i]);
                if (h < 0)
                    return false;
                cp = cp * 16 + static_cast<unsigned>(h);
            }
            s += 4;
            if (cp == kEuro) {
                euro.push_back(static_cast<qsizetype>(unescaped.size()));
                unescaped.push_back(kAnsiEuro);
            } else if (cp < 0x80) {
                unescaped.push_back(static_cast<uchar>(cp));
            } else if (cp < 0x800) {
                unescaped.push_back(static_cast<uchar>(0xC0 | (cp >> 6)));
                unescaped.push_back(static_cast<uchar>(0x80 | (cp & 0x3F)));
            } else {
                unescaped.push_back(static_cast<uchar>(0xE0 | (cp >> 12)));
                unescaped.push_back(static_cast<uchar>(0x80 | ((cp >> 6) & 0x3F)));
                unescaped.push_back(static_cast<uchar>(0x80 | (cp & 0x3F)));
            }
            break;
        }
        default:
            break; // unknown escapes are dropped with their backslash
        }
    }
    out = decodeBytes(unescaped.data(), static_cast<qsizetype>(unescaped.size()), euro);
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
    result->Reserve(static_cast<qsizetype>(stack.size() - base));
    for (std::size_t i = base; i < stack.size(); ++i)
        result->AddItem(stack[i]);
    stack.resize(base);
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
        QString name;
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
        OwnedValue pair(arena->Make<TlkJSONobjectmethod>(std::move(name), member.get()));
        member.release();
        stack.push_back(pair.get());
        pair.release();
        skipBlanks();
        if (p < end && *p == ',')
            ++p;
    }
    ++p; // '}'
    auto *result = make<TKXJSON>(depth);
    result->Reserve(static_cast<qsizetype>(stack.size() - base));
    for (std::size_t i = base; i < stack.size(); ++i)
        result->AddPair(static_cast<TlkJSONobjectmethod *>(stack[i]));
    stack.resize(base);
    return result;
}

// Output buffer that grows by doubling; written through a raw pointer.
class Writer {
public:
    Writer()
    {
        buffer.resize(kInitialBuffer);
        data = buffer.data();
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
    void string(const QString &text);

private:
    QByteArray buffer;
    char *data = nullptr;
    qsizetype length = 0;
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
        string(static_cast<const TlkJSONstring *>(v)->Value());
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
        const auto *list = static_cast<const TlkJSONcustomlist *>(v);
        put('[');
        for (qsizetype i = 0; i < list->ItemCount(); ++i) {
            if (i > 0)
                put(',');
            value(list->GetItem(i));
        }
        put(']');
        break;
    }
    case js_Object: {
        const auto *object = static_cast<const TKXJSON *>(v);
        put('{');
        for (qsizetype i = 0; i < object->ItemCount(); ++i) {
            if (i > 0)
                put(',');
            const TlkJSONobjectmethod *pair = object->Pair(i);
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

void Writer::string(const QString &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const qsizetype n = text.size();
    ensure(n * kMaxEscapeLength + 2);
    char *d = data + length;
    *d++ = '"';
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < n; ++i) {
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
    Writer writer;
    writer.value(value);
    return writer.take();
}

QString TKXJSONText::GenerateText(const TKXCustomJSON *value)
{
    return FromAnsi(GenerateDocument(value));
}
