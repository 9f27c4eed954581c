/*
 * Checks that report documents keep their content when they are saved and loaded as RVF, a
 * signature line followed by HTML, or as RTF, and when RVF texts are joined, split or given a
 * title. TemplateHtml provides one document with many formats; the round trips save it, load it
 * into a fresh QTextDocument and pass that to VerifyFormats. Faulty input must either raise
 * EKXError or still give a document. LibreOffice serves as an outside check in both directions, on
 * a stored file of its own and by converting our RTF. Each test builds its own documents, so the
 * tests do not depend on one another.
 */
#include "ReportTestSupport.h"

#include "report/URTF.h"
#include "report/URVDocument.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

namespace {

// A small PNG as a data: URL.
QString PngDataUrl()
{
    // The 8 by 4 pixels differ from the 16 by 8 at which the template shows the picture, so a test
    // can tell the pixels from the displayed size. One colour makes any pixel a fair sample.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0x40));
    QByteArray png;
    // The buffer writes into png, which holds the finished file once save() has returned.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A template using everything the printout templates use.
QString TemplateHtml()
{
    // arg() replaces "%1" and leaves "100%" and "30%" alone, because no digit follows their
    // percent sign. The parentheses in the link, the euro sign and the umlauts are there because
    // they need care when written to another format.
    return QStringLiteral(
               "<p align=\"center\" style=\"margin-top:6px; margin-bottom:4px\"><span style=\"font-size:16pt; "
               "font-weight:700; color:#1f3864\">Kalkulation [AUFTRAG]</span></p>"
               "<p align=\"right\">Normal <b>fett</b> <i>kursiv</i> <u>unter</u> <s>durch</s> "
               "<span style=\"color:#c00000\">rot</span> <span style=\"background-color:#ffff00\">gelb</span> "
               "<a href=\"https://example.org/a(b)\">Netz</a> <a href=\"#ziel\">Sprung</a> "
               "<a name=\"ziel\"></a>Anker € Größe</p>"
               "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" style=\"border-collapse:collapse\">"
               "<thead><tr><th bgcolor=\"#d9e2f3\" width=\"30%\">Menge</th><th>Preis</th></tr></thead>"
               "<tr><td align=\"right\">[Menge]</td><td><b>[Preis]</b></td></tr></table>"
               "<p>Bild: <img src=\"%1\" width=\"16\" height=\"8\" /></p>")
        .arg(PngDataUrl());
}

// Looks only at frames directly below the root, so a table nested in a cell is not found. Gives
// null when there is none, which callers check before use.
QTextTable *FirstTable(const QTextDocument &doc)
{
    for (QTextFrame *f : doc.rootFrame()->childFrames())
        if (auto *t = qobject_cast<QTextTable *>(f))
            return t;
    return nullptr;
}

// charFormat() describes the character before the cursor, so the cursor goes one behind the start:
// for a word at 10 it stands at 11 and reads character 10. The search ignores case, also finds
// parts of words and takes the first hit, so the word must occur first where it is meant. The
// const_cast only satisfies the cursor's constructor; nothing is changed.
QTextCharFormat FormatAt(const QTextDocument &doc, const QString &word)
{
    const QTextCursor found = doc.find(word);
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

// The alignment can also carry vertical flags; the mask removes them so that it can be compared
// with one horizontal value.
Qt::Alignment HAlign(const QTextBlock &block)
{
    return block.blockFormat().alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
}

// Selects from the first to the last position of the cell. Several paragraphs would come back
// joined by Qt's paragraph separator, not by a line break.
QString CellText(QTextTable *table, int r, int c)
{
    QTextCursor a = table->cellAt(r, c).firstCursorPosition();
    a.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return a.selectedText();
}

// Checks the formats the templates rely on; shared by the RVF and RTF tests.
void VerifyFormats(const QTextDocument &doc, bool viaRtf)
{
    // FormatAt returns a default format's values for anything lost on the way, so each line here
    // fails on its own when one format is dropped.
    QCOMPARE(FormatAt(doc, QStringLiteral("fett")).fontWeight(), 700);
    QVERIFY(FormatAt(doc, QStringLiteral("kursiv")).fontItalic());
    QVERIFY(FormatAt(doc, QStringLiteral("unter")).fontUnderline());
    QVERIFY(FormatAt(doc, QStringLiteral("durch")).fontStrikeOut());
    QCOMPARE(FormatAt(doc, QStringLiteral("rot")).foreground().color(), QColor(0xc0, 0, 0));
    QCOMPARE(FormatAt(doc, QStringLiteral("gelb")).background().color(), QColor(0xff, 0xff, 0));
    QCOMPARE(FormatAt(doc, QStringLiteral("Kalkulation")).fontPointSize(), 16.0);
    QCOMPARE(FormatAt(doc, QStringLiteral("Kalkulation")).foreground().color(), QColor(0x1f, 0x38, 0x64));
    QCOMPARE(FormatAt(doc, QStringLiteral("Netz")).anchorHref(), QStringLiteral("https://example.org/a(b)"));
    QCOMPARE(FormatAt(doc, QStringLiteral("Sprung")).anchorHref(), QStringLiteral("#ziel"));
    QVERIFY(doc.toPlainText().contains(QStringLiteral("Anker € Größe")));
    QCOMPARE(HAlign(doc.firstBlock()), Qt::AlignHCenter);
    QCOMPARE(HAlign(doc.firstBlock().next()), Qt::AlignRight);
    QCOMPARE(doc.firstBlock().blockFormat().topMargin(), 6.0);
    QCOMPARE(doc.firstBlock().blockFormat().bottomMargin(), 4.0);
    QTextTable *table = FirstTable(doc);
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(CellText(table, 0, 0), QStringLiteral("Menge"));
    QCOMPARE(CellText(table, 1, 1), QStringLiteral("[Preis]"));
    // At the start of a block that has text, charFormat() gives the format of the character after
    // the cursor, so this reads the first letter of the cell.
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().charFormat().fontWeight(), 700);
    QCOMPARE(HAlign(table->cellAt(1, 0).firstCursorPosition().block()), Qt::AlignRight);
    QCOMPARE(table->cellAt(0, 0).format().background().color(), QColor(0xd9, 0xe2, 0xf3));
    QCOMPARE(table->format().headerRowCount(), 1);
    QVERIFY(table->format().border() > 0);
    // The percentage width of a column is the one thing not asked of a document that went through
    // RTF.
    if (!viaRtf)
        QCOMPARE(table->format().columnWidthConstraints().value(0), QTextLength(QTextLength::PercentageLength, 30));
    // The image keeps its pixels and its size.
    const QTextCursor picture = doc.find(QString(QChar::ObjectReplacementCharacter));
    QVERIFY(!picture.isNull());
    QTextCursor at(const_cast<QTextDocument *>(&doc));
    // Just behind the picture, where charFormat() gives the picture's own format.
    at.setPosition(picture.selectionEnd());
    const QTextImageFormat image = at.charFormat().toImageFormat();
    QVERIFY(image.isValid());
    QCOMPARE(image.width(), 16.0);
    QCOMPARE(image.height(), 8.0);
    // The format holds only a name; the pixels are a resource of the document under that name.
    // Their size stays 8 by 4 while the format shows them at 16 by 8.
    const QImage pixels = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    QCOMPARE(pixels.size(), QSize(8, 4));
    QCOMPARE(pixels.pixelColor(3, 2), QColor(0x20, 0x80, 0x40));
}

bool RunLibreOffice(const QString &format, const QString &input, const QString &outDir)
{
    QProcess lo;
    lo.start(QStringLiteral("libreoffice"),
             {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + outDir + "/profile",
              QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir, input});
    constexpr int kLibreOfficeTimeoutMs = 60000;
    // False when the program cannot be started, takes longer than a minute or ends with an error
    // code.
    return lo.waitForFinished(kLibreOfficeTimeoutMs) && lo.exitCode() == 0;
}

} // namespace

// Qt Test pairs a test with the slot of the same name ending in _data and runs it once for each
// row that slot adds.
class TestURVDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kxtest::useGermanLocale(); }
    void rvfRoundTrip();
    void rvfErrors();
    void resourceImagesAreEmbedded();
    void joinDocuments();
    void splitJoinedParts();
    void titleSet_data();
    void titleSet();
    void rtfRoundTrip();
    void rtfReaderDetails_data();
    void rtfReaderDetails();
    void rtfFromLibreOffice();
    void rtfOpensInLibreOffice();
};

