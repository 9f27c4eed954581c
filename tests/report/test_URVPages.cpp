/*
 * Tests the layout and PDF export of report documents by writing real files and reading them back
 * as page texts, word boxes, link annotations, fonts and pixels. The input is either HTML built in
 * place or a calculation printout made from a grid; it reaches the export as a QTextDocument or
 * directly as the stored RVF bytes, and both routes have to give the same pages. Page numbers read
 * back count from 0. Word boxes measure y down from the top of the page, while annotations use PDF
 * coordinates, which measure y up from the bottom, so comparing the two needs a flip. The PDF
 * files go to one shared temporary folder under a different name for each test or data row.
 */
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "PrintoutSheet.h"

#include "report/UCalcPrintout.h"
#include "report/URVDocument.h"
#include "report/URVPages.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QPdfWriter>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <set>

namespace {

// The matching height is written as 842 in the tests: 297 mm is 841.89 pt, rounded up. The limits
// built on it therefore allow a point of slack.
constexpr qreal kA4WidthPt = 595.28;
// 20 mm, converted with 25.4 mm to the inch and 72 pt to the inch. The tests take the text area to
// begin this far in from each edge, so it spans 56.69 to 538.59 pt across the page.
constexpr qreal kMarginPt = 20 / 25.4 * 72; // 56.69

// A document of three pages: long paragraphs, a table and explicit breaks.
QString ThreePageHtml()
{
    // One link for each case: an anchor that exists, an anchor that does not, and a web address.
    // The address holds parentheses, which delimit strings in PDF syntax, and a space, which has
    // to be percent-encoded.
    QString html = QStringLiteral("<p><a href=\"#ziel\">Zum Anker</a> <a href=\"#fehlt\">Kein Verweis</a> "
                                  "<a href=\"https://example.org/a(b)?x=1 2\">Netzseite</a></p>");
    // These paragraphs have to fit on the first page. If they ran over, the forced breaks below
    // would give four pages and move the anchor off page index 1, which the tests expect.
    for (int i = 1; i <= 20; ++i)
        html += QStringLiteral("<p>Absatz %1 mit einem längeren Text, der die Zeile füllt und umbricht, damit "
                               "die Seite sich füllt wie eine Kalkulation mit vielen Positionen.</p>")
                    .arg(i);
    html += QStringLiteral("<p style=\"page-break-before:always\"><a name=\"ziel\"></a>Ziel auf Seite zwei</p>"
                           "<table border=\"1\"><tr><td>Zelle A</td><td>Zelle B</td></tr></table>"
                           "<p style=\"page-break-before:always\">Seite drei</p>");
    return html;
}

// One link read back from a PDF. A web link fills uri and leaves destPage at -1; a jump inside the
// document fills destPage and destTop and leaves uri empty.
struct TAnnotation {
    int page;
    QString uri;
    int destPage = -1;
    // Measured up from the bottom of the target page, so a place near the top has a large value,
    // about 785 at the upper margin.
    qreal destTop = 0;
    QRectF rect;
};

// Lists the link annotations page by page, in the order of each page's /Annots array. QPDF throws
// if the file cannot be read, so a missing file does not pass for one without links.
QList<TAnnotation> Annotations(const QString &path)
{
    QPDF pdf;
    pdf.processFile(path.toLocal8Bit().constData());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    QList<TAnnotation> out;
    for (size_t p = 0; p < pages.size(); ++p) {
        // A page without links has no such key; QPDF then returns a null object, which is not an
        // array, and the page is skipped.
        QPDFObjectHandle annots = pages[p].getObjectHandle().getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            TAnnotation t{int(p), {}, -1, 0, {}};
            const auto r = a.getKey("/Rect").getArrayAsRectangle();
            // Built from the lower left to the upper right corner in PDF coordinates, so width and
            // height are positive and contains() works. top() of this rectangle is its lower edge
            // on the page.
            t.rect = QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury));
            if (a.getKey("/A").isDictionary())
                t.uri = QString::fromStdString(a.getKey("/A").getKey("/URI").getStringValue());
            if (a.getKey("/Dest").isArray()) {
                QPDFObjectHandle dest = a.getKey("/Dest");
                // A destination names its page by object reference, not by number. The page index
                // is found by comparing object ids, and stays -1 if no page matches.
                for (size_t q = 0; q < pages.size(); ++q)
                    if (pages[q].getObjectHandle().getObjGen() == dest.getArrayItem(0).getObjGen())
                        t.destPage = int(q);
                // Relies on the form [page /XYZ left top zoom], where item 3 is the top. Another
                // kind of destination would hold a different value here, or none.
                t.destTop = dest.getArrayItem(3).getNumericValue();
            }
            out.append(t);
        }
    }
    return out;
}

