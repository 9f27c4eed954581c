/*
 * Checks the band reporter from template to finished output, using small HTML snippets as
 * templates and Qt text documents to inspect the result. Rvf turns HTML into the stored form, Fill
 * runs one band over it and loads the output back, so assertions look at paragraphs and formats
 * rather than bytes. Later tests go through RunReport, whose callback sets values and calls
 * PrintBand, or hand ready parts straight to JoinDocuments. Values must be in the band before it
 * is filled or printed, and printing works only while a run is active. Tests build their own bands
 * and reports and share no state.
 */
#include "report/URVDocument.h"
#include "report/URVReporter.h"
#include "report/URTF.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

namespace {

QByteArray Rvf(const QString &html)
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(html);
    return SaveRVF(doc);
}

// Replaces the placeholders of an HTML template with the band's values.
std::unique_ptr<QTextDocument> Fill(const QString &html, const QList<QPair<QString, QString>> &values)
{
    TJSBand band(QStringLiteral(" detail "));
    // Pairs are added in list order and duplicates are passed on, which lets firstValueWins test
    // the precedence through this helper too.
    for (const auto &v : values)
        band.AddValue(v.first, v.second);
    band.templ = Rvf(html);
    band.FillBand();
    auto doc = std::make_unique<QTextDocument>();
    LoadRVF(*doc, band.output);
    return doc;
}

Qt::Alignment HAlign(const QTextBlock &block)
{
    // The mask drops vertical and absolute flags, so the result can be compared with a single
    // horizontal one. Qt reports a block without an alignment of its own as AlignLeft.
    return block.blockFormat().alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
}