void TestURVDocument::titleSet_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("expected");
    // The head expected when the text has neither a head nor a body tag to build on.
    const QByteArray fallbackHead = "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
                                    "p, li { white-space: pre-wrap; }\n</style>";
    // The old title has to go, not stand beside the new one, and the "&" of "Neu & Co" must be
    // escaped in HTML.
    QTest::newRow("title replaced")
        << QByteArray("<html><head><title>Alt</title></head><body><p>x</p></body></html>")
        << QByteArray("<html><head><title>Neu &amp; Co</title></head><body><p>x</p></body></html>");
    // The opening tags keep their capitals, while the end is written anew in lower case and the
    // line breaks around it disappear. The two bytes C3 A4 are one letter in UTF-8 and must stay
    // together.
    QTest::newRow("upper case, text after the body")
        << QByteArray("<HTML><HEAD></HEAD><BODY style=\"a\"><p>\xC3\xA4</p></BODY>\n</HTML>\n")
        << QByteArray("<HTML><HEAD><title>Neu &amp; Co</title></HEAD><BODY style=\"a\"><p>\xC3\xA4</p></body></html>");
    QTest::newRow("no body tag") << QByteArray("<p>nur</p>")
                                 << fallbackHead + "<title>Neu &amp; Co</title></head><body><p>nur</p></body></html>";
    // With a body tag present, a plain head is put in front of it and no style is added; no
    // opening html tag is made up either.
    QTest::newRow("no head") << QByteArray("<body><p>y</p></body>")
                             << QByteArray("<head><title>Neu &amp; Co</title></head><body><p>y</p></body></html>");
    QTest::newRow("body not closed") << QByteArray("<html><head></head><body><p>z</p>")
                                     << QByteArray("<html><head><title>Neu &amp; Co</title></head><body><p>z</p></body></html>");
    // The byte FF cannot occur in UTF-8. It becomes the replacement character U+FFFD, the bytes EF
    // BF BD.
    QTest::newRow("faulty UTF-8 replaced")
        << QByteArray("<html><head></head><body><p>\xFF</p></body></html>")
        << QByteArray("<html><head><title>Neu &amp; Co</title></head><body><p>\xEF\xBF\xBD</p></body></html>");
    QTest::newRow("empty") << QByteArray() << fallbackHead + "<title>Neu &amp; Co</title></head><body></body></html>";
}