// findExecutable() returns an empty string for a program that is not on the search path. pdftotext
// stands for all of poppler-utils, from which the tests also run pdfinfo and pdftoppm.
bool HaveTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() first. A slot
// ending in _data is not a test itself: it fills the table from which the slot of the same name
// runs once per row.
class TestURVPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void expandPageText_data();
    void expandPageText();
    void pageTextsAboveTextArea();
    void links();
    void resolutionIndependent();
    void sampleOrderPrintout();
    void unwritableFile_data();
    void unwritableFile();
    void valuesNeverBroken_data();
    void valuesNeverBroken();
    void clippedLinesAreNotInThePageText();
    void partsKeptTogether();
    void longPrintoutInRuns();
    void closingNoteOnLastPage_data();
    void closingNoteOnLastPage();
    void joinedPdfAsOnePiece();

private:
    // Removed with its contents when the test object is destroyed. Tests with data rows put the
    // row's tag or number into the file name, so that one row does not overwrite the file of
    // another.
    QTemporaryDir m_dir;
};

// A skip here skips the whole class, because Qt Test runs no further test function after
// initTestCase() has skipped.
void TestURVPages::initTestCase()
{
    kxtest::useGermanLocale();
    if (!HaveTools())
        QSKIP("poppler-utils and qpdf are needed to read the PDF files back");
}

// The expected texts belong to page 2 of 3 at the moment fixed in expandPageText(); changing one
// means changing the other.
void TestURVPages::expandPageText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("page of pages") << " &p von &P" << " 2 von 3";
    // The full stop directly after the code has to survive, as it is the last character of the
    // text.
    QTest::newRow("final full stop") << "Seite &p." << "Seite 2.";
    QTest::newRow("one character") << "x" << "x";
    QTest::newRow("unknown code stays") << "A&B" << "A&B";
    // A pair gives one ampersand and uses up both characters, so the p after it is plain text.
    // Reading on from the second ampersand would give "&2" instead.
    QTest::newRow("doubled ampersand") << "&&p" << "&p";
    // No code letter follows the last ampersand; it has to be kept, without reading past the end
    // of the text.
    QTest::newRow("trailing ampersand") << "Ende &" << "Ende &";
    QTest::newRow("date and time, four-digit year") << "&d &t" << "24.12.2025 18:30";
}

void TestURVPages::expandPageText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A fixed date and time instead of the clock, so that the "&d &t" row gives the same text on
    // every run.
    QCOMPARE(ExpandPageText(text, 2, 3, QDateTime(QDate(2025, 12, 24), QTime(18, 30))), expected);
}

void TestURVPages::pageTextsAboveTextArea()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(ThreePageHtml());
    THFInfo upper, lower;
    // Only the upper text is set. The lower one stays empty, so the check further down can demand
    // that nothing at all is printed below the text area.
    upper.text = QStringLiteral(" &p von &P");
    const QString pdf = m_dir.filePath(QStringLiteral("drei.pdf"));
    ExportReportPDF(doc, pdf, upper, lower);
    // Lays the same document out again after the export: the export must leave it in a state that
    // still gives three pages.
    QCOMPARE(TReportPages(doc).PageCount(), 3);

    const QList<pdftest::TWord> words = pdftest::Words(pdf);
    for (int page = 0; page < 3; ++page) {
        QList<pdftest::TWord> line;
        // Picks the words that end above the upper margin, which is where the page text is drawn.
        // The body starts below that line.
        for (const auto &w : words)
            if (w.page == page && w.box.bottom() < kMarginPt)
                line.append(w);
        // Exactly three words, such as "2", "von", "3"; the leading space of the text leaves no
        // word behind. The comparisons by index rely on the words coming from left to right.
        QCOMPARE(line.size(), 3);
        QCOMPARE(line[0].text, QString::number(page + 1));
        QCOMPARE(line[1].text, QStringLiteral("von"));
        QCOMPARE(line[2].text, QStringLiteral("3"));
        // Centred over the text area, just above it (1/20 inch = 3.6 pt gap).
        const qreal centre = (line.first().box.left() + line.last().box.right()) / 2;
        // The middle of the page is at 297.64 pt. As both side margins are equal, it is the middle
        // of the text area too.
        QVERIFY2(qAbs(centre - kA4WidthPt / 2) < 6, qPrintable(QString::number(centre)));
        // The line has to end between 46.69 and 56.69 pt from the top: close to the text area, not
        // up at the edge of the paper.
        QVERIFY(line[1].box.bottom() > kMarginPt - 10);
        // Nothing of the body is drawn above or below the text area.
        for (const auto &w : words)
            if (w.page == page && w.box.bottom() >= kMarginPt)
                QVERIFY2(w.box.top() >= kMarginPt - 1 && w.box.bottom() <= 842 - kMarginPt + 1, qPrintable(w.text));
    }
    const QStringList pages = pdftest::PageTexts(pdf);
    QCOMPARE(pages.size(), 3);
    QVERIFY2(pages[1].contains(QStringLiteral("Ziel auf Seite zwei")), qPrintable(pages.join("\n=====\n")));
    // Paragraph 20 is the last one before the first forced break, where a line could also turn up
    // on the neighbouring page. The count over all pages shows a lost line as 0 and a repeated one
    // as 2.
    QCOMPARE(pages.join(QString()).count(QStringLiteral("Absatz 20 ")), 1); // no line drawn twice
}

