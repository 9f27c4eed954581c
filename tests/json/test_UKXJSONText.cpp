/*
 * Feeds JSON text to TKXJSONText as raw bytes, writes the resulting tree out again, and compares
 * both the values in the tree and the bytes written. Input may be UTF-8 or code page 1252, while
 * output is expected compact, in 1252 and without a byte-order mark. The parser is more lenient
 * than standard JSON, so tables of accepted and rejected inputs pin down where that leniency ends.
 * QtTest pairs each slot ending in _data with the slot of the same name and runs the latter once
 * per row. The remaining slots cover shared texts, lifetimes, output length and a stored golden
 * document.
 */
#include "TestSupport.h"
#include "json/UKXJSONText.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The caller owns the tree. A null pointer is the one sign of rejected input the tests look at, so
// callers check it before touching the document.
std::unique_ptr<TKXCustomJSON> parse(const QByteArray &text)
{
    return TKXJSONText::ParseDocument(text);
}

// The string value of the one-element list [text].
QString stringOf(const QByteArray &quoted)
{
    // The list gives the string a parent, so the element count is checked along with the value: a
    // quote closing too early would fail to parse or give a different count. A failed parse and a
    // value of another kind both end in the marker text, which a row can name as its expected
    // result.
    const auto doc = parse("[" + quoted + "]");
    if (!doc || doc->ItemCount() != 1 || doc->GetItem(0)->Kind() != js_String)
        return QStringLiteral("<no string>");
    // The downcast is unchecked and relies on the Kind() test above.
    return static_cast<TlkJSONstring *>(doc->GetItem(0))->Value();
}

// Builds the node directly instead of parsing it, so the encoding rows test the writer alone and a
// parser error cannot hide or cause a failure. It also shows that a single value without list or
// object around it can be generated.
QByteArray generateString(const QString &text)
{
    TlkJSONstring s(text);
    return TKXJSONText::GenerateDocument(&s);
}

