// The grid's column rules for Enter, End, Left and Right on their own.

#include "ui/grid/UGridKeys.h"

#include <QtTest>

namespace {

// "T" a target column, anything else none; column 0 is the marker.
std::vector<bool> targets(const char *pattern)
{
    // The pattern's length is also the number of columns, so its last character decides whether
    // the last column is a target.
    std::vector<bool> out;
    for (const char *p = pattern; *p; ++p)
        out.push_back(*p == 'T');
    return out;
}

} // namespace

// Each row of targetMove_data() gives a target pattern, the current column, a key and the
// read-only state, and targetMove() compares the four members of the result. A move has a column
// of 0 or more; consumed says whether the key is used up, which can be true without a move.
class TestGridKeys : public QObject {
    Q_OBJECT

private slots:
    void targetMove_data()
    {
        // The patterns are wrapped in QByteArray because a bare literal would be stored as a
        // QString and would not match this column's type.
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("toCol");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("next");
        // The key column holds int, and Qt Test checks the type of what is streamed in; the enum
        // has to be converted here and in the rows below.
        const int enter = Qt::Key_Return;
        QTest::newRow("Enter to the next target") << QByteArray("-TT-TT") << 1 << enter << false << 2 << -1 << true << 2;
        QTest::newRow("Enter skips what is no target") << QByteArray("-TT-TT") << 2 << int(Qt::Key_Enter) << false << 4
                                                       << -1 << true << 4;
        QTest::newRow("Enter onto the last column, a target") << QByteArray("-TT-TT") << 4 << enter << false << 5
                                                              << -1 << true << 5;
        // The search from column 4 ends at the last column, 5, which is no target. The key is not
        // consumed, but next still reports 5.
        QTest::newRow("Enter before a last column that is no target")
            << QByteArray("-TT-TF") << 4 << enter << false << -1 << -1 << false << 5;
        // This is the one row in the table that also expects a new row: read-only, Enter goes to
        // column 1 of row 1.
        QTest::newRow("Enter there, read-only: the first data cell")
            << QByteArray("-TT-TF") << 4 << enter << true << 1 << 1 << true << 5;
        QTest::newRow("Enter on the last column goes to the row rules")
            << QByteArray("-TT-TT") << 5 << enter << false << -1 << -1 << false << 5;
        QTest::newRow("End to the last target") << QByteArray("-TT-TF") << 1 << int(Qt::Key_End) << false << 4 << -1
                                                << true << -1;
        // Column 1 is the answer although it is no target itself.
        QTest::newRow("End without targets: column 1") << QByteArray("------") << 3 << int(Qt::Key_End) << false << 1
                                                       << -1 << true << -1;
        QTest::newRow("Left skips back") << QByteArray("-TT-TT") << 4 << int(Qt::Key_Left) << false << 2 << -1 << true
                                         << -1;
        // Column 2 is a target right beside column 3, so Left is left unconsumed and no column is
        // given.
        QTest::newRow("Left to the neighbour: base navigation")
            << QByteArray("-TT-TT") << 3 << int(Qt::Key_Left) << false << -1 << -1 << false << -1;
        QTest::newRow("Left with no target before: used up, no move")
            << QByteArray("--T-TT") << 2 << int(Qt::Key_Left) << false << -1 << -1 << true << -1;
        QTest::newRow("Right skips forward") << QByteArray("-TF-TT") << 1 << int(Qt::Key_Right) << false << 4 << -1
                                             << true << -1;
        // Right differs from Left here: even a step to the adjacent target is consumed and
        // returned as a move.
        QTest::newRow("Right to the neighbour") << QByteArray("-TTTT-") << 3 << int(Qt::Key_Right) << false << 4 << -1
                                                << true << -1;
        // Column 5 is no target, so there is nowhere to go; consuming the key keeps it from being
        // handled further as an ordinary step.
        QTest::newRow("Right before a last column that is no target: used up")
            << QByteArray("-TT-TF") << 4 << int(Qt::Key_Right) << false << -1 << -1 << true << -1;
        QTest::newRow("other keys are no column rule") << QByteArray("-TT-TT") << 2 << int(Qt::Key_Up) << false << -1
                                                       << -1 << false << -1;
    }
    void targetMove()
    {
        QFETCH(QByteArray, columns);
        QFETCH(int, col);
        QFETCH(int, key);
        QFETCH(bool, readOnly);
        QFETCH(int, toCol);
        QFETCH(int, toRow);
        QFETCH(bool, consumed);
        QFETCH(int, next);
        const GridKeys::TTargetMove m = GridKeys::TargetMove(targets(columns.constData()), col, key, readOnly);
        QCOMPARE(m.col, toCol);
        QCOMPARE(m.row, toRow);
        QCOMPARE(m.consumed, consumed);
        QCOMPARE(m.next, next);
    }

    void nextTargetNeverReturnsBeyondTheLastColumn()
    {
        QCOMPARE(GridKeys::NextTarget(targets("-TT"), 0), 1);
        QCOMPARE(GridKeys::NextTarget(targets("-FT"), 0), 2); // the last column is never searched: it is the fallback
        // The result is the same 2 as for "-FT", so a caller must check for itself whether the
        // column returned is a target.
        QCOMPARE(GridKeys::NextTarget(targets("-FF"), 0), 2);
        // With a single column the fallback is column 0, the current one.
        QCOMPARE(GridKeys::NextTarget(targets("-"), 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestGridKeys)
#include "test_UGridKeys.moc"