QStringList BlockTexts(const QTextDocument &doc)
{
    QStringList texts;
    // Walks blocks in document order, including those inside table cells. Empty paragraphs yield
    // empty strings, so a leftover or lost paragraph shows up as a different list.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        texts.append(b.text());
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus _data runs before it and
// supplies its rows, so the two names must stay in step.
class TestURVReporter : public QObject {
    Q_OBJECT

private slots:
    void textTests();
    void replaceTexts_data();
    void replaceTexts();
    void keepsItemStyle();
    void twoLinesBecomeTwoParagraphs();
    void placeholderInTableCell();
    void firstValueWins();
    void logLines();
    void printBandOutsideRun();
    void runReportJoinsInPrintOrder();
    void runReportFreesOnError();
    void joinedCopiesStayInOnePart_data();
    void joinedCopiesStayInOnePart();
    void richValues();
    void rtfOutput();
    void whiteSpaceSurvivesJoining_data();
    void whiteSpaceSurvivesJoining();
    void zeroMargins();
};

void TestURVReporter::textTests()
{
    QVERIFY(IsRVFText(QByteArrayView("-8 1\n<html>")));
    // Both recognisers take bytes as well as UTF-16 text, because stored documents are byte arrays
    // while band values are strings.
    QVERIFY(IsRVFText(QStringView(u"-8 1")));
    QVERIFY(!IsRVFText(QByteArrayView("-8 2")));
    QVERIFY(IsRTFText(QByteArrayView("{\\rtf1")));
    QVERIFY(!IsRTFText(QByteArrayView("{\\rtf")));  // five bytes are not enough
    // The match is case-sensitive: the upper-case control word is refused although the text is
    // long enough.
    QVERIFY(!IsRTFText(QStringView(u"{\\RTF1 x")));
}

void TestURVReporter::replaceTexts_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("values"); // name, value, name, value ...
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("position and text") << "<p>Pos. [C1]: [C2]</p>" << QStringList{"[C1]", "1.2", "[C2]", "Mauer"}
                                       << QStringList{"Pos. 1.2: Mauer"};
    // The later opening bracket starts the placeholder and the earlier one stays as text, so [[C1]
    // with X gives [X.
    QTest::newRow("double opening bracket") << "<p>[[C1]</p>" << QStringList{"[C1]", "X"} << QStringList{"[X"};
    // A placeholder ends at its first closing bracket; the second one is ordinary text.
    QTest::newRow("double closing bracket") << "<p>[C1]]</p>" << QStringList{"[C1]", "X"} << QStringList{"X]"};
    // Inserted text is not scanned again. [C1] becomes the literal [C2], even though [C2] has the
    // value Y.
    QTest::newRow("value with placeholder stays literal")
        << "<p>[C1]</p>" << QStringList{"[C1]", "[C2]", "[C2]", "Y"} << QStringList{"[C2]"};
    QTest::newRow("unknown name vanishes") << "<p>a[XYZ]b</p>" << QStringList{"[C1]", "X"} << QStringList{"ab"};
    // The lower-case name is unknown and becomes empty, yet one empty paragraph is expected, since
    // a QTextDocument has at least one block.
    QTest::newRow("names are case-sensitive") << "<p>[c1]</p>" << QStringList{"[C1]", "X"} << QStringList{""};
    QTest::newRow("unmatched brackets stay") << "<p>a]b[c</p>" << QStringList{} << QStringList{"a]b[c"};
    // A paragraph left without content by its placeholders is removed completely, so Kopf and Fuss
    // become neighbours with no blank line between them.
    QTest::newRow("empty value alone removes the paragraph")
        << "<p>Kopf</p><p>[C1]</p><p>Fuss</p>" << QStringList{"[C1]", ""} << QStringList{"Kopf", "Fuss"};
    QTest::newRow("empty first paragraph removed")
        << "<p>[C1]</p><p>Fuss</p>" << QStringList{"[C1]", ""} << QStringList{"Fuss"};
    // Two blanks remain, one from each side of the bold run. HTML collapses white space when the
    // template is read, before the value is put in, so they are not merged.
    QTest::newRow("empty value beside other text")
        << "<p>a <b>[C1]</b> b</p>" << QStringList{"[C1]", ""} << QStringList{"a  b"};
    // The blank between the two placeholders belongs to the template and does not count as
    // content, so the paragraph still goes.
    QTest::newRow("paragraph of placeholders that all become empty goes")
        << "<p>Kopf</p><p>[C1] <b>[C2]</b></p><p>Fuss</p>" << QStringList{"[C1]", "", "[C2]", ""}
        << QStringList{"Kopf", "Fuss"};
    QTest::newRow("unknown names count as empty")
        << "<p>Kopf</p><p>[XYZ][C1]\t</p>" << QStringList{"[C1]", ""} << QStringList{"Kopf"};
    // Only the empty value disappears. The template's blank stays in front of x, which gives " x".
    QTest::newRow("one value given keeps the paragraph")
        << "<p>[C1] [C2]</p><p>Fuss</p>" << QStringList{"[C1]", "", "[C2]", "x"} << QStringList{" x", "Fuss"};
    // Blanks that come from a value count as content, unlike blanks from the template two cases
    // above.
    QTest::newRow("a value of blanks keeps the paragraph")
        << "<p>[C1]</p><p>Fuss</p>" << QStringList{"[C1]", "  "} << QStringList{"  ", "Fuss"};
    QTest::newRow("text beside empty values keeps the paragraph")
        << "<p>Menge: [C1][C2]</p>" << QStringList{"[C1]", "", "[C2]", ""} << QStringList{"Menge: "};
    // A line break at the end of a value does not open another paragraph: "a\r\n" gives one
    // paragraph, not a second empty one.
    QTest::newRow("value with trailing line break")
        << "<p>[C1]</p>" << QStringList{"[C1]", "a\r\n"} << QStringList{"a"};
    // Either character alone breaks the line. Text before the placeholder joins the first line and
    // text after it the last, so x[C1]y becomes xa, b and cy.
    QTest::newRow("line feed and carriage return alone")
        << "<p>x[C1]y</p>" << QStringList{"[C1]", "a\nb\rc"} << QStringList{"xa", "b", "cy"};
}

void TestURVReporter::replaceTexts()
{
    QFETCH(QString, html);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);
    QList<QPair<QString, QString>> pairs;
    // Takes the list two at a time; the bound i + 1 keeps the value index inside the list, and an
    // empty list gives no pairs.
    for (int i = 0; i + 1 < values.size(); i += 2)
        pairs.append({values[i], values[i + 1]});
    const auto doc = Fill(html, pairs);
    QCOMPARE(BlockTexts(*doc), expected);
}

