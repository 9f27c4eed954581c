/*
 * Builds calculation printouts from small in-memory sheets and checks the printed text, the
 * document title, the placeholder list file and the log. Cases that expect a result mostly go
 * through Print, which runs BuildCalculationPrintout and reads its output back. The error cases
 * call it directly, since they need the exception and the untouched output. A temporary folder
 * stands in for the database path, so templates copied or edited there stay within one case. The
 * expected strings use German number format, which initTestCase sets before the first case runs.
 */
#include "PrintoutSheet.h"

#include "files/UFolders.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONStreamer.h"
#include "report/UCalcPrintout.h"
#include "report/URVDocument.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// The trailing slash is needed, because initTestCase appends the template name to this path
// without a separator.
QString InstallDir()
{
    return kxtest::binDir() + QStringLiteral("/install/Zelkan001/");
}

// Print fills this struct by position. text and title share a type, and so do holder and log, so
// swapping two fields here would still compile and mix up the results.
struct TPrintout {
    QString text;        // the printed document as plain text
    QString title;       // the document's title
    QStringList holder;  // the lines of "Holder.text"
    QStringList log;     // the log list after the printout
};

// Runs one printout and gathers everything a case may check. The RVF bytes are loaded into a text
// document to get the plain text and title, while the placeholder list is read from the file that
// the build leaves in the data folder. The default order has just a name, no address and no
// number.
TPrintout Print(const TTestGrid &grid, const QString &dbPath,
                const TPrintoutOrder &order = {QString(), QStringLiteral("Auftrag 1"), QString()})
{
    QByteArray rvf;
    // The log starts with an old entry on purpose: a case that finds the list empty afterwards has
    // also shown that the build clears what was there before.
    QStringList log{QStringLiteral("alt")};
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), dbPath, rvf, log, order, InstallDir());
    QTextDocument doc;
    LoadRVF(doc, rvf);
    const QByteArray holder = kxtest::readFile(GetDataDir(dbPath) + kPlaceholderListFile);
    QStringList lines = FromAnsi(holder).split(QStringLiteral("\r\n"));
    // The file ends with a line break, so splitting "a\r\nb\r\n" gives "a", "b" and an empty
    // string. Dropping that last piece lets the cases count lines exactly; an empty line elsewhere
    // is kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return {doc.toPlainText(), doc.metaInformation(QTextDocument::DocumentTitle), lines, log};
}

// Returns the six total lines in the order in which the placeholder file has them. The cases
// compare this block with both the start and the end of the file, so the order here matters.
QStringList Totals(const QString &price, const QString &time, const QString &wages, const QString &materials,
                   const QString &equipment, const QString &other)
{
    return {"[SUMME_PREIS]=" + price,         "[SUMME_ZEIT]=" + time,         "[SUMME_LÖHNE]=" + wages,
            "[SUMME_STOFFE]=" + materials,    "[SUMME_GERÄTE]=" + equipment, "[SUMME_SONSTIGES]=" + other};
}

} // namespace

class TestUCalcPrintout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleOrder();
    void orderValues_data();
    void orderValues();
    void totals_data();
    void totals();
    void sections_data();
    void sections();
    void headingsWithoutRows();
    void emptySheet();
    void editedTemplateWinsUntilDeleted();
    void missingTemplate();
    void brokenTemplateNamed_data();
    void brokenTemplateNamed();
    void withoutDataFolder();

private:
    // Kept as a member because it has to outlive initTestCase and last until the test object is
    // destroyed.
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
};

void TestUCalcPrintout::initTestCase()
{
    kxtest::useGermanLocale();
    m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
    // A missing template folder is reported here once. A failure in initTestCase keeps Qt Test
    // from running the cases, which would otherwise fail one by one with less telling messages.
    QVERIFY(QFile::exists(InstallDir() + kTemplateDetail));
}

