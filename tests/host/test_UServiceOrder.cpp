/*
 * Tests how prices and user texts from an import document are carried over into an order file, and
 * which documents are refused. ApplyImportDocument() pairs the parts of both documents by position
 * and returns either the whole new order as UTF-8 or an error with no order at all. The import is
 * built here in ANSI, as the program sends it, while the order may come in UTF-8 or ANSI.
 * ParseOrderDocument() is checked separately for the messages it gives on unusable order files.
 */
#include "TestSupport.h"

#include "host/UServiceOrder.h"
#include "text/UAnsi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The order has four parts. Tests that expect success must therefore import exactly four rows, or
// the whole import is refused.
QByteArray fixture()
{
    return kxtest::readFile(kxtest::sourceDir() + "/tests/host/data/order.json");
}

// Looks at the first order only and expects UTF-8, which holds for the order that
// ApplyImportDocument() returns.
QJsonArray partsOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object()["Order"].toArray()[0].toObject()["Parts"].toArray();
}

// An import document as the program sends it: compact ANSI JSON, one part
// per order line, prices as locale text.
QByteArray importDocument(const QList<QPair<QString, QString>> &priceAndUser)
{
    QJsonArray parts;
    // The list position is the only link to the order: the row at index 1 changes the part at
    // index 1, and no row number or identifier is sent along.
    for (const auto &[price, user] : priceAndUser)
        parts.append(QJsonObject{{"Price", price}, {"User", user}, {"TypLine", ""}, {"Position", "x"}});
    QJsonObject order{{"Parts", parts}, {"Adress", QJsonArray{QJsonObject{}}}, {"NettoPrices", true}};
    const QByteArray utf8 = QJsonDocument(QJsonObject{{"Order", QJsonArray{order}}, {"Description", ""}})
                                .toJson(QJsonDocument::Compact);
    // QJsonDocument writes UTF-8, so the text is decoded first and then encoded as ANSI: ü goes
    // from C3 BC to the single byte FC.
    return ToAnsi(QString::fromUtf8(utf8));
}

} // namespace