void TestURVReporter::keepsItemStyle()
{
    const auto doc = Fill(QStringLiteral("<p align=\"right\">Kopf <span style=\"font-weight:700; color:#c00000; "
                                         "font-size:14pt\">Pos. [C1]: [C2]</span></p>"),
                          {{"[C1]", "1.2"}, {"[C2]", "Mauer"}});
    const QTextBlock block = doc->firstBlock();
    QCOMPARE(block.text(), QStringLiteral("Kopf Pos. 1.2: Mauer"));
    QCOMPARE(HAlign(block), Qt::AlignRight);
    QTextCursor cursor(block);
    // charFormat describes the character before the cursor. "Kopf " takes offsets 0 to 4, so
    // offset 6 reads the P at offset 5, the first character of the span.
    cursor.setPosition(block.position() + 6); // inside "Pos. 1.2: Mauer"
    QCOMPARE(cursor.charFormat().fontWeight(), 700);
    QCOMPARE(cursor.charFormat().foreground().color(), QColor(0xc0, 0, 0));
    QCOMPARE(cursor.charFormat().fontPointSize(), 14.0);
    // length() counts the paragraph separator, so length - 1 is the end of the text. With 20
    // characters the cursor stands at 20 and reads the last letter of the inserted Mauer.
    cursor.setPosition(block.position() + block.length() - 1);
    QCOMPARE(cursor.charFormat().fontWeight(), 700);
    cursor.setPosition(block.position() + 2); // "Kopf" keeps its own style
    QVERIFY(cursor.charFormat().fontWeight() < 700);
}

void TestURVReporter::twoLinesBecomeTwoParagraphs()
{
    const auto doc = Fill(QStringLiteral("<p>Vor</p><p align=\"center\" style=\"margin-left:12px\">"
                                         "<i style=\"color:#0000ff\">[C1]</i></p><p>Nach</p>"),
                          {{"[C1]", "a\r\nb"}});
    // This comparison also guards the loop below: it leaves the test on a mismatch, and without a
    // paragraph "Nach" the loop would not end.
    QCOMPARE(BlockTexts(*doc), (QStringList{"Vor", "a", "b", "Nach"}));
    // Visits a and b, the two paragraphs made from one. Both must carry the block format of the
    // template paragraph and the character format of the placeholder.
    for (QTextBlock b = doc->firstBlock().next(); b.text() != QLatin1String("Nach"); b = b.next()) {
        QCOMPARE(HAlign(b), Qt::AlignHCenter);
        QCOMPARE(b.blockFormat().leftMargin(), 12.0);
        const QTextCharFormat f = b.begin().fragment().charFormat();
        QVERIFY(f.fontItalic());
        QCOMPARE(f.foreground().color(), QColor(Qt::blue));
    }
    // The centring must not spill over into the paragraph after the split one.
    QCOMPARE(HAlign(doc->lastBlock()), Qt::AlignLeft);
}

void TestURVReporter::placeholderInTableCell()
{
    const auto doc = Fill(QStringLiteral("<p>[C1]</p><table border=\"1\"><tr><td>A [C1]</td><td><b>[C2]</b></td></tr>"
                                         "<tr><td>[C3]</td><td>fest</td></tr></table><p>Ende [C2]</p>"),
                          {{"[C1]", "eins"}, {"[C2]", "zwei"}, {"[C3]", ""}});
    QTextTable *table = nullptr;
    // Keeps the first child frame that is a table; later frames leave the pointer alone.
    for (QTextFrame *f : doc->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable *>(f);
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    auto cellText = [&](int r, int c) {
        QTextCursor a = table->cellAt(r, c).firstCursorPosition();
        // Selects the whole cell. selectedText marks a paragraph break with a separator character,
        // so a surplus paragraph in the cell would make the comparison fail.
        a.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return a.selectedText();
    };
    QCOMPARE(cellText(0, 0), QStringLiteral("A eins"));
    QCOMPARE(cellText(0, 1), QStringLiteral("zwei"));
    QCOMPARE(cellText(1, 0), QString()); // the cell keeps its one empty paragraph
    QCOMPARE(cellText(1, 1), QStringLiteral("fest"));
    // At the start of a non-empty block charFormat describes the following character, here the z
    // of zwei, so the value has taken the bold style of its placeholder.
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().charFormat().fontWeight(), 700);
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("eins"));
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("Ende zwei"));
}

