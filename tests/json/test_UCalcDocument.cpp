/*
 * Checks how calculation records travel between TCalcItem, JSON text and the calculation file.
 * Rows are saved with SaveCalcFile, loaded as a document, reached through CalcItems and turned
 * back into records by ReadCalcItem; a line list travels inside such a record as JSON text of its
 * own. Further tests cover finding an item by row uid or hash, unusable input, hidden line types
 * and the file path. The German locale is set first, since numbers become text with a decimal
 * comma.
 */
#include "TestSupport.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSONText.h"

#include <QDir>
#include <QtTest>

namespace {

// A row with every kind of content: prices, a nested line list, hash, uid and an info text whose
// special characters exercise the writer's escaping.
TCalcItem firstRow()
{
    TCalcItem row;
    row.Value(CalcMembers::Time) = QStringLiteral("1,50");
    // The list is stored as finished JSON text, so its quotes are escaped once more when the row
    // itself is written.
    row.Value(CalcMembers::IntTime) =
        LineListText({TLineListRow{QString(), QStringLiteral("Aufmaß"), QString(), QString(), QStringLiteral("90")}});
    row.Value(CalcMembers::Loehne) = QStringLiteral("45,00");
    row.Value(CalcMembers::Stoffe) = QStringLiteral("12,50");
    row.Hash = QStringLiteral("ABC123");
    row.RowUID = QStringLiteral("4711");
    row.InfoText = QStringLiteral("Mauerwerk 5 € / m²");
    return row;
}

// Only the info text is set, so HasCalculation is false for this row, yet it must survive saving
// and loading like the other.
TCalcItem titleRow()
{
    TCalcItem row;
    row.InfoText = QStringLiteral("Titel");
    return row;
}

QString dataDir()
{
    return kxtest::sourceDir() + QStringLiteral("/tests/json/data/");
}

} // namespace

class TestCalcDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }

    // Member order, umlauts as D6/C4, the line list as escaped text.
    void calcFileBytes()
    {
        QTemporaryDir dir;
        // The folder "files" does not exist in the new temporary directory, so SaveCalcFile has to
        // create it.
        const QString path = dir.filePath(QStringLiteral("files/4711.json"));
        SaveCalcFile({firstRow(), titleRow()}, path);
        QCOMPARE(kxtest::readFile(path), kxtest::readFile(dataDir() + QStringLiteral("calcfile-golden.json")));
    }

    void calcFileReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.json"));
        SaveCalcFile({firstRow(), titleRow()}, path);
        const auto doc = LoadCalcFile(path);
        const TlkJSONcustomlist *items = CalcItems(doc.get());
        QVERIFY(items);
        QCOMPARE(items->ItemCount(), 2);
        // The whole record is compared, so a field lost or misplaced in either direction shows up
        // here.
        QCOMPARE(ReadCalcItem(items->GetItem(0)), firstRow());
        QCOMPARE(ReadCalcItem(items->GetItem(1)), titleRow());
        const QList<TLineListRow> lines = ReadLineList(ReadCalcItem(items->GetItem(0)).Value(CalcMembers::IntTime));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].Description1, QStringLiteral("Aufmaß"));
        QCOMPARE(lines[0].Time, QStringLiteral("90"));
    }

    void noEarlierCalculation()
    {
        QTemporaryDir dir;
        // A missing file and one cut off in the middle both give null, which the caller treats as
        // no earlier calculation.
        QVERIFY(!LoadCalcFile(dir.filePath(QStringLiteral("missing.json"))));
        const QString bad = dir.filePath(QStringLiteral("bad.json"));
        QVERIFY(kxtest::writeFile(bad, "{\"Items\":[{\"TIME\":\"1"));
        QVERIFY(!LoadCalcFile(bad));
        const auto notAList = TKXJSONText::ParseDocument("{\"Items\":5}");
        QVERIFY(!CalcItems(notAList.get()));
        // Null is accepted, so the result of LoadCalcFile can be passed on without a test of its
        // own.
        QVERIFY(!CalcItems(nullptr));
    }

    void memberNamesInEveryForm_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("ANSI") << QByteArray("{\"L\xD6HNE\":\"1,00\",\"INT_GER\xC4TE\":\"x\",\"ROWUID\":\"7\"}");
        QTest::newRow("UTF-8") << QByteArray("{\"L\xC3\x96HNE\":\"1,00\",\"INT_GER\xC3\x84TE\":\"x\",\"ROWUID\":\"7\"}");
        // Here ROWUID is a bare number and must still read as the text 7; the hex digits of the
        // escapes come in both cases.
        QTest::newRow("escaped") << QByteArray("{\"L\\u00D6HNE\":\"1,00\",\"INT_GER\\u00c4TE\":\"x\",\"ROWUID\":7}");
    }

    void memberNamesInEveryForm()
    {
        QFETCH(QByteArray, item);
        const auto obj = TKXJSONText::ParseDocument(item);
        const TCalcItem read = ReadCalcItem(obj.get());
        QCOMPARE(read.Value(CalcMembers::Loehne), QStringLiteral("1,00"));
        QCOMPARE(read.Value(CalcMembers::IntGeraete), QStringLiteral("x"));
        QCOMPARE(read.RowUID, QStringLiteral("7"));
        QVERIFY(read.HasCalculation());
    }

    void matching_data()
    {
        QTest::addColumn<QString>("rowUID");
        QTest::addColumn<QString>("rowKey");
        QTest::addColumn<int>("expected");

        QTest::newRow("by row uid though the key changed") << "11" << "NEW" << 1;
        QTest::newRow("by hash without uid") << "" << "K2" << 1;
        QTest::newRow("first of two with the same hash") << "" << "K1" << 0;
        // Uid 33 belongs to index 2 and hash K1 to index 0. The expected result is 0, so a uid hit
        // further back does not displace an earlier item that matches by hash.
        QTest::newRow("uid of a later item beats an earlier hash") << "33" << "K1" << 0;
        QTest::newRow("unknown uid falls back to hash") << "99" << "K3" << 2;
        QTest::newRow("nothing matches") << "99" << "K9" << -1;
        // Two items hold an empty ROWUID, so an empty search text must be left out of the
        // comparison or index 0 would be found.
        QTest::newRow("empty uid and key match nothing") << "" << "" << -1;
    }

    void matching()
    {
        QFETCH(QString, rowUID);
        QFETCH(QString, rowKey);
        QFETCH(int, expected);
        // The last three entries are plain values, not objects. Member on a plain value returns
        // the value itself, so a search that skipped the kind check could take "K9" or "99" for a
        // hit.
        const auto items = TKXJSONText::ParseDocument(
            "[{\"HASH\":\"K1\",\"ROWUID\":\"\"},{\"HASH\":\"K2\",\"ROWUID\":\"11\"},"
            "{\"HASH\":\"K3\",\"ROWUID\":\"33\"},{\"HASH\":\"K1\",\"ROWUID\":\"\"},\"K9\",\"99\",99]");
        QVERIFY(items);
        const TKXCustomJSON *found = FindCalcItem(items.get(), rowUID, rowKey);
        // FindCalcItem returns a pointer into the list, not a copy, so its position can be looked
        // up; null becomes -1.
        QCOMPARE(found ? static_cast<TlkJSONcustomlist *>(items.get())->IndexOfItem(found) : -1, expected);
        // The index the sheet uses finds the same item.
        QCOMPARE(TCalcItemIndex(items.get()).Find(rowUID, rowKey), found);
    }

    void itemTextIsTheMemoryRecord()
    {
        const QString text = CalcItemText(firstRow());
        QVERIFY(text.startsWith(QStringLiteral("{\"TIME\":\"1,50\",\"INT_TIME\":")));
        QVERIFY(text.endsWith(QStringLiteral("\"INFOTEXT\":\"Mauerwerk 5 \\u20ac \\/ m²\"}")));
        QCOMPARE(ReadCalcItem(TKXJSONText::ParseText(text).get()), firstRow());
        QVERIFY(!titleRow().HasCalculation());
    }

    void lineList()
    {
        // The values stand in the order Quantity, Description1, Factor, Price, Time. Empty ones
        // are written as empty members, not left out.
        const QList<TLineListRow> rows = {
            {QStringLiteral("2,5"), QStringLiteral("Fliesen \"Kreta\""), QStringLiteral("1,1"), QStringLiteral("24,90"), {}},
            {{}, QStringLiteral("Zuschnitt"), {}, {}, QStringLiteral("15")},
        };
        const QString text = LineListText(rows);
        QCOMPARE(text, QStringLiteral("{\"Items\":[{\"Quantity\":\"2,5\",\"Description1\":\"Fliesen \\\"Kreta\\\"\","
                                      "\"Factor\":\"1,1\",\"Price\":\"24,90\",\"Time\":\"\"},{\"Quantity\":\"\","
                                      "\"Description1\":\"Zuschnitt\",\"Factor\":\"\",\"Price\":\"\",\"Time\":\"15\"}]}"));
        QCOMPARE(ReadLineList(text), rows);
        // Numbers read as locale text; missing members as empty text.
        const QList<TLineListRow> numeric = ReadLineList(QStringLiteral("{\"Items\":[{\"Quantity\":2.5,\"Price\":3}]}"));
        QCOMPARE(numeric.size(), 1);
        QCOMPARE(numeric[0].Quantity, QStringLiteral("2,5"));
        QCOMPARE(numeric[0].Price, QStringLiteral("3"));
        QCOMPARE(numeric[0].Factor, QString());
        QVERIFY(ReadLineList(QString()).isEmpty());
        // Cut-off text and a document that is not an object give an empty list instead of an
        // exception.
        QVERIFY(ReadLineList(QStringLiteral("{\"Items\":[")).isEmpty());
        QVERIFY(ReadLineList(QStringLiteral("[1,2]")).isEmpty());
    }

    void hiddenLineTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("t") << "t" << true;
        QTest::newRow("d") << "d" << true;
        QTest::newRow("a") << "a" << true;
        QTest::newRow("-") << "-" << true;
        QTest::newRow("0x81") << QString(QChar(0x81)) << true;
        QTest::newRow("n") << "n" << false;
        // The comparison is case-sensitive: t is hidden, T is not.
        QTest::newRow("T") << "T" << false;
        QTest::newRow("empty") << "" << false;
        // The whole text has to match, so a hidden letter at the start is not enough.
        QTest::newRow("tt") << "tt" << false;
    }

    void hiddenLineTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, hidden);
        QCOMPARE(IsHiddenLineType(type), hidden);
    }

    void calcFilePath()
    {
        const QString path = CalcFilePath(QStringLiteral("/srv/tarvex"), QStringLiteral("{LUID-1}"));
        const QString sep = QDir::separator();
        // The uid goes into the file name unchanged, braces included. Only the end of the path is
        // compared, which leaves the leading part open.
        QVERIFY2(path.endsWith(QStringLiteral("Zelkan001") + sep + QStringLiteral("files") + sep + QStringLiteral("{LUID-1}.json")),
                 qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(TestCalcDocument)
#include "test_UCalcDocument.moc"