class TestServiceOrder : public QObject {
    Q_OBJECT

private slots:
    void appliesPriceAndUser()
    {
        const QByteArray import = importDocument({{"0", ""},
                                                  {"1234,50", "VOBROWUID=815\r\n"},
                                                  {"19,75", "VOBROWUID=4711\r\n"},
                                                  {"1.300,00", "Notiz=Zufahrt über Hof\r\nVOBROWUID=9\r\n"}});
        const TApplyResult r = ApplyImportDocument(fixture(), import);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.parts, 4);
        const QJsonArray parts = partsOf(r.order);
        // A QJsonValue comparison includes the type, so the text "1234,50" would not pass for the
        // number 1234.5.
        QCOMPARE(parts[1]["Price"], QJsonValue(1234.5));
        QCOMPARE(parts[1]["User"], QJsonValue("VOBROWUID=815\r\n"));
        QCOMPARE(parts[2]["Price"], QJsonValue(19.75));
        // Only plain numbers become numbers; anything else stays the text it was.
        QCOMPARE(parts[3]["Price"], QJsonValue("1.300,00"));
        QCOMPARE(parts[3]["User"], QJsonValue("Notiz=Zufahrt über Hof\r\nVOBROWUID=9\r\n"));
        // Everything else stays as the order had it.
        QCOMPARE(parts[1]["Description1"], QJsonValue("Mauerwerk KS 17,5 cm"));
        QCOMPARE(parts[1]["Unit"], QJsonValue("m²"));
        // The second part carries row 2; the import leaves it alone, although it sends a
        // "Position" of its own.
        QCOMPARE(parts[1]["Row"], QJsonValue(2));
        QCOMPARE(QJsonDocument::fromJson(r.order)["Order"][0]["PrintName"], QJsonValue("Auftrag 2024-0042 Umbau Bäckerei"));
        QVERIFY(!r.order.contains("\\u00e4")); // UTF-8, not escaped
        QVERIFY(r.order.contains("Bäckerei"));
    }

    void priceTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonValue>("stored");
        QTest::newRow("decimal comma") << "1234,50" << QJsonValue(1234.5);
        QTest::newRow("decimal point") << "1234.50" << QJsonValue(1234.5);
        QTest::newRow("whole") << "1250" << QJsonValue(1250);
        QTest::newRow("negative") << "-3,2" << QJsonValue(-3.2);
        // Blanks around a number are ignored for the conversion.
        QTest::newRow("blanks around") << " 7,5 " << QJsonValue(7.5);
        // With a point and a comma together the text is not taken as a number, so it is kept and
        // not turned into 1300 or 1.3.
        QTest::newRow("grouped") << "1.300,00" << QJsonValue("1.300,00");
        QTest::newRow("empty") << "" << QJsonValue("");
        QTest::newRow("word") << "auf Anfrage" << QJsonValue("auf Anfrage");
        // A general number parser would read 1000 here; only digits with an optional sign and one
        // decimal separator are shown to convert.
        QTest::newRow("exponent") << "1e3" << QJsonValue("1e3");
    }

    void priceTexts()
    {
        QFETCH(QString, text);
        QFETCH(QJsonValue, stored);
        // The text under test sits at index 1. The other three rows only bring the count up to the
        // four parts of the order.
        const TApplyResult r = ApplyImportDocument(fixture(), importDocument({{"0", ""}, {text, ""}, {"0", ""}, {"0", ""}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(partsOf(r.order).at(1)["Price"], stored);
    }

    void ansiImportWithEscapes()
    {
        // Bytes as the program writes them: ä as E4, € escaped.
        const QByteArray import = "{\"Order\":[{\"Parts\":[{\"Price\":\"0\",\"User\":\"\"},"
                                  "{\"Price\":\"1,5\",\"User\":\"Ma\xDF=\xE4\\u20ac\"},"
                                  "{\"Price\":\"2\",\"User\":\"\"},{\"Price\":\"3\",\"User\":\"\"}]}],\"Description\":\"\"}";
        const TApplyResult r = ApplyImportDocument(fixture(), import);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(partsOf(r.order).at(1)["User"], QJsonValue(QStringLiteral("Maß=ä€")));
        QCOMPARE(partsOf(r.order).at(1)["Price"], QJsonValue(1.5));
    }

    void ansiOrderFileIsRead()
    {
        const QByteArray ansiOrder = ToAnsi(QString::fromUtf8(fixture()));
        // Makes sure the converted order really contains an ANSI ä; with ASCII alone the test
        // would pass without any ANSI decoding.
        QVERIFY(ansiOrder.contains('\xE4'));
        const TApplyResult r = ApplyImportDocument(ansiOrder, importDocument({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(partsOf(r.order).at(1)["Unit"], QJsonValue("m²"));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QByteArray>("import");
        QTest::addColumn<QString>("message");
        // Two rows against four parts: the two that would fit are not applied either.
        QTest::newRow("fewer parts") << fixture() << importDocument({{"1", ""}, {"2", ""}})
                                     << "Das Importdokument hat 2 Positionen, der Auftrag 4; nichts übernommen.";
        QTest::newRow("import not JSON") << fixture() << QByteArray("{\"Order\":[") << "Das Importdokument ist unbrauchbar";
        // Valid JSON with an order in it, but the order has no "Parts", so this gets a different
        // message from broken JSON.
        QTest::newRow("import without parts") << fixture() << QByteArray("{\"Order\":[{}]}") << "keine Liste \"Parts\"";
        // "[]" parses as JSON but its root is a list, not an object. The import has no parts here,
        // yet the message must name the order file.
        QTest::newRow("order damaged") << QByteArray("[]") << importDocument({}) << "Die Auftragsdatei ist unbrauchbar";
    }

    void refused()
    {
        QFETCH(QByteArray, order);
        QFETCH(QByteArray, import);
        QFETCH(QString, message);
        const TApplyResult r = ApplyImportDocument(order, import);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(message), qPrintable(r.error));
        // A refusal returns no order, so a caller has to look at ok before it writes the result
        // anywhere.
        QVERIFY(r.order.isEmpty());
    }

    void orderDocumentCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("sample order") << kxtest::readFile(kxtest::sourceDir() + "/data/sample-order.json") << QString();
        // The three bytes EF BB BF in front of the JSON are accepted and do not count as damage.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + fixture() << QString();
        QTest::newRow("empty file") << QByteArray() << "kein gültiges JSON";
        QTest::newRow("not JSON") << QByteArray("Auftrag") << "kein gültiges JSON";
        QTest::newRow("list root") << QByteArray("[1]") << "kein JSON-Objekt";
        // The list exists but is empty, which is told apart from an order that lacks its parts in
        // the next row.
        QTest::newRow("no order") << QByteArray("{\"Order\":[]}") << "enthält keinen Auftrag";
        QTest::newRow("no parts") << QByteArray("{\"Order\":[{\"LUID\":\"x\"}]}") << "keine Liste \"Parts\"";
    }

    void orderDocumentCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QJsonObject root;
        QString error;
        // An empty message column means the document is accepted, so the return value must be true
        // for exactly those rows.
        QCOMPARE(ParseOrderDocument(bytes, &root, &error), message.isEmpty());
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestServiceOrder)
#include "test_UServiceOrder.moc"