void TestURVReporter::firstValueWins()
{
    TJSBand band(QStringLiteral("x"));
    band.AddValue(QStringLiteral("[C8]"), QStringLiteral("erster"));
    band.AddValue(QStringLiteral("[C8]"), QStringLiteral("zweiter"));
    // Preset to the opposite of the expected result, which proves that a hit writes the flag. The
    // name is looked up without the brackets it was added with.
    bool rich = true;
    QCOMPARE(band.LookupValue(QStringLiteral("C8"), rich), QStringLiteral("erster"));
    QCOMPARE(rich, false);
    rich = true;
    // An unknown name gives an empty string and does not touch the flag, so a caller that reads
    // the flag after a miss sees its own initial value.
    QCOMPARE(band.LookupValue(QStringLiteral("C9"), rich), QString());
    QCOMPARE(rich, true); // left as it was
    const auto doc = Fill(QStringLiteral("<p>[C8]</p>"), {{"[C8]", "erster"}, {"[C8]", "zweiter"}});
    QCOMPARE(doc->toPlainText(), QStringLiteral("erster"));
}

void TestURVReporter::logLines()
{
    // The constructor strips blanks and tabs around the name, which matters because report
    // callbacks compare band.name exactly.
    TJSBand band(QStringLiteral("  detailheader\t"));
    QCOMPARE(band.name, QStringLiteral("detailheader"));
    QStringList log;
    band.AddValue(QStringLiteral("[C1]"), QStringLiteral("1,5"), &log);
    // Document contents added with kind 1 are logged as a fixed phrase instead of their markup.
    // The next value does the same for the stored form.
    band.AddValue(QStringLiteral("[R]"), QStringLiteral("{\\rtf1 x}"), &log, 1);
    band.AddValue(QStringLiteral("[V]"), QStringLiteral("-8 1\n<html/>"), &log, 1);
    // One character short of what IsRTFText accepts and added with the default kind, so it is
    // logged as it stands.
    band.AddValue(QStringLiteral("[K]"), QStringLiteral("{\\rtf"), &log);
    // Without a log list the value is stored but not logged, hence five values against four log
    // lines.
    band.AddValue(QStringLiteral("[N]"), QStringLiteral("ohne Log"));
    QCOMPARE(log, (QStringList{QStringLiteral("[C1]=1,5"), QStringLiteral("[R]=Binäre Daten"),
                               QStringLiteral("[V]=Binäre Daten"), QStringLiteral("[K]={\\rtf")}));
    QCOMPARE(band.values.size(), 5);
    band.ClearValues();
    QVERIFY(band.values.isEmpty());
}

void TestURVReporter::printBandOutsideRun()
{
    TJSReport report;
    TJSBand *band = report.AddBand(QStringLiteral("a"));
    try {
        report.PrintBand(band);
        // Reached only if PrintBand returned normally; QFAIL then ends the test.
        QFAIL("no error");
    } catch (const EKXError &e) {
        QCOMPARE(e.message(), QStringLiteral("PrintList or CurrentBand is nil"));
    }
    // The call without a band fails in the same way, as there is no current band outside a run.
    QVERIFY_THROWS_EXCEPTION(EKXError, report.PrintBand());
}

