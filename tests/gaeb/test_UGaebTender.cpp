// Reading GAEB DA XML tenders: what the reader makes of each fixture (one
// trait a file), the German messages for files it refuses, and the GAEB
// decimals.

#include "gaeb/UGaebOrder.h"
#include "gaeb/UGaebTender.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "text/UErrors.h"

#include "BidXml.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The name is joined on without a check that the file exists. An empty name gives the data folder
// itself, which badFiles relies on only until it puts its temporary path in place.
QString fixture(const QString &name)
{
    return kxtest::sourceDir() + QStringLiteral("/tests/gaeb/data/") + name;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. Such a kind comes out as "?", which no row expects, so the test fails
// rather than passing by chance.
QString kindName(TGaebLineKind kind)
{
    switch (kind) {
    case TGaebLineKind::Category:
        return QStringLiteral("Ctgy");
    case TGaebLineKind::Item:
        return QStringLiteral("Item");
    case TGaebLineKind::Text:
        return QStringLiteral("Text");
    }
    return QStringLiteral("?");
}

// The item's markers, compactly: "WithTotal", "WithoutTotal", "Base1",
// "Alt1.2", "LumpSum", "QtyTBD", "QtyInvalid", "NotAppl", "Markup".
QString flags(const TGaebLine &line)
{
    // The order of the checks is the order in the joined text, so an expected string with several
    // markers must follow it: provisional, alternative, lump sum, quantity, not applicable,
    // markup. A line without markers gives an empty text.
    QStringList f;
    if (line.Provisional == TGaebProvisional::WithTotal)
        f << QStringLiteral("WithTotal");
    else if (line.Provisional == TGaebProvisional::WithoutTotal)
        f << QStringLiteral("WithoutTotal");
    // Serial 0 alone marks the base item of a group, so a line outside any group must carry
    // another serial. If it did not, the plain items expected with empty flags would come out as
    // "Base…". The base of group 1 gives "Base1", its first alternative "Alt1.1".
    if (line.AltSerial == 0)
        f << QStringLiteral("Base%1").arg(line.AltGroup);
    else if (line.IsAlternative())
        f << QStringLiteral("Alt%1.%2").arg(line.AltGroup).arg(line.AltSerial);
    if (line.LumpSum)
        f << QStringLiteral("LumpSum");
    if (line.QtyTBD)
        f << QStringLiteral("QtyTBD");
    if (line.QtyInvalid)
        f << QStringLiteral("QtyInvalid");
    if (line.NotApplicable)
        f << QStringLiteral("NotAppl");
    if (line.Markup)
        f << QStringLiteral("Markup");
    return f.join(u',');
}

// The quantity as GAEB writes it, "-" for none.
QString qty(const TGaebLine &line)
{
    // HasQty decides, not the number: a quantity that is really zero would show as "0.000" and
    // stay distinct from a missing one. QtyMilli holds thousandths, so 120500 gives "120.500".
    return line.HasQty ? GaebDecimal(line.QtyMilli, 3) : QStringLiteral("-");
}

// Words that would give away an English message (the reader's messages, not
// the tender's text).
bool looksEnglish(const QString &message)
{
    // Static, so the pattern is built once although the function runs for each note. The word
    // boundaries matter: the file name "notxml.X83" must appear in a message and contains "not",
    // but not as a word of its own.
    static const QRegularExpression english(
        QStringLiteral("\\b(the|is|not|no|file|error|invalid|unexpected|document|premature|expected|missing|"
                       "cannot|failed|encoding|found)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return english.match(message).hasMatch();
}

// A small tender around body, for the traits that need no file of their own.
QByteArray tenderXml(const QString &body, const QString &version = QStringLiteral("3.3"),
                     const QString &breakdown = QStringLiteral(
                         "<BoQBkdn><Type>BoQLevel</Type><Length>2</Length><Num>Yes</Num></BoQBkdn>"
                         "<BoQBkdn><Type>Item</Type><Length>4</Length><Num>Yes</Num></BoQBkdn>"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\">"
                          "<GAEBInfo><Version>%1</Version></GAEBInfo>"
                          "<PrjInfo><NamePrj>P</NamePrj></PrjInfo>"
                          "<Award><DP>83</DP><BoQ ID=\"B\"><BoQInfo><Name>LV</Name>%2</BoQInfo>"
                          "<BoQBody><BoQCtgy ID=\"C1\" RNoPart=\"01\"><LblTx><p><span>Titel</span></p></LblTx>"
                          "<BoQBody><Itemlist>%3</Itemlist></BoQBody></BoQCtgy></BoQBody></BoQ></Award></GAEB>")
        .arg(version, breakdown, body)
        .toUtf8();
}

// The inner part is pasted in as raw XML ahead of the Description, so it must be well formed. Only
// an outline text is written; an item with a long text, or without a short one, has to be spelled
// out by the row that needs it.
QString item(const QString &id, const QString &rno, const QString &inner, const QString &shortText = QStringLiteral("Kurz"))
{
    return QStringLiteral("<Item ID=\"%1\" RNoPart=\"%2\">%3<Description><CompleteText><OutlineText><OutlTxt>"
                          "<TextOutlTxt><p><span>%4</span></p></TextOutlTxt></OutlTxt></OutlineText></CompleteText>"
                          "</Description></Item>")
        .arg(id, rno, inner, shortText);
}

// With both a quantity and a unit the item is read as a plain position and raises no note of its
// own, so a note in a variation comes from the trait under test. Without the two the reader would
// make a text line of it.
const QString kDefaultItem = QStringLiteral("<Qty>1.000</Qty><QU>m</QU>");

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data" behind it;
// QFETCH and QTEST get the row's values by column name, so a renamed column must be changed in
// both. The slots share no state: each reads or builds its tender anew, and they can be run
// singly.
class TestGaebTender : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. The decimals expected below have a point and
    // no thousands separator, so a conversion that followed a German locale would be caught.
    void initTestCase() { kxtest::useGermanLocale(); }

    // The valid fixtures are valid GAEB: the schema of their phase accepts
    // them (3.3 only; the 3.2 schemas are not at hand).
    void fixturesValidate_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("phase");
        QTest::newRow("tender.X83") << "tender.X83" << "83";
        QTest::newRow("list.X81") << "list.X81" << "81";
        // The bid is held against its schema only. It is no input for the reader, which refuses
        // bids, as badFiles shows with another X84.
        QTest::newRow("tender.X84 (the golden bid)") << "tender.X84" << "84";
    }

    void fixturesValidate()
    {
        QFETCH(QString, file);
        QFETCH(QString, phase);
        // A machine without the schema skips the row instead of failing it; in a test with data
        // QSKIP ends only the current row, so the other phases are still checked.
        if (const QString missing = gaebtest::SchemaMissing(phase); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString errors = gaebtest::SchemaErrors(kxtest::readFile(fixture(file)), phase);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // What each fixture says about itself as a whole.
    void header_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("boqId");
        // Each level is written as its type followed directly by its length, in the order of the
        // file: a Lot of length 1 and an Item of length 4 give "Lot1,Item4".
        QTest::addColumn<QString>("breakdown"); // types, lengths
        // Counts whatever the reader puts in the list, titles and remarks included, while "items"
        // counts positions only. In tender.X83 five titles, one remark and seven items make 13
        // lines and 7 items.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("notes"); // lines of Report
        QTest::newRow("3.3 X83") << "tender.X83" << "3.3" << "83" << "Kita Sonnenweg" << "EUR" << "BOQ_KITA"
                                 << "BoQLevel2,BoQLevel2,Item4" << 13 << 7 << 1;
        QTest::newRow("3.2 X83, lot and index") << "tender32.X83" << "3.2" << "83" << "Schule Am Hang" << "EUR"
                                                << "BOQ_SCHULE" << "Lot1,BoQLevel2,Item4,Index1" << 5 << 3 << 0;
        // Three lines lack an ID but share one note. With the decimal comma, the empty unit, the
        // empty OutlineText and the empty complement that makes five, one for each sloppy.X83 row
        // of report_data.
        QTest::newRow("sloppy exporter") << "sloppy.X83" << "3.3" << "83" << "Hof Lindenstraße" << "EUR"
                                         << "BOQ_HOF" << "BoQLevel2,Item4" << 4 << 3 << 5;
        // The currency is expected empty: a file that names none gets no default, and that alone
        // raises no note.
        QTest::newRow("X81") << "list.X81" << "3.3" << "81" << "Halle Nord" << "" << "BOQ_HALLE"
                             << "BoQLevel2,Item3" << 2 << 1 << 0;
    }

    void header()
    {
        QFETCH(QString, file);
        const TGaebTender t = ReadGaebTender(fixture(file));
        // The reader keeps the bare file name, although it was given the whole path.
        QCOMPARE(t.FileName, file);
        QTEST(t.Version, "version");
        QTEST(t.Phase, "phase");
        QTEST(t.ProjectName, "project");
        QTEST(t.Currency, "currency");
        QTEST(t.BoQId, "boqId");
        QStringList levels;
        for (const TGaebLevel &l : t.Breakdown)
            levels << l.Type + QString::number(l.Length);
        QTEST(levels.join(u','), "breakdown");
        // QTEST fetches the column as the type of its first argument, and the column was added as
        // int, so the size has to be cast to match.
        QTEST(static_cast<int>(t.Lines.size()), "lines");
        QTEST(t.ItemCount(), "items");
        QTEST(static_cast<int>(t.Report.size()), "notes");
    }

    // The first fixture's owner, components and time unit.
    void tenderDetails()
    {
        const TGaebTender t = ReadGaebTender(fixture(QStringLiteral("tender.X83")));
        QCOMPARE(t.OwnerName, QStringLiteral("Gemeinde Talheim"));
        // The address is one line joined by commas and starts with the owner's name, so whoever
        // prints OwnerName above it would show the name twice.
        QCOMPARE(t.OwnerAddress, QStringLiteral("Gemeinde Talheim, Rathausplatz 1, 74388 Talheim"));
        QCOMPARE(t.ProjectLabel, QStringLiteral("Neubau Kindertagesstätte Sonnenweg 4"));
        QCOMPARE(t.BoQName, QStringLiteral("LV 012"));
        QCOMPARE(t.BoQLabel, QStringLiteral("Rohbauarbeiten"));
        QCOMPARE(t.NoUPComps, 4);
        // Labels and types count from 0, so the type at index 2 belongs to the third of the four
        // components.
        QCOMPARE(t.UPCompLabels[0], QStringLiteral("Lohn"));
        QCOMPARE(t.UPCompTypes[2], QStringLiteral("Plant"));
        QCOMPARE(t.TimeLabel, QStringLiteral("h"));
        QCOMPARE(t.UPFracDig, 2);
        // The print name is the short project name, not the longer ProjectLabel checked above.
        QCOMPARE(TenderPrintName(t), QStringLiteral("Kita Sonnenweg"));
    }

    // Line by line: kind, identity, number, texts, quantity, unit, markers.
    void lines_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        // Position in the flat list of the tender, which runs in document order: a title stands
        // before its content, so a parent's index is smaller than its children's.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id"); // "*KX_1": made by the reader
        // The part as the file has it, for this line alone. The number joins the parts from the
        // top level down and pads them to the lengths of the breakdown.
        QTest::addColumn<QString>("rnoPart");
        QTest::addColumn<QString>("number");
        // Index of the enclosing title in the same list, -1 at the top level.
        QTest::addColumn<int>("parent");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("longText");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("flags");

        const QString t = QStringLiteral("tender.X83");
        QTest::newRow("3.3 title") << t << 0 << "Ctgy" << "CTGY_01" << "01" << "01" << -1 << "Erdarbeiten" << ""
                                   << "-" << "" << "";
        QTest::newRow("3.3 subtitle") << t << 1 << "Ctgy" << "CTGY_0101" << "01" << "01.01" << 0 << "Baugrube" << ""
                                      << "-" << "" << "";
        // A remark has neither part nor number, but hangs under its title like an item. This one
        // has no short text of its own, so the reader fills it from the long text and both are the
        // same.
        QTest::newRow("3.3 remark") << t << 2 << "Text" << "REM_1" << "" << "" << 1 << "Bodenklasse nach Gutachten."
                                    << "Bodenklasse nach Gutachten." << "-" << "" << "";
        // Paragraphs of the long text are joined by CR LF, with none after the last.
        QTest::newRow("3.3 plain item, three lines of long text")
            << t << 3 << "Item" << "ITEM_0010" << "0010" << "01.01.0010" << 1 << "Baugrube ausheben"
            << "Baugrube maschinell ausheben,\r\nBoden seitlich lagern,\r\nBöschung nach DIN 4124." << "120.500"
            << "m3" << "";
        QTest::newRow("3.3 provisional with total")
            << t << 4 << "Item" << "ITEM_0020" << "0020" << "01.01.0020" << 1 << "Boden abfahren"
            << "Boden abfahren, nur auf Anordnung." << "10.000" << "m3" << "WithTotal";
        QTest::newRow("3.3 provisional without total")
            << t << 5 << "Item" << "ITEM_0030" << "0030" << "01.01.0030" << 1 << "Wasserhaltung"
            << "Wasserhaltung, nach Aufwand." << "5.000" << "h" << "WithoutTotal";
        QTest::newRow("3.3 second subtitle") << t << 6 << "Ctgy" << "CTGY_0102" << "02" << "01.02" << 0
                                             << "Verfüllung" << "" << "-" << "" << "";
        QTest::newRow("3.3 base item") << t << 7 << "Item" << "ITEM_0210" << "0010" << "01.02.0010" << 6
                                       << "Arbeitsraum verfüllen, Aushub" << "Arbeitsraum verfüllen mit Aushub."
                                       << "40.000" << "m3" << "Base1";
        QTest::newRow("3.3 alternative item") << t << 8 << "Item" << "ITEM_0220" << "0020" << "01.02.0020" << 6
                                              << "Arbeitsraum verfüllen, Kies"
                                              << "Arbeitsraum verfüllen mit Kies 0/32." << "40.000" << "m3"
                                              << "Alt1.1";
        QTest::newRow("3.3 second title") << t << 9 << "Ctgy" << "CTGY_02" << "02" << "02" << -1 << "Baustelle" << ""
                                          << "-" << "" << "";
        // Entries of a list in the text become lines of their own, without a bullet: "Container"
        // and "Baustrom" follow the sentence, each after a CR LF.
        QTest::newRow("3.3 lump sum, owner's complement and a list")
            << t << 11 << "Item" << "ITEM_BE" << "0010" << "02.01.0010" << 10 << "Baustelle einrichten"
            << "Baustelle einrichten und räumen, Bauzaun 120 m lang.\r\nContainer\r\nBaustrom" << "1.000" << "psch"
            << "LumpSum";
        // Without a quantity the line is still an item and keeps its unit; QtyTBD tells why the
        // quantity is missing.
        QTest::newRow("3.3 quantity by the bidder")
            << t << 12 << "Item" << "ITEM_QTBD" << "0020" << "02.01.0020" << 10 << "Baustelle vorhalten"
            << "Baustelle vorhalten, je Woche." << "-" << "Wo" << "QtyTBD";

        const QString v32 = QStringLiteral("tender32.X83");
        QTest::newRow("3.2 lot") << v32 << 0 << "Ctgy" << "LOS_1" << "1" << "1" << -1 << "Los Rohbau" << "" << "-"
                                 << "" << "";
        // The breakdown of this file gives the lot one digit and the title two, so the parts "1"
        // and "1" become "1.01". RNoPart stays as written.
        QTest::newRow("3.2 title \"1\" padded to two") << v32 << 1 << "Ctgy" << "T_1_1" << "1" << "1.01" << 0
                                                      << "Mauerarbeiten" << "" << "-" << "" << "";
        // The part "10" is padded to the four digits of the item level, and the index follows as a
        // part of its own: 1, 01, 0010 and A give "1.01.0010.A".
        QTest::newRow("3.2 item \"10\" padded, index A")
            << v32 << 2 << "Item" << "P_10A" << "10" << "1.01.0010.A" << 1 << "Mauerwerk 17,5"
            << "Mauerwerk KS 17,5 cm." << "12.500" << "m2" << "";
        // This item has the same RNoPart as the one before; only the index tells the two numbers
        // apart. The file is expected to raise no note, so they must not count as a doubled
        // number.
        QTest::newRow("3.2 index B, quantity without decimals")
            << v32 << 3 << "Item" << "P_10B" << "10" << "1.01.0010.B" << 1 << "Mauerwerk 24" << "Mauerwerk KS 24 cm."
            << "3.000" << "m2" << "";
        // With no index the number ends at the item's part, without a trailing point or a gap for
        // the missing level.
        QTest::newRow("3.2 item without index") << v32 << 4 << "Item" << "P_20" << "20" << "1.01.0020" << 1
                                                << "Betonstahl" << "Betonstahl liefern und verlegen." << "0.125"
                                                << "t" << "";

        const QString s = QStringLiteral("sloppy.X83");
        QTest::newRow("sloppy title without ID, windows-1252")
            << s << 0 << "Ctgy" << "*KX_1" << "01" << "01" << -1 << "Außenanlagen" << "" << "-" << "" << "";
        // "1,5" is not turned into 1.5. The line stays an item without a quantity, marked
        // QtyInvalid, so nobody calculates with a guessed number. The blank between two spans must
        // survive, or the words would run together.
        QTest::newRow("sloppy quantity \"1,5\", spans with blanks between")
            << s << 1 << "Item" << "*KX_2" << "0010" << "01.0010" << 0 << "Pflaster Gehweg"
            << "Pflaster Gehwegfläche, grau" << "-" << "m2" << "QtyInvalid";
        // The short text is taken from the first line of the long text as it stands, comma
        // included, and the long text keeps that line. The empty unit does not cost the item its
        // kind, since it has a quantity.
        QTest::newRow("sloppy empty QU and empty OutlineText")
            << s << 2 << "Item" << "S_20" << "0020" << "01.0020" << 0 << "Bordstein setzen,"
            << "Bordstein setzen,\r\nin Beton." << "2.000" << "" << "";
        // A complement the bidder has yet to fill in shows as "…" in the long text, so the gap
        // stays visible.
        QTest::newRow("sloppy empty bidder's complement, 0xE4")
            << s << 3 << "Item" << "*KX_3" << "0030" << "01.0030" << 0 << "Sitzbänke"
            << "Bänke liefern, Fabrikat: …" << "4.000" << "St" << "";

        const QString x81 = QStringLiteral("list.X81");
        QTest::newRow("X81 title") << x81 << 0 << "Ctgy" << "C1" << "03" << "03" << -1 << "Dach" << "" << "-" << ""
                                   << "";
        QTest::newRow("X81 item") << x81 << 1 << "Item" << "I1" << "010" << "03.010" << 0 << "Dachabdichtung"
                                  << "Dachabdichtung zweilagig." << "250.000" << "m2" << "";
    }

    void lines()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QString, id);
        const TGaebTender t = ReadGaebTender(fixture(file));
        // Must come before the access below: a failing QVERIFY leaves the function, so a tender
        // with too few lines is reported instead of being read past its end.
        QVERIFY(index < t.Lines.size());
        const TGaebLine &line = t.Lines[index];
        QTEST(kindName(line.Kind), "kind");
        // The star is a mark of the table, not of the ID: it says that IdMade must be set and is
        // cut off before the IDs are compared.
        QCOMPARE(line.IdMade, id.startsWith(u'*'));
        QCOMPARE(line.Id, id.startsWith(u'*') ? id.mid(1) : id);
        QTEST(line.RNoPart, "rnoPart");
        QTEST(line.Number, "number");
        QTEST(line.Parent, "parent");
        QCOMPARE(line.Depth, line.Parent < 0 ? 0 : t.Lines[line.Parent].Depth + 1);
        QTEST(qty(line), "qty");
        QTEST(line.Unit, "unit");
        QTEST(flags(line), "flags");
        QTEST(line.ShortText, "shortText");
        QTEST(line.LongText, "longText");
    }

    // The index level's part is kept apart from the item's.
    void indexKeptApart()
    {
        const TGaebTender t = ReadGaebTender(fixture(QStringLiteral("tender32.X83")));
        QCOMPARE(t.Lines[2].RNoIndex, QStringLiteral("A"));
        QCOMPARE(t.Lines[3].RNoIndex, QStringLiteral("B"));
        // QString compares null and empty as equal, so this holds whether the reader leaves the
        // index null or sets it to an empty text.
        QCOMPARE(t.Lines[4].RNoIndex, QString());
    }

    // What is doubtful in a fixture is told, each by its key words in one note.
    void report_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("quantity by the bidder") << "tender.X83"
                                                << QStringList{"02.01.0020", "Menge gibt der Bieter an"};
        // The made IDs are told in one note with their count, not line by line.
        QTest::newRow("made IDs") << "sloppy.X83" << QStringList{"3 Abschnitte und Positionen", "keine Kennung (ID)"};
        QTest::newRow("decimal comma") << "sloppy.X83" << QStringList{"01.0010", "„1,5“", "keine Zahl nach GAEB"};
        QTest::newRow("empty unit") << "sloppy.X83" << QStringList{"01.0020", "keine Einheit"};
        QTest::newRow("empty OutlineText") << "sloppy.X83" << QStringList{"01.0020", "keinen Kurztext"};
        QTest::newRow("bidder's complement empty")
            << "sloppy.X83" << QStringList{"01.0030", "Textergänzung des Bieters Nr. 2", "nicht ausgefüllt"};
    }

    void report()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, words);
        const TGaebTender t = ReadGaebTender(fixture(file));
        // The words of a row must meet in a single note. "01.0020" stands in two notes of
        // sloppy.X83, one on the unit and one on the short text, so hits spread over several notes
        // would prove nothing.
        const auto hit = std::find_if(t.Report.begin(), t.Report.end(), [&](const QString &note) {
            return std::all_of(words.begin(), words.end(), [&](const QString &w) { return note.contains(w); });
        });
        QVERIFY2(hit != t.Report.end(), qPrintable(t.Report.join(u'\n')));
        // Looks at the whole report, not only at the note found. Notes may quote the tender, so a
        // fixture with an English word in a quoted value would fail here too.
        for (const QString &note : t.Report)
            QVERIFY2(!looksEnglish(note), qPrintable(note));
    }

    // Traits too small for a file of their own, each in a tender made here.
    void variations_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("index");  // the line looked at
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("flags");
        // If key words are given, one note with them is enough and further notes do not matter.
        QTest::addColumn<QString>("note"); // key words of a note, empty: no note at all

        QTest::newRow("lump sum without quantity counts one")
            << tenderXml(item("I1", "0010", "<LumpSumItem>Yes</LumpSumItem><QU>psch</QU>")) << 1 << "Item"
            << "01.0010" << "LumpSum" << "";
        // The number is kept although the line turns into a text; only its kind changes.
        QTest::newRow("neither quantity nor unit: a text line")
            << tenderXml(item("I1", "0010", QString())) << 1 << "Text" << "01.0010" << ""
            << "keine Position zum Kalkulieren";
        // The file does not say that the bidder gives the quantity. The reader concludes it from a
        // unit that stands alone, and says so in a note.
        QTest::newRow("unit without quantity: the bidder's quantity")
            << tenderXml(item("I1", "0010", "<QU>m</QU>")) << 1 << "Item" << "01.0010" << "QtyTBD"
            << "hat keine Menge";
        QTest::newRow("not applicable") << tenderXml(item("I1", "0010", "<NotAppl>Yes</NotAppl>" + kDefaultItem))
                                        << 1 << "Item" << "01.0010" << "NotAppl" << "";
        // A markup item has neither quantity nor unit either, yet it stays an item and does not
        // fall under the text line rule above.
        QTest::newRow("markup item")
            << tenderXml("<MarkupItem ID=\"M1\" RNoPart=\"0090\"><Description><CompleteText><OutlineText><OutlTxt>"
                         "<TextOutlTxt><p><span>Zuschlag</span></p></TextOutlTxt></OutlTxt></OutlineText>"
                         "</CompleteText></Description></MarkupItem>")
            << 1 << "Item" << "01.0090" << "Markup" << "Zuschlagsposition 01.0090";
        // A value the reader does not know is treated as WithoutTotal and quoted in the note.
        QTest::newRow("unknown kind of provisional")
            << tenderXml(item("I1", "0010", "<Provis>Maybe</Provis>" + kDefaultItem)) << 1 << "Item" << "01.0010"
            << "WithoutTotal" << "„Maybe“";
        QTest::newRow("doubled ID") << tenderXml(item("I1", "0010", kDefaultItem) + item("I1", "0020", kDefaultItem))
                                    << 2 << "Item" << "01.0020" << "" << "„I1“ steht mehrfach";
        // "0010" and "10" differ as written and meet only after padding to four digits, so doubled
        // numbers have to be looked for among the finished numbers. The IDs differ, to keep the
        // doubled ID out of this row.
        QTest::newRow("doubled number")
            << tenderXml(item("I1", "0010", kDefaultItem) + item("I2", "10", kDefaultItem)) << 2 << "Item" << "01.0010"
            << "" << "Ordnungszahl 01.0010 steht mehrfach";
        // A version the reader does not know is read all the same and only noted.
        QTest::newRow("unknown version") << tenderXml(item("I1", "0010", kDefaultItem), "3.1") << 1 << "Item"
                                         << "01.0010" << "" << "„3.1“";
        // Without lengths there is nothing to pad to, so "01" and "10" are joined as they are.
        QTest::newRow("no breakdown: numbers as given")
            << tenderXml(item("I1", "10", kDefaultItem), "3.3", QString()) << 1 << "Item" << "01.10" << ""
            << "Gliederung der Ordnungszahlen (BoQBkdn) fehlt";
        // Written out in full because item() always adds an outline text.
        QTest::newRow("no short text: the long text's first line")
            << tenderXml("<Item ID=\"I1\" RNoPart=\"0010\">" + kDefaultItem +
                         "<Description><CompleteText><DetailTxt><Text><p><span>Erste</span></p><p><span>Zweite"
                         "</span></p></Text></DetailTxt></CompleteText></Description></Item>")
            << 1 << "Item" << "01.0010" << "" << "keinen Kurztext";
    }

    void variations()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, index);
        QFETCH(QString, note);
        // Parses the bytes directly, with no file behind them; the second argument only supplies a
        // name.
        const TGaebTender t = ParseGaebTender(xml, QStringLiteral("LV.X83"));
        QVERIFY(index < t.Lines.size());
        const TGaebLine &line = t.Lines[index];
        QTEST(kindName(line.Kind), "kind");
        QTEST(line.Number, "number");
        QTEST(flags(line), "flags");
        if (note.isEmpty()) {
            QVERIFY2(t.Report.isEmpty(), qPrintable(t.Report.join(u'\n')));
        } else {
            const bool told = std::any_of(t.Report.begin(), t.Report.end(), [&](const QString &n) { return n.contains(note); });
            QVERIFY2(told, qPrintable(t.Report.join(u'\n')));
        }
        // The lump sum row gives no quantity, so the reader must have filled in one whole unit
        // itself.
        if (line.LumpSum)
            QCOMPARE(line.QtyMilli, kGaebQtyScale);
        // The texts of this one row are no columns, so it is recognised by its tag. If the row is
        // renamed without this line, the two checks are silently left out. The QByteArray makes it
        // a comparison of contents, not of pointers.
        if (QTest::currentDataTag() == QByteArray("no short text: the long text's first line")) {
            QCOMPARE(line.ShortText, QStringLiteral("Erste"));
            QCOMPARE(line.LongText, QStringLiteral("Erste\r\nZweite"));
        }
    }

    // Files the reader refuses: each with a German message naming the
    // trouble, never an English one.
    void badFiles_data()
    {
        QTest::addColumn<QString>("file");     // a fixture, or empty for the bytes
        QTest::addColumn<QByteArray>("bytes"); // written to LV.X83 in a temporary folder
        QTest::addColumn<QStringList>("words");
        // Words that must not appear, for files where a neighbouring message would be a wrong
        // diagnosis.
        QTest::addColumn<QStringList>("absent");
        const QByteArray head = "<?xml version=\"1.0\"?><GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA%1/3.3\">"
                                "<GAEBInfo><Version>3.3</Version></GAEBInfo><Award><DP>%1</DP>";
        // Fills both places of the phase: "82" gives the namespace part DA82 and a DP of 82. The
        // rest is added after that, so it is never searched for places. It has to close Award and
        // GAEB, which head leaves open, or the file would be refused as truncated instead.
        auto phase = [&](const char *dp, const QByteArray &rest = "<BoQ ID=\"B\"><BoQBody/></BoQ></Award></GAEB>") {
            return QString::fromLatin1(head).arg(QLatin1String(dp)).toLatin1() + rest;
        };

        QTest::newRow("a bid, X84") << "bid.X84" << QByteArray()
                                    << QStringList{"bid.X84", "Angebot (GAEB X84)", "Angebotsaufforderung (X83)"}
                                    << QStringList{};
        QTest::newRow("not GAEB") << "other.xml" << QByteArray()
                                  << QStringList{"other.xml", "keine GAEB-Datei", "kein GAEB DA XML"} << QStringList{};
        QTest::newRow("truncated") << "truncated.X83" << QByteArray()
                                   << QStringList{"truncated.X83", "beschädigt oder unvollständig", "Zeile 45"}
                                   << QStringList{};
        QTest::newRow("not XML") << "notxml.X83" << QByteArray()
                                 << QStringList{"notxml.X83", "keine GAEB-Datei", "kein XML"} << QStringList{};
        QTest::newRow("no such file") << "fehlt.X83" << QByteArray() << QStringList{"fehlt.X83", "nicht vorhanden"}
                                      << QStringList{};
        // Neither a fixture nor bytes: LV.X83 is written with a length of zero and must be refused
        // as not being XML.
        QTest::newRow("empty file") << "" << QByteArray() << QStringList{"LV.X83", "kein XML"} << QStringList{};
        // An X82 is refused too, but it is no bid, so the message for X84 and X85 must not be used
        // for it.
        QTest::newRow("a cost estimate, X82") << "" << phase("82")
                                              << QStringList{"keine Angebotsaufforderung", "Austauschphase X82"}
                                              << QStringList{"ist ein Angebot"};
        // Neither a DP element nor a DA part in the namespace says what the file is for.
        QTest::newRow("no phase at all")
            << ""
            << QByteArray("<?xml version=\"1.0\"?><GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/200407\"><Award>"
                          "<BoQ ID=\"B\"><BoQBody/></BoQ></Award></GAEB>")
            << QStringList{"ohne Austauschphase"} << QStringList{};
        QTest::newRow("no bill") << "" << phase("83", "</Award></GAEB>")
                                 << QStringList{"kein Leistungsverzeichnis", "BoQ"} << QStringList{};
        QTest::newRow("no body") << "" << phase("83", "<BoQ ID=\"B\"/></Award></GAEB>")
                                 << QStringList{"keine Positionen", "BoQBody"} << QStringList{};
        // The three bytes of the mark stand before the "<". A check for XML that looks only at the
        // first byte would call the file "kein XML", while its real trouble is that it breaks off.
        QTest::newRow("truncated, with a UTF-8 byte-order mark")
            << "" << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA83/3.3\"><Award>")
            << QStringList{"beschädigt oder unvollständig"} << QStringList{"kein XML"};
        QTest::newRow("an alternative bid, X85")
            << "" << phase("85") << QStringList{"Angebot (GAEB X85)", "Angebotsaufforderung (X83)"} << QStringList{};
        QTest::newRow("a contract award, X86")
            << "" << phase("86") << QStringList{"X86"} << QStringList{"ist ein Angebot"};
    }

    void badFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, words);
        QFETCH(QStringList, absent);
        // Removes its folder when it goes out of scope, so it has to live in the function and not
        // in the if below, or the file would be gone before it is read.
        QTemporaryDir dir;
        QString path = fixture(file);
        if (file.isEmpty()) {
            path = dir.filePath(QStringLiteral("LV.X83"));
            QVERIFY(kxtest::writeFile(path, bytes));
        }
        QString message;
        // QFAIL leaves the function if the reader accepts the file, so the checks below run only
        // with a message in hand. Only EKXError is caught; another type of exception is not taken
        // for a proper refusal.
        try {
            ReadGaebTender(path);
            QFAIL("read without an error");
        } catch (const EKXError &e) {
            message = e.message();
        }
        QVERIFY2(!looksEnglish(message), qPrintable(message));
        const bool told = std::all_of(words.begin(), words.end(), [&](const QString &w) { return message.contains(w); }) &&
                          std::none_of(absent.begin(), absent.end(), [&](const QString &w) { return message.contains(w); });
        QVERIFY2(told, qPrintable(message));
    }

    // The tender as the order document: one line a tender line, "Row" its
    // index + 1.
    void orderDocument()
    {
        using namespace OrderMembers;
        const TGaebTender t = ReadGaebTender(fixture(QStringLiteral("tender.X83")));
        const auto root = TenderOrderDocument(t);
        const TKXCustomJSON *order = root->Member(Order)->GetItem(0);
        QCOMPARE(order->MemberText(LUID), TenderLUID(t));
        // Version 5 is a UUID computed by SHA-1 from a name instead of drawn at random. This is
        // what lets the same tender get the same LUID again at the end of this test.
        QVERIFY(QUuid::fromString(order->MemberText(LUID)).version() == QUuid::Sha1);
        QCOMPARE(order->MemberText(PrintName), QStringLiteral("Kita Sonnenweg"));
        const TKXCustomJSON *parts = order->Member(Parts);
        QCOMPARE(parts->ItemCount(), t.Lines.size());
        // One entry for each line of tender.X83, by index: "t" for a title, "d" for the remark,
        // empty for an item. If the fixture gets another line, this list must grow with it, since
        // the loop runs over the parts and would read past its end.
        const QStringList types{"t", "t", "d", "", "", "", "t", "", "", "t", "t", "", ""};
        for (qsizetype i = 0; i < parts->ItemCount(); ++i) {
            const TKXCustomJSON *part = parts->GetItem(i);
            QCOMPARE(part->MemberInt(Row), static_cast<int>(i + 1));
            QCOMPARE(part->MemberText(TypLine), types[i]);
            QCOMPARE(part->MemberText(Position), t.Lines[i].Number);
            // A note without a short text of its own is its text, once.
            const bool wholeText = t.Lines[i].Kind == TGaebLineKind::Text && t.Lines[i].ShortTextMade;
            // Such a text goes into the description on one line, with a blank for each CR LF. An
            // item whose short text was made does not fall under this: it keeps the short text and
            // its long text. The QString copy is needed because replace() changes the string it is
            // called on.
            QCOMPARE(part->MemberText(Description1),
                     wholeText ? QString(t.Lines[i].LongText).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                               : t.Lines[i].ShortText);
            // An item's marks lead its long text.
            const QString marks = part->MemberText(Description2);
            QCOMPARE(part->MemberText(LongText), wholeText        ? QString()
                                                 : marks.isEmpty() ? t.Lines[i].LongText
                                                                   : marks + QStringLiteral(".\r\n") + t.Lines[i].LongText);
            QCOMPARE(part->MemberText(Unit), t.Lines[i].Unit);
            // No part has a price yet, the items included.
            QCOMPARE(part->MemberInt(Price), 0);
        }
        QCOMPARE(parts->GetItem(3)->Member(Quantity)->GetValue().toDouble(), 120.5);
        // The member is there with the number 0, so the quantity alone does not tell "left to the
        // bidder" from zero; the mark in Description2 does.
        QCOMPARE(parts->GetItem(12)->Member(Quantity)->GetValue().toDouble(), 0.0); // the bidder gives it
        // The loop compares the marks only with the part's own long text, so their wording is
        // pinned here. The indices are those of the flagged rows in lines_data: 4 and 5
        // provisional, 7 and 8 the alternatives, 11 the lump sum, 12 the bidder's quantity.
        QCOMPARE(parts->GetItem(4)->MemberText(Description2), QStringLiteral("Bedarfsposition mit Gesamtbetrag"));
        QCOMPARE(parts->GetItem(5)->MemberText(Description2), QStringLiteral("Bedarfsposition ohne Gesamtbetrag"));
        QCOMPARE(parts->GetItem(7)->MemberText(Description2), QStringLiteral("Grundposition der Gruppe 1"));
        // The serial comes first here and the group second, the other way round than in "Alt1.1"
        // above.
        QCOMPARE(parts->GetItem(8)->MemberText(Description2), QStringLiteral("Wahlposition 1 der Gruppe 1"));
        QCOMPARE(parts->GetItem(11)->MemberText(Description2), QStringLiteral("Pauschal"));
        QCOMPARE(parts->GetItem(12)->MemberText(Description2), QStringLiteral("Menge nach Angabe des Bieters"));
        QCOMPARE(parts->GetItem(3)->MemberText(Description2), QString());
        QCOMPARE(parts->GetItem(2)->MemberText(Description1), QStringLiteral("Bodenklasse nach Gutachten."));
        QCOMPARE(parts->GetItem(2)->MemberText(LongText), QString());
        // The same tender read again has the same LUID; another tender another.
        QCOMPARE(TenderLUID(ReadGaebTender(fixture(QStringLiteral("tender.X83")))), TenderLUID(t));
        QVERIFY(TenderLUID(ReadGaebTender(fixture(QStringLiteral("tender32.X83")))) != TenderLUID(t));
    }

    void parseDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("ok");
        // The number times ten to the power of decimals, as a whole number: "12.5" with three
        // decimals is 12500. For refused texts the column is not used.
        QTest::addColumn<qint64>("value");
        QTest::newRow("three decimals") << "12.500" << 3 << true << 12500LL;
        QTest::newRow("one decimal") << "12.5" << 3 << true << 12500LL;
        QTest::newRow("whole number") << "12" << 3 << true << 12000LL;
        QTest::newRow("below one") << "0.125" << 3 << true << 125LL;
        // The whole part is zero and cannot carry the sign, so the sign has to be kept apart: -5
        // and not 5.
        QTest::newRow("negative cents") << "-0.05" << 2 << true << -5LL;
        QTest::newRow("plus sign") << "+3.1" << 2 << true << 310LL;
        QTest::newRow("no whole digits") << ".5" << 3 << true << 500LL;
        QTest::newRow("no fraction digits") << "5." << 3 << true << 5000LL;
        QTest::newRow("blanks around") << " 7.25 " << 2 << true << 725LL;
        // Leading zeros do not count towards the 13 digits allowed before the point.
        QTest::newRow("leading zeros") << "0000000000000000007.5" << 3 << true << 7500LL;
        // The first digit cut off decides: 1.0005 is 1000.5 thousandths and becomes 1001, while
        // 1.00049 is 1000.49 and stays 1000. Negative numbers are rounded by their amount, so
        // -1.0005 gives -1001.
        QTest::newRow("half rounds up") << "1.0005" << 3 << true << 1001LL;
        QTest::newRow("below half rounds down") << "1.00049" << 3 << true << 1000LL;
        QTest::newRow("negative half away from zero") << "-1.0005" << 3 << true << -1001LL;
        // The double nearest to 2.675 lies just below it and, rounded exactly, would give 267. The
        // result 268 calls for working on the decimal digits.
        QTest::newRow("2.675 to cents") << "2.675" << 2 << true << 268LL;
        QTest::newRow("negative zero") << "-0.000" << 3 << true << 0LL;
        QTest::newRow("largest of 13 digits") << "9999999999999" << 3 << true << 9999999999999000LL;
        // The limit applies after rounding: 13 nines before the point are allowed, but .9995
        // rounds up to 10000000000000.000, which has 14 digits.
        QTest::newRow("rounded past the largest") << "9999999999999.9995" << 3 << false << 0LL;
        QTest::newRow("14 digits") << "10000000000000" << 3 << false << 0LL;
        // The number would fit into a qint64; it is the count of digits that rules it out.
        QTest::newRow("16 digits") << "1234567890123456" << 0 << false << 0LL;
        QTest::newRow("decimal comma") << "1,5" << 3 << false << 0LL;
        QTest::newRow("German thousands") << "1.234,50" << 2 << false << 0LL;
        QTest::newRow("exponent") << "1.5e3" << 3 << false << 0LL;
        QTest::newRow("empty") << "" << 3 << false << 0LL;
        // One digit on either side of the point is enough, as ".5" and "5." show, but there must
        // be one.
        QTest::newRow("only a point") << "." << 3 << false << 0LL;
        QTest::newRow("only a sign") << "-" << 3 << false << 0LL;
        QTest::newRow("two points") << "1.2.3" << 3 << false << 0LL;
        QTest::newRow("blank inside") << "1 000" << 3 << false << 0LL;
        QTest::newRow("words") << "ca. 5" << 3 << false << 0LL;
        QTest::newRow("hexadecimal") << "0x10" << 3 << false << 0LL;
        // xs:decimal has ASCII digits only.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662.\u0665") << 3 << false << 0LL;
        // QChar::isDigit() accepts these characters as well, so a parser that used it would read
        // 12 here. The test has to be for '0' to '9'.
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << 3 << false << 0LL;
    }

    void parseDecimal()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        // A number that no row expects, so it shows whether the parser wrote to its output.
        qint64 parsed = -4711;
        const bool read = ParseGaebDecimal(text, decimals, parsed);
        QCOMPARE(read, ok);
        QCOMPARE(parsed, ok ? value : -4711LL); // untouched when refused
    }

    void decimalText_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousandths") << 12500LL << 3 << "12.500";
        QTest::newRow("cents") << 190993LL << 2 << "1909.93";
        QTest::newRow("zero") << 0LL << 2 << "0.00";
        // Dividing -5 by 100 leaves a whole part of 0 without a sign, so the minus must be written
        // separately and the fraction filled up to two digits.
        QTest::newRow("below one, negative") << -5LL << 2 << "-0.05";
        QTest::newRow("one thousandth, negative") << -1LL << 3 << "-0.001";
        // With no decimals the point is left out too.
        QTest::newRow("no decimals") << 7LL << 0 << "7";
        QTest::newRow("no decimals, negative") << -7LL << 0 << "-7";
        // Thirteen digits before the point, the most that the parser takes, so the way back below
        // still works for this row.
        QTest::newRow("no thousands separator") << 123456789012345LL << 2 << "1234567890123.45";
        QTest::newRow("whole cents") << 100LL << 2 << "1.00";
    }

    void decimalText()
    {
        QFETCH(qint64, value);
        QFETCH(int, decimals);
        QTEST(GaebDecimal(value, decimals), "text");
        // What GaebDecimal writes ParseGaebDecimal reads back.
        qint64 back = 0;
        // Holds for numbers within the parser's limit of 13 whole digits; a row beyond it could be
        // written but would be refused here.
        QVERIFY(ParseGaebDecimal(GaebDecimal(value, decimals), decimals, back));
        QCOMPARE(back, value);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so the moc output for its Q_OBJECT has to be included below, after the class.
QTEST_GUILESS_MAIN(TestGaebTender)
#include "test_UGaebTender.moc"