// The order's title goes into the head of a stored printout; the body is
// kept as it is, ended as a body ends.
void TestURVDocument::titleSet()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, expected);
    const QByteArray header = QByteArray(kRVFSignature) + '\n';
    // The signature line must come out unchanged in front of the edited HTML, or the result could
    // no longer be loaded as RVF.
    QCOMPARE(WithRVFTitle(header + html, QStringLiteral("Neu & Co")), header + expected);
    // Without the signature line each row is refused, the empty one too, although LoadRVF accepts
    // empty input.
    QVERIFY_THROWS_EXCEPTION(EKXError, WithRVFTitle(html, QStringLiteral("Neu")));
}

void TestURVDocument::rvfRoundTrip()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(TemplateHtml());
    const QByteArray first = SaveRVF(doc);
    QVERIFY(first.startsWith("-8 1\n"));
    QVERIFY(IsRVFText(first));

    QTextDocument loaded;
    // loaded was not prepared like doc, so the report's default font checked at the end must come
    // from LoadRVF itself.
    LoadRVF(loaded, first);
    VerifyFormats(loaded, false);
    // Saved again, the template keeps its formats; from then on every load
    // and save gives the same bytes (the first load only moves a header
    // cell's background into its paragraphs as well).
    const QByteArray second = SaveRVF(loaded);
    QTextDocument again;
    LoadRVF(again, second);
    VerifyFormats(again, false);
    QCOMPARE(SaveRVF(again), second);
    QCOMPARE(loaded.defaultFont(), ReportDefaultFont());
}