// A copy printed to be joined to its neighbour shares its part, so the page
// layout keeps them on one page: a heading with its first row, a subtotal
// with its last.
void TestURVReporter::joinedCopiesStayInOnePart_data()
{
    using J = TJSReport::TBandJoin;
    QTest::addColumn<QList<J>>("joins"); // of four copies, in print order
    // One string per expected part, holding the numbers of its copies separated by blanks.
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("each its own") << QList<J>{J::Part, J::Part, J::Part, J::Part}
                                  << QStringList{"1", "2", "3", "4"};
    QTest::newRow("heading with the next") << QList<J>{J::WithNext, J::Part, J::Part, J::Part}
                                           << QStringList{"1 2", "3", "4"};
    // Joins chain: copy 2 holds on to 3 and 3 to 4, so the three share one part although copy 4
    // itself asks for its own.
    QTest::newRow("two headings and a row") << QList<J>{J::Part, J::WithNext, J::WithNext, J::Part}
                                            << QStringList{"1", "2 3 4"};
    QTest::newRow("subtotal with the previous") << QList<J>{J::Part, J::Part, J::WithPrevious, J::Part}
                                                << QStringList{"1", "2 3", "4"};
    // Copy 1 reaches forward to 2 and copy 3 back to it, giving "1 2 3". Copy 4 asks for a next
    // copy that does not exist and simply forms the last part.
    QTest::newRow("heading, row, subtotal") << QList<J>{J::WithNext, J::Part, J::WithPrevious, J::WithNext}
                                            << QStringList{"1 2 3", "4"};
}

void TestURVReporter::joinedCopiesStayInOnePart()
{
    QFETCH(QList<TJSReport::TBandJoin>, joins);
    QFETCH(QStringList, parts);
    TJSReport report;
    report.AddBand(QStringLiteral("detail"))->templ = Rvf(QStringLiteral("<p>[N]</p>"));
    QByteArray out;
    report.RunReport(kReportFormatRVF, out, [&](TJSReport &r, TJSBand &band) {
        for (qsizetype i = 0; i < joins.size(); ++i) {
            // Needed before each copy: the first value added under a name wins, so without
            // clearing, the four copies would print 1.
            band.ClearValues();
            band.AddValue(QStringLiteral("[N]"), QString::number(i + 1));
            r.PrintBand(&band, joins[i]);
        }
    });
    QStringList found;
    for (const QString &body : SplitRVFParts(out).bodies) {
        QTextDocument part;
        part.setHtml(body);
        // simplified turns the line breaks between paragraphs into blanks, so a part with copies 1
        // and 2 reads "1 2".
        found.append(part.toPlainText().simplified());
    }
    QCOMPARE(found, parts);
}

void TestURVReporter::runReportJoinsInPrintOrder()
{
    TJSReport report;
    report.AddBand(QStringLiteral("head"))->templ = Rvf(QStringLiteral("<h1 align=\"center\">Kopf [N]</h1>"));
    report.AddBand(QStringLiteral("detail"))->templ = Rvf(QStringLiteral("<p><b>[N]</b>: [T]</p>"));
    // Has no template. The callback is still called for it and may print it, but it must add no
    // paragraph to the result.
    report.AddBand(QStringLiteral("empty"));
    report.AddBand(QStringLiteral("foot"))->templ = Rvf(QStringLiteral("<p align=\"right\">Ende</p>"));
    QStringList seen;
    QByteArray out;
    report.RunReport(kReportFormatRVF, out, [&](TJSReport &r, TJSBand &band) {
        seen.append(band.name);
        // During the callback the current band is the one passed in, which is what PrintBand
        // without arguments relies on. A failed comparison here leaves only the lambda, not the
        // test.
        QCOMPARE(r.CurrentBand(), &band);
        if (band.name == QLatin1String("detail")) {
            for (int i = 1; i <= 3; ++i) {
                band.ClearValues();
                band.AddValue(QStringLiteral("[N]"), QString::number(i));
                band.AddValue(QStringLiteral("[T]"), QStringLiteral("Zeile %1").arg(i));
                r.PrintBand();
            }
        } else {
            band.ClearValues();
            // Fills [N] in the head. The foot has no placeholder and ignores the value.
            band.AddValue(QStringLiteral("[N]"), QStringLiteral("X"));
            r.PrintBand(&band);
        }
    });
    // The callback runs once per band in the order the bands were added, however many copies each
    // one prints.
    QCOMPARE(seen, (QStringList{"head", "detail", "empty", "foot"}));
    // The current band is reset when the run ends, so the report is back in its state before the
    // run.
    QVERIFY(!report.CurrentBand());
    QVERIFY(IsRVFText(out));
    QTextDocument doc;
    LoadRVF(doc, out);
    QCOMPARE(BlockTexts(doc), (QStringList{"Kopf X", "1: Zeile 1", "2: Zeile 2", "3: Zeile 3", "Ende"}));
    QCOMPARE(HAlign(doc.firstBlock()), Qt::AlignHCenter);
    QCOMPARE(HAlign(doc.lastBlock()), Qt::AlignRight);
    QCOMPARE(doc.firstBlock().next().begin().fragment().charFormat().fontWeight(), 700);
    // Outside the run printing fails again.
    QVERIFY_THROWS_EXCEPTION(EKXError, report.PrintBand());
}