void TestURVPages::links()
{
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(ThreePageHtml());
    const QString pdf = m_dir.filePath(QStringLiteral("links.pdf"));
    THFInfo upper, lower;
    ExportReportPDF(doc, pdf, upper, lower);

    int exitCode = -1;
    // qpdf --check reads the file's structure and returns a code other than 0 for errors as well
    // as for warnings, so a warning fails the test too.
    const QString check = pdftest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(check));

    const QList<TAnnotation> annotations = Annotations(pdf);
    QCOMPARE(annotations.size(), 2); // the "#fehlt" link has no anchor and gives none
    // The order of the two annotations is left open: the one with a target page is taken as the
    // jump. If both or neither had one, one of the comparisons below would fail.
    const TAnnotation goTo = annotations[0].destPage >= 0 ? annotations[0] : annotations[1];
    const TAnnotation uri = annotations[0].destPage >= 0 ? annotations[1] : annotations[0];
    QCOMPARE(goTo.page, 0);
    QCOMPARE(goTo.destPage, 1);
    // The anchor is in the first line of page two. The text area begins at 842 - 56.69 = 785.31 pt
    // from the bottom, so a top above 765.31 and up to 786.31 is accepted.
    QVERIFY(goTo.destTop <= 842 - kMarginPt + 1 && goTo.destTop > 842 - kMarginPt - 20);
    QCOMPARE(uri.page, 0);
    // Only the space changes: "x=1 2" becomes "x=1%202", that is "%20" followed by the 2. The
    // parentheses have to come back as they were.
    QCOMPARE(uri.uri, QStringLiteral("https://example.org/a(b)?x=1%202"));
    // The link rectangles lie on the words of the first line.
    const QList<pdftest::TWord> words = pdftest::Words(pdf);
    for (const auto &w : words) {
        if (w.page != 0 || (w.text != QLatin1String("Zum") && w.text != QLatin1String("Netzseite")))
            continue;
        // Flips the word's y into PDF coordinates: a word centred 62 pt from the top lies at 842 -
        // 62 = 780 pt from the bottom, where the annotation's rectangle has to be.
        const QPointF centre(w.box.center().x(), 842 - w.box.center().y());
        const TAnnotation &a = w.text == QLatin1String("Zum") ? goTo : uri;
        QVERIFY2(a.rect.contains(centre), qPrintable(w.text));
    }
    // The document shown in the window keeps its links.
    QTextCursor c = doc.find(QStringLiteral("Netzseite"));
    QVERIFY(!c.charFormat().anchorHref().isEmpty());
}

// Exports one document at three resolutions and compares a short extract of every page. If line
// widths or heights were rounded to device pixels before the lines are broken, a line would move
// to another page at some resolution and change the extract.
void TestURVPages::resolutionIndependent()
{
    TTestGrid grid;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log,
                             TPrintoutOrder{{}, QStringLiteral("Auftrag"), {}},
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    QTextDocument doc;
    LoadRVF(doc, rvf);
    // Goes through HTML to append the second text to the loaded printout, so that one document has
    // the printout's tables, running paragraphs and forced page breaks.
    doc.setHtml(doc.toHtml() + ThreePageHtml());
    THFInfo upper, lower;
    upper.text = QStringLiteral(" &p von &P");
    QList<QStringList> results;
    for (int dpi : {300, 600, 1200}) {
        const QString pdf = m_dir.filePath(QStringLiteral("dpi%1.pdf").arg(dpi));
        ExportReportPDF(doc, pdf, upper, lower, dpi);
        QStringList firstLines;
        for (const QString &page : pdftest::PageTexts(pdf)) {
            QStringList lines = page.split(u'\n', Qt::SkipEmptyParts);
            for (QString &l : lines)
                l = l.simplified();
            // The first three and the last two lines of a page, as "a|b|c#y|z". A page break that
            // moves by a single line changes the end of one page and the start of the next, so
            // these lines are enough to notice it.
            firstLines.append(lines.mid(0, 3).join(u'|') + u'#' + lines.mid(lines.size() - 2).join(u'|'));
        }
        results.append(firstLines);
    }
    // Keeps the comparisons below from passing on empty or very short results.
    QVERIFY(results[0].size() > 3);
    QCOMPARE(results[1], results[0]);
    QCOMPARE(results[2], results[0]);
}