// Gives depth opening brackets and as many closing ones, the innermost list being empty: nested(2)
// is [[]]. Such text is already in compact form, so it can serve as its own expected output.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TestKXJSONText : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots. The memberText column of the number rows
    // expects decimal commas, as in 1,25, while generated JSON keeps the point.
    void initTestCase() { kxtest::useGermanLocale(); }

    void duplicateNamesFirstWinsBothGenerated()
    {
        const auto doc = parse(R"({"a":1,"b":"x","a":2})");
        QVERIFY(doc);
        // Both members named a stay in the tree and are counted. Lookup by name stops at the
        // first, and generation writes all three in their original order, so reading and writing a
        // document loses no duplicate.
        QCOMPARE(doc->ItemCount(), 3);
        QCOMPARE(doc->Member("a")->GetValue().toDouble(), 1.0);
        QCOMPARE(doc->MemberText("a"), QStringLiteral("1"));
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()), QByteArray(R"({"a":1,"b":"x","a":2})"));
    }

    void decodeString_data()
    {
        QTest::addColumn<QByteArray>("quoted");
        QTest::addColumn<QString>("expected");

        QTest::newRow("escaped a umlaut") << QByteArray("\"\\u00e4\"") << QStringLiteral("ä");
        QTest::newRow("escaped upper hex") << QByteArray("\"\\u00C4\"") << QStringLiteral("Ä");
        QTest::newRow("escaped euro") << QByteArray("\"\\u20ac\"") << QStringLiteral("€");
        QTest::newRow("raw 1252 E4") << QByteArray("\"\xE4\"") << QStringLiteral("ä");
        QTest::newRow("raw 1252 euro") << QByteArray("\"5 \x80\"") << QStringLiteral("5 €");
        QTest::newRow("utf-8 a umlaut") << QByteArray("\"\xC3\xA4\"") << QStringLiteral("ä");
        QTest::newRow("utf-8 euro") << QByteArray("\"\xE2\x82\xAC\"") << QStringLiteral("€");
        // Escape and raw byte together are not UTF-8: the whole string goes
        // through the code page, so the escape's two bytes stay two letters.
        QTest::newRow("escape then raw E4") << QByteArray("\"\\u00e4\xE4\"") << QStringLiteral("Ã¤ä");
        // The same fallback with the raw byte first. E4 followed by x is not valid UTF-8, so the
        // text is read as 1252, where the escape's bytes C3 A4 are the letters Ã and ¤.
        QTest::newRow("raw E4 then escape") << QByteArray("\"\xE4x\\u00e4\"") << QStringLiteral("äxÃ¤");
        // The euro escape must not go through the fallback as its UTF-8 bytes E2 82 AC, which 1252
        // would read as three characters. It stays one euro sign beside a raw byte that forces the
        // code page.
        QTest::newRow("escaped euro with raw E4") << QByteArray("\"\\u20ac\xE4\"") << QStringLiteral("€ä");
        // An escaped euro never joins the bytes around it into garbage.
        QTest::newRow("escaped euro then escaped a umlaut") << QByteArray("\"\\u20ac\\u00e4\"") << QStringLiteral("€ä");
        QTest::newRow("escaped euro then raw A9") << QByteArray("\"\\u20ac\xA9\"") << QStringLiteral("€©");
        QTest::newRow("simple escapes") << QByteArray("\"\\\"\\'\\/\\\\\"") << QStringLiteral("\"'/\\");
        QTest::newRow("control escapes") << QByteArray("\"\\b\\f\\n\\r\\t\"") << QStringLiteral("\b\f\n\r\t");
        // The backslash and the letter after it both vanish; the string itself is still accepted.
        QTest::newRow("unknown escape dropped") << QByteArray("\"a\\qb\"") << QStringLiteral("ab");
        // A dropped escape leaves the bytes around it side by side.
        QTest::newRow("unknown escape inside utf-8") << QByteArray("\"\xC3\\q\xA4\"") << QStringLiteral("ä");
        QTest::newRow("unknown escape inside 1252") << QByteArray("\"\xE4\\qx\"") << QStringLiteral("äx");
        QTest::newRow("bad escape in 1252 text") << QByteArray("\"\xE4\\u00zz\"") << QStringLiteral("<no string>");
        QTest::newRow("escaped byte 1") << QByteArray("\"\\u0001\"") << QString(QChar(1));
        // The two escapes are the halves of one UTF-16 pair: 0x10000 + 0x3D * 0x400 + 0x200 =
        // 0x1F600.
        QTest::newRow("surrogate pair") << QByteArray("\"\\ud83d\\ude00\"") << QStringLiteral("\U0001F600");
        // Raw UTF-8 of four bytes counts as not UTF-8, so F0 9F 98 80 becomes four separate 1252
        // letters. The same character written as a pair of escapes, in the row above, is read
        // correctly.
        QTest::newRow("four-byte utf-8 is not read") << QByteArray("\"\xF0\x9F\x98\x80\"")
                                                     << QStringLiteral("ðŸ˜€");
        // C3 opens a two-byte sequence, but the string ends there, so the text falls back to 1252
        // and C3 becomes Ã.
        QTest::newRow("utf-8 cut off") << QByteArray("\"a\xC3\"") << QStringLiteral("aÃ");
        // Code page 1252 assigns no character to 81. The byte maps to the control character of the
        // same number, and the encoding rows expect it back as the same byte, so it survives a
        // round trip.
        QTest::newRow("unassigned 81") << QByteArray("\"\x81\"") << QString(QChar(0x81));
        QTest::newRow("empty") << QByteArray(R"("")") << QString();
    }

    void decodeString()
    {
        QFETCH(QByteArray, quoted);
        QFETCH(QString, expected);
        QCOMPARE(stringOf(quoted), expected);
    }

    void encodeString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("slash") << QStringLiteral("a/b") << QByteArray("\"a\\/b\"");
        // The euro is escaped although 1252 has a byte for it, 80, which the parser also reads.
        // Other characters of the code page, such as those in the next row and in "1252 letters
        // raw", go out as single raw bytes.
        QTest::newRow("euro") << QStringLiteral("5 €") << QByteArray("\"5 \\u20ac\"");
        QTest::newRow("a umlaut") << QStringLiteral("ä") << QByteArray("\"\xE4\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("\"a\\tb\"");
        QTest::newRow("byte 1") << QString(QChar(1)) << QByteArray("\"\\u0001\"");
        // Control characters without a short escape get upper-case hex digits, whereas the euro
        // escape is written in lower case. Output is compared byte for byte, so the difference
        // matters.
        QTest::newRow("upper-case hex") << QString(QChar(0x1F)) << QByteArray("\"\\u001F\"");
        // A zero character is content, not an end mark, and must not cut the text short.
        QTest::newRow("zero character") << QString(QChar(0)) << QByteArray("\"\\u0000\"");
        QTest::newRow("controls") << QStringLiteral("\b\f\n\r") << QByteArray("\"\\b\\f\\n\\r\"");
        QTest::newRow("quote and backslash") << QStringLiteral("\"\\") << QByteArray("\"\\\"\\\\\"");
        // The parser accepts an escaped apostrophe, but the writer leaves it plain.
        QTest::newRow("apostrophe plain") << QStringLiteral("'") << QByteArray("\"'\"");
        QTest::newRow("1252 letters raw") << QStringLiteral("ÖÄÜß„“") << QByteArray("\"\xD6\xC4\xDC\xDF\x84\x93\"");
        QTest::newRow("unassigned 81 raw") << QString(QChar(0x81)) << QByteArray("\"\x81\"");
        // One question mark stands for each character, not for each UTF-16 unit: three units go in
        // here and two marks come out. The original text cannot be recovered from the output.
        QTest::newRow("outside code page") << QStringLiteral("Ж\U0001F600") << QByteArray(R"("??")");
        QTest::newRow("DEL raw") << QString(QChar(0x7F)) << QByteArray("\"\x7F\"");
    }

    void encodeString()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(generateString(text), expected);
    }

    // Plain text is copied in runs; a character that needs escaping or the
    // code page must come out the same wherever it falls in a run.
    void escapeAnywhereInALongRun_data()
    {
        QTest::addColumn<QString>("text");
        // Holds just the bytes for the inserted text; the surrounding run and the quotes are added
        // when comparing.
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("quote") << QStringLiteral("\"") << QByteArray("\\\"");
        QTest::newRow("slash") << QStringLiteral("/") << QByteArray("\\/");
        QTest::newRow("backslash") << QStringLiteral("\\") << QByteArray("\\\\");
        QTest::newRow("tab") << QStringLiteral("\t") << QByteArray("\\t");
        QTest::newRow("byte 1") << QString(QChar(1)) << QByteArray("\\u0001");
        QTest::newRow("space, DEL") << QString(QStringLiteral(" ") + QChar(0x7F)) << QByteArray(" \x7F");
        QTest::newRow("a umlaut") << QStringLiteral("ä") << QByteArray("\xE4");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\\u20ac");
        QTest::newRow("outside code page") << QStringLiteral("Ж") << QByteArray("?");
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << QByteArray("?");
        // 0xFF21 has its top bit set. Taken as a signed 16-bit number it would be negative and
        // pass a plain less-than test, so it must still be recognised as lying outside the code
        // page.
        QTest::newRow("unit from 0x8000 on") << QString(QChar(0xFF21)) << QByteArray("?");
    }
    void escapeAnywhereInALongRun()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        constexpr int kRun = 20; // longer than two runs copied at once
        // Both ends are included, which makes 21 positions: 0 puts the text before the run, 20
        // after its last character.
        for (int at = 0; at <= kRun; ++at) {
            // The cut leaves 20 ASCII characters, none of which needs escaping, so each is exactly
            // one byte of output and an index into plain is also an index into plainBytes.
            const QString plain = QStringLiteral("Mauerwerk KS 24 cm, Fugen").left(kRun);
            const QByteArray plainBytes = plain.toLatin1();
            const QByteArray generated = generateString(plain.left(at) + text + plain.mid(at));
            QCOMPARE(generated, '"' + plainBytes.left(at) + expected + plainBytes.mid(at) + '"');
        }
    }

    void numbers_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("generated");
        QTest::addColumn<QString>("memberText");

        QTest::newRow("1.25") << QByteArray("1.25") << QByteArray("1.25") << QStringLiteral("1,25");
        QTest::newRow("2.5") << QByteArray("2.5") << QByteArray("2.5") << QStringLiteral("2,5");
        QTest::newRow("0.0001 fixed") << QByteArray("0.0001") << QByteArray("0.0001") << QStringLiteral("0,0001");
        // Fixed notation reaches down to 0.0001 and scientific starts below it. At the other end
        // 15 integer digits are still written out, while 1E15 is scientific. Exponents carry
        // neither a plus sign nor padding zeros.
        QTest::newRow("1E-5 scientific") << QByteArray("0.00001") << QByteArray("1E-5") << QStringLiteral("1E-5");
        QTest::newRow("1E15 scientific") << QByteArray("1000000000000000") << QByteArray("1E15")
                                         << QStringLiteral("1E15");
        QTest::newRow("15-digit integer") << QByteArray("123456789012345") << QByteArray("123456789012345")
                                          << QStringLiteral("123456789012345");
        QTest::newRow("zero") << QByteArray("0") << QByteArray("0") << QStringLiteral("0");
        // The sign of a negative zero is dropped on output.
        QTest::newRow("negative zero") << QByteArray("-0.0") << QByteArray("0") << QStringLiteral("0");
        QTest::newRow("plus sign") << QByteArray("+7") << QByteArray("7") << QStringLiteral("7");
        QTest::newRow("leading zeros") << QByteArray("007") << QByteArray("7") << QStringLiteral("7");
        QTest::newRow("negative") << QByteArray("-12.75") << QByteArray("-12.75") << QStringLiteral("-12,75");
        QTest::newRow("exponent") << QByteArray("1.5e20") << QByteArray("1.5E20") << QStringLiteral("1,5E20");
        QTest::newRow("negative small") << QByteArray("-2.5E-7") << QByteArray("-2.5E-7")
                                        << QStringLiteral("-2,5E-7");
        QTest::newRow("exponent with plus") << QByteArray("25E+1") << QByteArray("250") << QStringLiteral("250");
        QTest::newRow("0.1") << QByteArray("0.1") << QByteArray("0.1") << QStringLiteral("0,1");
        QTest::newRow("15 significant") << QByteArray("123456789.123456") << QByteArray("123456789.123456")
                                        << QStringLiteral("123456789,123456");
        // Output keeps 15 significant digits: 1.23456789012345|678 rounds up to 1.23456789012346.
        QTest::newRow("rounded to 15") << QByteArray("1.23456789012345678") << QByteArray("1.23456789012346")
                                       << QStringLiteral("1,23456789012346");
        // The notation is chosen after rounding. The value is below 1E15 and would be fixed, but
        // at 15 digits it becomes 1E15 and so is written in scientific form. The next row is the
        // same case at the lower limit, where rounding moves a value into fixed notation.
        QTest::newRow("rounding reaches 1E15") << QByteArray("999999999999999.9") << QByteArray("1E15")
                                               << QStringLiteral("1E15");
        QTest::newRow("rounding reaches 0.0001") << QByteArray("0.00009999999999999999") << QByteArray("0.0001")
                                                 << QStringLiteral("0,0001");
        QTest::newRow("20 digits") << QByteArray("12345678901234567890") << QByteArray("1.23456789012346E19")
                                   << QStringLiteral("1,23456789012346E19");
        QTest::newRow("tiny") << QByteArray("1e-300") << QByteArray("1E-300") << QStringLiteral("1E-300");
        QTest::newRow("price") << QByteArray("1234.5") << QByteArray("1234.5") << QStringLiteral("1234,5");
    }

    void numbers()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, generated);
        QFETCH(QString, memberText);
        // The number sits in an object because MemberText is asked of the parent, by name;
        // generation is then given the member node alone.
        const auto doc = parse("{\"n\":" + input + "}");
        QVERIFY(doc);
        QCOMPARE(doc->Member("n")->Kind(), int(js_Number));
        QCOMPARE(TKXJSONText::GenerateDocument(doc->Member("n")), generated);
        QCOMPARE(doc->MemberText("n"), memberText);
    }

    // Whole numbers are told from the others by their bits; the rounding
    // to 15 digits may still make a whole number of one that is not.
    void wholeNumbersAndNearlyWhole_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("generated");

        QTest::newRow("largest whole in fixed") << QByteArray("999999999999999") << QByteArray("999999999999999");
        // The 15 digits 999999999999999 are followed by a 5, which rounds up to 1E15 and so
        // changes the notation too.
        QTest::newRow("half below 1E15") << QByteArray("999999999999999.5") << QByteArray("1E15");
        QTest::newRow("rounds to 10^14") << QByteArray("99999999999999.95") << QByteArray("100000000000000");
        // This tie is exact in a double and shows the rounding direction: half goes up to ...001,
        // where rounding to the even digit would give ...000.
        QTest::newRow("half above 10^14") << QByteArray("100000000000000.5") << QByteArray("100000000000001");
        QTest::newRow("half") << QByteArray("0.5") << QByteArray("0.5");
        // Sixteen digits are rounded to 4.50359962737050, and the trailing zero is then dropped.
        QTest::newRow("2^52 + 1") << QByteArray("4503599627370497") << QByteArray("4.5035996273705E15");
        // 2^53 + 1 has no double of its own and is read as 9007199254740992; at 15 digits the lost
        // unit does not show.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << QByteArray("9.00719925474099E15");
        QTest::newRow("fraction rounded away") << QByteArray("123456789012345.6") << QByteArray("123456789012346");
        QTest::newRow("tiny fraction") << QByteArray("1234567.000000001") << QByteArray("1234567");
    }
    void wholeNumbersAndNearlyWhole()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, generated);
        const auto doc = parse(input);
        QVERIFY(doc);
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()), generated);
    }

    // Any decimal of 15 significant digits comes back digit for digit.
    void fifteenDigitsRoundTrip()
    {
        // The fixed seed makes each run test the same numbers, so a failure can be repeated.
        QRandomGenerator rng(4711);
        for (int i = 0; i < 20000; ++i) {
            // The range is 10^14 up to but not including 10^15, so the mantissa has exactly 15
            // digits and never starts with a zero.
            const quint64 mantissa = 100000000000000ULL + rng.bounded(quint64(900000000000000ULL));
            // The upper bound is excluded, so exponents run from -30 to 29 and cover both fixed
            // and scientific output.
            const int exponent = rng.bounded(-30, 30);
            const QByteArray text = QByteArray::number(mantissa) + 'E' + QByteArray::number(exponent);
            const auto doc = parse(text);
            QVERIFY(doc);
            const QByteArray once = TKXJSONText::GenerateDocument(doc.get());
            const auto again = parse(once);
            QVERIFY(again);
            // Generating a second time must change nothing: the first output already has its final
            // form.
            QCOMPARE(TKXJSONText::GenerateDocument(again.get()), once);
            // The digits survive: the mantissa without trailing zeros.
            QByteArray digits = QByteArray::number(mantissa);
            // The writer drops trailing zeros after the point, so they cannot be demanded back.
            // The loop ends because the mantissa is never zero.
            while (digits.endsWith('0'))
                digits.chop(1);
            QByteArray generatedDigits;
            for (char c : once) {
                // Stops before the exponent, whose digits would otherwise be appended to those of
                // the number.
                if (c == 'E')
                    break;
                if (c >= '0' && c <= '9')
                    generatedDigits.append(c);
            }
            // Fixed notation puts zeros in front: 123456789012345E-16 comes out as
            // 0.0123456789012345, which collects as 00123456789012345.
            while (generatedDigits.startsWith('0'))
                generatedDigits.remove(0, 1);
            // A prefix is enough, since a whole number in fixed notation keeps its trailing zeros:
            // 120000000000000 is written in full while digits holds 12.
            QVERIFY2(generatedDigits.startsWith(digits), text + " -> " + once);
        }
    }

    void accepted_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("generated");

        QTest::newRow("list without commas") << QByteArray("[1 2]") << QByteArray("[1,2]");
        // Commas between elements are optional and one may follow the last, but a leading or
        // doubled comma is rejected, as the rows of rejected_data show. Output has the normal
        // commas again.
        QTest::newRow("trailing comma") << QByteArray("[1 2,]") << QByteArray("[1,2]");
        QTest::newRow("object trailing comma") << QByteArray(R"({"a":1,})") << QByteArray(R"({"a":1})");
        QTest::newRow("object without commas") << QByteArray(R"({"a":1 "b":2})") << QByteArray(R"({"a":1,"b":2})");
        // Parsing ends with the first complete value; what follows is not looked at, even if it is
        // no JSON at all.
        QTest::newRow("text after value ignored") << QByteArray("true false") << QByteArray("true");
        QTest::newRow("garbage after value ignored") << QByteArray("{}xyz") << QByteArray("{}");
        // Control characters count as blanks, not just tab and line ends. The literal is split
        // after \x1F because a hex escape would otherwise take in the digit 1 that follows.
        QTest::newRow("controls are blanks") << QByteArray("\x01[\x1F" "1\t,\r\n2 ]") << QByteArray("[1,2]");
        QTest::newRow("literals") << QByteArray("[true,false,null]") << QByteArray("[true,false,null]");
        QTest::newRow("nested") << QByteArray(R"( { "a" : [ { } , [ ] ] } )") << QByteArray(R"({"a":[{},[]]})");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << QByteArray(R"({"a":1})");
        // One list more than kMaxDepth is still accepted, since the outermost does not count
        // towards the limit. Together with the "too deep" row, which has one more, this fixes the
        // limit exactly.
        QTest::newRow("depth at limit") << nested(TKXJSONText::kMaxDepth + 1) << nested(TKXJSONText::kMaxDepth + 1);
    }

    void accepted()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, generated);
        const auto doc = parse(input);
        QVERIFY(doc);
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()), generated);
    }

    void rejected_data()
    {
        QTest::addColumn<QByteArray>("input");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks") << QByteArray(" \t\r\n");
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("double comma") << QByteArray("[1,,2]");
        QTest::newRow("leading comma") << QByteArray("[,1]");
        QTest::newRow("point without digits") << QByteArray("1.");
        QTest::newRow("point without digits in list") << QByteArray("[1.]");
        QTest::newRow("exponent without digits") << QByteArray("1e");
        QTest::newRow("exponent sign without digits") << QByteArray("[1e+]");
        QTest::newRow("leading point") << QByteArray(".5");
        // A number too large for a double is an error rather than infinity.
        QTest::newRow("out of range") << QByteArray("[1e99999]");
        QTest::newRow("unterminated string") << QByteArray("\"abc");
        // The escaped quote is part of the text, so the string never closes.
        QTest::newRow("escaped closing quote") << QByteArray("\"abc\\\"");
        QTest::newRow("backslash at end") << QByteArray("\"abc\\");
        QTest::newRow("bad unicode escape") << QByteArray("\"\\u12G4\"");
        // The closing quote falls where the third hex digit should be.
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("unclosed list") << QByteArray("[1");
        QTest::newRow("unclosed object") << QByteArray(R"({"a":1)");
        QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
        QTest::newRow("missing value") << QByteArray(R"({"a":})");
        QTest::newRow("number as name") << QByteArray("{1:2}");
        QTest::newRow("upper-case literal") << QByteArray("True");
        QTest::newRow("cut literal") << QByteArray("[tru]");
        QTest::newRow("closing bracket") << QByteArray("]");
        // A doubled comma three levels down rejects the whole document; no partial tree is
        // returned.
        QTest::newRow("bad element deep inside") << QByteArray(R"({"a":[1,{"b":[2,,3]}]})");
        QTest::newRow("too deep") << nested(TKXJSONText::kMaxDepth + 2);
        // Without a depth limit, a parser that calls itself for each bracket could run out of
        // stack here. The parse has to come back with null instead of crashing.
        QTest::newRow("far too deep") << QByteArray(200000, '[');
        // Each brace becomes the start of an object whose member a holds the next object, so the
        // limit is tested for objects as well as lists.
        QTest::newRow("deep objects") << QByteArray(100000, '{').replace("{", "{\"a\":");
    }

    void rejected()
    {
        QFETCH(QByteArray, input);
        QVERIFY(!parse(input));
    }

    // Equal raw bytes share one decoded text, escaped ones too, and are
    // written once and copied after; texts of one length that agree in their
    // first and last eight bytes are still told apart, and changing one value
    // leaves the others as they were. Large enough for all of that to be used.
    void equalTextsShareUnequalOnesDoNot()
    {
        constexpr int kRepeats = 1000;
        const QByteArray same = "\"Zulage 5 \\u20ac je St\\u00fcck\\n\"";
        const QByteArray a = "\"Mauerwerk KS 24 cm, Position 11, Zulage Ende\"";
        const QByteArray b = "\"Mauerwerk KS 24 cm, Position 12, Zulage Ende\"";
        const QByteArray element = "{\"Text\":" + same + ",\"A\":" + a + ",\"B\":" + b + "}";
        QByteArray text = "[";
        for (int i = 0; i < kRepeats; ++i)
            text += (i > 0 ? "," : "") + element;
        text += "]";
        const auto doc = parse(text);
        QVERIFY(doc);
        QCOMPARE(doc->ItemCount(), kRepeats);
        const QString zulage = QStringLiteral("Zulage 5 € je Stück\n");
        // Samples every hundredth element, ten in all; the comparison of the whole output at the
        // end covers the rest.
        for (qsizetype i = 0; i < kRepeats; i += kRepeats / 10) {
            QCOMPARE(doc->GetItem(i)->MemberText("Text"), zulage);
            QCOMPARE(doc->GetItem(i)->MemberText("A"), QStringLiteral("Mauerwerk KS 24 cm, Position 11, Zulage Ende"));
            QCOMPARE(doc->GetItem(i)->MemberText("B"), QStringLiteral("Mauerwerk KS 24 cm, Position 12, Zulage Ende"));
        }
        constexpr int kChanged = kRepeats / 2;
        // Changes one node whose text equals that of 999 others. The elements on both sides must
        // keep the old text.
        static_cast<TlkJSONstring *>(doc->GetItem(kChanged)->Member("Text"))->SetText(QStringLiteral("anders"));
        QCOMPARE(doc->GetItem(kChanged - 1)->MemberText("Text"), zulage);
        QCOMPARE(doc->GetItem(kChanged + 1)->MemberText("Text"), zulage);
        // The written form differs from the one read: the escaped ü becomes the raw byte FC, while
        // the euro and the line end stay escaped. The literal is split because c is a hex digit
        // and would be drawn into \xFC.
        const QByteArray written = "\"Zulage 5 \\u20ac je St\xFC" "ck\\n\"";
        QByteArray expected = "[";
        for (int i = 0; i < kRepeats; ++i)
            expected += QByteArray(i > 0 ? "," : "") + "{\"Text\":" + (i == kChanged ? QByteArray("\"anders\"") : written)
                        + ",\"A\":" + a + ",\"B\":" + b + "}";
        expected += "]";
        // Also shows that the changed element is written with its new text and not with a copy of
        // the bytes its former equals share.
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()), expected);
    }

    // A text taken from the arena stays valid after the document is gone.
    void valueOutlivesTheDocument()
    {
        // Declared outside the inner block, so that both strings are compared after the document
        // has been destroyed. A string still pointing into the document's memory would then read
        // freed storage.
        QString text;
        QString name;
        {
            const auto doc = parse(R"({"Beschreibung":"Mauerwerk KS 24 cm"})");
            QVERIFY(doc);
            text = static_cast<TlkJSONstring *>(doc->Member("Beschreibung"))->Value();
            // Member names must outlive the document just as values do.
            name = static_cast<TKXJSON *>(doc.get())->ItemName(0);
        }
        QCOMPARE(text, QStringLiteral("Mauerwerk KS 24 cm"));
        QCOMPARE(name, QStringLiteral("Beschreibung"));
    }

    // The generated text of a parsed document may be far longer than the
    // text it was read from, or far shorter.
    void generatedTextLongerOrShorterThanItsSource()
    {
        constexpr int kCount = 20000;
        QByteArray longer = "[";
        QByteArray expectedLonger = "[";
        QByteArray shorter = "[";
        QByteArray expectedShorter = "[";
        for (int i = 0; i < kCount; ++i) {
            const QByteArray sep = i > 0 ? "," : "";
            // Four bytes of input become fifteen of output, so a buffer sized after the source has
            // to grow many times over the 20000 elements.
            longer += sep + "1e14";
            expectedLonger += sep + "100000000000000";
            // The reverse case: of 15 bytes per element, 12 are blanks and 3 remain.
            shorter += sep + "  \n\t  \"a\"  \r\n  ";
            expectedShorter += sep + "\"a\"";
        }
        longer += "]";
        expectedLonger += "]";
        shorter += "]";
        expectedShorter += "]";
        const auto a = parse(longer);
        QVERIFY(a);
        QCOMPARE(TKXJSONText::GenerateDocument(a.get()), expectedLonger);
        const auto b = parse(shorter);
        QVERIFY(b);
        QCOMPARE(TKXJSONText::GenerateDocument(b.get()), expectedShorter);
    }

    void compactGenerationNoBom()
    {
        // Starts with a byte-order mark and holds raw UTF-8. In the output the mark is gone, ü (C3
        // BC) is FC and ß (C3 9F) is DF, blanks between tokens have vanished, and the euro is
        // still an escape.
        const QByteArray text = "\xEF\xBB\xBF {\n  \"Name\" : \"Gr\xC3\xBC\xC3\x9F" "e\",\n  \"List\" : [ 1 , 2.5 , "
                                "true , null , \"\\u20ac\" ],\n  \"Empty\" : { }\n}\n";
        const auto doc = parse(text);
        QVERIFY(doc);
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()),
                 QByteArray("{\"Name\":\"Gr\xFC\xDF" "e\",\"List\":[1,2.5,true,null,\"\\u20ac\"],\"Empty\":{}}"));
    }

    void programText()
    {
        const auto doc = TKXJSONText::ParseText(QStringLiteral("{\"Items\":[{\"Price\":\"12,50 €\",\"Ä\":\"ö\"}]}"));
        QVERIFY(doc);
        const QString text = TKXJSONText::GenerateText(doc.get());
        // Even as a QString the generated text carries the euro as an escape, while umlauts stay
        // letters in names and values alike.
        QCOMPARE(text, QStringLiteral("{\"Items\":[{\"Price\":\"12,50 \\u20ac\",\"Ä\":\"ö\"}]}"));
        // A null node gives empty output, not the literal null.
        QVERIFY(!TKXJSONText::GenerateDocument(nullptr).size());
    }

    void goldenOrderDocument()
    {
        const QString dir = kxtest::sourceDir() + QStringLiteral("/tests/json/data/");
        const QByteArray input = kxtest::readFile(dir + QStringLiteral("order-input.json"));
        const QByteArray golden = kxtest::readFile(dir + QStringLiteral("order-golden.json"));
        // Checked before parsing, so that an empty data file is reported as such and not as a
        // parser or writer error.
        QVERIFY(!input.isEmpty());
        QVERIFY(!golden.isEmpty());
        const auto doc = parse(input);
        QVERIFY(doc);
        // Compared byte for byte, so any change in escaping, number format or member order shows
        // up here.
        QCOMPARE(TKXJSONText::GenerateDocument(doc.get()), golden);
        // The generated text is a fixed point.
        const auto again = parse(golden);
        QVERIFY(again);
        QCOMPARE(TKXJSONText::GenerateDocument(again.get()), golden);
    }
};

// Supplies a main with a QCoreApplication and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestKXJSONText)
#include "test_UKXJSONText.moc"