void TestUCalcPrintout::sampleOrder()
{
    TTestGrid grid;
    QString caption;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"), &caption);
    QCOMPARE(grid.RowCount(), 21); // the title row and 20 priced positions
    QTemporaryDir db;
    const TPrintoutOrder order{QStringLiteral("Familie Becker, Lindenweg 12, 74072 Heilbronn"), caption, QString()};
    const TPrintout p = Print(grid, db.path(), order);

    // Every row once, in row order, between header and closing block.
    const qsizetype head = p.text.indexOf(QStringLiteral("Kalkulation"));
    const qsizetype first = p.text.indexOf(QStringLiteral("Baustelleneinrichtung"));
    const qsizetype last = p.text.indexOf(QStringLiteral("Stahlzargen lackieren"));
    const qsizetype bottom = p.text.indexOf(QStringLiteral("Zusammenfassung"));
    // indexOf gives -1 for a text that is not found. Checking head against 0 and then chaining
    // strict comparisons therefore proves that all four texts exist as well as their order.
    QVERIFY(head >= 0 && head < first && first < last && last < bottom);
    QCOMPARE(p.text.count(QStringLiteral("Preis, kalkuliert")), 20);
    // Splitting first makes count compare whole lines, so a longer line that merely contains the
    // word is not counted.
    QCOMPARE(p.text.split(u'\n').count(QStringLiteral("Gesamtpreis")), 20);
    QVERIFY(p.text.contains(QStringLiteral("185,500"))); // a quantity as the sheet shows it
    QVERIFY(p.text.contains(QStringLiteral("100.069,84 €")));
    QVERIFY(!p.text.contains(u'[')); // every placeholder of the templates is filled
    QVERIFY(!p.text.contains(QStringLiteral("Spalten")));
    QVERIFY(p.log.isEmpty());

    // The heading: the order's name, address and the date with its full year.
    QVERIFY(p.text.contains(caption + u'\n' + order.address + u'\n'));
    QVERIFY(p.text.contains(QStringLiteral("Stand: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    // The title joins address and name with two spaces, address first. In the printed heading
    // checked above, the name comes first and the address follows on its own line.
    QCOMPARE(p.title, order.address + QStringLiteral("  ") + caption);
    // Line totals: quantity × calculated price, in cents (185,5 × 4,80 and 142,75 × 18,90).
    QVERIFY(p.text.contains(QStringLiteral("890,40 €")));
    // 142,75 × 18,90 is exactly 2.697,975, so this amount also pins down that half a cent is
    // rounded up.
    QVERIFY(p.text.contains(QStringLiteral("2.697,98 €")));
    // The order total heads the printout too.
    QVERIFY(p.text.indexOf(QStringLiteral("100.069,84 €")) < first);

    // Holder.text: the totals, the first row's values (its long text is two
    // lines), the totals again.
    QCOMPARE(p.holder.size(), 6 + 18 + 2 + 6);
    // The 32 lines split by index: totals at 0 to 5, the row's values at 6 to 23, its long text at
    // 24 and 25, and the totals again at 26 to 31.
    QCOMPARE(p.holder.first(), QStringLiteral("[SUMME_PREIS]=100.069,84"));
    QCOMPARE(p.holder.mid(0, 6), p.holder.mid(26, 6));
    // A value with a line break runs on into the next line of the file, and that second line
    // carries no placeholder name. Code that reads the file line by line has to expect this.
    QCOMPARE(p.holder.mid(24, 2), (QStringList{"[Langtext]=Baustelle einrichten, vorhalten und räumen,",
                                               "einschließlich Bauzaun, Container und Baustromverteiler."}));
    // The position's long text under it, one paragraph per line.
    QVERIFY(p.text.contains(
        QStringLiteral("\nBaustelle einrichten, vorhalten und räumen,\neinschließlich Bauzaun, Container und Baustromverteiler.")));
    const QStringList detail = p.holder.mid(6, 18);
    // C1 to C8 repeat eight of the named values: position, description, unit, time, wages,
    // materials, equipment and other. Quantity and price have no numbered twin. In this row 980,00
    // + 1.102,50 + 245,00 + 122,50 makes the price of 2.450,00; the time value is not part of it.
    QCOMPARE(detail,
             (QStringList{"[C1]=01.0010", "[C2]=Baustelleneinrichtung", "[C3]=psch", "[C4]=1.225,00",
                          "[C5]=980,00", "[C6]=1.102,50", "[C7]=245,00", "[C8]=122,50", "[Position]=01.0010",
                          "[Bezeichnung]=Baustelleneinrichtung", "[Einheit]=psch", "[Menge]=1,000",
                          "[Zeitansatz]=1.225,00", "[Löhne]=980,00", "[Stoffe]=1.102,50", "[Geräte]=245,00",
                          "[Sonstiges]=122,50", "[Preis]=2.450,00"}));
}

// The values the bands know besides their own: the order, the date, the
// line total and the order total; a file name never reaches the heading.
void TestUCalcPrintout::orderValues_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("title"); // of the document and so of the PDF, for the order "A1B2"
    QTest::newRow("both") << "Becker, Heilbronn" << "Neubau" << "Becker, Heilbronn  Neubau"
                          << "Becker, Heilbronn  Neubau";
    QTest::newRow("no address") << "" << "Neubau" << "Neubau" << "Neubau";
    QTest::newRow("no name") << "Becker, Heilbronn" << "" << "Becker, Heilbronn" << "Becker, Heilbronn";
    // With neither address nor name the heading stays empty, but the title falls back to the word
    // "Kalkulation" and the order number, so the document is never left untitled.
    QTest::newRow("nothing") << "" << "" << "" << "Kalkulation A1B2";
}

void TestUCalcPrintout::orderValues()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QString, heading);
    QFETCH(QString, title);
    const TPrintoutOrder order{address, name, QStringLiteral("A1B2")};
    QCOMPARE(order.Heading(), heading);
    QCOMPARE(order.Title(), title);
    // Without an order number the fallback is the bare word, with no space left behind it. When
    // there is a heading, the number makes no difference to the title.
    QCOMPARE((TPrintoutOrder{address, name, QString()}.Title()), heading.isEmpty() ? QStringLiteral("Kalkulation") : heading);

    TTestGrid grid;
    const int row = grid.AddRow();
    grid.SetCell(QStringLiteral("Position"), row, QStringLiteral("7"));
    grid.SetCell(QStringLiteral("Quantity"), row, QStringLiteral("2,000"));
    grid.SetCell(QStringLiteral("Price"), row, QStringLiteral("1.234,56"));
    QTemporaryDir db;
    // No printout has run on this folder yet, so the data folder has to be created before
    // templates can be written into it.
    QVERIFY(QDir().mkpath(GetDataDir(db.path())));
    QTextDocument doc;
    PrepareReportDocument(doc);
    // The bars between the placeholders keep empty values visible: a value that a band does not
    // know shows up as nothing between two bars instead of vanishing from the line.
    doc.setHtml(QStringLiteral("<p>[AUFTRAG]|[ANSCHRIFT]|[AUFTRAGSNAME]|[DATUM]|[AUFTRAGSSUMME]|[Gesamtpreis]</p>"));
    // Header and detail band get the same template, so the first two printed lines differ only in
    // the values that each band is given.
    for (const QString &file : {kTemplateDetailHeader, kTemplateDetail})
        QVERIFY(kxtest::writeFile(GetDataDir(db.path()) + file, SaveRVF(doc)));
    const TPrintout p = Print(grid, db.path(), order);
    const QString date = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const QStringList lines = p.text.split(u'\n');
    // The header knows the order total but no line total; the detail band
    // the line total (2 × 1.234,56) but no order total.
    QCOMPARE(lines.value(0), QStringList({heading, address, name, date, "2.469,12", ""}).join(u'|'));
    QCOMPARE(lines.value(1), QStringList({heading, address, name, date, "", "2.469,12"}).join(u'|'));
    QCOMPARE(p.title, title);
    // The 19 lines are the 18 values of the row and its long text, which is empty here but still
    // takes a line. In the sample order the same block has 20 lines because the text there has
    // two.
    QCOMPARE(p.holder.size(), 6 + 19 + 6); // none of them is a band value
}