void TestURVDocument::rvfErrors()
{
    QTextDocument doc;
    // No bytes at all count as an empty document and not as an error.
    LoadRVF(doc, QByteArray());
    QVERIFY(doc.isEmpty());
    // Each loader refuses the other's format by its beginning and does not read it as plain text.
    QVERIFY_THROWS_EXCEPTION(EKXError, LoadRVF(doc, QByteArray("{\\rtf1 x}")));
    QVERIFY_THROWS_EXCEPTION(EKXError, LoadRTF(doc, QByteArray("-8 1\n<p>x</p>")));
    // Truncated or nonsensical RTF still gives a document, never a hang.
    LoadRTF(doc, QByteArray("{\\rtf1{{{\\b offen"));
    QCOMPARE(doc.toPlainText(), QStringLiteral("offen"));
    // Ends in the middle of a two-digit hex code. Nothing is compared: the loader just has to
    // return without an exception.
    LoadRTF(doc, QByteArray("{\\rtf1 \\'4"));
    // Announces 999999 raw bytes where only a few follow, so the reader has to stop at the end of
    // the data.
    LoadRTF(doc, QByteArray("{\\rtf1 \\bin999999 x}"));
    // The number does not fit into 32 bits; it gives no character, and "x" is what remains.
    LoadRTF(doc, QByteArray("{\\rtf1 \\u-4000000000 ?x}")); // the "?" is the skipped stand-in
    QCOMPARE(doc.toPlainText(), QStringLiteral("x"));
    LoadRTF(doc, QByteArray("{\\rtf1 a\\'00\\u0 ?b}"));
    QCOMPARE(doc.toPlainText(), QStringLiteral("ab"));
    QByteArray deep("{\\rtf1 ");
    // With the outer one these are 5001 open groups. The loader has to give up with an error below
    // that depth and not keep nesting.
    deep += QByteArray(5000, '{');
    QVERIFY_THROWS_EXCEPTION(EKXError, LoadRTF(doc, deep));
}

void TestURVDocument::resourceImagesAreEmbedded()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The picture is known by this name in doc alone, so a text that kept only "logo.png" would
    // lose it; saving has to write the pixels into the text.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png")), image);
    QTextCursor(&doc).insertImage(QStringLiteral("logo.png"));
    const QByteArray rvf = SaveRVF(doc);
    QVERIFY(rvf.contains("data:image/png;base64,"));
    QTextDocument loaded;
    LoadRVF(loaded, rvf);
    QTextCursor c(&loaded);
    // The picture is the character at 0, so its format is read from position 1.
    c.setPosition(1);
    const QImage back = loaded.resource(QTextDocument::ImageResource, QUrl(c.charFormat().toImageFormat().name()))
                            .value<QImage>();
    // PNG keeps colours exactly, so the pixel can be compared without tolerance.
    QCOMPARE(back.pixelColor(2, 2), QColor(Qt::red));
}

