/*
 * Checks how a calculated order is handed back. TSavParser gets the order lines in FParts and the
 * sheet in FGrid, pairs them by Row and OrgRow, and Execute builds one Order document from both;
 * with ifSendToHost it also sends the text to a local exchange service. The document under
 * construction is static state of TJSON, so it must be gone after success, abort and exception
 * alike. The parser is given raw pointers, and each test keeps the owning objects alive until
 * Execute has returned.
 */
#include "FakeExchangeServer.h"
#include "TestSupport.h"

#include "host/UClientCommon.h"
#include "json/UCustomTextParser.h"
#include "json/UKXJSONText.h"
#include "text/UAnsi.h"
#include "sheet/SheetData.h"

#include <QLocalSocket>
#include <QtTest>

using namespace kxtest;

namespace {

const QString kServiceName = QStringLiteral("kx-test-import");

// The sheet columns the parser reads, with a few others around them.
std::unique_ptr<TSheetData> newSheet(int rows)
{
    auto grid = std::make_unique<TSheetData>();
    for (const char *name : {"TColumn-1", "Position", "Description1", "PRICE", "OLDPRICE", "OrgRow", "benutzer"})
        grid->AppendColumn(QString::fromUtf8(name));
    // Row 0 is not used for data, hence the extra one: newSheet(3) has rows 0 to 3, and setRow is
    // called with 1 to 3.
    grid->SetRowCount(rows + 1);
    return grid;
}

// Columns are found by name, so their order in newSheet can change freely, but the three names
// used here must stay in its list.
void setRow(TSheetData &grid, int row, const QString &orgRow, const QString &price, const QString &user)
{
    grid.SetCells(grid.FieldIndex("OrgRow"), row, orgRow);
    grid.SetCells(grid.FieldIndex("PRICE"), row, price);
    grid.SetCells(grid.FieldIndex("benutzer"), row, user);
}

// Never returns null: a fixture that does not parse ends the whole test program, so callers use
// the result unchecked.
std::unique_ptr<TKXCustomJSON> parse(const QByteArray &text)
{
    auto doc = TKXJSONText::ParseDocument(text);
    if (!doc)
        qFatal("fixture is not JSON");
    return doc;
}

// An order of five lines: two of a hidden type (a title and a text line).
const QByteArray kFiveParts = "[\n"
    " {\"Row\":1,\"TypLine\":\"t\",\"Position\":\"01\",\"Description1\":\"Rohbau\",\"Quantity\":0,\"Price\":0,\"User\":\"Titel=1\\r\\n\"},\n"
    " {\"Row\":2,\"TypLine\":\"\",\"Position\":\"01.01\",\"Description1\":\"Mauerwerk\",\"Quantity\":2.5,\"Unit\":\"m²\",\"Price\":58.9,\"User\":\"\"},\n"
    " {\"Row\":3,\"TypLine\":\"d\",\"Position\":\"\",\"Description1\":\"Hinweis\",\"Price\":7,\"User\":\"X=Y\\r\\n\"},\n"
    " {\"Row\":4,\"TypLine\":\"\",\"Position\":\"01.02\",\"Description1\":\"Putz\",\"Quantity\":120,\"Price\":18.25,\"User\":\"VOBROWUID=4711\\r\\n\"},\n"
    " {\"Row\":5,\"TypLine\":\"\",\"Position\":\"01.03\",\"Description1\":\"Gerüst\",\"Quantity\":1,\"Price\":1250,\"User\":\"Notiz=Hof\\r\\n\"}\n"
    "]";

// The sheet the loader makes of kFiveParts, with calculated prices.
std::unique_ptr<TSheetData> fivePartsSheet()
{
    auto grid = newSheet(3);
    setRow(*grid, 1, "2", "12.345,60", "");
    // This row already has its VOBROWUID; the rows before and after it have none and get one
    // during Execute.
    setRow(*grid, 2, "4", "20,00", "VOBROWUID=4711\r\n");
    setRow(*grid, 3, "5", "1.250,00", "Notiz=Hof\r\n");
    return grid;
}

} // namespace