void TestUCalcPrintout::totals_data()
{
    QTest::addColumn<QList<QStringList>>("rows"); // Quantity, PRICE, TIME, LÖHNE, STOFFE, GERÄTE, SONSTIGES
    QTest::addColumn<QStringList>("expected");

    // ,125 × 1,00 is 0,125 and rounds to 0,13, so two rows make 0,26. Adding first and rounding
    // afterwards would give 0,25. The quantity also shows that a number may start with the comma.
    QTest::newRow("products rounded to cents first")
        << QList<QStringList>{{",125", "1,00", "", "", "", "", ""}, {",125", "1,00", "", "", "", "", ""}}
        << Totals("0,26", "0,00", "0,00", "0,00", "0,00", "0,00");
    // Just the price is multiplied by the quantity: 2 × 1.234,50 gives 2.469,00. Time, wages and
    // the other columns are added as they stand, so 1.000 stays 1.000,00 although the quantity is
    // 2.
    QTest::newRow("thousands grouping counts in full")
        << QList<QStringList>{{"2,000", "1.234,50", "1.000", "1.234,50", "0,5", "7", "-1,25"}}
        << Totals("2.469,00", "1.000,00", "1.234,50", "0,50", "7,00", "-1,25");
    // The three rows lose their price in different ways: an empty quantity, a quantity that is
    // text, and an empty price. The 3,00 for materials still counts, so one unreadable cell does
    // not discard the rest of its row.
    QTest::newRow("text that is no number counts 0")
        << QList<QStringList>{{"", "12,00", "abc", "x1", "3,00", "", ""}, {"abc", "5,00", "", "", "", "", ""},
                              {"1,000", "", "", "", "", "", ""}}
        << Totals("0,00", "0,00", "0,00", "3,00", "0,00", "0,00");
}

