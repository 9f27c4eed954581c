#include "TestSupport.h"
#include "text/UTextUtil.h"

#include <QtTest>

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
        QTest::newRow("price negative rounds to zero") << "#,0.00" << -0.001 << "0,00";
        QTest::newRow("quantity 12.5") << "#.0,00" << 12.5 << "12,500";
        QTest::newRow("quantity 0.5") << "#.0,00" << 0.5 << ",500";
        QTest::newRow("quantity grouping") << "#.0,00" << 1234.5 << "1.234,500";
        QTest::newRow("editor sum 12.5") << "#.00" << 12.5 << "12,50";
        QTest::newRow("editor sum 0.5") << "#.00" << 0.5 << ",50";
        QTest::newRow("editor sum no grouping") << "#.00" << 1234.5 << "1234,50";
        QTest::newRow("editor sum zero") << "#.00" << 0.0 << ",00";
        QTest::newRow("sum label 12.5") << "#,.00" << 12.5 << "12,50";
        QTest::newRow("sum label 0.5") << "#,.00" << 0.5 << ",50";
        QTest::newRow("sum label grouping") << "#,.00" << 98765.4 << "98.765,40";
        QTest::newRow("minutes 12.5") << "#," << 12.5 << "13";
        QTest::newRow("minutes 0.5") << "#," << 0.5 << "1";
        QTest::newRow("minutes zero") << "#," << 0.0 << "";
        QTest::newRow("minutes 0.4") << "#," << 0.4 << "";
        QTest::newRow("minutes grouping") << "#," << 1234.0 << "1.234";
        QTest::newRow("count") << "#0" << 42.0 << "42";
        QTest::newRow("count zero") << "#0" << 0.0 << "0";
        QTest::newRow("count no grouping") << "#0" << 12345.0 << "12345";
        QTest::newRow("half away 1,005") << "#,0.00" << 1.005 << "1,01";
        QTest::newRow("half away 0,125") << "#,0.00" << 0.125 << "0,13";
        QTest::newRow("half away negative") << "#,0.00" << -0.125 << "-0,13";
        QTest::newRow("half away 2,675") << "#,0.00" << 2.675 << "2,68";
        QTest::newRow("carry into new digit") << "#,0.00" << 999.995 << "1.000,00";
        QTest::newRow("below rounding") << "#,0.00" << 0.004 << "0,00";
        QTest::newRow("tiny") << "#,0.00" << 1e-20 << "0,00";
        QTest::newRow("large") << "#,0.00" << 1e15 << "1.000.000.000.000.000,00";
        QTest::newRow("optional decimals") << "0.0#" << 1.5 << "1,5";
        QTest::newRow("optional decimals full") << "0.0#" << 1.25 << "1,25";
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
        QTest::newRow("leading comma") << ",5" << 0.5;
        QTest::newRow("trailing comma") << "7," << 7.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blank only") << "   " << 0.0;
        QTest::newRow("thousands separator") << "1.234,5" << 0.0;
        QTest::newRow("point as decimal") << "1.5" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("trailing letters") << "12 m" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("exponent without digits") << "1e" << 0.0;
        QTest::newRow("overflow") << "1e999" << 0.0;
        QTest::newRow("inner blank") << "1 2" << 0.0;
    }

    void textToNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(TextToNumber(text), expected);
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
        QCOMPARE(TextToNumber(StripThousandSeparators(FormatNumber(u"#,0.00", 1234567.89))), 1234567.89);
    }
};

QTEST_GUILESS_MAIN(TestTextUtil)
#include "test_UTextUtil.moc"