void TestURVReporter::runReportFreesOnError()
{
    TJSReport report;
    // Not in the stored form, so the run must end with an exception instead of producing output.
    report.AddBand(QStringLiteral("a"))->templ = QByteArray("kein Dokument");
    QByteArray out;
    QVERIFY_THROWS_EXCEPTION(EKXError, report.RunReport(kReportFormatRVF, out,
                                                         [](TJSReport &r, TJSBand &) { r.PrintBand(); }));
    // The run state has to be cleared on the error path too. Otherwise a later PrintBand would be
    // taken as part of a run that is already over.
    QVERIFY(!report.CurrentBand());
    QVERIFY_THROWS_EXCEPTION(EKXError, report.PrintBand(report.Bands(0)));
}

void TestURVReporter::richValues()
{
    TJSBand band(QStringLiteral("x"));
    // The null pointer skips logging and kind 1 marks the value as rich text, so its control words
    // are interpreted rather than printed. The escape \'e4 takes exactly two hex digits and gives
    // ä; the g after it is text.
    band.AddValue(QStringLiteral("[R]"), QStringLiteral("{\\rtf1\\ansi{\\b fett} und {\\i schr\\'e4g}\\par}"),
                  nullptr, 1);
    band.templ = Rvf(QStringLiteral("<p align=\"center\">[R]</p><p>Ende</p>"));
    band.FillBand();
    QTextDocument doc;
    LoadRVF(doc, band.output);
    QCOMPARE(doc.firstBlock().text(), QStringLiteral("fett und schräg"));
    // Paragraph format comes from the template and character format from the value: the RTF sets
    // no alignment, while the bold of "fett" is its own.
    QCOMPARE(HAlign(doc.firstBlock()), Qt::AlignHCenter);
    QCOMPARE(doc.firstBlock().begin().fragment().charFormat().fontWeight(), 700);
    QCOMPARE(doc.lastBlock().text(), QStringLiteral("Ende"));
}

void TestURVReporter::rtfOutput()
{
    QByteArray out;
    TJSReport::JoinDocuments({Rvf(QStringLiteral("<p>Eins</p>")), Rvf(QStringLiteral("<p>Zwei</p>"))},
                             kReportFormatRTF, true, true, out);
    QVERIFY(IsRTFText(out));
    QTextDocument doc;
    LoadRTF(doc, out);
    QCOMPARE(BlockTexts(doc), (QStringList{"Eins", "Zwei"}));
    // The policy is a set of flags, so it is tested with a mask. The break sits before the second
    // part only; one before the first paragraph would put an empty page in front.
    QVERIFY(doc.lastBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QVERIFY(!(doc.firstBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore));
}

void TestURVReporter::whiteSpaceSurvivesJoining_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("RVF") << kReportFormatRVF;
    QTest::newRow("RTF") << kReportFormatRTF;
}