void TestUCalcPrintout::totals()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QStringList, expected);
    TTestGrid grid;
    // The index pairs these names with the cells of a data row, so the list has to keep the column
    // order given in totals_data.
    const QStringList fields{"Quantity", "Price", "TIME", "LÖHNE", "STOFFE", "GERÄTE", "SONSTIGES"};
    for (const QStringList &cells : rows) {
        const int row = grid.AddRow();
        grid.SetCell(QStringLiteral("Position"), row, QString::number(row));
        for (int i = 0; i < fields.size(); ++i)
            grid.SetCell(fields[i], row, cells[i]);
    }
    QTemporaryDir db;
    const TPrintout p = Print(grid, db.path());
    QCOMPARE(p.holder.mid(0, 6), expected);
    QCOMPARE(p.holder.mid(p.holder.size() - 6), expected);
}

// The sample order's title and description lines, as the order document has them.
TPrintoutOrder SampleOrder()
{
    const auto document = TKXJSONStreamer::LoadDocument(kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    // If there is no document or no order member, a null item is passed on to PrintoutOrderOf
    // instead of being dereferenced here.
    const TKXCustomJSON *orders = document ? document->Member(OrderMembers::Order) : nullptr;
    return PrintoutOrderOf(orders ? orders->GetItem(0) : nullptr);
}

// Each title of the order heads its positions; under them its subtotal, the
// sum of their line totals; description lines and long texts stand where the
// order has them.
void TestUCalcPrintout::sections_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("prefix"); // of its positions
    QTest::addColumn<QString>("next");   // what follows its subtotal
    QTest::newRow("01") << "01 Rohbauarbeiten" << "01." << "02 Putzarbeiten";
    QTest::newRow("02") << "02 Putzarbeiten" << "02." << "03 Malerarbeiten";
    // No title follows the last one, so its subtotal is checked against the heading of the closing
    // block instead.
    QTest::newRow("03") << "03 Malerarbeiten" << "03." << "Zusammenfassung";
}

