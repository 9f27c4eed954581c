/*
 * Reads and writes numbers as locale text, and splits and joins lines. Reading has two stages:
 * numberAscii checks the shape and rewrites the text with a point, then asciiValue turns that into
 * a double. ParseNumber chains the two for its callers, while HoldsExactly also counts the digits
 * of the ASCII form. Writing takes decimal digits from decimalDigits and rounds them as characters
 * in FormatNumber, so no binary arithmetic touches the result. Calls that pass no locale depend on
 * Qt's default locale, which UseGermanNumbersWithoutLocale may replace.
 */
#include "text/UTextUtil.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

// Numbers are rounded on this many significant decimal digits, so that binary
// noise (1.005 is stored as 1.00499999...) does not decide a rounding.
constexpr int kSignificantDigits = 15;
constexpr int kGroupSize = 3;

// ASCII digits only. QChar::isDigit would also accept digits of other scripts, and numberAscii's
// cast to char would garble those.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The decimal digits of |value| with kSignificantDigits digits, and the
// exponent of the first digit (value = 0.d1d2... * 10^(exponent + 1)).
// std::to_chars, unlike printf, ignores the C library's locale: under a German
// LC_NUMERIC printf would write a decimal comma.
void decimalDigits(double value, std::string &digits, int &exponent)
{
    char buf[64];
    // The precision counts digits after the point, so one less than the total is asked for: 1234.5
    // gives "1.23450000000000e+03". The sign is dropped here and written by FormatNumber.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                         kSignificantDigits - 1);
    digits.clear();
    exponent = 0;
    if (ec != std::errc())
        return;
    const char *p = buf;
    for (; p != end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    // std::from_chars takes a minus but no plus, so the "+" of "e+03" is skipped. Without this the
    // exponent would stay 0.
    if (p != end && ++p != end && *p == '+')
        ++p;
    std::from_chars(p, end, exponent);
}

} // namespace

