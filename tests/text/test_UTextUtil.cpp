/*
 * Pins down how numbers become text and text becomes numbers: formatting by pattern, strict
 * parsing, removal of thousands separators, and whether a number keeps the digits of its text. The
 * slots are table-driven: Qt Test calls a _data function first, then the slot of the same name
 * once for each row. initTestCase makes the German locale active before them, and the calls
 * without a locale argument rely on it. The one slot that changes the C library's locale puts the
 * German one back when it is left.
 */
#include "TestSupport.h"
#include "text/UTextUtil.h"

#include <QScopeGuard>
#include <QtTest>

#include <clocale>

class TestTextUtil : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }

    void formatNumber_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("price 12.5") << "#,0.00" << 12.5 << "12,50";
        QTest::newRow("price 0.5") << "#,0.00" << 0.5 << "0,50";
        QTest::newRow("price grouping") << "#,0.00" << 1234567.891 << "1.234.567,89";
        QTest::newRow("price zero") << "#,0.00" << 0.0 << "0,00";
        QTest::newRow("price negative") << "#,0.00" << -1234.5 << "-1.234,50";
        // -0.001 rounds to zero, and the sign has to go with the lost digits: "-0,00" would be
        // wrong.
        QTest::newRow("price negative rounds to zero") << "#,0.00" << -0.001 << "0,00";
        // Here the comma stands behind the point and still only asks for grouping; the three zeros
        // give three decimals, so 12.5 becomes 12,500. With just # before the point, 0.5 gets no
        // leading zero.
        QTest::newRow("quantity 12.5") << "#.0,00" << 12.5 << "12,500";
        QTest::newRow("quantity 0.5") << "#.0,00" << 0.5 << ",500";
        QTest::newRow("quantity grouping") << "#.0,00" << 1234.5 << "1.234,500";
        // Without a comma in the pattern 1234.5 stays ungrouped; the "#,.00" rows below differ in
        // the grouping only.
        QTest::newRow("editor sum 12.5") << "#.00" << 12.5 << "12,50";
        QTest::newRow("editor sum 0.5") << "#.00" << 0.5 << ",50";
        QTest::newRow("editor sum no grouping") << "#.00" << 1234.5 << "1234,50";
        QTest::newRow("editor sum zero") << "#.00" << 0.0 << ",00";
        QTest::newRow("sum label 12.5") << "#,.00" << 12.5 << "12,50";
        QTest::newRow("sum label 0.5") << "#,.00" << 0.5 << ",50";
        QTest::newRow("sum label grouping") << "#,.00" << 98765.4 << "98.765,40";
        // No decimals are shown, so 12.5 rounds to 13 and 0.5 to 1. The pattern demands no digit,
        // so a value that rounds to zero, such as 0.4, leaves the text empty.
        QTest::newRow("minutes 12.5") << "#," << 12.5 << "13";
        QTest::newRow("minutes 0.5") << "#," << 0.5 << "1";
        QTest::newRow("minutes zero") << "#," << 0.0 << "";
        QTest::newRow("minutes 0.4") << "#," << 0.4 << "";
        QTest::newRow("minutes grouping") << "#," << 1234.0 << "1.234";
        QTest::newRow("count") << "#0" << 42.0 << "42";
        QTest::newRow("count zero") << "#0" << 0.0 << "0";
        QTest::newRow("count no grouping") << "#0" << 12345.0 << "12345";
        // The double nearest to 1.005 lies slightly below it, so rounding its exact binary value
        // would give 1,00. The expected 1,01 needs rounding on the decimal digits; the same holds
        // for 2.675 below.
        QTest::newRow("half away 1,005") << "#,0.00" << 1.005 << "1,01";
        // 0.125 is exact in binary, so this row tells half away from zero (0,13) from half to even
        // (0,12).
        QTest::newRow("half away 0,125") << "#,0.00" << 0.125 << "0,13";
        QTest::newRow("half away negative") << "#,0.00" << -0.125 << "-0,13";
        QTest::newRow("half away 2,675") << "#,0.00" << 2.675 << "2,68";
        // The carry runs through all digits and adds a fourth one before the comma, so the
        // grouping has to follow the rounded number, not the original one.
        QTest::newRow("carry into new digit") << "#,0.00" << 999.995 << "1.000,00";
        QTest::newRow("below rounding") << "#,0.00" << 0.004 << "0,00";
        QTest::newRow("tiny") << "#,0.00" << 1e-20 << "0,00";
        QTest::newRow("large") << "#,0.00" << 1e15 << "1.000.000.000.000.000,00";
        // A # behind the point shows its digit only when it is not a trailing zero: 1.5 gives 1,5
        // and 1.25 gives 1,25.
        QTest::newRow("optional decimals") << "0.0#" << 1.5 << "1,5";
        QTest::newRow("optional decimals full") << "0.0#" << 1.25 << "1,25";
        // When both optional decimals fall away the comma goes as well: "12", not "12,".
        QTest::newRow("no decimals left") << "#.##" << 12.0 << "12";
    }

    void formatNumber()
    {
        QFETCH(QString, pattern);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(FormatNumber(pattern, value), expected);
    }

    void textToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");

        QTest::newRow("decimal comma") << "1,25" << 1.25;
        QTest::newRow("integer") << "42" << 42.0;
        QTest::newRow("blanks around") << "  12,5  " << 12.5;
        QTest::newRow("plus sign") << "+3" << 3.0;
        QTest::newRow("minus sign") << "-3,5" << -3.5;
        QTest::newRow("exponent") << "1,5E3" << 1500.0;
        QTest::newRow("negative exponent") << "25e-2" << 0.25;
        // FormatNumber itself writes numbers without a leading zero (",50" above), so reading them
        // back depends on this form.
        QTest::newRow("leading comma") << ",5" << 0.5;
        QTest::newRow("trailing comma") << "7," << 7.0;
        // Blank text gives 0 just as unreadable text does; the result alone cannot tell them
        // apart, which is what IsUnreadableNumber is for.
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blank only") << "   " << 0.0;
        // The point is the German group separator and is not skipped here: such text reads as 0
        // until StripThousandSeparators has removed it. So "1.5" gives neither 1.5 nor 15.
        QTest::newRow("thousands separator") << "1.234,5" << 0.0;
        QTest::newRow("point as decimal") << "1.5" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("trailing letters") << "12 m" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("exponent without digits") << "1e" << 0.0;
        // A value beyond the range of a double gives 0, not infinity.
        QTest::newRow("overflow") << "1e999" << 0.0;
        QTest::newRow("inner blank") << "1 2" << 0.0;
    }

    void textToNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // QCOMPARE compares doubles with a tolerance relative to the smaller value, so an expected
        // 0 is matched by an exact 0 only.
        QCOMPARE(TextToNumber(text), expected);
    }

    // Typing faults the sheet marks red: text that is there and still does
    // not read, after the thousands separators went.
    void unreadableNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("decimal comma") << "12,5" << false;
        QTest::newRow("grouped") << "1.200,00" << false;
        QTest::newRow("zero") << "0" << false;
        // Under the German locale stripping removes points, so both commas stay and the text
        // cannot be read.
        QTest::newRow("two commas") << "7,028,400" << true;
        QTest::newRow("letters") << "abc" << true;
        QTest::newRow("unit typed along") << "12 m" << true;
        QTest::newRow("too large for a double") << "1e999" << true;
    }

    void unreadableNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, unreadable);
        QCOMPARE(IsUnreadableNumber(StripThousandSeparators(text)), unreadable);
        // There are three outcomes: a value, blank, and unreadable. ParseNumber has a value just
        // when the text is neither of the other two, so "   " gives no value without being a
        // fault.
        QCOMPARE(ParseNumber(StripThousandSeparators(text)).has_value(), !unreadable && !text.trimmed().isEmpty());
    }

    // Whether a cell's number keeps the text digit for digit; -1: any places
    // after the point.
    void holdsExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxDecimals");
        QTest::addColumn<bool>("holds");
        QTest::newRow("price") << "12,50" << 2 << true;
        QTest::newRow("trailing zeros do not count") << "12,5000" << 2 << true;
        QTest::newRow("a third place") << "12,345" << 2 << false;
        QTest::newRow("a third place, any allowed") << "12,345" << -1 << true;
        QTest::newRow("zero") << "0,000" << 2 << true;
        QTest::newRow("small quantity") << "0,001" << -1 << true;
        // Twelve digits before the comma and three behind it make fifteen, the number of decimal
        // digits a double keeps for certain.
        QTest::newRow("fifteen digits") << "123456789012,345" << -1 << true;
        QTest::newRow("fifteen places before the point") << "-999999999999999" << 2 << true;
        // Refused although a double could hold this very value: the limit goes by the count of
        // places, not by the single number.
        QTest::newRow("sixteen places before the point") << "1000000000000000" << 2 << false;
        QTest::newRow("twenty digits") << "12345678901234567890,12" << 2 << false;
        QTest::newRow("exponent, small") << "1e5" << 2 << true;
        QTest::newRow("exponent, huge") << "1e308" << -1 << false;
        // 125e-3 is 0,125, so the exponent pushes three digits behind the comma where two are
        // allowed.
        QTest::newRow("exponent into the places") << "125e-3" << 2 << false;
        QTest::newRow("NaN") << "NaN" << -1 << false;
        QTest::newRow("Infinity") << "Infinity" << -1 << false;
        QTest::newRow("English point") << "12.5" << -1 << false;
        QTest::newRow("empty") << "" << -1 << false;
    }

    void holdsExactly()
    {
        QFETCH(QString, text);
        QFETCH(int, maxDecimals);
        QFETCH(bool, holds);
        QCOMPARE(HoldsExactly(text, maxDecimals), holds);
    }

    // The C library's locale never decides a number: what the user's QLocale
    // says holds under a German, an English and the C locale of the C
    // library alike (strtod and printf follow LC_NUMERIC and cut "4.8" to 4
    // under a German one).
    void independentOfTheCLibrary_data()
    {
        QTest::addColumn<QByteArray>("cLocale");
        QTest::newRow("de_DE.UTF-8") << QByteArray("de_DE.UTF-8");
        QTest::newRow("en_US.UTF-8") << QByteArray("en_US.UTF-8");
        QTest::newRow("C") << QByteArray("C");
    }

    void independentOfTheCLibrary()
    {
        QFETCH(QByteArray, cLocale);
        // Set up before the locale changes, because a failing QVERIFY2 or QCOMPARE returns from
        // the function at once; the guard then still restores the German locale for the rows and
        // slots that follow.
        const auto restore = qScopeGuard([] { kxtest::useGermanLocale(); });
        // setlocale returns null when the locale is not installed; the row then fails with the
        // locale's name as its message.
        QVERIFY2(std::setlocale(LC_ALL, cLocale.constData()), cLocale.constData());
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(TextToNumber(u"4,8", german), 4.8);
        QCOMPARE(TextToNumber(u"185,5", german), 185.5);
        QCOMPARE(TextToNumber(u"-0,08", german), -0.08);
        QCOMPARE(TextToNumber(u"1,5E3", german), 1500.0);
        QCOMPARE(TextToNumber(u"4.8", english), 4.8);
        // The comma is the English group separator, so this reads as 0, neither 4.8 nor 48.
        QCOMPARE(TextToNumber(u"4,8", english), 0.0);
        QCOMPARE(FormatNumber(u"#,0.00", 4.8, german), QStringLiteral("4,80"));
        QCOMPARE(FormatNumber(u"#.0,00", 185.5, german), QStringLiteral("185,500"));
        QCOMPARE(FormatNumber(u"#,0.00", 1234567.891, german), QStringLiteral("1.234.567,89"));
        QCOMPARE(FormatNumber(u"#,0.00", 1.005, german), QStringLiteral("1,01"));
        QCOMPARE(FormatNumber(u"#,0.00", 1e-20, german), QStringLiteral("0,00"));
        QCOMPARE(FormatNumber(u"#,0.00", 2450.0, english), QStringLiteral("2,450.00"));
        QCOMPARE(TextToNumber(StripThousandSeparators(u"7.028.400,25", german), german), 7028400.25);
    }

    void stripThousandSeparators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped price") << "1.234.567,89" << "1234567,89";
        QTest::newRow("nothing to strip") << "12,50" << "12,50";
        QTest::newRow("empty") << "" << "";
    }

    void stripThousandSeparators()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StripThousandSeparators(text), expected);
        // Independent of the row: 1234567.89 becomes "1.234.567,89", then "1234567,89", and must
        // read back as the same value.
        QCOMPARE(TextToNumber(StripThousandSeparators(FormatNumber(u"#,0.00", 1234567.89))), 1234567.89);
    }
};

QTEST_GUILESS_MAIN(TestTextUtil)
#include "test_UTextUtil.moc"