void TestUCalcPrintout::sections()
{
    QFETCH(QString, title);
    QFETCH(QString, prefix);
    QFETCH(QString, next);
    TTestGrid grid;
    FillSampleOrder(grid, kxtest::sourceDir() + QStringLiteral("/data/sample-order.json"));
    const TPrintoutOrder order = SampleOrder();
    QCOMPARE(order.headings.size(), 5); // three titles, two description lines
    QTemporaryDir db;
    const TPrintout p = Print(grid, db.path(), order);

    long double sum = 0;
    int positions = 0;
    // Row 0 is the title row of the grid, so the positions start at 1.
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString position = grid.Cells(grid.FieldIndex(QStringLiteral("Position")), row);
        if (!position.startsWith(prefix))
            continue;
        // The expected subtotal adds line totals that are already rounded to cents, read back from
        // their text. Adding unrounded products could differ from the printed sum by a cent.
        const QString total = PrintoutLineTotal(grid.Cells(grid.FieldIndex(QStringLiteral("Quantity")), row),
                                                grid.Cells(grid.FieldIndex(QStringLiteral("Price")), row));
        sum += SheetNumber(total);
        ++positions;
        const qsizetype at = p.text.indexOf(position + u'\n');
        // The subtotal line repeats the title. If the heading were missing, the first hit would be
        // that later line, and the position would stand before it and fail here.
        QVERIFY2(at > p.text.indexOf(title), qPrintable(position));
        QVERIFY(at < p.text.indexOf(QStringLiteral("Summe ") + title));
    }
    // Without this, a prefix that matches no row would skip the checks in the loop and leave a sum
    // of zero.
    QVERIFY(positions > 0);
    const QString subtotal = QStringLiteral("Summe ") + title + u'\n' + FormatNumber(u"#,0.00", double(sum))
                             + QStringLiteral(" €\n");
    QVERIFY2(p.text.contains(subtotal), qPrintable(subtotal));
    QCOMPARE(p.text.count(QStringLiteral("Summe ") + title), 1);
    QVERIFY(p.text.indexOf(subtotal) < p.text.indexOf(next));

    // The description line with its long text between the first title and
    // its first position; "a" lines are no headings.
    QVERIFY(p.text.contains(QStringLiteral("01 Rohbauarbeiten\nDie Arbeiten sind nach VOB/C auszuführen")));
    QVERIFY(p.text.contains(QStringLiteral("18363.\nBaustrom und Bauwasser werden vom Bauherrn gestellt.")));
    QVERIFY(p.text.indexOf(QStringLiteral("Baustrom und Bauwasser")) < p.text.indexOf(QStringLiteral("Baustelleneinrichtung")));
    QVERIFY(!p.text.contains(QStringLiteral("Alternativ:")));
    QVERIFY(!p.text.contains(u'['));
    // The bands' values, once each, after the totals of the closing block.
    QCOMPARE(p.holder.mid(p.holder.size() - 7),
             (QStringList{"[Titelposition]=01", "[Titel]=Rohbauarbeiten", "[Hinweis]=", "[Langtext]=",
                          "[Titelposition]=01", "[Titel]=Rohbauarbeiten", "[Zwischensumme]=55.244,61"}));
}

// An order whose lines are all headings: they are printed, no subtotal.
void TestUCalcPrintout::headingsWithoutRows()
{
    TTestGrid grid;
    TPrintoutOrder order = SampleOrder();
    QTemporaryDir db;
    const TPrintout p = Print(grid, db.path(), order);
    QVERIFY(p.text.contains(QStringLiteral("02 Putzarbeiten")));
    QVERIFY(p.text.indexOf(QStringLiteral("03 Malerarbeiten")) < p.text.indexOf(QStringLiteral("Zusammenfassung")));
    // The titles are numbered 01 to 03, so this one prefix covers the subtotal lines of all three.
    QVERIFY(!p.text.contains(QStringLiteral("Summe 0")));
}

void TestUCalcPrintout::emptySheet()
{
    TTestGrid grid; // a grid without data keeps one empty row
    QTemporaryDir db;
    const TPrintout p = Print(grid, db.path());
    const QStringList zero = Totals("0,00", "0,00", "0,00", "0,00", "0,00", "0,00");
    // Twelve lines and nothing between the two blocks of totals: with no data row, no row values
    // reach the list.
    QCOMPARE(p.holder, zero + zero);
    QVERIFY(p.text.contains(QStringLiteral("Kalkulation")));
    QVERIFY(p.text.contains(QStringLiteral("Zusammenfassung")));
    QVERIFY(!p.text.contains(QStringLiteral("Preis, kalkuliert")));
    QVERIFY(p.text.contains(QStringLiteral("0,00 €")));
}

// Follows one template through three states: the first printout copies it into the data folder, an
// edited copy there is then used in its place, and deleting that copy brings the master text back.
void TestUCalcPrintout::editedTemplateWinsUntilDeleted()
{
    TTestGrid grid;
    const int row = grid.AddRow();
    grid.SetCell(QStringLiteral("Position"), row, QStringLiteral("7"));
    grid.SetCell(QStringLiteral("Description1"), row, QStringLiteral("Mauer"));
    QTemporaryDir db;
    QVERIFY(Print(grid, db.path()).text.contains(QStringLiteral("Preis, kalkuliert")));
    const QString edited = GetDataDir(db.path()) + kTemplateDetail;
    QVERIFY(QFile::exists(edited)); // copied into the data folder

    QTextDocument doc;
    PrepareReportDocument(doc);
    doc.setHtml(QStringLiteral("<p>Eigene Vorlage: [Position] / [Bezeichnung]</p>"));
    QVERIFY(kxtest::writeFile(edited, SaveRVF(doc)));
    TPrintout p = Print(grid, db.path());
    QVERIFY(p.text.contains(QStringLiteral("Eigene Vorlage: 7 / Mauer")));
    QVERIFY(!p.text.contains(QStringLiteral("Preis, kalkuliert")));
    // A second run over the same folder shows that the edited copy is not overwritten by the
    // master.
    QVERIFY(Print(grid, db.path()).text.contains(QStringLiteral("Eigene Vorlage"))); // and it stays

    QVERIFY(QFile::remove(edited));
    p = Print(grid, db.path());
    QVERIFY(!p.text.contains(QStringLiteral("Eigene Vorlage")));
    QVERIFY(p.text.contains(QStringLiteral("Preis, kalkuliert")));
}