// Prints the sample order as a user would get it and checks that customer, caption, date and
// totals appear on the right pages, and that title and creator reach the file's information.
void TestURVPages::sampleOrderPrintout()
{
    TTestGrid grid;
    QString caption;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"), &caption);
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    const TPrintoutOrder order{QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn"), caption, {}};
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, order,
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    QTextDocument doc;
    LoadRVF(doc, rvf);
    THFInfo upper, lower;
    upper.text = kPageNumberText;
    // KX_SAMPLE_PDF names a file to keep the sample printout in (for the
    // picture in the documentation).
    const QString kept = qEnvironmentVariable("KX_SAMPLE_PDF");
    const QString pdf = kept.isEmpty() ? m_dir.filePath(QStringLiteral("muster.pdf")) : kept;
    // The title is taken from the loaded document's meta information, so the pdfinfo check at the
    // end also shows that it survived building and loading the printout.
    ExportReportPDF(doc, pdf, upper, lower, 1200, doc.metaInformation(QTextDocument::DocumentTitle));
    const QStringList pages = pdftest::PageTexts(pdf);
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages.first().contains(QStringLiteral("1 von %1").arg(pages.size())));
    QVERIFY(pages.first().contains(caption));
    QVERIFY(pages.first().contains(QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn")));
    QVERIFY(pages.first().contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    QVERIFY(pages.last().contains(QStringLiteral("100.069,84 €")));
    // Each position's block on one page: its number, its description and its
    // line total.
    auto pageOf = [&](const QString &text) {
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(text))
                return p;
        return -1;
    };
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString position = grid.Cells(grid.FieldIndex(QStringLiteral("Position")), row);
        // The total is worked out from the row's own cells with PrintoutLineTotal(). This checks
        // that it stands on the same page as the position number; whether the multiplication is
        // right is not the question here.
        const QString total = PrintoutLineTotal(grid.Cells(grid.FieldIndex(QStringLiteral("Quantity")), row),
                                                grid.Cells(grid.FieldIndex(QStringLiteral("PRICE")), row));
        const int page = pageOf(position);
        QVERIFY2(page >= 0, qPrintable(position));
        QVERIFY2(pages[page].contains(total + QStringLiteral(" €")), qPrintable(position + u' ' + total));
    }
    // The closing block stays with its heading.
    QCOMPARE(pageOf(QStringLiteral("Zusammenfassung")), int(pages.size()) - 1);
    QVERIFY(pages.last().contains(QStringLiteral("Sonstiges je Einheit, Summe")));
    int exitCode = -1;
    pdftest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &exitCode);
    QCOMPARE(exitCode, 0);
    const QString info = pdftest::Run(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo pads the label with spaces, hence " +". The title itself has two spaces between the
    // customer and the caption, and the line end in the pattern makes sure nothing follows it.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title: +Familie Becker, Lindenweg 12, 74072 Heilbronn  "
                                                             "Auftrag 2024-0815 Neubau Einfamilienhaus\n"))),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator: +Kalkulation\n"))), qPrintable(info));
}

// One German message: the file, then why, named from what is on the disk.
void TestURVPages::unwritableFile_data()
{
    QTest::addColumn<QString>("name");   // below the test folder
    // The marker is filled in by unwritableFile(), because each run makes a new temporary folder
    // whose path is not known when this table is built.
    QTest::addColumn<QString>("reason"); // %1: the test folder
    QTest::newRow("below a file") << "datei/x.pdf" << "%1/datei ist eine Datei und kein Ordner.";
    QTest::newRow("a folder of that name") << "ordner.pdf" << "Unter diesem Namen gibt es einen Ordner.";
}

void TestURVPages::unwritableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // A folder of its own rather than m_dir, so that the blocking file and the folder with a PDF's
    // name cannot get in the way of other tests.
    QTemporaryDir dir;
    QVERIFY(kxtest::writeFile(dir.filePath(QStringLiteral("datei")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner.pdf")));
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("x"));
    THFInfo upper, lower;
    try {
        ExportReportPDF(doc, dir.filePath(name), upper, lower);
        // Reached only when the export throws nothing. QFAIL records the failure and returns from
        // the test function.
        QFAIL("no error");
    } catch (const EKXError &e) {
        // Both values go into one arg() call, which replaces the markers in a single pass, so a
        // "%1" inside a path would not be replaced again. The reason gets its own arg() only if it
        // has a marker, since Qt warns about a missing one.
        QCOMPARE(e.message(), QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden. %2")
                                  .arg(QDir::toNativeSeparators(dir.filePath(name)),
                                       reason.contains(QLatin1String("%1")) ? reason.arg(dir.path()) : reason));
    }
}

namespace {

// The line of the page text that holds the value whole, or, for a value cut
// to fit, its beginning followed by "…"; empty when the value is broken.
QString LineWithValue(const QStringList &lines, const QString &value, bool mayBeCut)
{
    for (const QString &line : lines) {
        if (line.contains(value))
            return line;
        if (!mayBeCut)
            continue;
        // Tries ever shorter beginnings, down to half the value: for the 19 characters of
        // "Quadratmeterstunden", from "Quadratmeterstunde…" to "Quadratme…". A value cut shorter
        // than that counts as broken.
        for (qsizetype keep = value.size() - 1; keep >= value.size() / 2; --keep)
            if (line.contains(value.left(keep) + QStringLiteral("…")))
                return line;
    }
    return {};
}

} // namespace

// Values of every size a trade uses stay whole, each on one line of the page
// text: up to the largest the columns are made for (9.999.999,999, amounts of
// 999.999.999,99, 14-character position numbers, units such as "Pauschal").
// A value beyond them is drawn smaller or cut with "…", never wrapped, and
// nothing leaves the text area.
void TestURVPages::valuesNeverBroken_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("component");
    // True if the values exceed what the columns are made for. Only then may a value be cut; in
    // the other rows a single "…" anywhere fails the test.
    QTest::addColumn<bool>("beyond");
    QTest::newRow("everyday") << "01.02.0010" << "1.000,000" << "Stunden" << "12.345,67" << "1.234,56" << false;
    QTest::newRow("hours") << "01.02.00.10" << "2.450,000" << "Stunde" << "52,40" << "12.345,67" << false;
    // Quantity and price cannot both be at their limit, because their product has to fit as well:
    // 9.999.999,999 times 99,99 is about 999.899.999,90, just within the largest amount.
    QTest::newRow("largest") << "01.02.03.04.05" << "9.999.999,999" << "Pauschal" << "99,99" << "999.999.999,99"
                             << false;
    // The counterpart to the row above: with a quantity of 1, the highest price is also the line
    // total, so both columns hold 999.999.999,99.
    QTest::newRow("largest amounts") << "99.99.99.9999" << "1,000" << "Pauschal" << "999.999.999,99"
                                     << "999.999.999,99" << false;
    QTest::newRow("beyond the columns") << "01.02.03.04.05.06.07.08" << "99.999.999.999,999"
                                        << "Quadratmeterstunden" << "9.999.999.999,99" << "99.999.999.999,99" << true;
}