void TestURVDocument::joinDocuments()
{
    const auto rvf = RVFOfHtml;
    const QByteArray a = rvf(QStringLiteral("<p align=\"center\"><b>A</b></p><p>A2</p>"));
    const QByteArray b = rvf(QStringLiteral("<p align=\"right\">B</p>"));
    const QByteArray t = rvf(QStringLiteral("<table border=\"1\"><tr><td>T</td></tr></table>"));
    QTextDocument emptyDoc;
    PrepareReportDocument(emptyDoc);
    const QByteArray empty = SaveRVF(emptyDoc);
    QTextDocument target;
    // Empty documents and empty byte arrays stand first, between and next to real parts on
    // purpose: they must add neither a page nor a paragraph.
    LoadRVF(target, JoinRVFTexts({empty, a, QByteArray(), b, empty, t, b}, true));
    QStringList texts;
    for (QTextBlock x = target.begin(); x.isValid(); x = x.next())
        texts.append(x.text());
    // Only the beginning is compared by position, because Qt puts blocks of its own around a table
    // and the later numbers depend on them.
    QCOMPARE(texts.mid(0, 3), (QStringList{"A", "A2", "B"}));
    QVERIFY(texts.contains(QStringLiteral("T")));
    QCOMPARE(texts.last(), QStringLiteral("B"));
    QCOMPARE(HAlign(target.firstBlock()), Qt::AlignHCenter);
    QCOMPARE(target.firstBlock().begin().fragment().charFormat().fontWeight(), 700);
    // The first part with content begins the document, so it gets no break although an empty part
    // was listed before it.
    QVERIFY(!(target.firstBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore));
    // Blocks count from 0: A is 0, A2 is 1 and B is 2, the first paragraph of the second part.
    const QTextBlock bBlock = target.findBlockByNumber(2);
    QCOMPARE(HAlign(bBlock), Qt::AlignRight);
    QVERIFY(bBlock.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QTextTable *table = FirstTable(target);
    QVERIFY(table);
    // For a part that begins with a table the break belongs to the table's format, as the table
    // has no paragraph before it to carry it.
    QVERIFY(table->format().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QVERIFY(target.lastBlock().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    QCOMPARE(target.defaultFont(), ReportDefaultFont());

    // Without page breaks nothing is marked; only empty documents give an empty result.
    LoadRVF(target, JoinRVFTexts({a, b, t}, false));
    for (QTextBlock x = target.begin(); x.isValid(); x = x.next())
        QVERIFY(!(x.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore));
    LoadRVF(target, JoinRVFTexts({empty, QByteArray()}, true));
    QVERIFY(target.isEmpty());
    // One part without the signature is enough for the error; the part before it does not hide
    // that.
    QVERIFY_THROWS_EXCEPTION(EKXError, LoadRVF(target, JoinRVFTexts({a, QByteArray("<p>kein RVF</p>")}, false)));
}

// A joined text cut into its parts again: each part begins with its own
// top-level element (a table or list when the part begins with one), the
// parts together are the whole document, and a text without marks is one part.
void TestURVDocument::splitJoinedParts()
{
    const auto rvf = RVFOfHtml;
    const QByteArray a = rvf(QStringLiteral("<p>A1</p><table border=\"1\"><tr><td>A2</td></tr></table><p>A3</p>"));
    // The outer table begins the part and holds another table, so a cut must go by the outermost
    // element and not by the nearest table tag.
    const QByteArray t = rvf(QStringLiteral("<table border=\"1\"><tr><td><table><tr><td>T1</td></tr></table>"
                                            "</td><td>T2</td></tr></table><p>T3</p>"));
    const QByteArray l = rvf(QStringLiteral("<ul><li>L1</li><li>L2</li></ul><p>L3</p>"));
    const QByteArray joined = JoinRVFTexts({a, t, l, a}, false);
    const TRVFParts parts = SplitRVFParts(joined);
    // Four texts were joined, one of them twice; equal parts stay separate.
    QCOMPARE(parts.bodies.size(), 4);
    QVERIFY(parts.head.contains(QLatin1String("white-space: pre-wrap")));
    QVERIFY(parts.bodies[1].trimmed().startsWith(QLatin1String("<table")));
    QVERIFY(parts.bodies[2].trimmed().startsWith(QLatin1String("<ul")));
    QVERIFY(parts.bodies[3].contains(QLatin1String("A3")));
    // Neighbouring parts must not overlap: the list part holds nothing of the first text.
    QVERIFY(!parts.bodies[2].contains(QLatin1String("A1")));

    QTextDocument whole, pieced;
    LoadRVF(whole, joined);
    // The two numbers are the first part and how many parts follow from there: 0 and 4 give the
    // whole document, 1 and 2 below give the table part and the list part.
    pieced.setHtml(HtmlFromParts(parts, 0, parts.bodies.size()));
    QCOMPARE(pieced.toPlainText(), whole.toPlainText());
    QTextDocument middle;
    middle.setHtml(HtmlFromParts(parts, 1, 2));
    // simplified() turns line breaks and cell borders into single spaces, so the order of the
    // texts is compared and not the layout.
    QCOMPARE(middle.toPlainText().simplified(), QStringLiteral("T1 T2 T3 L1 L2 L3"));

    const TRVFParts single = SplitRVFParts(a);
    QCOMPARE(single.bodies.size(), 1);
    QVERIFY_THROWS_EXCEPTION(EKXError, SplitRVFParts(QByteArray("<p>kein RVF</p>")));
}

void TestURVDocument::rtfRoundTrip()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(TemplateHtml());
    const QByteArray rtf = SaveRTF(doc);
    QVERIFY(IsRTFText(rtf));
    // RTF is written in ASCII, so the euro sign has to appear as an escaped byte.
    QVERIFY(rtf.contains("\\'80")); // the euro sign in Windows-1252
    QTextDocument back;
    LoadRTF(back, rtf);
    VerifyFormats(back, true);
}

void TestURVDocument::rtfReaderDetails_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("unicode with skip") << QByteArray("{\\rtf1\\uc1 a\\u8364?b\\uc2\\u937\\'3f\\'3fc}")
                                       << QStringLiteral("a€bΩc");
    // RTF writes the number as signed 16 bits: -3913 + 65536 = 61623, which is hex F0B7.
    QTest::newRow("negative unicode") << QByteArray("{\\rtf1 \\u-3913?}") << QString(QChar(0xF0B7));
    QTest::newRow("windows-1252") << QByteArray("{\\rtf1 \\'e4\\'f6\\'fc\\'df\\'80}") << QStringLiteral("äöüß€");
    QTest::newRow("escaped braces") << QByteArray("{\\rtf1 \\{x\\}\\\\}") << QStringLiteral("{x}\\");
    // Groups marked with \* that the reader does not know, the document info and the style names
    // are data about the document; none of it may end up in the text.
    QTest::newRow("skipped destinations")
        << QByteArray("{\\rtf1{\\*\\generator X;}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}Text}")
        << QStringLiteral("Text");
    QTest::newRow("paragraphs and line") << QByteArray("{\\rtf1 a\\par b\\line c\\tab d}")
                                         << QStringLiteral("a\nb\nc\td"); // toPlainText shows the line break as \n
    // \plain resets the formats and must not swallow the letter after it.
    QTest::newRow("plain resets") << QByteArray("{\\rtf1 {\\b x\\plain y}}") << QStringLiteral("xy");
}

void TestURVDocument::rtfReaderDetails()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    LoadRTF(doc, rtf);
    QCOMPARE(doc.toPlainText(), text);
}

