// The priced bid (X84): written from a tender and fixed prices, compared
// with a golden file byte for byte and checked against the GAEB schema; the
// rounding of item totals; the time allowance; the bidder's address.

#include "gaeb/UGaebBid.h"
#include "gaeb/UGaebTender.h"

#include "BidXml.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

using gaebtest::ReadGaebXml;
using gaebtest::TGaebXml;

namespace {

// The golden file lies here too, so golden writes into the source tree when asked to make it anew.
QString fixture(const QString &name)
{
    return kxtest::sourceDir() + QStringLiteral("/tests/gaeb/data/") + name;
}

// Three units meet here: the unit price in cents, its components in thousandths and the time in
// hundredths of a minute. 1585 is 15.85, a component of 9500 is 9.50 and a time of 1200 is 12
// minutes.
TGaebItemPrice price(qint64 unitCents, std::array<qint64, kBidComponents> componentsMilli = {},
                     qint64 timeMinutesCents = 0)
{
    TGaebItemPrice p;
    p.UnitCents = unitCents;
    p.ComponentsMilli = componentsMilli;
    // Zero stands for no time calculated, so a test cannot ask for an explicit time of zero
    // through this helper.
    p.HasTime = timeMinutesCents != 0;
    p.TimeMinutesCents = timeMinutesCents;
    return p;
}

// The golden prices for tender.X83, by line: every kind of item priced but
// the base item 01.02.0010, whose alternative is.
QHash<int, TGaebItemPrice> goldenPrices()
{
    return {
        {3, price(1585, {9500, 0, 6350, 0}, 1200)},       // 01.01.0010: 120.500 × 15.85, 12 minutes
        {4, price(2240, {22400, 0, 0, 0})},               // 01.01.0020: provisional with total
        {5, price(4800, {0, 48000, 0, 0})},               // 01.01.0030: provisional without total
        {8, price(3110, {10005, 21095, 0, 0})},           // 01.02.0020: alternative, components off by rounding
        {11, price(245000, {1500000, 600000, 350000, 0}, 122500)}, // 02.01.0010: lump sum, 1225 minutes
        {12, price(8500, {0, 0, 0, 85000})},              // 02.01.0020: quantity by the bidder
    };
}

// Feeds the golden file, so any change here changes its bytes. The ß in the street makes a wrong
// encoding of the address visible.
TGaebBidder goldenBidder()
{
    TGaebBidder b;
    b.Name1 = QStringLiteral("Bau Mustermann GmbH");
    b.Street = QStringLiteral("Werkstraße 3");
    b.PCode = QStringLiteral("74072");
    b.City = QStringLiteral("Heilbronn");
    b.Phone = QStringLiteral("07131 123456");
    b.Email = QStringLiteral("angebot@mustermann.example");
    return b;
}

// Date and version are fixed because both belong to the bid; with today's date the file would
// differ from the golden one every day.
const TGaebBidInfo kGoldenInfo{QDate(2027, 1, 5), QStringLiteral("golden")};

// Runs the whole way from reading the tender to the finished XML, so the golden comparison covers
// the reader as well as the writer.
TGaebBid goldenBid()
{
    return WriteGaebBid(ReadGaebTender(fixture(QStringLiteral("tender.X83"))), goldenPrices(), goldenBidder(),
                        kGoldenInfo);
}

// Set KX_WRITE_GAEB_GOLDEN=1 to write the golden file anew from the code;
// then read it by eye before keeping it.
bool writeGolden()
{
    // An unset variable or one that is no number counts as 0, so the golden file is only replaced
    // on purpose.
    return qEnvironmentVariableIntValue("KX_WRITE_GAEB_GOLDEN") == 1;
}

using TValues = QMap<QString, QString>;

} // namespace