class TestCustomTextParser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useGermanLocale(); }
    void init()
    {
        m_runtime = std::make_unique<IsolatedRuntime>();
        // Static state outlives a test function, and a leftover document would receive the next
        // test's values.
        TJSON::DiscardImport();
    }
    void cleanup()
    {
        QVERIFY(!TJSON::HasImportDocument()); // never kept between hand-backs
        m_runtime.reset();
    }

    void builderLevels()
    {
        // Before any part, level 2 writes nothing.
        TJSON::SetImportText(ilPart, u"Price", QStringLiteral("1"));
        // The address is set before the first part exists, yet the expected text has Parts before
        // Adress: the order of these calls does not decide the order of the lists.
        TJSON::SetImportText(ilAdress, u"Name", QStringLiteral("Schön"));
        TJSON::SetImportBool(ilOrder, u"NettoPrices", false);
        // Level ilPart refers to the part added last, so the following values go into this one.
        TJSON::AddImportPart();
        TJSON::SetImportText(ilPart, u"Price", QStringLiteral("1"));
        TJSON::SetImportText(ilPart, u"Price", QStringLiteral("2")); // replaced in place
        TJSON::SetImportText(ilPart, u"User", QString());
        // Nothing is set after this call, so the second part appears as an empty object.
        TJSON::AddImportPart();
        // Replaces the false set above; the expected text holds NettoPrices once, as true.
        TJSON::SetImportBool(ilOrder, u"NettoPrices", true);
        TJSON::SetImportText(7, u"Lost", QStringLiteral("x")); // no such level
        TJSONImport front;
        front.SetDescription(QStringLiteral("a"));
        // An empty text is a value too: it replaces "a" and is written as an empty Description.
        front.SetDescription(QString());
        // Saving without flags returns the text and ends the construction, which the two checks
        // below confirm.
        QCOMPARE(ToAnsi(front.SaveImport({})),
                 QByteArray("{\"Order\":[{\"Parts\":[{\"Price\":\"2\",\"User\":\"\"},{}],\"Adress\":[{\"Name\":\"Sch"
                            "\xF6"
                            "n\"}],\"NettoPrices\":true}],\"Description\":\"\"}"));
        QVERIFY(!TJSON::HasImportDocument());
        QCOMPARE(TJSON::FinishImport(), QString()); // nothing under construction
    }

    void fivePartsTwoHidden()
    {
        auto parts = parse(kFiveParts);
        auto grid = fivePartsSheet();
        TSavParser parser;
        parser.FParts = parts.get();
        parser.FGrid = grid.get();
        QVERIFY(parser.Execute({})); // build only, nothing sent
        auto doc = parse(ToAnsi(parser.DocumentText()));

        const TKXCustomJSON *out = doc->Member(u"Order")->GetItem(0)->Member(u"Parts");
        QCOMPARE(out->ItemCount(), 5);
        struct Expected {
            const char *price;
            QString user;
        };
        // The drawn number is not known beforehand. Execute writes it back into the sheet, so it
        // is read from there and compared with the document.
        const QString drawn = grid->GetUserValue(1, QStringLiteral("VOBROWUID"));
        // Indexed by order line, not by sheet row. Hidden lines keep the order's own price and
        // user text; the others take both from the sheet.
        const Expected expected[] = {
            {"0", QStringLiteral("Titel=1\r\n")},                 // hidden: its own
            {"12345,60", QStringLiteral("VOBROWUID=%1\r\n").arg(drawn)}, // thousands gone
            {"7", QStringLiteral("X=Y\r\n")},                     // hidden: its own
            {"20,00", QStringLiteral("VOBROWUID=4711\r\n")},      // kept
            {"1250,00", QStringLiteral("Notiz=Hof\r\nVOBROWUID=%1\r\n")
                            .arg(grid->GetUserValue(3, QStringLiteral("VOBROWUID")))}, // appended
        };
        // Members an order line lacks are still written as empty text, so hidden and visible lines
        // come to the same count of 16.
        for (int i = 0; i < 5; ++i) {
            const TKXCustomJSON *part = out->GetItem(i);
            QCOMPARE(part->MemberText(u"Price"), QString::fromUtf8(expected[i].price));
            QCOMPARE(part->MemberText(u"User"), expected[i].user);
            QCOMPARE(part->ItemCount(), 16); // "Row" is not sent
        }
        // The order holds the number 2.5; the document carries text with a decimal comma.
        QCOMPARE(out->GetItem(1)->MemberText(u"Quantity"), QStringLiteral("2,5")); // locale text
        QCOMPARE(out->GetItem(1)->MemberText(u"Unit"), QStringLiteral("m²"));

        // The drawn numbers are ELF hashes: below 2^28, decimal text.
        for (int row : {1, 3}) {
            bool ok = false;
            const qulonglong uid = grid->GetUserValue(row, QStringLiteral("VOBROWUID")).toULongLong(&ok);
            QVERIFY(ok);
            QVERIFY(uid < (1ull << 28));
        }
        QCOMPARE(grid->GetUserValue(2, QStringLiteral("VOBROWUID")), QStringLiteral("4711"));
        // The number is added behind the existing entry, which must not be lost.
        QVERIFY(grid->Cells(grid->FieldIndex("benutzer"), 3).startsWith(QLatin1String("Notiz=Hof\r\nVOBROWUID=")));

        // A second hand-back keeps the numbers drawn by the first.
        const QString before = grid->Cells(grid->FieldIndex("benutzer"), 1);
        // If numbers were drawn anew, the host could no longer recognize a row from an earlier
        // hand-back.
        QVERIFY(parser.Execute({}));
        QCOMPARE(grid->Cells(grid->FieldIndex("benutzer"), 1), before);
    }

    void documentBytes()
    {
        // Every row has its number already, so the text is fixed.
        auto parts = parse(QByteArray("[{\"Row\":\"7\",\"TypLine\":\"\",\"Position\":\"1\",\"Description1\":\"Türen "
                                      "\xE2\x82\xAC"
                                      "\",\"Quantity\":\"1\",\"Unit\":\"Stk\",\"Price\":\"5\",\"User\":\"\",\"LongText\":\"a\\\"b\"}]"));
        auto grid = newSheet(1);
        // The sheet wins over the order line: price 1.000,50 replaces 5 and goes out as 1000,50,
        // and the user text replaces the empty one.
        setRow(*grid, 1, "7", "1.000,50", "VOBROWUID=12\r\n");
        TSavParser parser;
        parser.FParts = parts.get();
        parser.FGrid = grid.get();
        QVERIFY(parser.Execute({}));
        // Fixes member order, escaping and defaults together. The umlaut is the single byte FC and
        // the euro sign an escape; the empty address and the four flags are written though the
        // order line says nothing about them.
        const QByteArray expected =
            "{\"Order\":[{\"Parts\":[{\"Price\":\"1000,50\",\"User\":\"VOBROWUID=12\\r\\n\",\"TypLine\":\"\",\"Position\":\"1\","
            "\"Unit\":\"Stk\",\"Quantity\":\"1\",\"Description1\":\"T"
            "\xFC"
            "ren \\u20ac\",\"Description2\":\"\",\"Number\":\"\",\"TaxRate\":\"\",\"LongText\":\"a\\\"b\",\"DeliverNumber\":\"\","
            "\"SerialNumber\":\"\",\"Rabatt\":\"\",\"L2\":\"\",\"Total\":\"\"}],\"Adress\":[{}],\"NettoPrices\":true,"
            "\"TaxImport\":false,\"UpdateParts\":false,\"AppendMode\":false}],\"Description\":\"\"}";
        QCOMPARE(ToAnsi(parser.DocumentText()), expected);
    }

    void lineRowMatching_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("orgRow");
        QTest::addColumn<QString>("price");
        // In the price column 9,00 comes from the sheet and so means a match, while 1 is the order
        // line's own price and means none.
        QTest::newRow("matched") << QByteArray("{\"Row\":3,\"Price\":1}") << "3" << "9,00";
        QTest::newRow("row as text") << QByteArray("{\"Row\":\"3\",\"Price\":1}") << "3" << "9,00";
        QTest::newRow("row not in sheet") << QByteArray("{\"Row\":4,\"Price\":1}") << "3" << "1";
        // A missing Row counts as 0 and therefore meets a sheet row whose OrgRow is 0.
        QTest::newRow("no Row meets OrgRow 0") << QByteArray("{\"Price\":1}") << "0" << "9,00";
        QTest::newRow("no Row, no OrgRow 0") << QByteArray("{\"Price\":1}") << "3" << "1";
        // Text that is not a number must not turn into 0, or it would match Row 0.
        QTest::newRow("OrgRow not a number") << QByteArray("{\"Row\":0,\"Price\":1}") << "x" << "1";
        // A line that is no object still yields a part, but with an empty price: it does not meet
        // OrgRow 0 the way an object without Row does.
        QTest::newRow("line not an object") << QByteArray("\"Price\"") << "0" << "";
    }

    void lineRowMatching()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, orgRow);
        QFETCH(QString, price);
        auto parts = parse("[" + line + "]");
        auto grid = newSheet(1);
        setRow(*grid, 1, orgRow, QStringLiteral("9,00"), QStringLiteral("VOBROWUID=1\r\n"));
        TSavParser parser;
        parser.FParts = parts.get();
        parser.FGrid = grid.get();
        QVERIFY(parser.Execute({}));
        auto doc = parse(ToAnsi(parser.DocumentText()));
        QCOMPARE(doc->Member(u"Order")->GetItem(0)->Member(u"Parts")->GetItem(0)->MemberText(u"Price"), price);
    }

    void abortDiscards()
    {
        // The base class runs first, so the abort arrives when there is already a document to
        // throw away.
        struct TAborting : TSavParser {
            void Parse() override
            {
                TSavParser::Parse();
                Abort();
            }
        } parser;
        auto parts = parse(kFiveParts);
        parser.FParts = parts.get();
        QVERIFY(!parser.Execute(ifSendToHost));
        // A failed transmission also returns false but keeps the text, as unansweredIsReported
        // shows. The empty text marks this run as aborted.
        QVERIFY(parser.DocumentText().isEmpty());
        QVERIFY(!TJSON::HasImportDocument());
        // The flag is cleared for the next run.
        struct TPlain : TSavParser {
        } plain;
        // FGrid stays unset here: a build works with the order lines alone.
        plain.FParts = parts.get();
        QVERIFY(plain.Execute({}));
    }

    void exceptionDiscards()
    {
        struct TFailing : TSavParser {
            void Parse() override
            {
                TSavParser::Parse();
                throw EKXError(QStringLiteral("kaputt"));
            }
        } parser;
        auto parts = parse(kFiveParts);
        parser.FParts = parts.get();
        // The exception must reach the caller, and the half-finished document must be discarded on
        // the way out.
        QVERIFY_THROWS_EXCEPTION(EKXError, parser.Execute(ifSendToHost));
        QVERIFY(!TJSON::HasImportDocument());
    }

    void sentAsOutData()
    {
        QString command;
        // An optional, so that a missing INDEX can be told from the value 0.
        std::optional<qint32> index;
        QString data;
        // The handler fills the local variables above by reference; they are compared only after
        // server.stop().
        FakeExchangeServer server(kServiceName, [&](QLocalSocket &s, int) {
            if (IMessageDataPtr r = readRequest(s)) {
                TStreamStorage &st = r->GetData();
                command = st.ReadString("COMMAND");
                index = st.ReadInteger("INDEX");
                data = st.ReadString("DATA");
                // An empty reply is enough to count as an answer. Without one Execute would return
                // false.
                writeAll(s, replyFrame(QString()));
                readEndMarker(s);
            }
        });
        // The client learns the service name from this file, so it has to exist before Execute
        // sends.
        QVERIFY(writeServiceFile(kServiceName.toLatin1() + "\r\n"));
        auto parts = parse(kFiveParts);
        auto grid = fivePartsSheet();
        TSavParser parser;
        parser.FParts = parts.get();
        parser.FGrid = grid.get();
        QCOMPARE(parser.HandOverIndex(), 11);
        QCOMPARE(parser.HandOverCommand(), QStringLiteral("OUTDATA"));
        QVERIFY(parser.Execute(ifSendToHost));
        server.stop();
        QCOMPARE(command, QStringLiteral("OUTDATA"));
        QCOMPARE(index, std::optional<qint32>(11));
        QCOMPARE(data, parser.DocumentText());
        QVERIFY(data.startsWith(QLatin1String("{\"Order\":[{\"Parts\":[{\"Price\":\"0\"")));
    }

    void unansweredIsReported()
    {
        // No service: three quick attempts, then false instead of silence.
        auto parts = parse(kFiveParts);
        auto grid = fivePartsSheet();
        TSavParser parser;
        parser.FParts = parts.get();
        parser.FGrid = grid.get();
        QVERIFY(!parser.Execute(ifSendToHost));
        // Only the sending failed; the built text stays available to the caller.
        QVERIFY(!parser.DocumentText().isEmpty());
    }

private:
    // Created anew in init and released in cleanup, so no test sees the service file of another.
    std::unique_ptr<IsolatedRuntime> m_runtime;
};

QTEST_GUILESS_MAIN(TestCustomTextParser)
#include "test_UCustomTextParser.moc"
