// The column-fitting arithmetic alone: widths in, widths out.

#include "ui/grid/UColumnFitting.h"

#include <QtTest>

#include <climits>

using Widths = std::vector<int>;
// QFETCH gets its values out of a QVariant-like store, so the vector needs a metatype before it
// can be a column type in the tables below.
Q_DECLARE_METATYPE(Widths)

class TestColumnFitting : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with mulDiv() by the _data suffix and runs that slot once per row added
    // here, so the two names must change together.
    void mulDiv_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("result");
        QTest::newRow("half rounds up") << 10 << 3 << 4 << 8;
        QTest::newRow("negative half rounds away from zero") << -10 << 3 << 4 << -8;
        QTest::newRow("negative divisor") << 10 << 3 << -4 << -8;
        QTest::newRow("below half rounds down") << 10 << 1 << 3 << 3;
        // INT_MAX * 2 does not fit an int, though the quotient does; the product has to be formed
        // in a wider type.
        QTest::newRow("no overflow in the product") << INT_MAX << 2 << 2 << INT_MAX;
        // -1 is also an ordinary quotient, as for -1 * 1 / 1, so the value alone does not tell a
        // caller that the divisor was zero.
        QTest::newRow("division by zero") << 5 << 5 << 0 << -1;
    }
    void mulDiv()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, result);
        QCOMPARE(ColumnFitting::MulDiv(a, b, c), result);
    }

    void proportional_data()
    {
        QTest::addColumn<Widths>("widths");
        QTest::addColumn<int>("acol");
        QTest::addColumn<bool>("grow");
        QTest::addColumn<int>("room");
        QTest::addColumn<Widths>("fitted");
        // One fixed column (0) in every row.
        QTest::newRow("growing shares by proportion") << Widths{10, 50, 100, 100} << 1 << true << 400
                                                      << Widths{10, 50, 170, 170};
        // After 10 and 50, 341 pixels remain for two equal columns: 170.5 rounds up to 171, and
        // the last column gets the 170 left over.
        QTest::newRow("rounding left to the later columns") << Widths{10, 50, 100, 100} << 1 << true << 401
                                                            << Widths{10, 50, 171, 170};
        // The widths add up to 260, one short of 261. Sharing the 201 pixels by proportion would
        // give 101 and 100; here the column before the last stays as it was.
        QTest::newRow("one pixel off goes to the last") << Widths{10, 50, 100, 100} << 1 << true << 261
                                                        << Widths{10, 50, 100, 101};
        // A proportional share would be 105 * 10 / 210 = 5, below the floor of 15. The column gets
        // 15 and the last one 105 - 15 = 90.
        QTest::newRow("a column held at the floor") << Widths{10, 50, 10, 200} << 1 << true << 165
                                                    << Widths{10, 50, 15, 90};
        // The -1 counts in the sum: 10 + 50 - 1 + 201 = 260, so the visible columns together take
        // 261.
        QTest::newRow("hidden columns stay hidden") << Widths{10, 50, -1, 100} << 1 << true << 260
                                                    << Widths{10, 50, -1, 201};
        // Column 3 keeps its 100, and column 2 takes 300 - 10 - 50 - 100 = 140.
        QTest::newRow("narrowing adjusts the left side") << Widths{10, 50, 100, 100} << 3 << false << 300
                                                         << Widths{10, 50, 140, 100};
        // Columns 0 to 2 need 160 of the 120 pixels. The last column goes down to 15, and column 2
        // is cut to 120 - 60 - 15 = 45.
        QTest::newRow("the fixed part does not fit") << Widths{10, 50, 100, 100} << 2 << true << 120
                                                     << Widths{10, 50, 45, 15};
        QTest::newRow("nothing adjustable: the column takes the rest") << Widths{10, 50, 100} << 2 << true << 200
                                                                       << Widths{10, 50, 140};
        QTest::newRow("the column after the fixed one is kept") << Widths{10, 50, 50} << -1 << true << 210
                                                                 << Widths{10, 50, 150};
    }
    void proportional()
    {
        QFETCH(Widths, widths);
        QFETCH(int, acol);
        QFETCH(bool, grow);
        QFETCH(int, room);
        QFETCH(Widths, fitted);
        QCOMPARE(ColumnFitting::Proportional(widths, acol, grow, 1, room), fitted);
    }

    void toWidth_data()
    {
        QTest::addColumn<Widths>("widths");
        QTest::addColumn<int>("target");
        QTest::addColumn<Widths>("fitted");
        // Grid lines of 1 pixel: the four columns below end at 264.
        QTest::newRow("widened in turn") << Widths{10, 50, 100, 100} << 270 << Widths{10, 50, 103, 103};
        QTest::newRow("narrowed in turn") << Widths{10, 50, 100, 100} << 260 << Widths{10, 50, 98, 98};
        QTest::newRow("odd pixel to the first") << Widths{10, 50, 100, 100} << 265 << Widths{10, 50, 101, 100};
        QTest::newRow("already exact") << Widths{10, 50, 100, 100} << 264 << Widths{10, 50, 100, 100};
        // The start is 161 pixels plus four lines, 165. Taking one pixel from column 2 also
        // removes its line, which saves two; one more from column 3 reaches 162.
        QTest::newRow("narrowed to nothing drops its line") << Widths{10, 50, 1, 100} << 162 << Widths{10, 50, 0, 99};
        // Unlike in Proportional, the -1 counts for nothing here, neither width nor line: 10 + 50
        // + 102 plus three lines is 165.
        QTest::newRow("hidden columns are skipped") << Widths{10, 50, -1, 100} << 165 << Widths{10, 50, -1, 102};
        QTest::newRow("nothing to change") << Widths{10, 50, -1} << 100 << Widths{10, 50, -1};
        QTest::newRow("two columns are left alone") << Widths{10, 50} << 300 << Widths{10, 50};
    }
    void toWidth()
    {
        QFETCH(Widths, widths);
        QFETCH(int, target);
        QFETCH(Widths, fitted);
        QCOMPARE(ColumnFitting::ToWidth(widths, 1, target), fitted);
    }
};

QTEST_GUILESS_MAIN(TestColumnFitting)
#include "test_UColumnFitting.moc"