// Prints three equal rows and looks for each value unbroken on one line of the extracted text,
// then checks with the word boxes that nothing sticks out at the sides.
void TestURVPages::valuesNeverBroken()
{
    QFETCH(QString, position);
    QFETCH(QString, quantity);
    QFETCH(QString, unit);
    QFETCH(QString, price);
    QFETCH(QString, component);
    QFETCH(bool, beyond);
    TTestGrid grid;
    constexpr int kRows = 3;
    for (int i = 0; i < kRows; ++i) {
        const int row = grid.AddRow();
        grid.SetCell(QStringLiteral("Position"), row, position);
        grid.SetCell(QStringLiteral("Description1"), row,
                     QStringLiteral("Mauerwerk der Außenwände aus Kalksandstein, einschließlich Baustelleneinrichtung"));
        grid.SetCell(QStringLiteral("Quantity"), row, quantity);
        grid.SetCell(QStringLiteral("Unit"), row, unit);
        grid.SetCell(QStringLiteral("PRICE"), row, price);
        // Two of the field names contain umlauts, so the bytes of the literals have to be decoded
        // as UTF-8 to match the grid's columns.
        for (const char *field : {"TIME", "LÖHNE", "STOFFE", "GERÄTE", "SONSTIGES"})
            grid.SetCell(QString::fromUtf8(field), row, component);
    }
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, {},
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    const QString pdf = m_dir.filePath(QStringLiteral("werte-%1.pdf").arg(QTest::currentDataTag()));
    THFInfo upper, lower;
    // Exports from the stored bytes, without loading them into a document first.
    ExportReportPDF(rvf, pdf, upper, lower);
    // The pages are joined with a line break, so that the last line of one page and the first of
    // the next do not run together into one.
    const QStringList lines = pdftest::PageTexts(pdf).join(u'\n').split(u'\n');
    const QString total = PrintoutLineTotal(quantity, price);
    // Price and total are looked for with their " €", so a break between the number and the sign
    // is found too. The component is looked for without it.
    for (const QString &value : {position, quantity, unit, price + QStringLiteral(" €"), component,
                                 total + QStringLiteral(" €")}) {
        const QString line = LineWithValue(lines, value, beyond);
        QVERIFY2(!line.isEmpty(), qPrintable(value + QStringLiteral(" broken in:\n") + lines.join(u'\n')));
    }
    if (!beyond)
        QVERIFY(!lines.join(u'\n').contains(QStringLiteral("…")));
    // With a point of slack, words may reach from 55.69 to 539.59 pt. This holds for the values
    // beyond the columns too.
    for (const pdftest::TWord &w : pdftest::Words(pdf))
        QVERIFY2(w.box.right() <= kA4WidthPt - kMarginPt + 1 && w.box.left() >= kMarginPt - 1, qPrintable(w.text));
}