// golden compares a freshly written bid with the file on disk, while goldenContent and
// goldenTotals read only that file. A change in the writer therefore shows in golden first; the
// other two see it once the file has been written anew. The remaining tests write bids of their
// own, mostly from a tender changed in memory.
class TestGaebBid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }

    // quantity × unit price, rounded half away from zero to the cent.
    void itemTotal_data()
    {
        // Thousandths of a unit times cents gives thousandths of a cent, so the result is the
        // product divided by 1000 and rounded.
        QTest::addColumn<qint64>("qtyMilli");
        QTest::addColumn<qint64>("unitCents");
        QTest::addColumn<qint64>("cents");
        // 120500 × 1585 = 190992500, that is 190992.5 cents: exactly half, so it goes up to
        // 190993.
        QTest::newRow("120.500 × 15.85 = 1909.925") << 120500LL << 1585LL << 190993LL;
        QTest::newRow("40.000 × 31.10") << 40000LL << 3110LL << 124400LL;
        QTest::newRow("lump sum") << 1000LL << 245000LL << 245000LL;
        // 125 × 123456 = 15432000 divides evenly, so rounding must not change it.
        QTest::newRow("0.125 × 1234.56 = 154.32") << 125LL << 123456LL << 15432LL;
        QTest::newRow("half a cent up") << 500LL << 1LL << 1LL;
        // Rounding half to even would give 2 here. The row at 1.5 cents gives 2 under both rules
        // and could not tell them apart.
        QTest::newRow("2.5 cents to 3, not to even") << 2500LL << 1LL << 3LL;
        QTest::newRow("1.5 cents to 2") << 1500LL << 1LL << 2LL;
        QTest::newRow("below half down") << 499LL << 1LL << 0LL;
        QTest::newRow("0.333 × 0.01") << 333LL << 1LL << 0LL;
        // The sign must not alter the amount: the result is that of the positive row with a minus,
        // whichever factor is negative.
        QTest::newRow("negative quantity") << -120500LL << 1585LL << -190993LL;
        QTest::newRow("negative price (a credit)") << 120500LL << -1585LL << -190993LL;
        QTest::newRow("both negative") << -120500LL << -1585LL << 190993LL;
        // Adding half and cutting off, without regard to the sign, would give 0 here instead of
        // -1.
        QTest::newRow("minus half a cent away from zero") << -500LL << 1LL << -1LL;
        QTest::newRow("minus below half to zero") << -499LL << 1LL << 0LL;
        QTest::newRow("zero quantity") << 0LL << 99999LL << 0LL;
        QTest::newRow("zero price") << 12345LL << 0LL << 0LL;
        // The product is 999999899990000001, close to 10 to the power of 18. It still fits into 64
        // bits, but a double holds whole numbers exactly only to about 9 × 10 to the power of 15.
        QTest::newRow("large: 99999999.999 × 99999.99")
            << 99999999999LL << 9999999LL << 999999899990000LL; // 9999998999900.00001
    }

    void itemTotal()
    {
        QFETCH(qint64, qtyMilli);
        QFETCH(qint64, unitCents);
        // QTEST compares with the column of that name in the current row.
        QTEST(GaebItemTotalCents(qtyMilli, unitCents), "cents");
    }

    void bidPath_data()
    {
        // The ending is swapped for X84 and keeps the case of its letter. The row "LV 1.2.X83"
        // shows that only the last point counts, and a name without an ending gets .X84 added.
        QTest::addColumn<QString>("tender");
        QTest::addColumn<QString>("bid");
        QTest::newRow("ending written large") << "/a/LV.X83" << "/a/LV.X84";
        QTest::newRow("ending written small") << "/a/lv.x83" << "/a/lv.x84";
        QTest::newRow("X81") << "/a/Halle.X81" << "/a/Halle.X84";
        QTest::newRow("points in the name") << "/a/LV 1.2.X83" << "/a/LV 1.2.X84";
        QTest::newRow("no ending") << "/a/LV" << "/a/LV.X84";
        QTest::newRow("relative folder") << "a/LV.X83" << "a/LV.X84";
        QTest::newRow("no folder") << "LV.X83" << "LV.X84";
    }

    void bidPath()
    {
        QFETCH(QString, tender);
        // Works on the name alone: the folders in the table need not exist, and a relative name
        // stays relative.
        QTEST(GaebBidPath(tender), "bid");
    }

    // The golden bid: tender.X83 with fixed prices, date and version. The
    // file was written once by the code and read by eye: the totals, the
    // rounding, no IT for the provisional item without total and the
    // bidder's quantity, alternatives and provisional items out of the
    // totals, no UP for the unpriced base item.
    void golden()
    {
        const TGaebBid bid = goldenBid();
        const QString path = fixture(QStringLiteral("tender.X84"));
        // When the file is written anew it is read straight back, so the byte comparison below
        // cannot fail in that run. The checks of counts and notes still hold.
        if (writeGolden())
            QVERIFY(kxtest::writeFile(path, bid.Xml));
        const QByteArray expected = kxtest::readFile(path);
        // An absent file and an empty one both end here, with a hint on how to make it, instead of
        // as a difference at byte 0.
        QVERIFY2(!expected.isEmpty(), "tests/gaeb/data/tender.X84 fehlt (KX_WRITE_GAEB_GOLDEN=1 schreibt sie)");
        if (bid.Xml != expected) {
            // Name the first difference rather than two pages of XML.
            qsizetype at = 0;
            // Stops at the end of the shorter text. If one is the beginning of the other, the
            // reported place is the shorter one's length.
            while (at < bid.Xml.size() && at < expected.size() && bid.Xml[at] == expected[at])
                ++at;
            // Shows 40 bytes before the difference and 120 in all; max keeps the start from
            // falling below 0 near the beginning. Both excerpts go in with one arg call, so a
            // percent sign in the XML is not taken for a place to fill.
            QFAIL(qPrintable(QStringLiteral("The bid differs from tender.X84 at byte %1:\n written: %2\n golden:  %3")
                                 .arg(at)
                                 .arg(QString::fromUtf8(bid.Xml.mid(std::max<qsizetype>(0, at - 40), 120)),
                                      QString::fromUtf8(expected.mid(std::max<qsizetype>(0, at - 40), 120)))));
        }
        // All seven items count, the unpriced base item too. The total in cents is 190993 + 245000
        // = 435993.
        QCOMPARE(bid.Items, 7);
        QCOMPARE(bid.Priced, 6);
        QCOMPARE(bid.TotalCents, 435993LL);
        QCOMPARE(bid.Unpriced, QStringList{QStringLiteral("01.02.0010")});
        // Two notes in this order: the components that do not add up to the price after rounding,
        // then the items without a price. A further note, even a harmless one, fails the test.
        QCOMPARE(bid.Report.size(), 2);
        QVERIFY2(bid.Report[0].contains(QStringLiteral("Bei 01.02.0020 ergeben die Preisanteile gerundet nicht genau")),
                 qPrintable(bid.Report.join(u'\n')));
        QVERIFY2(bid.Report[1].contains(QStringLiteral("1 von 7 Positionen haben keinen Preis")) &&
                     bid.Report[1].contains(QStringLiteral("01.02.0010")),
                 qPrintable(bid.Report.join(u'\n')));
    }

    // What the golden file holds, item by item, as the tendering side reads it.
    void goldenContent_data()
    {
        // The IDs are those of the tender. Since the whole map is compared, a row also states what
        // the item must not have.
        QTest::addColumn<QString>("id");
        QTest::addColumn<TValues>("values"); // every value element of the item; others must be absent
        QTest::newRow("plain, rounded total, time in hours")
            << "ITEM_0010"
            << TValues{{"Qty", "120.500"}, {"UP", "15.85"}, {"UPComp1", "9.50"}, {"UPComp3", "6.35"},
                       {"IT", "1909.93"}, {"TimeQu", "0.20"}};
        // 10.000 × 22.40 = 224.00 appears on the item, although goldenTotals shows that no sum
        // includes it.
        QTest::newRow("provisional with total: IT, not in the sums")
            << "ITEM_0020" << TValues{{"Qty", "10.000"}, {"UP", "22.40"}, {"UPComp1", "22.40"}, {"IT", "224.00"}};
        QTest::newRow("provisional without total: no IT")
            << "ITEM_0030" << TValues{{"Qty", "5.000"}, {"UP", "48.00"}, {"UPComp2", "48.00"}};
        QTest::newRow("unpriced: no UP, never 0.00") << "ITEM_0210" << TValues{{"Qty", "40.000"}};
        // The total comes from the unit price, 40.000 × 31.10 = 1244.00. From the rounded
        // components, 10.01 + 21.10 = 31.11, it would be 1244.40.
        QTest::newRow("alternative: IT, not in the sums, components rounded")
            << "ITEM_0220"
            << TValues{{"Qty", "40.000"}, {"UP", "31.10"}, {"UPComp1", "10.01"}, {"UPComp2", "21.10"}, {"IT", "1244.00"}};
        // 1225 / 60 = 20.4167 hours, rounded to two decimals. The lump sum has the quantity 1.000,
        // so its total equals its unit price.
        QTest::newRow("lump sum, 1225 minutes = 20.42 h")
            << "ITEM_BE"
            << TValues{{"Qty", "1.000"}, {"UP", "2450.00"}, {"UPComp1", "1500.00"}, {"UPComp2", "600.00"},
                       {"UPComp3", "350.00"}, {"IT", "2450.00"}, {"TimeQu", "20.42"}};
        // With no quantity there is nothing to multiply, so the item offers a unit price only.
        QTest::newRow("quantity by the bidder: no Qty, no IT")
            << "ITEM_QTBD" << TValues{{"UP", "85.00"}, {"UPComp4", "85.00"}};
    }

    void goldenContent()
    {
        QFETCH(QString, id);
        QFETCH(TValues, values);
        // Reads the stored file, not a fresh bid, so the rows describe exactly the bytes that
        // golden compares with.
        const TGaebXml bid = ReadGaebXml(kxtest::readFile(fixture(QStringLiteral("tender.X84"))));
        QCOMPARE(bid.Error, QString());
        // value gives an empty map for an unknown ID; this check tells a missing item from one
        // without values.
        QVERIFY(bid.Items.contains(id));
        TValues got = bid.Items.value(id);
        // Removes the attributes, marked by @, and keeps the elements. erase already gives the
        // next entry, so only the other branch advances.
        for (auto it = got.begin(); it != got.end();)
            it = it.key().startsWith(u'@') ? got.erase(it) : std::next(it);
        QCOMPARE(got, values);
    }

    void goldenTotals()
    {
        const TGaebXml bid = ReadGaebXml(kxtest::readFile(fixture(QStringLiteral("tender.X84"))));
        const TGaebXml tender = ReadGaebXml(kxtest::readFile(fixture(QStringLiteral("tender.X83"))));
        // The bid has the namespace of phase 84 while the tender is in that of phase 83; the
        // version is the tender's.
        QCOMPARE(bid.Namespace, QStringLiteral("http://www.gaeb.de/GAEB_DA_XML/DA84/3.3"));
        QCOMPARE(bid.Phase, QStringLiteral("84"));
        QCOMPARE(bid.Version, QStringLiteral("3.3"));
        // 1909.93 + 2450.00: the alternative, both provisional items and the
        // bidder's quantity stay out.
        QCOMPARE(bid.BillTotal, QStringLiteral("4359.93"));
        // CTGY_0102 is 0.00 although its alternative has a total of 1244.00. Parent categories
        // carry the sum of those below them.
        const QMap<QString, QString> totals{{"CTGY_01", "1909.93"}, {"CTGY_0101", "1909.93"}, {"CTGY_0102", "0.00"},
                                            {"CTGY_02", "2450.00"}, {"CTGY_0201", "2450.00"}};
        QCOMPARE(bid.CategoryTotal, totals);
        QCOMPARE(bid.CategoryIds, tender.CategoryIds);
        QCOMPARE(bid.CategoryRNoPart, tender.CategoryRNoPart);
        // The bid must keep the IDs in the tender's order, so that the other side can match its
        // items.
        QCOMPARE(bid.ItemIds, tender.ItemIds);
        for (const QString &id : tender.ItemIds)
            QCOMPARE(bid.Items[id].value(QStringLiteral("@RNoPart")), tender.Items[id].value(QStringLiteral("@RNoPart")));
        QCOMPARE(bid.Bidder.value(QStringLiteral("Name1")), QStringLiteral("Bau Mustermann GmbH"));
        QCOMPARE(bid.Bidder.value(QStringLiteral("Street")), QStringLiteral("Werkstraße 3"));
        QCOMPARE(bid.Breakdown, (QStringList{"BoQLevel", "BoQLevel", "Item"}));
    }

    // Bids the schema must accept: each fixture priced, unpriced and with
    // what the tender asks for changed.
    void schema_data()
    {
        // Each row changes one thing against the golden case, so a failure points at its cause.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<int>("upFracDig"); // -1: as the tender says
        QTest::addColumn<bool>("bidder");
        QTest::newRow("golden") << "tender.X83" << true << -1 << true;
        QTest::newRow("nothing priced") << "tender.X83" << false << -1 << true;
        QTest::newRow("unit prices with three decimals") << "tender.X83" << true << 3 << true;
        QTest::newRow("sloppy: made IDs, a quantity that is no number") << "sloppy.X83" << true << -1 << true;
        QTest::newRow("X81") << "list.X81" << true << -1 << true;
        QTest::newRow("no bidder address") << "tender.X83" << true << -1 << false;
    }

    void schema()
    {
        // The check depends on what this machine has; without it the rows are skipped with the
        // reason.
        if (const QString missing = gaebtest::SchemaMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QFETCH(QString, file);
        QFETCH(bool, priced);
        QFETCH(int, upFracDig);
        QFETCH(bool, bidder);
        TGaebTender tender = ReadGaebTender(fixture(file));
        // The tender is changed in memory after reading, so one fixture serves for both numbers of
        // decimals.
        if (upFracDig >= 0)
            tender.UPFracDig = upFracDig;
        QHash<int, TGaebItemPrice> prices;
        // The golden prices are tied to the line numbers of tender.X83. For another file every
        // calculable line gets the same price, under its own index.
        if (file == QLatin1String("tender.X83"))
            prices = goldenPrices();
        else
            for (qsizetype i = 0; i < tender.Lines.size(); ++i)
                if (tender.Lines[i].Calculable())
                    prices.insert(static_cast<int>(i), price(1234, {1000, 234, 0, 0}, 90));
        if (!priced)
            prices.clear();
        // A default TGaebBidder stands for the missing address; the bid must be valid even then.
        const TGaebBid bid = WriteGaebBid(tender, prices, bidder ? goldenBidder() : TGaebBidder(), kGoldenInfo);
        const QString errors = gaebtest::SchemaErrors(bid.Xml);
        // The bid is added to the message, since the errors of the schema check are hard to place
        // without the text they refer to.
        QVERIFY2(errors.isEmpty(), qPrintable(errors + QString::fromUtf8(bid.Xml)));
    }

    // The bid asks no more decimals than the tender: with three the unit
    // price and its components carry three.
    void threeDecimals()
    {
        TGaebTender tender = ReadGaebTender(fixture(QStringLiteral("tender.X83")));
        // Set here because the tender itself leads to prices with two decimals.
        tender.UPFracDig = 3;
        const TGaebXml bid = ReadGaebXml(WriteGaebBid(tender, goldenPrices(), goldenBidder(), kGoldenInfo).Xml);
        // The price is held in cents, so the third decimal can only be a 0.
        QCOMPARE(bid.Items[QStringLiteral("ITEM_0010")].value(QStringLiteral("UP")), QStringLiteral("15.850"));
        // The component is held as 10005 thousandths and now appears in full; with two decimals it
        // is 10.01.
        QCOMPARE(bid.Items[QStringLiteral("ITEM_0220")].value(QStringLiteral("UPComp1")), QStringLiteral("10.005"));
        // Item totals stay at two decimals, whatever the tender asks for its unit prices.
        QCOMPARE(bid.Items[QStringLiteral("ITEM_0010")].value(QStringLiteral("IT")), QStringLiteral("1909.93"));
    }

    // A 3.2 tender is answered in 3.2, numbers and indexes as the tender gave
    // them (unpadded), the lot and index levels kept.
    void version32()
    {
        const TGaebTender tender = ReadGaebTender(fixture(QStringLiteral("tender32.X83")));
        QHash<int, TGaebItemPrice> prices{{2, price(1000)}, {3, price(1000)}, {4, price(123456)}};
        const TGaebBid written = WriteGaebBid(tender, prices, goldenBidder(), kGoldenInfo);
        const TGaebXml bid = ReadGaebXml(written.Xml);
        const TGaebXml x83 = ReadGaebXml(kxtest::readFile(fixture(QStringLiteral("tender32.X83"))));
        QCOMPARE(bid.Error, QString());
        QCOMPARE(bid.Namespace, QStringLiteral("http://www.gaeb.de/GAEB_DA_XML/DA84/3.2"));
        QCOMPARE(bid.Version, QStringLiteral("3.2"));
        // Index is a level of its own in this tender, and a lot lies above the categories. Both
        // must come back in the bid's breakdown.
        QCOMPARE(bid.Breakdown, (QStringList{"Lot", "BoQLevel", "Item", "Index"}));
        QCOMPARE(bid.CategoryRNoPart, x83.CategoryRNoPart);
        QCOMPARE(bid.ItemIds, x83.ItemIds);
        for (const QString &id : x83.ItemIds) {
            // Compared with the tender's own text and not with a number, so padding a number with
            // zeros would fail.
            QCOMPARE(bid.Items[id].value(QStringLiteral("@RNoPart")), x83.Items[id].value(QStringLiteral("@RNoPart")));
            QCOMPARE(bid.Items[id].value(QStringLiteral("@RNoIndex")), x83.Items[id].value(QStringLiteral("@RNoIndex")));
        }
        // The comparison above would also pass if the reader found no index in either file, since
        // value then gives two empty texts. This line makes sure that there is one.
        QCOMPARE(bid.Items[QStringLiteral("P_10A")].value(QStringLiteral("@RNoIndex")), QStringLiteral("A"));
        // At a price of 10.00 this total means a quantity of 12.5; the next one is 1234.56 × 0.125
        // = 154.32.
        QCOMPARE(bid.Items[QStringLiteral("P_10A")].value(QStringLiteral("IT")), QStringLiteral("125.00"));
        QCOMPARE(bid.Items[QStringLiteral("P_20")].value(QStringLiteral("IT")), QStringLiteral("154.32"));
        // 125.00 + 154.32 leave 30.00 for the third priced item. The lot has the same total as the
        // bill.
        QCOMPARE(bid.BillTotal, QStringLiteral("309.32"));
        QCOMPARE(bid.CategoryTotal.value(QStringLiteral("LOS_1")), QStringLiteral("309.32"));
        QCOMPARE(written.TotalCents, 30932LL);
    }

    // The time allowance in the unit the tender asks: 12 minutes.
    void timeAllowance_data()
    {
        // The label is free text in the tender, so several spellings of hours and minutes have to
        // be understood.
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("minutesCents");
        QTest::addColumn<QString>("timeQu"); // empty: none
        QTest::addColumn<bool>("told");      // a note that the unit is unknown
        QTest::newRow("h") << "h" << 1200LL << "0.20" << false;
        QTest::newRow("Std.") << "Std." << 1200LL << "0.20" << false;
        QTest::newRow("Stunden") << "Stunden" << 1200LL << "0.20" << false;
        QTest::newRow("min") << "min" << 1200LL << "12.00" << false;
        QTest::newRow("Min.") << "Min." << 1200LL << "12.00" << false;
        // 10 / 60 = 0.1667 is rounded up to 0.17, and one minute, 0.0167, to 0.02.
        QTest::newRow("10 minutes in hours: 0.17") << "h" << 1000LL << "0.17" << false;
        QTest::newRow("1 minute in hours: 0.02") << "h" << 100LL << "0.02" << false;
        // A time in a unit the writer cannot convert is left out and told; writing it as hours or
        // minutes would state a wrong time.
        QTest::newRow("unknown unit") << "Wo" << 1200LL << "" << true;
        // A tender with no label asks for no time, so there is nothing to tell even though a time
        // was calculated.
        QTest::newRow("not asked") << "" << 1200LL << "" << false;
        QTest::newRow("no time calculated") << "h" << 0LL << "" << false;
    }

    void timeAllowance()
    {
        QFETCH(QString, label);
        QFETCH(qint64, minutesCents);
        QFETCH(bool, told);
        TGaebTender tender = ReadGaebTender(fixture(QStringLiteral("tender.X83")));
        tender.TimeLabel = label;
        const TGaebBid written = WriteGaebBid(tender, {{3, price(1585, {1585, 0, 0, 0}, minutesCents)}}, goldenBidder(), kGoldenInfo);
        const TGaebXml bid = ReadGaebXml(written.Xml);
        // value gives an empty text if the bid has no TimeQu, which is what an empty column stands
        // for.
        QTEST(bid.Items[QStringLiteral("ITEM_0010")].value(QStringLiteral("TimeQu")), "timeQu");
        const bool note = std::any_of(written.Report.begin(), written.Report.end(),
                                      [](const QString &n) { return n.contains(QStringLiteral("unbekannten Einheit")); });
        QCOMPARE(note, told);
    }

    // GAEB's body holds either categories or items: an item beside
    // categories is left out of the bid and of its totals, and told.
    void itemsBesideCategories()
    {
        // The smallest tender with the case: I1 lies inside the category C1, I2 in an item list
        // beside it on the same level.
        const QByteArray xml =
            "<?xml version=\"1.0\"?><GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">"
            "<GAEBInfo><Version>3.3</Version></GAEBInfo><PrjInfo><NamePrj>P</NamePrj></PrjInfo><Award><DP>83</DP>"
            "<BoQ ID=\"B\"><BoQInfo><Name>LV</Name>"
            "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
            "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn></BoQInfo><BoQBody>"
            "<BoQCtgy ID=\"C1\" RNoPart=\"01\"><LblTx><p><span>T</span></p></LblTx><BoQBody><Itemlist>"
            "<Item ID=\"I1\" RNoPart=\"0010\"><Qty>2.000</Qty><QU>m</QU></Item></Itemlist></BoQBody></BoQCtgy>"
            "<Itemlist><Item ID=\"I2\" RNoPart=\"0020\"><Qty>3.000</Qty><QU>m</QU></Item></Itemlist>"
            "</BoQBody></BoQ></Award></GAEB>";
        const TGaebTender tender = ParseGaebTender(xml, QStringLiteral("LV.X83"));
        // The reader keeps both items. It is the writer that leaves one out, so the calculator
        // still sees it in the tender.
        QCOMPARE(tender.ItemCount(), 2);
        const TGaebBid written = WriteGaebBid(tender, {{1, price(1000)}, {2, price(1000)}}, goldenBidder(), kGoldenInfo);
        const TGaebXml bid = ReadGaebXml(written.Xml);
        QCOMPARE(bid.ItemIds, QStringList{QStringLiteral("I1")});
        // 2.000 × 10.00 = 20.00. If I2 were counted, its 3.000 × 10.00 would make it 50.00.
        QCOMPARE(bid.BillTotal, QStringLiteral("20.00"));
        QCOMPARE(written.TotalCents, 2000LL);
        const bool told = std::any_of(written.Report.begin(), written.Report.end(), [](const QString &n) {
            return n.contains(QStringLiteral("0020")) && n.contains(QStringLiteral("neben Abschnitten"));
        });
        QVERIFY2(told, qPrintable(written.Report.join(u'\n')));
        // No skip here: the checks above have already passed and should count even where the
        // schema is not at hand.
        if (const QString missing = gaebtest::SchemaMissing(); missing.isEmpty())
            QVERIFY2(gaebtest::SchemaErrors(written.Xml).isEmpty(), qPrintable(gaebtest::SchemaErrors(written.Xml)));
    }

    // An empty address is told; the bid still names the fields.
    void withoutBidder()
    {
        const TGaebBid bid = WriteGaebBid(ReadGaebTender(fixture(QStringLiteral("tender.X83"))), goldenPrices(),
                                          TGaebBidder(), kGoldenInfo);
        // The note names the file to fill in, so the reader of the message knows where the address
        // belongs.
        QVERIFY(std::any_of(bid.Report.begin(), bid.Report.end(),
                            [](const QString &n) { return n.contains(QStringLiteral("Zelkan001/Bieter.ini")); }));
        // Only the presence of the field is checked, as its content is empty.
        QVERIFY(ReadGaebXml(bid.Xml).Bidder.contains(QStringLiteral("Name1")));
    }

    // The address from [Bieter]: keys in any case, the file in the code page
    // or in UTF-8, with or without a byte-order mark; no file, no address.
    void bidderFile_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file
        QTest::addColumn<QString>("name1");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("city");
        // The literal is split after \xDF because the next letter, e, is a hexadecimal digit and
        // would be read as part of the escape. The section [Andere] comes first with another
        // Name1, so a reader that ignores sections would pick the wrong name. The blanks around
        // the city must be trimmed.
        const QByteArray body = "[Andere]\r\nName1=Falsch\r\n[Bieter]\r\nname1=Bau Mustermann GmbH\r\nSTREET=Werkstra\xDF"
                                "e 3\r\nPCode=74072\r\nCity=  Heilbronn  \r\n";
        QTest::newRow("Windows-1252") << body << "Bau Mustermann GmbH" << "Werkstraße 3" << "Heilbronn";
        // The mark EF BB BF stands directly before [Bieter]; if it were not removed, the section
        // would not be recognized.
        QTest::newRow("UTF-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Bieter]\nName1=M\xC3\xBCller Bau\nStreet=Werkstra\xC3\x9F" "e 3\nCity=Heilbronn\n")
            << "Müller Bau" << "Werkstraße 3" << "Heilbronn";
        // Without a mark only the bytes can decide: C3 BC has to become ü and not the two letters
        // those bytes are in Windows-1252.
        QTest::newRow("UTF-8 without byte-order mark (a Linux editor)")
            << QByteArray("[Bieter]\nName1=M\xC3\xBCller Bau\nStreet=Werkstra\xC3\x9F" "e 3\nCity=Heilbronn\n")
            << "Müller Bau" << "Werkstraße 3" << "Heilbronn";
        QTest::newRow("no file") << QByteArray() << "" << "" << "";
    }

    void bidderFile()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Bieter.ini"));
        // For the row without bytes no file is created, so ReadGaebBidder gets a path that does
        // not exist.
        if (!bytes.isEmpty())
            QVERIFY(kxtest::writeFile(ini, bytes));
        const TGaebBidder b = ReadGaebBidder(ini);
        QTEST(b.Name1, "name1");
        QTEST(b.Street, "street");
        QTEST(b.City, "city");
        // An absent file gives an empty address, not an error; every file in the table gives one
        // that is not empty.
        QCOMPARE(b.IsEmpty(), bytes.isEmpty());
    }
};

// Runs without a graphical application and so without a display. The moc output is included
// because the test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGaebBid)
#include "test_UGaebBid.moc"