void TestUCalcPrintout::missingTemplate()
{
    TTestGrid grid;
    QTemporaryDir db, emptyInstall;
    QByteArray rvf;
    QStringList log;
    try {
        BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, {},
                                 emptyInstall.path());
        // QFAIL leaves the test by returning, so the checks below the try block are reached only
        // by way of the catch.
        QFAIL("no error");
    } catch (const EKXError &e) {
        // The header template is the one reported, and the message gives its path in the install
        // folder, not in the data folder.
        QCOMPARE(e.message(), QStringLiteral("Datei %1 kann nicht geöffnet werden. Die Datei ist nicht vorhanden.")
                                  .arg(QDir::toNativeSeparators(emptyInstall.filePath(kTemplateDetailHeader))));
    }
    QVERIFY(rvf.isEmpty());
    // A failed build leaves nothing half done: neither RVF bytes nor a placeholder list, so this
    // check guards against writing the file before the templates have been read.
    QVERIFY(!QFile::exists(GetDataDir(db.path()) + kPlaceholderListFile));
}

// A template that is not RVF is named, whichever of the three it is.
void TestUCalcPrintout::brokenTemplateNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("header") << kTemplateDetailHeader;
    QTest::newRow("detail") << kTemplateDetail;
    QTest::newRow("closing block") << kTemplateBottom;
}

void TestUCalcPrintout::brokenTemplateNamed()
{
    QFETCH(QString, name);
    TTestGrid grid;
    grid.SetCell(QStringLiteral("Description1"), grid.AddRow(), QStringLiteral("Mauer"));
    QTemporaryDir db;
    // The broken file goes into the data folder, where it takes precedence over the master. The
    // install folder stays complete, so this template is the one that can cause the error.
    const QString broken = GetDataDir(db.path()) + name;
    QVERIFY(QDir().mkpath(GetDataDir(db.path())));
    QVERIFY(kxtest::writeFile(broken, "{\\rtf1 keine Vorlage}"));
    QByteArray rvf;
    QStringList log;
    try {
        BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), db.path(), rvf, log, {}, InstallDir());
        QFAIL("no error");
    } catch (const EKXError &e) {
        QCOMPARE(e.message(), QStringLiteral("Die Vorlage %1 ist kein RVF-Dokument: sie beginnt nicht mit \"-8 1\".")
                                  .arg(QDir::toNativeSeparators(broken)));
    }
    QVERIFY(rvf.isEmpty());
}

// Without the host's data folder the printout still comes, from the master
// templates, and nothing is written where the program was started.
void TestUCalcPrintout::withoutDataFolder()
{
    TTestGrid grid;
    const int row = grid.AddRow();
    grid.SetCell(QStringLiteral("Description1"), row, QStringLiteral("Mauer"));
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    // An empty database path could turn into a relative one. Moving to an empty folder first makes
    // any file written that way show up in the final check.
    QVERIFY(QDir::setCurrent(cwd.path()));
    QByteArray rvf;
    QStringList log;
    BuildCalculationPrintout(TGridPrintoutSheet<TTestGrid>(grid), QString(), rvf, log, {}, InstallDir());
    // Restored before the checks, because a failing check returns at once and would leave the
    // later cases in a folder that is about to be removed.
    QDir::setCurrent(before);
    QTextDocument doc;
    LoadRVF(doc, rvf);
    QVERIFY(doc.toPlainText().contains(QStringLiteral("Mauer")));
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestUCalcPrintout)
#include "test_UCalcPrintout.moc"
