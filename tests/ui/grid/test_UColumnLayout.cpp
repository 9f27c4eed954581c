// Column layout files read and written without a grid.

#include "ui/grid/UColumnLayout.h"

#include <QtTest>

using Entries = QList<TColumnLayoutEntry>;
// Lets a list of entries be a table column; QFETCH looks the type up at run time.
Q_DECLARE_METATYPE(Entries)

namespace QTest {
// QCOMPARE calls this to print entries that differ. The specialization must stand before the first
// comparison that uses it, and Qt Test frees the result with delete[], which is why the text comes
// from qstrdup.
template <>
char *toString(const TColumnLayoutEntry &e)
{
    return qstrdup(QStringLiteral("%1=%2").arg(e.Name).arg(e.Width).toUtf8().constData());
}
} // namespace QTest

// Parse and Format are checked each on its own against literal bytes, then together in
// roundTrip(). They treat names that differ only in case in opposite ways: Parse lets the first
// line's width win, Format the last column's.
class TestColumnLayout : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Entries>("entries");
        QTest::newRow("lines in order") << QByteArray("Position=120\r\nPRICE=-1\r\n")
                                        << Entries{{"Position", 120}, {"PRICE", -1}};
        QTest::newRow("sign and blanks") << QByteArray("A= +5\r\nB=\t-7\r\n") << Entries{{"A", 5}, {"B", -7}};
        // A value that is no whole integer gives the width 20 rather than dropping the line, so
        // the entry keeps its place in the order.
        QTest::newRow("not an integer") << QByteArray("A=12px\r\nB=\r\nC=1.5\r\n")
                                        << Entries{{"A", 20}, {"B", 20}, {"C", 20}};
        QTest::newRow("overflow") << QByteArray("A=99999999999\r\n") << Entries{{"A", 20}};
        QTest::newRow("a name's first line gives every one of its lines the width")
            << QByteArray("Position=40\r\nX=1\r\nPOSITION=50\r\n")
            << Entries{{"Position", 40}, {"X", 1}, {"POSITION", 40}};
        QTest::newRow("lines without = left out") << QByteArray("Position\r\nA=3\r\n\r\n") << Entries{{"A", 3}};
        // The line is split at the first =, which leaves "3=4" as the value.
        QTest::newRow("a second = makes no integer") << QByteArray("A=3=4\r\n") << Entries{{"A", 20}};
        // The length 11 is passed because the constructor would otherwise stop at the NUL itself
        // and the test would never see the bytes after it.
        QTest::newRow("text ends at NUL") << QByteArray("A=1\r\n\0B=2\r\n", 11) << Entries{{"A", 1}};
        QTest::newRow("CR, LF and CR LF") << QByteArray("A=1\rB=2\nC=3") << Entries{{"A", 1}, {"B", 2}, {"C", 3}};
        // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
        // tells the two encodings apart.
        QTest::newRow("Windows-1252 name") << QByteArray("L\xD6HNE=77\r\n\x80=1\r\n")
                                           << Entries{{QStringLiteral("LÖHNE"), 77}, {QStringLiteral("€"), 1}};
        QTest::newRow("empty file") << QByteArray() << Entries{};
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(Entries, entries);
        QCOMPARE(ColumnLayout::Parse(file), entries);
    }

    void format_data()
    {
        QTest::addColumn<Entries>("columns");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("every line ends in CR LF") << Entries{{"TColumn-1", 10}, {"Position", -1}}
                                                 << QByteArray("TColumn-1=10\r\nPosition=-1\r\n");
        // Price keeps the spelling and place of its first entry and takes 4 from the last; one
        // line is written for the three.
        QTest::newRow("names alike share the first place, the last width")
            << Entries{{"Price", 1}, {"A", 2}, {"PRICE", 3}, {"price", 4}} << QByteArray("Price=4\r\nA=2\r\n");
        QTest::newRow("Windows-1252 out, ? for what it lacks")
            << Entries{{QStringLiteral("GERÄTE"), 5}, {QStringLiteral("Ω"), 6}} << QByteArray("GER\xC4TE=5\r\n?=6\r\n");
        QTest::newRow("no columns") << Entries{} << QByteArray();
    }
    void format()
    {
        QFETCH(Entries, columns);
        QFETCH(QByteArray, file);
        QCOMPARE(ColumnLayout::Format(columns), file);
    }

    // What is written reads back as the same widths.
    void roundTrip()
    {
        // The names are distinct and lie within Windows-1252. Names alike would be merged by
        // Format, and a character turned into ? would not come back.
        const Entries columns{{"TColumn-1", 10}, {QStringLiteral("LÖHNE"), 80}, {"OrgRow", -1}, {"PRICE", 32767}};
        QCOMPARE(ColumnLayout::Parse(ColumnLayout::Format(columns)), columns);
    }
};

QTEST_GUILESS_MAIN(TestColumnLayout)
#include "test_UColumnLayout.moc"