void TestURVDocument::rtfFromLibreOffice()
{
    // Written by LibreOffice 7.4 (RTF in, RTF out).
    const QByteArray rtf = kxtest::readFile(kxtest::sourceDir() + "/tests/report/data/libreoffice-table.rtf");
    QVERIFY(rtf.contains("LibreOffice"));
    QTextDocument doc;
    LoadRTF(doc, rtf);
    QCOMPARE(doc.firstBlock().text(), QStringLiteral("Kalkulation Größe"));
    QCOMPARE(HAlign(doc.firstBlock()), Qt::AlignHCenter);
    QCOMPARE(FormatAt(doc, QStringLiteral("Kalkulation")).fontWeight(), 700);
    QCOMPARE(FormatAt(doc, QStringLiteral("Kalkulation")).fontPointSize(), 16.0);
    QCOMPARE(FormatAt(doc, QStringLiteral("fett")).fontWeight(), 700);
    // The counterpart to the bold check before it: bold must end where the run ends.
    QVERIFY(FormatAt(doc, QStringLiteral("Normal")).fontWeight() < 700);
    QVERIFY(FormatAt(doc, QStringLiteral("kursiv")).fontItalic());
    QCOMPARE(FormatAt(doc, QStringLiteral("rot")).foreground().color(), QColor(192, 0, 0));
    QCOMPARE(FormatAt(doc, QStringLiteral("blau")).foreground().color(), QColor(0, 0, 255));
    QVERIFY(FormatAt(doc, QStringLiteral("blau")).fontUnderline());
    QCOMPARE(FormatAt(doc, QStringLiteral("blau")).fontFamilies().toStringList().value(0),
             QStringLiteral("Times New Roman"));
    QVERIFY(doc.toPlainText().contains(QStringLiteral("Euro €")));
    // The third paragraph, as block numbers start at 0.
    QCOMPARE(HAlign(doc.findBlockByNumber(2)), Qt::AlignRight);
    QTextTable *table = FirstTable(doc);
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(CellText(table, 0, 0), QStringLiteral("Menge"));
    QCOMPARE(CellText(table, 1, 1), QStringLiteral("1.234,50"));
    QCOMPARE(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), 700);
    QCOMPARE(HAlign(table->cellAt(1, 1).firstCursorPosition().block()), Qt::AlignRight);
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().charFormat().foreground().color(), QColor(192, 0, 0));
    // Text after the table must leave it again and not end up in the last cell.
    QCOMPARE(doc.lastBlock().text(), QStringLiteral("Ende"));
}