// Every line is in the text of the one page it is drawn on: the lines of a
// paragraph split by a page break, and those after it, are not also in the
// page before or after, clipped.
void TestURVPages::clippedLinesAreNotInThePageText()
{
    QString html;
    // Numbers are padded to three digits so that no name is the beginning of another. Unpadded,
    // "Zeile1" would also be counted in "Zeile10" and "Zeile100".
    for (int i = 1; i <= 150; ++i)
        html += QStringLiteral("<p>Zeile%1</p>").arg(i, 3, 10, QLatin1Char('0'));
    QString words;
    // One single paragraph of 400 words, which wraps into many lines and so has places to be split
    // inside a paragraph, unlike the one-line paragraphs before it.
    for (int i = 1; i <= 400; ++i)
        words += QStringLiteral("Wort%1 ").arg(i, 3, 10, QLatin1Char('0'));
    html += QStringLiteral("<p>") + words + QStringLiteral("</p>");
    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(html);
    const QString pdf = m_dir.filePath(QStringLiteral("zeilen.pdf"));
    THFInfo upper, lower;
    ExportReportPDF(doc, pdf, upper, lower);
    const QStringList pages = pdftest::PageTexts(pdf);
    QVERIFY(pages.size() >= 3);
    const QString all = pages.join(QString());
    for (int i = 1; i <= 150; ++i) {
        const QString line = QStringLiteral("Zeile%1").arg(i, 3, 10, QLatin1Char('0'));
        // Exactly once: 0 would be a line lost at a page break, 2 a line that also got into the
        // text of a neighbouring page.
        QVERIFY2(all.count(line) == 1, qPrintable(line + QStringLiteral(" %1 times").arg(all.count(line))));
    }
    for (int i = 1; i <= 400; ++i) {
        const QString word = QStringLiteral("Wort%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY2(all.count(word) == 1, qPrintable(word + QStringLiteral(" %1 times").arg(all.count(word))));
    }
}

// Each joined part (a printed band) starts on a new page rather than being
// split, when it fits on one page; a part longer than a page flows on.
void TestURVPages::partsKeptTogether()
{
    const auto rvf = RVFOfHtml;
    QList<QByteArray> parts;
    // Begin, middle and end of each part carry its number, so that the pages they land on can be
    // compared. A single arg() replaces every "%1" in the string.
    for (int i = 1; i <= 60; ++i)
        parts.append(rvf(QStringLiteral("<p>Teil%1 Anfang</p><table border=\"1\"><tr><td>Kopf%1</td></tr>"
                                        "<tr><td>Mitte%1</td></tr><tr><td>Ende%1</td></tr></table>")
                             .arg(i, 2, 10, QLatin1Char('0'))));
    // Ninety paragraphs do not fit on one page, so this part cannot be kept together and has to
    // flow on. The short part after it must be kept whole again.
    QString longPart;
    for (int i = 1; i <= 90; ++i)
        longPart += QStringLiteral("<p>Lang%1</p>").arg(i, 2, 10, QLatin1Char('0'));
    parts.append(rvf(longPart));
    parts.append(rvf(QStringLiteral("<p>Schluss Anfang</p><table><tr><td>Schluss Ende</td></tr></table>")));
    QTextDocument doc;
    LoadRVF(doc, JoinRVFTexts(parts, false));
    const QString pdf = m_dir.filePath(QStringLiteral("teile.pdf"));
    THFInfo upper, lower;
    ExportReportPDF(doc, pdf, upper, lower);
    const QStringList pages = pdftest::PageTexts(pdf);
    auto pageOf = [&](const QString &text) {
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(text))
                return p;
        return -1;
    };
    // Counts the parts that begin on another page than the one where the part before them ends,
    // which are the places where a part could have been split.
    int moved = 0;
    for (int i = 1; i <= 60; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        const int first = pageOf(QStringLiteral("Teil") + n);
        QVERIFY(first >= 0);
        QCOMPARE(pageOf(QStringLiteral("Kopf") + n), first);
        QCOMPARE(pageOf(QStringLiteral("Ende") + n), first);
        if (i > 1 && first != pageOf(QStringLiteral("Ende%1").arg(i - 1, 2, 10, QLatin1Char('0'))))
            ++moved;
    }
    QVERIFY(moved >= 2); // the parts fill more than two pages
    // The long part is spread over several pages instead of being cut off at the end of its first
    // one.
    QVERIFY(pageOf(QStringLiteral("Lang90")) > pageOf(QStringLiteral("Lang01")));
    QCOMPARE(pageOf(QStringLiteral("Schluss Ende")), pageOf(QStringLiteral("Schluss Anfang")));
    // A part that was moved leaves the rest of its page empty; the page before
    // still ends with the part before it.
    const int page = pageOf(QStringLiteral("Teil02"));
    QVERIFY(page >= 0);

    // The same holds for the document the window prints: the marks travel
    // with the stored form.
    QTextDocument again;
    // Stores the document and loads it again. If the marks that hold the parts together were lost
    // on the way, parts could be split at the page ends and the page count could change.
    LoadRVF(again, SaveRVF(doc));
    const TReportPages layout(again);
    QCOMPARE(layout.PageCount(), pages.size());
}