namespace {

// The number in text as ASCII for std::from_chars: [sign] digits [. digits]
// [e [sign] digits], the locale's decimal separator as a point. Nothing when
// text has another shape.
std::optional<std::string> numberAscii(QStringView text, const QLocale &locale)
{
    const QString decimal = locale.decimalPoint();
    const QStringView t = text.trimmed();
    std::string ascii;
    ascii.reserve(t.size());
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ascii.push_back(static_cast<char>(t[i++].unicode()));
    int mantissaDigits = 0;
    while (i < t.size() && isDigit(t[i])) {
        ascii.push_back(static_cast<char>(t[i++].unicode()));
        ++mantissaDigits;
    }
    // Digits may be missing on one side of the separator: "5," and ",5" pass in German, while ","
    // alone fails on the digit count below.
    if (!decimal.isEmpty() && t.mid(i).startsWith(decimal)) {
        ascii.push_back('.');
        i += decimal.size();
        while (i < t.size() && isDigit(t[i])) {
            ascii.push_back(static_cast<char>(t[i++].unicode()));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ascii.push_back(static_cast<char>(t[i++].unicode()));
        int expDigits = 0;
        while (i < t.size() && isDigit(t[i])) {
            ascii.push_back(static_cast<char>(t[i++].unicode()));
            ++expDigits;
        }
        // "1e" and "1e+" are refused, not read as 1.
        if (expDigits == 0)
            return std::nullopt;
    }
    // Leftover characters refuse the whole text. In German "1.234,5" stops at the point after "1"
    // and gives nothing, so a grouped number is never read as 1.
    if (i != t.size())
        return std::nullopt;
    return ascii;
}

// The value of numberAscii's text; nothing when a double cannot hold it.
std::optional<double> asciiValue(const std::string &ascii)
{
    // std::from_chars reads the point whatever the C library's LC_NUMERIC
    // says (strtod would stop at it under a German locale); it takes no "+".
    const char *first = ascii.data();
    const char *last = first + ascii.size();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    // A shape that passed numberAscii can still fail here: "1e999" is beyond a double's range.
    if (ec != std::errc() || end != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::optional<double> ParseNumber(QStringView text, const QLocale &locale)
{
    const std::optional<std::string> ascii = numberAscii(text, locale);
    return ascii ? asciiValue(*ascii) : std::nullopt;
}

double TextToNumber(QStringView text, const QLocale &locale)
{
    return ParseNumber(text, locale).value_or(0);
}

bool IsUnreadableNumber(QStringView text, const QLocale &locale)
{
    return !text.trimmed().isEmpty() && !ParseNumber(text, locale);
}

bool HoldsExactly(QStringView text, int maxDecimals, const QLocale &locale)
{
    const std::optional<std::string> ascii = numberAscii(text, locale);
    // The double serves only as a range check. The digits below are counted on the text, because
    // the double has already lost what this function looks for.
    if (!ascii || !asciiValue(*ascii))
        return false;
    std::string digits;
    int pointAt = -1; // digits before the point
    std::size_t i = (*ascii)[0] == '+' || (*ascii)[0] == '-' ? 1 : 0;
    for (; i < ascii->size() && (*ascii)[i] != 'e'; ++i) {
        if ((*ascii)[i] == '.')
            pointAt = static_cast<int>(digits.size());
        else
            digits.push_back((*ascii)[i]);
    }
    if (pointAt < 0)
        pointAt = static_cast<int>(digits.size());
    // The exponent: a value beyond an int's places is no number a cell holds.
    int exponent = 0;
    if (i < ascii->size()) {
        const char *from = ascii->data() + i + 1;
        if (*from == '+')
            ++from;
        const auto [end, ec] = std::from_chars(from, ascii->data() + ascii->size(), exponent);
        if (ec != std::errc())
            return false;
    }
    const auto nonZero = [](char c) { return c != '0'; };
    const auto firstIt = std::find_if(digits.begin(), digits.end(), nonZero);
    // With zero digits only, the exponent does not matter and there is no first digit to measure
    // from.
    if (firstIt == digits.end())
        return true; // zero
    const long long first = firstIt - digits.begin();
    // base() of the reverse iterator points one past the digit found, hence the -1. Zeros at
    // either end do not count as significant.
    const long long last = std::find_if(digits.rbegin(), digits.rend(), nonZero).base() - digits.begin() - 1;
    // In German "1234,50" has digits "123450" and pointAt 4, so 5 significant digits, 4 places
    // before the point and 1 decimal. "1,5e3" has 4 places before and -2 decimals, which passes
    // any limit. The sums are long long because the exponent may be near the end of int's range.
    const long long placesBefore = pointAt + static_cast<long long>(exponent) - first; // of the first digit
    const long long decimals = last + 1 - pointAt - static_cast<long long>(exponent);
    return last - first + 1 <= kSignificantDigits && placesBefore <= kSignificantDigits &&
           (maxDecimals < 0 || decimals <= maxDecimals);
}

QString StripThousandSeparators(QStringView text, const QLocale &locale)
{
    QString out = text.toString();
    const QString sep = locale.groupSeparator();
    if (!sep.isEmpty())
        out.remove(sep);
    return out;
}

QString FormatNumber(QStringView pattern, double value, const QLocale &locale)
{
    // Infinity and NaN have no digits to lay out and are written as zero.
    if (!std::isfinite(value))
        value = 0;

    const qsizetype point = pattern.indexOf(u'.');
    const QStringView intPattern = point < 0 ? pattern : pattern.left(point);
    const QStringView fracPattern = point < 0 ? QStringView() : pattern.mid(point + 1);
    const bool grouping = pattern.contains(u',');
    const int minInt = static_cast<int>(intPattern.count(u'0'));
    int maxFrac = 0;
    int minFrac = 0;
    // minFrac is the position of the last "0", so a "#" before it is written too: "0.0#" gives 1
    // to 2 decimals, "0.#0" exactly 2. Other characters, such as a comma, take no place.
    for (QChar c : fracPattern) {
        if (c == u'0' || c == u'#') {
            ++maxFrac;
            if (c == u'0')
                minFrac = maxFrac;
        }
    }

    // Round |value| to maxFrac decimals on its significant digits.
    std::string digits;
    int exponent = 0;
    decimalDigits(value, digits, exponent);
    const int intCount = exponent + 1;            // digits before the point
    const int keep = intCount + maxFrac;          // digits that survive
    std::string kept;                             // digits of round(|v| * 10^maxFrac)
    // A negative keep means the value is below a tenth of the last place written and becomes zero.
    // keep 0 must still pass, as the first digit can round up: 0.05 with one decimal gives "1",
    // that is 0.1.
    if (value != 0 && keep >= 0) {
        if (keep >= static_cast<int>(digits.size())) {
            kept = digits + std::string(keep - digits.size(), '0');
        } else {
            kept = digits.substr(0, keep);
            // 1.005 with two decimals has keep 3: "100" is followed by a 5 and becomes "101", that
            // is 1.01.
            if (digits[keep] >= '5') {
                int j = keep - 1;
                // The carry runs left through nines. 9.995 with two decimals turns "999" into
                // "000", and the inserted 1 makes it "1000", that is 10.00.
                while (j >= 0 && kept[j] == '9')
                    kept[j--] = '0';
                if (j >= 0)
                    ++kept[j];
                else
                    kept.insert(kept.begin(), '1');
            }
        }
    }
    // Split into integer and fraction digits.
    if (static_cast<int>(kept.size()) < maxFrac)
        kept.insert(0, maxFrac - kept.size(), '0');
    // The zeros put in front keep this length from falling below zero: 0.05 with two decimals has
    // "5", padded to "05", and no integer digits.
    std::string intDigits = kept.substr(0, kept.size() - maxFrac);
    std::string fracDigits = kept.substr(kept.size() - maxFrac);
    const std::size_t firstNonZero = intDigits.find_first_not_of('0');
    intDigits = firstNonZero == std::string::npos ? std::string() : intDigits.substr(firstNonZero);
    // Tested before the padding to minInt, whose zeros would make intDigits look filled. It keeps
    // the minus off a value that rounds to zero, such as -0.004 with two decimals.
    const bool nonZero = !intDigits.empty() || fracDigits.find_first_not_of('0') != std::string::npos;
    if (static_cast<int>(intDigits.size()) < minInt)
        intDigits.insert(0, minInt - intDigits.size(), '0');
    while (static_cast<int>(fracDigits.size()) > minFrac && fracDigits.back() == '0')
        fracDigits.pop_back();

    QString out;
    if (value < 0 && nonZero)
        out += locale.negativeSign();
    const QString group = locale.groupSeparator();
    for (std::size_t k = 0; k < intDigits.size(); ++k) {
        // The separator goes before a digit when the digits left are a multiple of three:
        // "1234567" gets it at k = 1 and k = 4. k > 0 keeps it off the front of "123".
        if (grouping && k > 0 && (intDigits.size() - k) % kGroupSize == 0)
            out += group;
        out += QLatin1Char(intDigits[k]);
    }
    if (!fracDigits.empty()) {
        out += locale.decimalPoint();
        out += QLatin1String(fracDigits.data(), static_cast<qsizetype>(fracDigits.size()));
    }
    return out;
}

void UseGermanNumbersWithoutLocale()
{
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

QStringList SplitLines(const QString &text)
{
    // CR LF stands first among the alternatives, or it would match as two breaks and add an empty
    // line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // Just one empty entry goes: "a\n\n" keeps "a" and one empty line, and the empty text gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString JoinLines(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines) {
        out += l;
        out += QLatin1String("\r\n");
    }
    return out;
}

QString NameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The first "=" ends the name, so a value may contain more of them.
    return eq < 0 ? QString() : line.left(eq);
}
