// The sample order bundled with the program is the demo's order and a fixture
// of later tests: it must stay a well-formed order document of the expected
// shape.

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QtTest>

namespace {

// Counts the lines of "Parts" including the hidden ones: 20 sheet rows plus 3 "t", 2 "d" and 2 "a"
// lines make 27. A change to the sample has to keep this sum and the single counts in
// partsAndRows() in step.
constexpr int kParts = 27;
constexpr int kSheetRows = 20;
// Exclusive limit: the largest uid accepted is 268435455.
constexpr quint32 kRowUidLimit = 1u << 28; // row unique numbers are 28-bit hashes

// Values of "TypLine" that partsAndRows() leaves out of the row count. The last one is a string of
// the single character U+0081.
const QSet<QString> kHiddenTypes{QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("-"),
                                 QString(QChar(0x81))};

} // namespace

class TestSampleOrder : public QObject {
    Q_OBJECT

    QByteArray m_bytes;
    QJsonObject m_order;
    QJsonArray m_parts;

private slots:
    // Runs before the tests and fills the fields they share. When a check fails here, QtTest skips
    // the test functions, so they need not test for an unparsed order.
    void initTestCase()
    {
        m_bytes = kxtest::readFile(kxtest::sourceDir() + "/data/sample-order.json");
        QVERIFY(!m_bytes.isEmpty());
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray orders = doc.object().value("Order").toArray();
        QCOMPARE(orders.size(), 1);
        m_order = orders.first().toObject();
        m_parts = m_order.value("Parts").toArray();
    }

    void isUtf8WithoutByteOrderMark()
    {
        QVERIFY(!m_bytes.startsWith("\xEF\xBB\xBF"));
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder converts lazily, when its result becomes a QString. This assignment must
        // therefore come before hasError() is asked.
        const QString text = decoder(m_bytes);
        QVERIFY(!decoder.hasError());
        QVERIFY(text.contains(QStringLiteral("m²")));
    }

    void orderHeader()
    {
        QVERIFY(!m_order.value("LUID").toString().isEmpty());
        QVERIFY(!m_order.value("PrintName").toString().isEmpty());
        const QJsonArray address = m_order.value("Adress").toArray();
        QCOMPARE(address.size(), 1);
        QVERIFY(!address.first().toObject().value("AdressSmart").toString().isEmpty());
    }

    void partsAndRows()
    {
        QCOMPARE(m_parts.size(), kParts);
        QMap<QString, int> hidden;
        int rows = 0;
        QSet<QString> units;
        bool decimalQuantity = false;
        for (int i = 0; i < m_parts.size(); ++i) {
            const QJsonObject part = m_parts.at(i).toObject();
            // A missing or non-numeric "Row" reads as 0 and can never match, because the first
            // expected number is 1.
            QCOMPARE(part.value("Row").toInt(), i + 1); // every line has its row number
            const QString type = part.value("TypLine").toString();
            if (kHiddenTypes.contains(type)) {
                ++hidden[type];
                continue;
            }
            ++rows;
            QVERIFY(!part.value("Position").toString().isEmpty());
            QVERIFY(!part.value("Description1").toString().isEmpty());
            QVERIFY(part.value("Quantity").isDouble());
            QVERIFY(part.value("Price").isDouble());
            QVERIFY(part.value("Price").toDouble() > 0);
            const double quantity = part.value("Quantity").toDouble();
            // The cast drops the fraction: 2.5 differs from 2 and sets the flag, 3.0 equals 3 and
            // leaves it. One such quantity in the order is enough.
            decimalQuantity = decimalQuantity || quantity != static_cast<qint64>(quantity);
            units.insert(part.value("Unit").toString());
            // Two pieces mean exactly one CRLF. A missing text also fails, as splitting an empty
            // string gives one piece.
            QCOMPARE(part.value("LongText").toString().split("\r\n").size(), 2);
        }
        QCOMPARE(rows, kSheetRows);
        QCOMPARE(hidden.value("t"), 3);
        QCOMPARE(hidden.value("d"), 2);
        QCOMPARE(hidden.value("a"), 2);
        QVERIFY(decimalQuantity);
        for (const char *unit : {"m²", "m³", "Stk", "psch"})
            QVERIFY2(units.contains(QString::fromUtf8(unit)), unit);
    }

    void exactlyOnePartCarriesARowUid()
    {
        int found = 0;
        for (const QJsonValue &value : m_parts) {
            // "User" holds several settings separated by CRLF. Hidden lines are searched too, so a
            // uid on one of them would count.
            const QStringList lines = value.toObject().value("User").toString().split("\r\n", Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                if (!line.startsWith("VOBROWUID=", Qt::CaseInsensitive))
                    continue;
                bool ok = false;
                // Skips the 10 characters of "VOBROWUID=". The rest must be a plain decimal
                // number, otherwise ok turns false.
                const quint32 uid = line.mid(10).toUInt(&ok);
                QVERIFY(ok);
                QVERIFY(uid < kRowUidLimit);
                ++found;
            }
        }
        QCOMPARE(found, 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleOrder)
#include "test_SampleOrder.moc"
