// kalk-tool gaeb, run as a calculator runs it: the tender as an order
// document, a calculation file for it in a data folder, the bid written back
// and read as the tendering side reads it; with --auto the calculation
// memory fills what was not calculated; the command's errors.

#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UKeys.h"

#include "BidXml.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using gaebtest::ReadGaebXml;
using gaebtest::TGaebXml;

namespace {

// Points into the source tree, where test data is shared. A test that lets the program pick its
// own output place copies the tender to a temporary folder first, because the bid goes beside the
// tender by default.
QString fixture(const QString &name)
{
    return kxtest::sourceDir() + QStringLiteral("/tests/gaeb/data/") + name;
}

// What one run of the program left behind. A code of -1 means that it did not start, did not
// finish in time or crashed; no test expects that value, so such a run fails the check of the
// code. out stays raw bytes because the order document is in a code page, not in UTF-8.
struct TRun {
    int code = -1;
    QByteArray out;
    QString err;
};

using TValues = QMap<QString, QString>;

// One calculation as the sheet stores it: German number texts.
struct TCalc {
    // The order of the fields matters: kCalculated fills them by position. An empty text means
    // that nothing was entered for that kind of cost. time is in minutes, so "1.225" is 1225
    // minutes with a German thousands point.
    QString time, wages, materials, equipment, other;
};

// Builds an item as the calculation file holds it. autoFill also uses it for memory entries, with
// an empty position because those belong to no line of this tender.
TCalcItem calcItem(const QString &position, const QString &description, const TCalc &c)
{
    TCalcItem item;
    // The key is made from both texts, so the description has to be the one in the order document,
    // letter for letter. prepare therefore reads it from there instead of repeating it here.
    item.Hash = RowKey(position, description);
    item.InfoText = description;
    item.Value(CalcMembers::Time) = c.time;
    item.Value(CalcMembers::Loehne) = c.wages;
    item.Value(CalcMembers::Stoffe) = c.materials;
    item.Value(CalcMembers::Geraete) = c.equipment;
    item.Value(CalcMembers::Sonstiges) = c.other;
    return item;
}

// What the calculator calculated in the window, by position number.
const QMap<QString, TCalc> kCalculated{
    {"01.01.0010", {"12", "9,50", "", "6,35", ""}},                   // 120,5 m³ × 15,85
    {"01.01.0030", {"", "", "48,00", "", ""}},                        // provisional without total
    {"01.02.0020", {"", "10,00", "21,10", "", ""}},                   // the alternative
    {"02.01.0010", {"1.225", "1.500,00", "600,00", "350,00", ""}},    // the lump sum
    {"02.01.0020", {"", "", "", "", "85,00"}},                        // the bidder's quantity
};

// The bid's items as they must come back, value elements only.
QMap<QString, TValues> expectedItems()
{
    // Derived from kCalculated. ITEM_0010: 9.50 + 6.35 = 15.85, times 120.500 is 1909.925, rounded
    // to 1909.93; 12 minutes are 0.20 hours. ITEM_BE: 1500 + 600 + 350 = 2450.00, and 1225 minutes
    // / 60 = 20.4167, written 20.42. ITEM_0030 has a unit price but no IT, ITEM_QTBD neither Qty
    // nor IT.
    return {
        {"ITEM_0010", {{"Qty", "120.500"}, {"UP", "15.85"}, {"UPComp1", "9.50"}, {"UPComp3", "6.35"},
                       {"IT", "1909.93"}, {"TimeQu", "0.20"}}},
        {"ITEM_0020", {{"Qty", "10.000"}}}, // not calculated: no price at all
        {"ITEM_0030", {{"Qty", "5.000"}, {"UP", "48.00"}, {"UPComp2", "48.00"}}},
        {"ITEM_0210", {{"Qty", "40.000"}}},
        {"ITEM_0220", {{"Qty", "40.000"}, {"UP", "31.10"}, {"UPComp1", "10.00"}, {"UPComp2", "21.10"}, {"IT", "1244.00"}}},
        {"ITEM_BE", {{"Qty", "1.000"}, {"UP", "2450.00"}, {"UPComp1", "1500.00"}, {"UPComp2", "600.00"},
                     {"UPComp3", "350.00"}, {"IT", "2450.00"}, {"TimeQu", "20.42"}}},
        {"ITEM_QTBD", {{"UP", "85.00"}, {"UPComp4", "85.00"}}},
    };
}

// Drops the entries whose key starts with @, such as @RNoPart, which hold attributes; the tests
// compare those with the tender separately. The map is taken by value, so the caller's copy keeps
// them.
TValues valuesOnly(TValues values)
{
    // erase returns the iterator after the removed entry, so the loop head has no increment.
    // Advancing an erased iterator would be undefined.
    for (auto it = values.begin(); it != values.end();)
        it = it.key().startsWith(u'@') ? values.erase(it) : std::next(it);
    return values;
}

// Words that would give away an English message.
bool looksEnglish(const QString &message)
{
    // The word boundaries keep German words from matching by a part of them: "is" does not match
    // inside "Preis". The expression is static, so it is compiled once for all rows of errors.
    static const QRegularExpression english(
        QStringLiteral("\\b(the|is|not|no|file|error|invalid|unexpected|cannot|failed|missing|found|usage)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // One hit anywhere in the message is enough. File names in a message are searched too, so a
    // fixture named with one of these words would trip the check.
    return english.match(message).hasMatch();
}

} // namespace

// Each test starts the real program as a process of its own, so nothing is shared between runs but
// files. Tests that need a calculation call prepare for a fresh folder. The one link between tests
// is m_roundTripBid, which makes the order of roundTrip and roundTripValidates matter.
class TestToolGaeb : public QObject {
    Q_OBJECT

private:
    // One folder serves all runs of this test object and is removed with it. run hands it over as
    // XDG_RUNTIME_DIR, so the program does not use the runtime folder of the session the tests run
    // in.
    QTemporaryDir m_runtime; // the user's own runtime folder

    // Runs the program to its end and collects both output streams apart, since the tests hold
    // results on standard output and notes on standard error to different rules.
    TRun run(const QStringList &args, const QString &workDir = QString())
    {
        QProcess p;
        // Starts from the inherited environment, so search paths and the like still reach the
        // program, and then changes only what the results could depend on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other locale variables, so a setting on the test machine
        // cannot win over the German one.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // The test run may have chosen a Qt platform for itself; the command has to work without
        // inheriting that choice.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        // Without a working folder the program runs in the test's own; relativeTender gives one so
        // that relative names have a known base.
        if (!workDir.isEmpty())
            p.setWorkingDirectory(workDir);
        // The arguments go over as a list with no shell between, so paths with blanks need no
        // quoting.
        p.start(kxtest::programDir() + QStringLiteral("/kalk-tool"), args);
        TRun r;
        // Two minutes at most. On a timeout, or when the program could not be started, the
        // untouched result with code -1 goes back; QProcess ends a process still running when p is
        // destroyed.
        if (!p.waitForFinished(120000))
            return r;
        // After a crash exitCode has no meaning, so it is replaced by -1 and cannot pass for one
        // of the command's own codes 0, 1 and 2.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // A working folder with the tender as LV.X83 and an empty data folder.
    struct TSetup {
        // The folder is deleted together with the struct, so the paths below are good only while
        // the TSetup lives. A QTemporaryDir cannot be copied, which is why prepare fills a TSetup
        // by reference instead of returning one.
        QTemporaryDir work;
        QString tender;
        QString data;
        QString luid;
        QString calcFile;
    };

    // The order document of the tender as kalk-tool writes it, and a
    // calculation file with kCalculated for it, as the window stores one.
    bool prepare(TSetup &s, const QMap<QString, TCalc> &calculated = kCalculated)
    {
        // The name decides the default name of the bid: LV.X83 becomes LV.X84 in the same folder.
        s.tender = s.work.filePath(QStringLiteral("LV.X83"));
        s.data = s.work.filePath(QStringLiteral("daten"));
        // The tender is copied so that a bid without --out lands in the temporary folder and not
        // among the fixtures.
        if (!QFile::copy(fixture(QStringLiteral("tender.X83")), s.tender) || !QDir().mkpath(s.data))
            return false;
        const QString orderFile = s.work.filePath(QStringLiteral("auftrag.json"));
        const TRun order = run({"gaeb", "order", s.tender, "--out", orderFile});
        // With --out the document goes to the file alone, so anything on standard output counts as
        // a failure here as well.
        if (order.code != 0 || !order.out.isEmpty()) {
            qWarning("gaeb order: %d %s", order.code, qPrintable(order.err));
            return false;
        }
        // Parsing the program's own output ties the calculation to what the order command really
        // wrote: the positions, the descriptions and the LUID all come from it.
        const auto document = TKXJSONText::ParseDocument(kxtest::readFile(orderFile));
        if (!document)
            return false;
        const TKXCustomJSON *o = document->Member(OrderMembers::Order)->GetItem(0);
        // The calculation file is named by this LUID. The bid command later gets only the tender
        // and the data folder, so it finds the file only if it arrives at the same LUID again.
        s.luid = o->MemberText(OrderMembers::LUID);
        const TKXCustomJSON *parts = o->Member(OrderMembers::Parts);
        QList<TCalcItem> items;
        for (qsizetype i = 0; i < parts->ItemCount(); ++i) {
            const TKXCustomJSON *part = parts->GetItem(i);
            const QString position = part->MemberText(OrderMembers::Position);
            // Lines with a TypLine are passed over even if their position is known; the rest count
            // only if the given map has a calculation for them.
            if (part->MemberText(OrderMembers::TypLine).isEmpty() && calculated.contains(position))
                items << calcItem(position, part->MemberText(OrderMembers::Description1), calculated[position]);
        }
        // Every calculated position must have met exactly one line. If the fixture loses or
        // renumbers an item, the test stops here instead of failing later with a puzzling sum.
        if (items.size() != calculated.size())
            return false;
        // The program's own functions choose the path and write the file, so the bid command reads
        // the real format and not an imitation. roundTrip checks the path against the documented
        // one.
        s.calcFile = CalcFilePath(s.data, s.luid);
        SaveCalcFile(items, s.calcFile);
        // The bidder's address, as an office keeps it (the code page).
        return kxtest::writeFile(QDir(s.data).filePath(QStringLiteral("Zelkan001/Bieter.ini")),
                                 "[Bieter]\r\nName1=Bau Mustermann GmbH\r\nStreet=Werkstra\xDF"
                                 "e 3\r\nPCode=74072\r\nCity=Heilbronn\r\n");
    }

    // Set by roundTrip and read by roundTripValidates. It stays empty if roundTrip was not run or
    // failed before the bid was read.
    QByteArray m_roundTripBid; // for the schema check

private slots:
    // Sets the locale of the test process itself; the programs it starts get theirs from run.
    void initTestCase() { kxtest::useGermanLocale(); }

    // The order document on standard output is the one --out writes; the
    // reader's notes go to standard error, each line "Hinweis: ".
    void orderToStandardOutput()
    {
        QTemporaryDir work;
        const QString out = work.filePath(QStringLiteral("auftrag.json"));
        // The fixture can be read in place here, because the order command writes only to the file
        // named with --out or to standard output.
        const TRun toFile = run({"gaeb", "order", fixture(QStringLiteral("tender.X83")), "--out", out});
        QVERIFY2(toFile.code == 0, qPrintable(toFile.err));
        const TRun toStdout = run({"gaeb", "order", fixture(QStringLiteral("tender.X83"))});
        QCOMPARE(toStdout.code, 0);
        // Raw bytes are compared, so a differing line end or encoding would show too.
        QCOMPARE(toStdout.out, kxtest::readFile(out));
        QVERIFY(toStdout.out.startsWith("{\"Order\":[{\"LUID\":\""));
        // 0xF6 is ö in Windows-1252. In UTF-8 it would be the two bytes C3 B6 and this search
        // would find nothing.
        QVERIFY(toStdout.out.contains("B\xF6schung")); // the host's code page
        const QString note = QStringLiteral("Hinweis: Position 02.01.0020: Die Menge gibt der Bieter an; das Angebot "
                                            "nennt den Einheitspreis ohne Gesamtbetrag.\n");
        // The whole of standard error is compared, so the tender may cause this one note and no
        // other, whether or not --out is given.
        QCOMPARE(toStdout.err, note);
        QCOMPARE(toFile.err, note);
        // A sloppy tender's notes, one a line.
        const TRun sloppy = run({"gaeb", "order", fixture(QStringLiteral("sloppy.X83"))});
        QCOMPARE(sloppy.code, 0);
        const QStringList lines = sloppy.err.split(u'\n', Qt::SkipEmptyParts);
        // Empty parts are skipped, so the final line end does not count as a sixth line.
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("Hinweis: ")), qPrintable(line));
    }

    // As a calculator does it: the order, its calculation, the bid beside
    // the tender; every item comes back with the tender's ID and number.
    void roundTrip()
    {
        TSetup s;
        QVERIFY(prepare(s));
        // Where the manual says the calculation file is.
        QCOMPARE(QDir::cleanPath(s.calcFile),
                 QDir::cleanPath(s.data + QStringLiteral("/Zelkan001/files/") + s.luid + QStringLiteral(".json")));
        // Without this check a missing calculation would show only later, as a bid with no prices.
        QVERIFY(QFile::exists(s.calcFile));

        // No --out, so the command has to find the name and place of the bid itself.
        const TRun r = run({"gaeb", "bid", s.tender, "--data", s.data});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString bidFile = s.work.filePath(QStringLiteral("LV.X84"));
        // Five items are priced because kCalculated has five entries. The sum is 1909.93 + 2450.00
        // = 4359.93: the alternative's 1244.00, the provisional item and the item with the
        // bidder's quantity add nothing.
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("Angebot %1 geschrieben: 5 von 7 Positionen mit Preis, Angebotssumme 4.359,93 EUR.\n")
                     .arg(QDir::toNativeSeparators(bidFile)));
        const QStringList notes = r.err.split(u'\n', Qt::SkipEmptyParts);
        for (const QString &note : notes)
            QVERIFY2(note.startsWith(QStringLiteral("Hinweis: ")), qPrintable(r.err));
        // The two items without an entry in kCalculated are named by number, so the calculator can
        // go straight to them.
        QVERIFY2(r.err.contains(QStringLiteral("2 von 7 Positionen haben keinen Preis")) &&
                     r.err.contains(QStringLiteral("01.01.0020, 01.02.0010")),
                 qPrintable(r.err));
        // prepare stored both a calculation and an address, so neither note may appear. Either one
        // would mean that the command looked for the file in another place.
        QVERIFY2(!r.err.contains(QStringLiteral("keine Kalkulation gespeichert")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Anschrift des Bieters fehlt")), qPrintable(r.err));

        // Kept before the comparisons, so that the schema check can still run if one of them
        // fails.
        m_roundTripBid = kxtest::readFile(bidFile);
        const TGaebXml bid = ReadGaebXml(m_roundTripBid);
        const TGaebXml x83 = ReadGaebXml(kxtest::readFile(s.tender));
        QCOMPARE(bid.Error, QString());
        QCOMPARE(bid.Phase, QStringLiteral("84"));
        // The lists are compared with their order, so an item moved, lost or added is a failure
        // even if its values are right.
        QCOMPARE(bid.ItemIds, x83.ItemIds);
        QCOMPARE(bid.CategoryIds, x83.CategoryIds);
        QCOMPARE(bid.CategoryRNoPart, x83.CategoryRNoPart);
        const QMap<QString, TValues> expected = expectedItems();
        for (const QString &id : x83.ItemIds) {
            QCOMPARE(bid.Items[id].value(QStringLiteral("@RNoPart")), x83.Items[id].value(QStringLiteral("@RNoPart")));
            // Has to come before expected[id]: on a const map a missing key gives an empty value,
            // which would blur an unknown item with one that has no values.
            QVERIFY2(expected.contains(id), qPrintable(id));
            const TValues got = valuesOnly(bid.Items[id]);
            // The maps must be equal, not merely overlap. An IT on the provisional item or a 0.00
            // as the price of an unpriced one fails here.
            QVERIFY2(got == expected[id], qPrintable(id + QStringLiteral(": ") +
                                                     QStringList(got.keys()).join(u',') + QStringLiteral(" / ") +
                                                     QStringList(got.values()).join(u',')));
        }
        // CTGY_0102 holds just the unpriced base item and the alternative, so its total is written
        // as 0.00 and not left out. CTGY_01 is then 1909.93 + 0.00.
        const QMap<QString, QString> totals{{"CTGY_01", "1909.93"}, {"CTGY_0101", "1909.93"}, {"CTGY_0102", "0.00"},
                                            {"CTGY_02", "2450.00"}, {"CTGY_0201", "2450.00"}};
        QCOMPARE(bid.CategoryTotal, totals);
        QCOMPARE(bid.BillTotal, QStringLiteral("4359.93"));
        QCOMPARE(bid.Bidder.value(QStringLiteral("Name1")), QStringLiteral("Bau Mustermann GmbH"));
        // The address file holds ß as the single byte DF; reading the name back right shows that
        // the code page was converted on the way into the XML.
        QCOMPARE(bid.Bidder.value(QStringLiteral("Street")), QStringLiteral("Werkstraße 3"));
    }

    void roundTripValidates()
    {
        // Qt Test runs the slots in the order of their declaration, so roundTrip has been here
        // already unless this test was picked alone. Without a bid there is nothing to judge,
        // hence a skip and not a failure.
        if (m_roundTripBid.isEmpty())
            QSKIP("roundTrip wrote no bid");
        // The text says what the schema check lacks on this machine; an empty text means that it
        // can run.
        if (const QString missing = gaebtest::SchemaMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString errors = gaebtest::SchemaErrors(m_roundTripBid);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // Called from the tender's folder with a relative name, the bid lands
    // beside it under the name the manual shows.
    void relativeTender()
    {
        TSetup s;
        QVERIFY(prepare(s));
        // Both the tender and the data folder are relative, so both must be resolved against the
        // folder the command was called from.
        const TRun r = run({"gaeb", "bid", "LV.X83", "--data", "daten"}, s.work.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QFile::exists(s.work.filePath(QStringLiteral("LV.X84"))));
        // The message repeats the name as relative as it was given; roundTrip, with an absolute
        // tender, expects the full path.
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("Angebot LV.X84 geschrieben: 5 von 7 Positionen mit Preis, Angebotssumme 4.359,93 EUR.\n"));
    }

    // Without a calculation file every item is offered without a price,
    // and that is told.
    void withoutCalculation()
    {
        QTemporaryDir work;
        const QString data = work.filePath(QStringLiteral("daten"));
        QVERIFY(QDir().mkpath(data));
        // --out is needed here because the tender is read from the fixtures, and a default bid
        // would be written beside it into the source tree.
        const QString out = work.filePath(QStringLiteral("angebot.X84"));
        const TRun r = run({"gaeb", "bid", fixture(QStringLiteral("tender.X83")), "--out", out, "--data", data});
        // Missing prices and a missing address are notes, not errors: the bid is written and the
        // code is 0.
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(QString::fromUtf8(r.out),
                 QStringLiteral("Angebot %1 geschrieben: 0 von 7 Positionen mit Preis, Angebotssumme 0,00 EUR.\n")
                     .arg(QDir::toNativeSeparators(out)));
        QVERIFY2(r.err.contains(QStringLiteral("keine Kalkulation gespeichert")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Anschrift des Bieters fehlt")), qPrintable(r.err));
        const TGaebXml bid = ReadGaebXml(kxtest::readFile(out));
        for (const QString &id : bid.ItemIds) {
            // The element itself must be missing. A unit price of 0.00 would offer the work for
            // nothing.
            QVERIFY2(!bid.Items[id].contains(QStringLiteral("UP")), qPrintable(id));
            QVERIFY2(!bid.Items[id].contains(QStringLiteral("IT")), qPrintable(id));
        }
        // Unlike the item's price, the bill's total is there even when nothing is priced.
        QCOMPARE(bid.BillTotal, QStringLiteral("0.00"));
    }

    // A cost the sheet cannot read as a number would give a wrong price:
    // the item is offered without one, and that is told.
    void unreadableCost()
    {
        TSetup s;
        // A copy is changed, so kCalculated stays as it is for the other tests.
        QMap<QString, TCalc> calculated = kCalculated;
        // The item's equipment cost of 6,35 can still be read. Skipping just the bad text would
        // give a price of 6.35, which looks right and is too low.
        calculated[QStringLiteral("01.01.0010")].wages = QStringLiteral("zwölf");
        QVERIFY(prepare(s, calculated));
        const TRun r = run({"gaeb", "bid", s.tender, "--data", s.data});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Hinweis: Position 01.01.0010: Ein Kostenwert ist keine Zahl")),
                 qPrintable(r.err));
        // One priced item less than in roundTrip, and the sum falls by its 1909.93: 4359.93 -
        // 1909.93 = 2450.00.
        QVERIFY2(r.out.contains("4 von 7 Positionen mit Preis, Angebotssumme 2.450,00 EUR."), r.out.constData());
        const TGaebXml bid = ReadGaebXml(kxtest::readFile(s.work.filePath(QStringLiteral("LV.X84"))));
        QCOMPARE(valuesOnly(bid.Items[QStringLiteral("ITEM_0010")]), (TValues{{"Qty", "120.500"}}));
        // The other items of this category are an unpriced one and one without a total, so nothing
        // is left to add.
        QCOMPARE(bid.CategoryTotal.value(QStringLiteral("CTGY_0101")), QStringLiteral("0.00"));
    }

    // --auto: the memory fills the item not calculated; an item the
    // calculation file holds keeps its price, though the memory knows its
    // description too. Calculation file and memory are only read.
    void autoFill()
    {
        TSetup s;
        QVERIFY(prepare(s));
        const QString importFile = s.work.filePath(QStringLiteral("gedaechtnis.jsonl"));
        QByteArray lines;
        // The first entry fits the item without a calculation. The second fits 01.01.0010, which
        // is calculated at 15.85; if the memory took precedence, 99.00 would turn up in the bid.
        const QList<QPair<QString, TCalc>> memory{
            {QStringLiteral("Boden abfahren"), {"", "22,40", "", "", ""}},
            {QStringLiteral("Baugrube ausheben"), {"", "99,00", "", "", ""}},
        };
        for (const auto &[description, calc] : memory) {
            // DATA carries the calculation as text inside the JSON line. The LUID is that of
            // another order, so the match has to come from the description.
            const QJsonObject line{{QStringLiteral("DESCRIPTION"), description},
                                   {QStringLiteral("LUID"), QStringLiteral("ANDERER-AUFTRAG")},
                                   {QStringLiteral("DATA"), CalcItemText(calcItem(QString(), description, calc))}};
            // The compact form has no line breaks of its own, which this format needs: one object
            // to a line.
            lines += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        }
        QVERIFY(kxtest::writeFile(importFile, lines));
        const TRun import = run({"memory", "--data", s.data, "import", importFile});
        QVERIFY2(import.code == 0, qPrintable(import.err));
        QCOMPARE(import.out, QByteArray("2 Einträge importiert\n"));
        // Taken after the import and before the bid, so the comparison at the end shows what the
        // bid run alone changed.
        const QByteArray calcBefore = kxtest::readFile(s.calcFile);
        const TRun listBefore = run({"memory", "--data", s.data, "list"});

        const QString out = s.work.filePath(QStringLiteral("angebot.X84"));
        const TRun r = run({"gaeb", "bid", s.tender, "--auto", "--data", s.data, "--out", out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The first line tells of the bid, the second how many items the memory filled.
        const QStringList said = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 2);
        // The provisional item is priced now, but stays out of the sum.
        QCOMPARE(said[0], QStringLiteral("Angebot %1 geschrieben: 6 von 7 Positionen mit Preis, Angebotssumme 4.359,93 EUR.")
                              .arg(QDir::toNativeSeparators(out)));
        QVERIFY2(said[1].startsWith(QStringLiteral("1 Position")) && said[1].endsWith(QStringLiteral("aus dem Kalkulationsgedächtnis ausgefüllt.")),
                 qPrintable(said[1]));
        // With --out the bid goes there only, not also to the default place.
        QVERIFY(!QFile::exists(s.work.filePath(QStringLiteral("LV.X84"))));

        const TGaebXml bid = ReadGaebXml(kxtest::readFile(out));
        QMap<QString, TValues> expected = expectedItems();
        // 10.000 × 22.40 = 224.00. The item is provisional with a total, so it shows this IT while
        // the bill stays at 4359.93.
        expected[QStringLiteral("ITEM_0020")] =
            TValues{{"Qty", "10.000"}, {"UP", "22.40"}, {"UPComp1", "22.40"}, {"IT", "224.00"}};
        // All items are compared, so a memory price that reached a calculated item would be
        // noticed.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(valuesOnly(bid.Items[it.key()]) == it.value(), qPrintable(it.key()));
        QCOMPARE(bid.BillTotal, QStringLiteral("4359.93"));
        // What remains is the base item 01.02.0010, for which neither the calculation nor the
        // memory has anything.
        QVERIFY2(r.err.contains(QStringLiteral("1 von 7 Positionen haben keinen Preis")), qPrintable(r.err));

        QCOMPARE(kxtest::readFile(s.calcFile), calcBefore);
        const TRun listAfter = run({"memory", "--data", s.data, "list"});
        QCOMPARE(listAfter.out, listBefore.out);
    }

    // "kalk-tool gaeb --help" gives the command's lines of the help and
    // nothing else.
    void help()
    {
        const TRun r = run({"gaeb", "--help"});
        QCOMPARE(r.code, 0);
        // Help that was asked for is a result: it goes to standard output with code 0, whereas the
        // usage after a wrong command line goes to standard error with code 2.
        QVERIFY(r.err.isEmpty());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.startsWith(QStringLiteral("Aufruf: kalk-tool gaeb order LV.X83 [--out AUFTRAG.json]")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("gaeb bid LV.X83 --data DATENORDNER [--auto] [--out LV.X84]")));
        QVERIFY(!out.contains(QStringLiteral("print")));
    }

    // Errors end with 1 and the German reason; a wrong command line with 2
    // and the usage. Nothing is written either way.
    void errors_data()
    {
        // The placeholders are needed because the temporary folder of a row exists only once
        // errors runs.
        QTest::addColumn<QStringList>("args"); // %T the tender, %D the data folder, %W the working folder, %F fixtures
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("no such tender") << QStringList{"bid", "%W/fehlt.X83", "--data", "%D"} << 1
                                        << QStringList{"fehlt.X83", "nicht vorhanden"};
        QTest::newRow("not GAEB") << QStringList{"bid", "%F/other.xml", "--data", "%D"} << 1
                                  << QStringList{"other.xml", "keine GAEB-Datei"};
        QTest::newRow("a bid given") << QStringList{"bid", "%F/bid.X84", "--data", "%D"} << 1
                                     << QStringList{"bid.X84", "Angebot (GAEB X84)", "X83"};
        QTest::newRow("order of a bid") << QStringList{"order", "%F/bid.X84"} << 1
                                        << QStringList{"Angebot (GAEB X84)", "X83"};
        QTest::newRow("order of a truncated file") << QStringList{"order", "%F/truncated.X83"} << 1
                                                   << QStringList{"beschädigt oder unvollständig"};
        QTest::newRow("order of a text file") << QStringList{"order", "%F/notxml.X83"} << 1
                                              << QStringList{"keine GAEB-Datei", "kein XML"};
        QTest::newRow("no such data folder") << QStringList{"bid", "%T", "--data", "%W/fehlt"} << 1
                                             << QStringList{"Datenordner", "fehlt", "nicht vorhanden"};
        // %W/datei is a plain file, so no file can be created below it. This fails for every user,
        // even one whom folder permissions would not stop.
        QTest::newRow("bid not writable") << QStringList{"bid", "%T", "--data", "%D", "--out", "%W/datei/x.X84"} << 1
                                          << QStringList{"datei"};
        QTest::newRow("order not writable") << QStringList{"order", "%T", "--out", "%W/datei/x.json"} << 1
                                            << QStringList{"datei"};
        // After a wrong command line both forms of the command must be shown, whichever was tried.
        const QStringList usage{"Aufruf: kalk-tool gaeb order", "kalk-tool gaeb bid"};
        QTest::newRow("nothing") << QStringList{} << 2 << usage;
        QTest::newRow("unknown action") << QStringList{"angebot", "%T"} << 2 << usage;
        QTest::newRow("bid without --data") << QStringList{"bid", "%T"} << 2 << usage;
        QTest::newRow("option without value") << QStringList{"bid", "%T", "--data"} << 2 << usage;
        QTest::newRow("unknown option") << QStringList{"bid", "%T", "--data", "%D", "--seiten", "2"} << 2 << usage;
        QTest::newRow("--data twice") << QStringList{"bid", "%T", "--data", "%D", "--data", "%D"} << 2 << usage;
        QTest::newRow("--auto twice") << QStringList{"bid", "%T", "--data", "%D", "--auto", "--auto"} << 2 << usage;
        // The tender has to follow the action directly; the same arguments in the other order are
        // refused.
        QTest::newRow("options before the tender") << QStringList{"bid", "--data", "%D", "%T"} << 2 << usage;
        // --data and --auto belong to bid alone. order refuses them instead of ignoring them.
        QTest::newRow("order with --data") << QStringList{"order", "%T", "--data", "%D"} << 2 << usage;
        QTest::newRow("order with --auto") << QStringList{"order", "%T", "--auto"} << 2 << usage;
        QTest::newRow("no tender") << QStringList{"order"} << 2 << usage;
    }

    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, words);
        // A new folder for each row, so the listing at the end shows only what this row's run
        // left.
        QTemporaryDir work;
        const QString tender = work.filePath(QStringLiteral("LV.X83"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("tender.X83")), tender));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("daten"))));
        QVERIFY(kxtest::writeFile(work.filePath(QStringLiteral("datei")), "kein Ordner"));
        // args is this test's own copy of the row, so replacing in place does not touch the table.
        for (QString &a : args)
            a.replace(QLatin1String("%T"), tender)
                .replace(QLatin1String("%D"), work.filePath(QStringLiteral("daten")))
                .replace(QLatin1String("%W"), work.path())
                .replace(QLatin1String("%F"), kxtest::sourceDir() + QStringLiteral("/tests/gaeb/data"));
        const TRun r = run(QStringList{"gaeb"} + args);
        QCOMPARE(r.code, code);
        for (const QString &w : words)
            QVERIFY2(r.err.contains(w), qPrintable(r.err));
        QVERIFY(r.err.endsWith(u'\n'));
        // Standard output stays empty on failure, so a caller who redirects it gets no half
        // document.
        QCOMPARE(r.out, QByteArray());
        // The usage text after code 2 is not held to these rules about its lines.
        if (code == 1) {
            // The reason, in German, on the last line; the reader's notes
            // before it, if it got that far.
            const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
            // Runs over all lines but the last, which is the reason itself. With a single line the
            // loop does nothing.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                QVERIFY2(lines[i].startsWith(QStringLiteral("Hinweis: ")), qPrintable(r.err));
            QVERIFY2(!looksEnglish(lines.last()), qPrintable(r.err));
        }
        // Just the two files set up above may be there: no bid, no order document and no remains
        // of a broken write. The folder daten is not listed, as the filter takes files only.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{QStringLiteral("LV.X83"), QStringLiteral("datei")}));
        // A refused command must not create anything in the data folder either.
        QVERIFY(QDir(work.filePath(QStringLiteral("daten"))).isEmpty());
    }
};

// No graphical application is created, so the test needs no display. The include after it brings
// in the code moc makes for the Q_OBJECT class in this source file.
QTEST_GUILESS_MAIN(TestToolGaeb)
#include "test_ToolGaeb.moc"