// Tabs, runs of blanks and leading blanks, from the template and from the
// values, stay as they are through printing the bands and joining them.
void TestURVReporter::whiteSpaceSurvivesJoining()
{
    QFETCH(int, format);
    TJSReport report;
    TJSBand *head = report.AddBand(QStringLiteral("head"));
    // pre-wrap is essential in these templates, since setHtml would otherwise collapse the very
    // blanks and tabs the test is about.
    head->templ = Rvf(QStringLiteral("<p style=\"white-space:pre-wrap\">  [A]  [N]</p>"));
    TJSBand *rows = report.AddBand(QStringLiteral("rows"));
    rows->templ = Rvf(QStringLiteral("<p style=\"white-space:pre-wrap\">[C1]\t[C2]</p>"
                                     "<table><tr><td><p style=\"white-space:pre-wrap\">   [C2]</p></td></tr></table>"));
    QByteArray out;
    report.RunReport(format, out, [](TJSReport &r, TJSBand &band) {
        if (band.name == QLatin1String("head")) {
            band.AddValue(QStringLiteral("[A]"), QStringLiteral("Becker,  Heilbronn"));
            band.AddValue(QStringLiteral("[N]"), QStringLiteral("Neubau"));
            r.PrintBand();
            return;
        }
        // The first value carries a tab next to the template's own tab, the second leading blanks
        // at the start of a paragraph. Each pass prints one text line and one table.
        for (const QString &v : {QStringLiteral("1\t2"), QStringLiteral("   drei")}) {
            band.ClearValues();
            band.AddValue(QStringLiteral("[C1]"), v);
            band.AddValue(QStringLiteral("[C2]"), QStringLiteral("a    b"));
            r.PrintBand();
        }
    });
    QTextDocument doc;
    if (format == kReportFormatRTF)
        LoadRTF(doc, out);
    else
        LoadRVF(doc, out);
    QStringList texts = BlockTexts(doc);
    texts.removeAll(QString()); // the paragraph every table is followed by
    // Traced for the head: two blanks, the value with its inner double blank, two blanks, then
    // Neubau. The first row gives "1\t2", the template's tab and "a    b"; its cell adds three
    // blanks in front.
    QCOMPARE(texts, (QStringList{"  Becker,  Heilbronn  Neubau", "1\t2\ta    b", "   a    b", "   drei\ta    b",
                                 "   a    b"}));
}

void TestURVReporter::zeroMargins()
{
    const QList<QByteArray> parts{Rvf(QStringLiteral("<p>Eins</p>")), Rvf(QStringLiteral("<p>Zwei</p>"))};
    QByteArray rtf;
    TJSReport::JoinDocuments(parts, kReportFormatRTF, true, false, rtf);
    // RTF measures margins in twips, 1440 to the inch. Zero has to be written out, because a
    // reader applies its own default when the control words are absent. The 1134 below is about 20
    // mm.
    QVERIFY2(rtf.contains("\\margl0\\margr0\\margt0\\margb0"), rtf.constData());
    TJSReport::JoinDocuments(parts, kReportFormatRTF, false, false, rtf);
    QVERIFY2(rtf.contains("\\margl1134\\margr1134\\margt1134\\margb1134"), rtf.constData());

    // The stored form keeps them: the loaded document has no margin at all.
    QByteArray rvf;
    TJSReport::JoinDocuments(parts, kReportFormatRVF, true, false, rvf);
    QTextDocument doc;
    LoadRVF(doc, rvf);
    // The result can also be empty, as checked further down, so stored zero margins are distinct
    // from no stored margins.
    QVERIFY(DocumentPageMargins(doc) == QMarginsF());
    QCOMPARE(doc.documentMargin(), 0.0);
    QCOMPARE(BlockTexts(doc), (QStringList{"Eins", "Zwei"}));
    QTextDocument again;
    // Saving and loading once more must keep the zeros, so they survive a document being stored
    // again.
    LoadRVF(again, SaveRVF(doc));
    QVERIFY(DocumentPageMargins(again) == QMarginsF());

    TJSReport::JoinDocuments(parts, kReportFormatRVF, false, false, rvf);
    // Loads into the document that still has zero margins from before. LoadRVF must therefore
    // reset both the page margins and the document margin, not only set them when the input names
    // some.
    LoadRVF(doc, rvf);
    QVERIFY(!DocumentPageMargins(doc));
    QVERIFY(doc.documentMargin() > 0);
}

// Creates the application object that text documents and fonts need, then runs the test class. The
// moc file is included after it because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestURVReporter)
#include "test_URVReporter.moc"