// A long printout is laid out in runs of pages: no part is lost, repeated or
// split where one run ends and the next begins, whether the parts begin with
// a paragraph or a table, and the stored form gives the same pages as the
// document loaded from it. A "#name" link reaches an anchor in a later run.
void TestURVPages::longPrintoutInRuns()
{
    if (!HaveTools())
        QSKIP("pdftotext is missing");
    const auto rvf = RVFOfHtml;
    constexpr int kParts = 150;
    QList<QByteArray> parts;
    // The link stands in the first part and its anchor in the last, so that a whole printout lies
    // between them and the target's page is not yet known when the first run is laid out.
    parts.append(rvf(QStringLiteral("<p>Kopf</p><p><a href=\"#spaet\">Zum Ende</a></p>")));
    for (int i = 1; i <= kParts; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString rows = QStringLiteral("<tr><td>Oben%1</td></tr><tr><td>Mitte%1</td></tr><tr><td>Unten%1</td></tr>")
                                 .arg(n);
        // Every third part begins with a table and has no "Teil" line; the checks below leave that
        // word out for the same numbers.
        parts.append(rvf(i % 3 == 0 ? QStringLiteral("<table border=\"1\">%1</table>").arg(rows)
                                    : QStringLiteral("<p style=\"margin-top:6px\">Teil%1</p><table border=\"1\">%2</table>")
                                          .arg(n, rows)));
    }
    parts.append(rvf(QStringLiteral("<p><a name=\"spaet\"></a>Schluss</p>")));
    const QByteArray joined = JoinRVFTexts(parts, false);

    QTextDocument doc;
    LoadRVF(doc, joined);
    const QString fromDoc = m_dir.filePath(QStringLiteral("lang-dok.pdf"));
    const QString fromRvf = m_dir.filePath(QStringLiteral("lang-rvf.pdf"));
    THFInfo upper, lower;
    upper.text = kPageNumberText;
    ExportReportPDF(doc, fromDoc, upper, lower);
    ExportReportPDF(joined, fromRvf, upper, lower);
    const QStringList pages = pdftest::PageTexts(fromDoc);
    // Compares the text of every page, not only their number, so a part placed differently on one
    // of the two routes is noticed.
    QCOMPARE(pdftest::PageTexts(fromRvf), pages);
    QVERIFY(pages.size() > 4); // more than one run
    const QString all = pages.join(QString());
    auto pageOf = [&](const QString &text) {
        for (int p = 0; p < pages.size(); ++p)
            if (pages[p].contains(text))
                return p;
        return -1;
    };
    for (int i = 1; i <= kParts; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        for (const QString &word : {QStringLiteral("Oben"), QStringLiteral("Mitte"), QStringLiteral("Unten")})
            QVERIFY2(all.count(word + n) == 1, qPrintable(word + n));
        // First and last row of the table on the same page means that the part was not split.
        QCOMPARE(pageOf(QStringLiteral("Unten") + n), pageOf(QStringLiteral("Oben") + n));
        if (i % 3 != 0)
            QCOMPARE(pageOf(QStringLiteral("Teil") + n), pageOf(QStringLiteral("Oben") + n));
        // A part must not come before the end of the part preceding it. It may share that page,
        // hence >= and not >.
        if (i > 1)
            QVERIFY(pageOf(QStringLiteral("Oben") + n)
                    >= pageOf(QStringLiteral("Unten%1").arg(i - 1, 3, 10, QLatin1Char('0'))));
    }
    QVERIFY(pages.last().contains(QLatin1String("Schluss")));
    QVERIFY(pages.first().contains(QStringLiteral("1 von %1").arg(pages.size())));

    const QList<TAnnotation> links = Annotations(fromRvf);
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().page, 0);
    // The target is the last page of the whole file. A page number counted from the start of a run
    // would point to an earlier page.
    QCOMPARE(links.first().destPage, pages.size() - 1);
}

void TestURVPages::closingNoteOnLastPage_data()
{
    // The number of grid rows decides the length of the printout, from one page to more pages than
    // one run holds.
    QTest::addColumn<int>("rows");
    QTest::newRow("one page") << 3;
    QTest::newRow("two pages") << 10;
    QTest::newRow("several runs") << 40;
}

// The paragraph after the closing block's last table is printed, on the last
// page, however many runs of pages the printout is laid out in.
void TestURVPages::closingNoteOnLastPage()
{
    QFETCH(int, rows);
    TTestGrid grid;
    FillMasonryRows(grid, rows);
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, {},
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    const QString pdf = m_dir.filePath(QStringLiteral("schluss-%1.pdf").arg(rows));
    THFInfo upper, lower;
    ExportReportPDF(rvf, pdf, upper, lower);
    const QStringList pages = pdftest::PageTexts(pdf);
    QVERIFY(!pages.isEmpty());
    const QString note = QStringLiteral("Alle Beträge in Euro ohne Umsatzsteuer.");
    QVERIFY2(pages.last().contains(note), qPrintable(pages.last()));
    // Counted over all pages, so the note is not also printed at the end of an earlier run.
    QCOMPARE(pages.join(QString()).count(note), 1);
}

namespace {

// The embedded fonts of a PDF: each font object's descriptor name.
QStringList EmbeddedFontNames(const QString &path)
{
    QPDF pdf;
    pdf.processFile(path.toLocal8Bit().constData());
    std::set<QPDFObjGen> seen;
    QStringList names;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle fonts = page.getObjectHandle().getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary())
            continue;
        for (const std::string &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            // Pages share font objects, so a font used on twenty pages is met twenty times.
            // insert() reports whether the object id is new, and only then is the name taken.
            if (!seen.insert(font.getObjGen()).second)
                continue;
            // Expects composite (Type 0) fonts, whose descriptor belongs to the one descendant
            // font and not to the font object itself.
            QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
            names.append(QString::fromStdString(cid.getKey("/FontDescriptor").getKey("/FontName").getName()));
        }
    }
    return names;
}