void TestURVDocument::rtfOpensInLibreOffice()
{
    // Skips this test alone; the others need no outside program.
    if (QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty())
        QSKIP("LibreOffice or poppler-utils not installed: the outside check is skipped");
    QTemporaryDir dir;
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(TemplateHtml());
    const QString rtfPath = dir.filePath(QStringLiteral("ausgabe.rtf"));
    QVERIFY(kxtest::writeFile(rtfPath, SaveRTF(doc)));
    QVERIFY(RunLibreOffice(QStringLiteral("pdf"), rtfPath, dir.path()));
    const QString pdf = dir.filePath(QStringLiteral("ausgabe.pdf"));
    QProcess text;
    // "-layout" keeps the columns of the table in place and "-" sends the text to standard output,
    // where it is read after the program has ended.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString plain = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(plain.contains(QStringLiteral("Kalkulation [AUFTRAG]")), qPrintable(plain));
    QVERIFY(plain.contains(QStringLiteral("Anker € Größe")));
    QVERIFY(plain.contains(QStringLiteral("Menge")) && plain.contains(QStringLiteral("[Preis]")));
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    QVERIFY(fonts.waitForFinished());
    const QString used = QString::fromUtf8(fonts.readAllStandardOutput());
    // The plain text cannot show bold or italic, but the names of the fonts used in the PDF do.
    QVERIFY2(used.contains(QStringLiteral("Bold")) && used.contains(QStringLiteral("Italic")), qPrintable(used));
    // LibreOffice's own RTF of our document reads back with the formats.
    const QString outDir = dir.filePath(QStringLiteral("lo"));
    // A folder of its own is needed because the conversion writes "ausgabe.rtf" again, the name of
    // its input. RunLibreOffice also gets a second profile this way.
    QVERIFY(QDir().mkpath(outDir));
    QVERIFY(RunLibreOffice(QStringLiteral("rtf"), rtfPath, outDir));
    QTextDocument back;
    LoadRTF(back, kxtest::readFile(outDir + "/ausgabe.rtf"));
    QCOMPARE(FormatAt(back, QStringLiteral("fett")).fontWeight(), 700);
    QVERIFY(FormatAt(back, QStringLiteral("kursiv")).fontItalic());
    QCOMPARE(FormatAt(back, QStringLiteral("rot")).foreground().color(), QColor(0xc0, 0, 0));
    QCOMPARE(HAlign(back.firstBlock()), Qt::AlignHCenter);
    QTextTable *table = FirstTable(back);
    QVERIFY(table);
    QCOMPARE(CellText(table, 1, 1), QStringLiteral("[Preis]"));
}

// Supplies main() and the application object, which Qt needs for the fonts used in the documents.
QTEST_MAIN(TestURVDocument)
#include "test_URVDocument.moc"