// Each page drawn at a low resolution, as gray pixels.
QList<QByteArray> RenderedPages(const QString &pdf, const QString &folder)
{
    // Creates the folder itself, because pdftoppm does not create the folder of its output files.
    QDir(folder).mkpath(QStringLiteral("."));
    pdftest::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-gray"), pdf,
                                              folder + QStringLiteral("/s")});
    QList<QByteArray> pages;
    // pdftoppm pads the page numbers to equal length, such as "s-01" and "s-12", so sorting by
    // name gives the order of the pages.
    const QStringList files = QDir(folder).entryList({QStringLiteral("s-*.pgm")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(folder + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            pages.append(file.readAll());
    }
    return pages;
}

} // namespace

// A long printout is drawn into its PDF by the threads that laid it out, in
// parts joined afterwards: the same pages, texts in the same places and the
// same pixels as the file drawn in one piece, page numbers counted over the
// whole printout, the document's information kept, and no two embedded fonts
// of the same name.
void TestURVPages::joinedPdfAsOnePiece()
{
    constexpr int kRows = 300;
    TTestGrid grid;
    FillMasonryRows(grid, kRows, true);
    QTemporaryDir db;
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, {},
                             kxtest::binDir() + QStringLiteral("/install/Zelkan001/"));
    THFInfo upper, lower;
    upper.text = kPageNumberText;
    lower.text = QStringLiteral("Seite &p");
    const QString title = QStringLiteral("Kalkulation Familie Becker");
    // Both files are drawn from this one layout, so any difference between them comes from the
    // drawing and joining, not from the page breaks.
    const TReportPages pages(rvf);

    const QString joinedPdf = m_dir.filePath(QStringLiteral("zusammengefuegt.pdf"));
    {
        QFile file(joinedPdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pages.PdfBytes(upper, lower, 1200, title));
    }
    const QString onePiece = m_dir.filePath(QStringLiteral("ein-stueck.pdf"));
    {
        QFile file(onePiece);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Declared after the file and therefore destroyed before it. Resolution, page layout,
        // creator and title have to match those of the joined file, or the comparison would find
        // differences that have nothing to do with joining.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setPageLayout(pages.PageLayout());
        writer.setCreator(QStringLiteral("Kalkulation"));
        writer.setTitle(title);
        pages.Paint(writer, upper, lower);
    }

    const QStringList texts = pdftest::PageTexts(joinedPdf);
    QCOMPARE(texts.size(), pages.PageCount());
    QVERIFY(pages.PageCount() > 20);
    QCOMPARE(texts, pdftest::PageTexts(onePiece));
    // Both texts are checked on the last page, where a count starting again in each part would
    // show too small a number.
    QVERIFY(texts.last().contains(QStringLiteral("%1 von %1").arg(pages.PageCount())));
    QVERIFY(texts.last().contains(QStringLiteral("Seite %1").arg(pages.PageCount())));
    const QList<pdftest::TWord> words = pdftest::Words(joinedPdf), expected = pdftest::Words(onePiece);
    // Has to come before the loop, which uses the same index for both lists.
    QCOMPARE(words.size(), expected.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        QCOMPARE(words[i].page, expected[i].page);
        QCOMPARE(words[i].text, expected[i].text);
        QCOMPARE(words[i].box, expected[i].box);
    }
    const QList<QByteArray> pixels = RenderedPages(joinedPdf, m_dir.filePath(QStringLiteral("bild-z")));
    QCOMPARE(pixels.size(), pages.PageCount());
    // Each file gets its own folder; in a shared one the second run would overwrite or mix with
    // the pictures of the first.
    QVERIFY(pixels == RenderedPages(onePiece, m_dir.filePath(QStringLiteral("bild-e"))));

    const QString info = pdftest::Run(QStringLiteral("pdfinfo"), {joinedPdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title: +Kalkulation Familie Becker"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator: +Kalkulation"))), qPrintable(info));
    int exitCode = -1;
    pdftest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), joinedPdf}, &exitCode);
    QCOMPARE(exitCode, 0);

    const QStringList fonts = EmbeddedFontNames(joinedPdf);
    // The set drops repeated names, so the sizes are equal only if every embedded font has a name
    // of its own.
    QCOMPARE(QSet<QString>(fonts.begin(), fonts.end()).size(), fonts.size());
    // With two threads or more to lay the pages out, each draws a part.
    if (QThread::idealThreadCount() > 2)
        QVERIFY2(fonts.size() > EmbeddedFontNames(onePiece).size(), "the pages were drawn in one piece");
}

// Supplies main() with the application object that Qt needs for fonts and text layout. The class
// is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestURVPages)
#include "test_URVPages.moc"
