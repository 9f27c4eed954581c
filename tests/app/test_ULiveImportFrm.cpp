/*
 * Drives the calculation window as a user and its host would: an order goes into a JSON file, a
 * substitute service process hands it over, the window runs its bootstrap, and the tests then
 * check cells, focus, pixels, message boxes and what a screen reader is told. Session carries one
 * such run; its start() has to come before open(), because the bootstrap talks to the service that
 * start() creates. Tests of plain sheet rules build the window alone and write to the one empty
 * row it starts with. Expected number texts are German, so the locale set in initTestCase holds
 * for all that follows.
 */
#include "PixelSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "files/UFolders.h"
#include "files/uUserMode.h"
#include "memory/UKeys.h"
#include "report/URVDataGrid.h"
#include "ui/dialogs/UDataGridFind.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UIPopup.h"
#include "ui/dialogs/UHtmlLabel.h"

#include "AccessibilitySupport.h"
#include "AppTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSignalSpy>
#include <QtTest>

#include <clocale>
#include <memory>

namespace {

constexpr int kMinTextPixels = 10; // a few digits leave far more dark pixels

using kxtest::part;

// The one address of this file's orders; the caption shows it.
const QString kAddress = QStringLiteral("Bauherr 1, Hauptstr. 1, Ulm");

// The LUID names the calculation file as well: with the default one the window looks for
// ORDER-4711.json, which restoresByRowUIDThenByHash puts there beforehand.
QJsonObject order(const QJsonArray &parts, const QString &luid = QStringLiteral("ORDER-4711"))
{
    return kxtest::order(parts, {.luid = luid, .addresses = QStringList{kAddress}});
}

// One run of the main window against a real substitute service process.
struct Session {
    // The order of these members matters, since they are destroyed from the last to the first: the
    // window goes before the service it talks to, both go before the folder they work in, and the
    // isolated runtime goes last.
    kxtest::IsolatedRuntime runtime;
    // Serves two sides: the window gets it as its own folder and keeps its placement there, and
    // the service finds the order file and the data directory in it.
    QTemporaryDir folder;
    // Null until start() has run.
    std::unique_ptr<kxtest::ServiceProcess> service;
    // Null until open() has run, so sheet(), cell() and searchWindow() must not be called before
    // that.
    std::unique_ptr<TLiveImportFrm> window;
    // Filled during open() only, because the watcher that collects the texts lives no longer than
    // that call. Boxes that come later need their own answer, set up by the test.
    QStringList boxTexts;

    // The service keeps this path for its whole life. A test can therefore write another order to
    // it and have that one handed over at the next showing of the window.
    QString orderFile() const { return folder.filePath("order.json"); }
    QString dataDir() const { return folder.filePath("data"); }

    // False when the service process does not come up. The extra arguments go behind the two fixed
    // ones, for example "--metrics", "100,200,900,700" for the placement the host asks for.
    bool start(const QJsonObject &orderDoc, QStringList extraArgs = {})
    {
        kxtest::writeFile(orderFile(), QJsonDocument(orderDoc).toJson());
        QDir().mkpath(dataDir());
        // Replacing the pointer ends a service from an earlier call, so one Session has one
        // service at a time.
        service = std::make_unique<kxtest::ServiceProcess>(
            QStringList{"--order", orderFile(), "--data", dataDir()} + extraArgs);
        return service->start();
    }

    // Shows the window and waits for its bootstrap; message boxes shown
    // meanwhile are answered and their texts kept.
    bool open()
    {
        // The second window of a run is made from the same folder path where a test wants to see
        // what the first one stored.
        window = std::make_unique<TLiveImportFrm>(folder.path());
        // The spy is connected before show(), so a bootstrap that finishes early is still counted.
        QSignalSpy finished(window.get(), &TLiveImportFrm::bootstrapFinished);
        QTimer boxWatcher;
        // A modal box runs an event loop of its own and would hold up the bootstrap for good. A
        // timer keeps firing inside that loop, so it can find the box, keep its text and turn it
        // away.
        QObject::connect(&boxWatcher, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget())) {
                boxTexts << box->HTMLabel->html();
                box->reject();
            }
        });
        boxWatcher.start(20);
        window->show();
        // False after 20 seconds without the signal, so a bootstrap that hangs fails the test
        // instead of stopping the run.
        return finished.wait(20000);
    }

    TDataGrid &sheet() const { return kxtest::sheetOf(window.get()); }
    // Row 0 holds the column titles, so the first position of an order is row 1. Field names come
    // in more than one spelling, "Price" and "PRICE" among them, and each has to be found.
    QString cell(const QString &field, int row) const { return sheet().Cells(sheet().FieldIndex(field), row); }
    // The open search window, or nullptr.
    TDataGridFind *searchWindow() const
    {
        // The holder is part of the window and stays; what it holds comes and goes with F3 and
        // Escape. Ask again after each opening instead of keeping the pointer.
        return kxtest::component<TDataGridFindHolder>(window.get(), "FFindHolder")->Instance();
    }
};

} // namespace

// The class has no members: a test builds its window, and where needed its service, as locals, so
// tests do not lean on each other. Qt Test runs a slot once for each row of the slot with the same
// name and "_data".
class TestLiveImportFrm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sets the C library's locale too, which germanDesktopKeepsEveryDecimal checks before it
        // relies on it.
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    // The service logs what it is asked, so the test can compare the whole conversation and find
    // the path of the order copy in it.
    void bootstrapAsksInOrderAndDeletesTheOrderCopy()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01.01", .desc = "Mauerwerk", .qty = 2, .price = 10})}),
                        {"--metrics", "100,200,900,700"}));
        QVERIFY(s.open());
        // The comparison is exact: a further request, a repeated one or another order of the four
        // fails here.
        QCOMPARE(s.service->commands(), (QStringList{"OFFICEMETRICS", "GETJSON", "DBPATH", "CANPOSTJSON"}));
        const QString copy = s.service->lines().at(1).section(u':', 1).trimmed();
        // Needed for the next check to mean something: a file with an empty name does not exist
        // either.
        QVERIFY(!copy.isEmpty());
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(s.window->windowTitle(),
                 QStringLiteral("Bauherr 1, Hauptstr. 1, Ulm  Neubau EFH  [ORDER-4711.json]"));
        // The window goes 20 pixels right of and below the position handed over: 100,200 becomes
        // 120,220.
        QCOMPARE(s.window->pos(), QPoint(120, 220));
        QVERIFY(s.boxTexts.isEmpty());
    }

    // One address makes a caption of address, project and file name. With two there is no single
    // address to show, and the caption is the full path of the calculation file instead.
    void captionWithTwoAddressesIsThePath()
    {
        Session s;
        QVERIFY(
            s.start(kxtest::order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})},
                                  {.luid = "L2", .addresses = QStringList{kAddress, "Bauherr 2, Hauptstr. 1, Ulm"}})));
        QVERIFY(s.open());
        // GetCalcFilesDir ends with a separator, so the file name is simply appended;
        // restoresByRowUIDThenByHash builds its path the same way.
        QCOMPARE(s.window->windowTitle(), GetCalcFilesDir(s.dataDir()) + "L2.json");
    }

    // Without "--metrics" the host names no position, and the window takes the middle of the
    // screen's usable area.
    void emptyMetricsCentres()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})})));
        QVERIFY(s.open());
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = s.window->frameGeometry();
        // Centres are whole pixels, so halving an odd and an even width may leave them one apart.
        QVERIFY(qAbs(frame.center().x() - work.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - work.center().y()) <= 1);
    }

    // Two texts for two kinds of refusal. A LUID that is empty or holds a path or a colon cannot
    // serve as a file name and spoils the handover; a part without its row number is put down to
    // the version of the calling program.
    void badOrdersShowMessageAndClose_data()
    {
        QTest::addColumn<QJsonObject>("orderDoc");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty LUID") << order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})}, "")
                                    << "Datenübergabe fehlerhaft!";
        QTest::newRow("LUID with path") << order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})},
                                                 "../../etc/x")
                                        << "Datenübergabe fehlerhaft!";
        QTest::newRow("LUID with colon") << order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})}, "C:x")
                                         << "Datenübergabe fehlerhaft!";
        // The first part is in order, so one part without a row number is enough to refuse the
        // whole order.
        QTest::newRow("missing Row") << order({part({.row = "1", .pos = "01", .desc = "A", .price = 1}),
                                               part({.typ = "t", .desc = "Titel", .qty = 0})})
                                     << "Tarvex Version zu gering!";
    }

    void badOrdersShowMessageAndClose()
    {
        QFETCH(QJsonObject, orderDoc);
        QFETCH(QString, message);
        Session s;
        QVERIFY(s.start(orderDoc));
        QVERIFY(s.open());
        // Compared as a list of one, so a second box, or the same one shown twice, fails too.
        QCOMPARE(s.boxTexts, QStringList{message});
        // Waited for, because the window may still be on the screen when the bootstrap reports its
        // end.
        QTRY_VERIFY(!s.window->isVisible());
    }

    // Editing is given for exactly "1". The answer is not trimmed or read as a truth value, so "1
    // " and "true" leave the sheet read-only, as an empty answer does.
    void canPostDecidesEditing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("editable");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1 and blank") << "1 " << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("empty") << "" << false;
    }

    void canPostDecidesEditing()
    {
        QFETCH(QString, answer);
        QFETCH(bool, editable);
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})}), {"--can-post", answer}));
        QVERIFY(s.open());
        // The one answer has to arrive in four places: the session, the two buttons that change or
        // hand over the calculation, and the sheet itself.
        QCOMPARE(s.window->Session().CanPost(), editable);
        QCOMPARE(kxtest::buttonOf(s.window.get(), "FOK")->isEnabled(), editable);
        QCOMPARE(kxtest::buttonOf(s.window.get(), "FAUTO")->isEnabled(), editable);
        QCOMPARE(s.sheet().ReadOnlyMode(), !editable);
        // Checked for each answer: columns can be made wider in a read-only sheet as well.
        QVERIFY(s.sheet().Options() & goColSizing);
    }

    // Which parts become rows and how their numbers are written. Titles, texts, lines,
    // descriptions and the part of kind 0x81 are left out; the part without a given kind and the
    // one of kind "T" stay, so "T" and "t" are told apart.
    void rowKindsAndNumberTexts()
    {
        Session s;
        QJsonArray parts{part({.row = "1", .typ = "t", .desc = "Titel", .qty = 0}),
                         part({.row = "2", .typ = "a", .desc = "Text", .qty = 0}),
                         part({.row = "3", .typ = "-", .desc = "Strich", .qty = 0}),
                         part({.row = "4",
                               .pos = "01.01",
                               .desc = "Mauerwerk",
                               .qty = 2,
                               .price = 1234.5,
                               .longText = "Erste Zeile\r\nZweite Zeile"}),
                         part({.row = "5", .typ = "T", .pos = "01.02", .desc = "Putz", .qty = 0.25, .price = 7}),
                         part({.row = "6", .typ = QString(QChar(0x81)), .desc = "Verborgen", .qty = 0}),
                         part({.row = "7", .typ = "d", .desc = "Beschreibung", .qty = 0})};
        QVERIFY(s.start(order(parts)));
        QVERIFY(s.open());
        // The title row and the two positions that stay, from order rows 4 and 5.
        QCOMPARE(s.sheet().RowCount(), 3);
        QCOMPARE(s.cell("Position", 1), QStringLiteral("01.01"));
        QCOMPARE(s.cell("Quantity", 1), QStringLiteral("2,000"));
        QCOMPARE(s.cell("Price", 1), QStringLiteral("1.234,50"));
        QCOMPARE(s.cell("OldPrice", 1), QStringLiteral("1.234,50"));
        // "1" marks a price taken over from the order; a price calculated from cost cells has "0",
        // as in unitPrice.
        QCOMPARE(s.cell("STATE", 1), QStringLiteral("1"));
        // The number the part had in the order, not its place in the sheet: order row 4 stands in
        // sheet row 1.
        QCOMPARE(s.cell("OrgRow", 1), QStringLiteral("4"));
        // A quantity below one is written without a zero in front, 0.25 as ",250". Prices do keep
        // it, as "0,01" in unitPrice_data shows.
        QCOMPARE(s.cell("Quantity", 2), QStringLiteral(",250"));
        QCOMPARE(s.cell("Description1", 2), QStringLiteral("Putz"));
        // The open editor covers its cell, so a text in it that differs from the cell would show
        // the user a wrong value.
        if (QLineEdit *editor = s.sheet().InplaceEditor(); editor && editor->isVisible())
            QCOMPARE(editor->text(), s.sheet().Cells(s.sheet().Col(), s.sheet().Row()));
        // The bootstrap shows the current row's long text, lines joined.
        QCOMPARE(kxtest::component<THTMLabel>(s.window.get(), "HTMLabel1")->html(),
                 QStringLiteral("Erste Zeile Zweite Zeile"));
    }

    // A stored calculation finds its row by the row's own number first and by the key of position
    // and description second. An item is used up by one row, and a row without a match keeps the
    // order's price.
    void restoresByRowUIDThenByHash()
    {
        Session s;
        // The row's number 12 stands in the second line of the user text, behind another entry, so
        // it has to be picked out of several lines.
        QJsonArray parts{part({.row = "1",
                               .pos = "01",
                               .desc = "Mauerwerk neu",
                               .price = 5,
                               .user = "Kostenstelle=1\r\nVOBROWUID=12"}),
                         part({.row = "2", .pos = "02", .desc = "Putz", .price = 6}),
                         part({.row = "3", .pos = "03", .desc = "Estrich", .price = 7})};
        QVERIFY(s.start(order(parts)));
        // An item with wages only; the other cost fields are present but empty, and their cells
        // must come back empty.
        auto item = [](const QString &wages, const QString &hash, const QString &uid) {
            return QJsonObject{{"TIME", ""},      {"INT_TIME", ""},      {"LÖHNE", wages}, {"INT_LÖHNE", ""},
                               {"STOFFE", ""},    {"INT_STOFFE", ""},    {"GERÄTE", ""},   {"INT_GERÄTE", ""},
                               {"SONSTIGES", ""}, {"INT_SONSTIGES", ""}, {"HASH", hash},   {"ROWUID", uid},
                               {"INFOTEXT", ""}};
        };
        // Items that are no objects match no row, also not row 1 whose
        // "VOBROWUID" reads like them.
        const QJsonObject calc{{"Items", QJsonArray{12, "12", QJsonArray{"12"}, item("11,00", "other", "12"),
                                                    item("22,00", RowKey("02", "Putz"), ""),
                                                    item("33,00", RowKey("02", "Putz"), "")}}};
        // The calculation has to lie in its folder before the window opens, since it is read
        // during the bootstrap. start() makes the data directory but not this one below it.
        QDir().mkpath(GetCalcFilesDir(s.dataDir()));
        QVERIFY(kxtest::writeFile(GetCalcFilesDir(s.dataDir()) + "ORDER-4711.json", QJsonDocument(calc).toJson()));
        QVERIFY(s.open());
        // Found through number 12, although the item's hash, "other", fits no row.
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QStringLiteral("11,00"));
        QCOMPARE(s.cell(SheetFields::Time, 1), QString());
        QCOMPARE(s.cell(SheetFields::IntLoehne, 1), QString());
        // Calculated from the restored wages, 11,00, in place of the order's 5, which is why the
        // state next to it is "0".
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("11,00"));
        QCOMPARE(s.cell(SheetFields::State, 1), QStringLiteral("0"));
        // Row 2 has no number of its own, so the hash decides. Two items carry it and the first
        // one wins, 22,00 and not 33,00.
        QCOMPARE(s.cell(SheetFields::Loehne, 2), QStringLiteral("22,00"));
        // The item with 33,00 is left over and must not slip into the next row.
        QCOMPARE(s.cell(SheetFields::Loehne, 3), QString());
        QCOMPARE(s.cell(SheetFields::Price, 3), QStringLiteral("7,00"));
        // Restoring writes cells but is no change by the user. Otherwise each opened calculation
        // would ask to be saved on closing.
        QVERIFY(!s.window->Session().Modified());
    }

    // The price is the sum of the four cost cells, with text that is no number counting as 0. If
    // the sum is 0 the old price is shown and the state is "1"; otherwise the sum is shown and the
    // state is "0".
    void unitPrice_data()
    {
        QTest::addColumn<QStringList>("costs"); // wages, materials, equipment, other
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("oldPrice");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("state");
        // 12,50 + 0 + 3 + 0 = 15,50: the empty cell and "abc" both count as nothing, and the old
        // price of 9,99 no longer matters.
        QTest::newRow("sum with text") << QStringList{"12,50", "", "3", "abc"} << "" << "9,99" << "15,50" << "0";
        // 10 - 10 = 0, so the sum decides and not whether cells are filled: this row falls back to
        // 9,99 like one without costs.
        QTest::newRow("cancelling") << QStringList{"10", "-10", "", ""} << "" << "9,99" << "9,99" << "1";
        QTest::newRow("time never enters") << QStringList{"", "", "", ""} << "90" << "9,99" << "9,99" << "1";
        QTest::newRow("grouped") << QStringList{"1.234,5", "", "", ""} << "" << "" << "1.234,50" << "0";
        // 0,005 lies exactly between two cents and goes up to 0,01; rounding to the even digit
        // would give 0,00.
        QTest::newRow("half away") << QStringList{"0,005", "", "", ""} << "" << "" << "0,01" << "0";
        QTest::newRow("nothing at all") << QStringList{"", "", "", ""} << "" << "" << "0,00" << "1";
        // Points are dropped as thousand separators wherever they stand, so "1234.50" is read as
        // 123450.
        QTest::newRow("point is grouping") << QStringList{"1234.50", "", "", ""} << "" << "" << "123.450,00" << "0";
    }

    void unitPrice()
    {
        QFETCH(QStringList, costs);
        QFETCH(QString, time);
        QFETCH(QString, oldPrice);
        QFETCH(QString, price);
        QFETCH(QString, state);
        TLiveImportFrm window(QDir::tempPath());
        TDataGrid &g = kxtest::sheetOf(&window);
        // Written before the costs, because each cost written sets the price anew and may need the
        // old price to fall back on.
        g.SetCells(g.FieldIndex("OldPrice"), 1, oldPrice);
        const QStringList fields{SheetFields::Loehne, SheetFields::Stoffe, SheetFields::Geraete, SheetFields::Sonstiges};
        for (int i = 0; i < fields.size(); ++i)
            g.SetCells(g.FieldIndex(fields[i]), 1, costs[i]);
        // Comes last on purpose: if the time had any part in the price, 90 would show in the
        // comparison below.
        g.SetCells(g.FieldIndex("Time"), 1, time);
        // Read without any further call: writing a cost cell is what sets price and state.
        QCOMPARE(g.Cells(g.FieldIndex("PRICE"), 1), price);
        QCOMPARE(g.Cells(g.FieldIndex("STATE"), 1), state);
    }

    // On a German desktop the C library reads and writes decimal commas too;
    // the order's 185.5 m² at 4.80 stay as they are and a typed 12,5 is
    // twelve and a half, not twelve.
    void germanDesktopKeepsEveryDecimal()
    {
        // A precondition: with a point as the C library's decimal sign the test would pass without
        // having tried anything.
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01.0020", .desc = "Oberboden", .qty = 185.5, .price = 4.8}),
                               part({.row = "2", .pos = "01.0030", .desc = "Aushub", .qty = 0.08, .price = 58.5})})));
        QVERIFY(s.open());
        QCOMPARE(s.cell("Quantity", 1), QStringLiteral("185,500"));
        QCOMPARE(s.cell("OldPrice", 1), QStringLiteral("4,80"));
        QCOMPARE(s.cell("PRICE", 1), QStringLiteral("4,80"));
        QCOMPARE(s.cell("Quantity", 2), QStringLiteral(",080"));
        QCOMPARE(s.cell("PRICE", 2), QStringLiteral("58,50"));
        // Typing needs the keyboard focus, and a widget gets that in an active window only.
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        kxtest::typeIntoSheet(s.sheet(), SheetFields::Loehne, 1, QStringLiteral("12,5"));
        QCOMPARE(s.cell("PRICE", 1), QStringLiteral("12,50"));
        kxtest::typeIntoSheet(s.sheet(), SheetFields::Stoffe, 1, QStringLiteral("1.000,25"));
        // The second cost is added to the first: 12,50 + 1.000,25 = 1.012,75. The point in the
        // typed text only groups the digits.
        QCOMPARE(s.cell("PRICE", 1), QStringLiteral("1.012,75"));
    }

    // A typo in a cost cell counts as 0, so the row would show the order's
    // price as "not calculated": the cell is marked red instead, and a screen
    // reader hears it in the cell and in the open editor.
    void unreadableCostCellIsMarkedRed()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .qty = 2, .price = 4.8})})));
        kxtest::AccessibilityOn accessibility;
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        // Two decimal commas, so the text cannot be read as a number.
        kxtest::typeIntoSheet(g, SheetFields::Loehne, 1, QStringLiteral("7,028,400"));
        QCOMPARE(s.cell("PRICE", 1), QStringLiteral("4,80")); // the rule stays: the typo counts as 0
        QCOMPARE(s.cell("STATE", 1), QStringLiteral("1"));
        QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(g.InplaceEditor());
        QVERIFY(editor->text(QAccessible::Description).contains(QStringLiteral("rot markiert: fehlerhafte Angabe")));
        // Leaves the cell to the right, so its editor no longer lies over it and the pixel below
        // comes from the cell's own drawing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(g.Col(), g.FieldIndex(SheetFields::Stoffe));

        // Takes a point of the cell's ground, four pixels inside the right edge. It grabs the
        // sheet anew on each call, so the second call sees the mended cell.
        auto pixelIn = [&](const QString &field) {
            const QImage image = g.viewport()->grab().toImage();
            const QRect r = g.CellRect(g.FieldIndex(field), 1);
            return image.pixelColor(r.right() - 4, r.top() + r.height() / 2).rgb();
        };
        QCOMPARE(pixelIn(SheetFields::Loehne), QColor(255, 0, 0).rgb());
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(&g)->tableInterface();
        int wagesColumn = -1;
        // The column is looked for by its title, because the accessible table leaves hidden
        // columns out and its numbers differ from those of the sheet.
        for (int c = 0; c < table->columnCount(); ++c)
            if (table->columnDescription(c) == QStringLiteral("Löhne"))
                wagesColumn = c;
        // Row 0 here is sheet row 1, since the title row is not counted.
        QAccessibleInterface *wages = table->cellAt(0, wagesColumn);
        QCOMPARE(wages->text(QAccessible::Description),
                 QStringLiteral("rot markiert: fehlerhafte Angabe, nicht lesbar, zählt als 0; Preis aus dem Auftrag: 4,80"));

        // Mended, the marking goes.
        g.SetCells(g.FieldIndex(SheetFields::Loehne), 1, QStringLiteral("7.028,40"));
        QCOMPARE(s.cell("PRICE", 1), QStringLiteral("7.028,40"));
        QCOMPARE(pixelIn(SheetFields::Loehne), QColor(Qt::white).rgb());
        // The same interface as before the correction: its description is made when asked for and
        // follows the cell.
        QCOMPARE(wages->text(QAccessible::Description), QStringLiteral("Preis, kalkuliert: 7.028,40"));
    }

    // Only cost cells set off the calculation. Wages of 5 give a price of 5,00; if writing the
    // price did so too, 99,00 would turn back into 5,00 at once, and "x" in the state into "0".
    void priceAndStateWritesDoNotRecalculate()
    {
        TLiveImportFrm window(QDir::tempPath());
        TDataGrid &g = kxtest::sheetOf(&window);
        g.SetCells(g.FieldIndex(SheetFields::Loehne), 1, "5");
        g.SetCells(g.FieldIndex("PRICE"), 1, "99,00");
        QCOMPARE(g.Cells(g.FieldIndex("PRICE"), 1), QStringLiteral("99,00"));
        g.SetCells(g.FieldIndex("STATE"), 1, "x");
        QCOMPARE(g.Cells(g.FieldIndex("STATE"), 1), QStringLiteral("x"));
    }

    // Two marks, each beside a row without it: a quantity of 0 is red, a price that was not
    // calculated has a grey ground.
    void cellColoursByPixel()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .qty = 0, .price = 12}),
                               part({.row = "2", .pos = "02", .desc = "Putz", .qty = 3, .price = 4})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        // Turns the price of row 2 into a calculated one, so its ground is white while row 1 still
        // shows the order's price.
        g.SetCells(g.FieldIndex(SheetFields::Loehne), 2, "5");
        // One picture serves the four checks, so it has to be taken after the last change to the
        // sheet.
        const QImage image = g.viewport()->grab().toImage();
        auto pixelIn = [&](const QString &field, int row) {
            const QRect r = g.CellRect(g.FieldIndex(field), row);
            return image.pixelColor(r.left() + r.width() - 4, r.top() + r.height() / 2).rgb();
        };
        QCOMPARE(pixelIn("Quantity", 1), QColor(255, 0, 0).rgb());
        QCOMPARE(pixelIn("Quantity", 2), QColor(Qt::white).rgb());
        QCOMPARE(pixelIn("PRICE", 1), QColor(128, 128, 128).rgb());
        QCOMPARE(pixelIn("PRICE", 2), QColor(Qt::white).rgb());
    }

    void currentCellShowsItsText_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("focused") << "focused";
        QTest::newRow("selected, sheet without focus") << "selected";
        QTest::newRow("bookmarked") << "bookmarked";
        QTest::newRow("read-only") << "read-only";
    }

    // The current cell with no cell editor over it: its text stays visible
    // under the sheet's own drawing in every state.
    void currentCellShowsItsText()
    {
        QFETCH(QString, state);
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .price = 12}),
                               part({.row = "2", .pos = "02", .desc = "Putz", .qty = 3, .price = 4})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        const int time = g.FieldIndex(SheetFields::Time);
        // The time does not enter the price, so this text changes nothing else in the row.
        g.SetCells(time, 1, QStringLiteral("888"));
        g.setFocus();
        g.SetRow(1);
        g.SetCol(time);
        // Moving the focus to a button leaves the cell current but takes the keyboard from the
        // sheet.
        if (state == QLatin1String("selected"))
            kxtest::buttonOf(s.window.get(), "FPRINT")->setFocus();
        // Comes after the moves, since focus and a new current cell may open the editor again.
        g.HideEditor();
        if (state == QLatin1String("bookmarked")) {
            g.Bookmarks().Add(1);
            g.SetShowBookmarks(true);
        }
        if (state == QLatin1String("read-only"))
            g.SetReadOnlyMode(true);
        // With an editor open the dark pixels could be its text and not that of the cell.
        QVERIFY(!g.InplaceEditor());
        QCOMPARE(g.hasFocus(), state != QLatin1String("selected"));
        const QImage image = g.viewport()->grab().toImage();
        // Counted inside the focus outline only, so that the outline's own dark pixels cannot pass
        // for text.
        const int textPixels =
            kxtest::darkPixels(image, kxtest::insideFocusOutline(g.CellRect(time, 1), g.DefaultRowHeight()));
        QVERIFY2(textPixels >= kMinTextPixels, qPrintable(QString::number(textPixels)));
    }

    // Enter on the last editable column goes to the first editable column of
    // the next row; no key ever makes a hidden column current.
    void keysNeverLandOnHiddenColumns()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1}),
                               part({.row = "2", .pos = "02", .desc = "B", .price = 1})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        using namespace SheetFields;
        const int time = g.FieldIndex(Time);
        const int other = g.FieldIndex(Sonstiges);
        g.setFocus();
        g.SetRow(1);
        g.SetCol(other);
        // Sent to whatever has the focus, the sheet or the editor lying over the cell, as a real
        // key would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Column and row are compared together as a point, so a failure shows both: from the last
        // editable column of row 1 to the first of row 2.
        QCOMPARE(QPoint(g.Col(), g.Row()), QPoint(time, 2));
        g.SetCol(other);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the last row: stays
        QCOMPARE(QPoint(g.Col(), g.Row()), QPoint(other, 2));

        // 14 keys from 5 editable columns in 2 rows make 140 cases, among them the edges where a
        // step could run into the fixed or hidden columns.
        const QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {Qt::Key_Return, {}},   {Qt::Key_Right, {}},    {Qt::Key_Left, {}},
            {Qt::Key_Up, {}},       {Qt::Key_Down, {}},     {Qt::Key_End, {}},
            {Qt::Key_Home, {}},     {Qt::Key_PageDown, {}}, {Qt::Key_PageUp, {}},
            {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_Left, Qt::ControlModifier},   {Qt::Key_End, Qt::ControlModifier},
            {Qt::Key_Home, Qt::ControlModifier},
        };
        for (const QString &field : {Time, Loehne, Stoffe, Geraete, Sonstiges})
            for (int row : {1, 2})
                for (const auto &[key, modifiers] : keys) {
                    // The key before may have moved the cell, so each case starts from its own
                    // place again.
                    g.setFocus();
                    g.SetRow(row);
                    g.SetCol(g.FieldIndex(field));
                    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
                    // A hidden column is one of width 0.
                    QVERIFY2(g.ColWidths(g.Col()) > 0, qPrintable(QStringLiteral("%1 row %2 key %3 lands on %4")
                                                                      .arg(field)
                                                                      .arg(row)
                                                                      .arg(QKeySequence(key | modifiers).toString())
                                                                      .arg(g.Columns()[g.Col()]->FieldName())));
                }
    }

    // After the bootstrap the keyboard is in the sheet: typing goes into the
    // first row's first editable cell, F3 into the search field, and closing
    // the search gives the keyboard back to the sheet.
    void keyboardStartsInTheSheetAndComesBackFromTheSearch()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .price = 12}),
                               part({.row = "2", .pos = "02", .desc = "Putz", .qty = 3, .price = 4}),
                               part({.row = "3", .pos = "03", .desc = "Putz innen", .qty = 3, .price = 4})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        using namespace SheetFields;
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        // Waited for: the editor may open only after the window has become active.
        QTRY_VERIFY(g.InplaceEditor() && QApplication::focusWidget() == g.InplaceEditor());
        QCOMPARE(QPoint(g.Col(), g.Row()), QPoint(g.FieldIndex(Time), 1));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(s.cell(Time, 1), QStringLiteral("12"));
        QVERIFY(s.window->Session().Modified());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        // Fetched here for the first search only; the window is gone after Escape, and the second
        // search gets a new pointer.
        TDataGridFind *find = s.searchWindow();
        QVERIFY(find);
        QVERIFY(kxtest::activate(find->windowHandle()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(find->dcfind));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Putz"));
        // "Putz" stands in rows 2 and 3, and the sheet goes to the first hit by itself.
        QTRY_COMPARE(find->EntryCount(), 2);
        QTRY_COMPARE(g.Row(), 2);

        // In the result list Up and Down go to the row as a click does.
        find->LB->setFocus();
        QTest::keyClick(find->LB, Qt::Key_Down);
        // Entries count from 0, so entry 1 is the second hit, row 3.
        QCOMPARE(find->CurrentEntry(), 1);
        QTRY_COMPARE(g.Row(), 3);
        QTest::keyClick(find->LB, Qt::Key_Up);
        QTRY_COMPARE(g.Row(), 2);

        QTest::keyClick(find->LB, Qt::Key_Escape);
        QTRY_VERIFY(!s.searchWindow());
        // The sheet may hold the keyboard itself or have passed it to its cell editor; both count
        // as being back.
        QTRY_VERIFY(QApplication::focusWidget() == &g || g.isAncestorOf(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget() != kxtest::buttonOf(s.window.get(), "FOK"));

        // Enter takes the row: the list closes and the keys go to the row's
        // cell, ready to type.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        find = s.searchWindow();
        QVERIFY(find && kxtest::activate(find->windowHandle()));
        QTest::keyClicks(find->dcfind, QStringLiteral("innen"));
        QTRY_COMPARE(find->EntryCount(), 1);
        // The search has already gone to row 3 while the text was typed. Going back to row 1 makes
        // sure that it is Enter that brings the sheet there.
        g.SetRow(1);
        find->LB->setFocus();
        QTest::keyClick(find->LB, Qt::Key_Return);
        QTRY_VERIFY(!s.searchWindow());
        QCOMPARE(g.Row(), 3);
        QTRY_VERIFY(g.InplaceEditor() && QApplication::focusWidget() == g.InplaceEditor());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(s.cell(Time, 3), QStringLiteral("7"));
    }

    // Tab and Shift+Tab leave the sheet from its open cell editor.
    void tabAndShiftTabLeaveTheSheet()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        // The sheet takes the focus and opens the editor afresh for each direction, because the
        // first pass has left it.
        for (bool backwards : {false, true}) {
            g.setFocus();
            g.ShowEditor();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(g.InplaceEditor()));
            // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier.
            if (backwards)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            // Going from the editor to the sheet, or to another child of it, would not be leaving;
            // losing the focus altogether fails as well.
            QVERIFY2(now && now != &g && !g.isAncestorOf(now), backwards ? "Shift+Tab" : "Tab");
        }
    }

    // Before an order, and with an order without shown positions, the sheet
    // has one empty row whose quantity is not marked as faulty.
    void emptySheetShowsOneEmptyRow()
    {
        {
            const TLiveImportFrm fresh(QDir::tempPath());
            // The title row and one empty row.
            QCOMPARE(kxtest::sheetOf(&fresh).RowCount(), 2);
        }
        Session s;
        // The order's only part is a title, which gets no row, so the sheet is as empty as before
        // an order.
        QVERIFY(s.start(order({part({.row = "1", .typ = "t", .pos = "01", .desc = "Titel", .qty = 0})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        QCOMPARE(g.RowCount(), 2);
        const QRect quantity = g.CellRect(g.FieldIndex(SheetFields::Quantity), 1);
        // Without this a cell out of sight would have no place in the picture, and the colour
        // check would say nothing.
        QVERIFY(!quantity.isEmpty());
        const QImage image = g.viewport()->grab().toImage();
        QVERIFY(image.pixelColor(quantity.right() - 4, quantity.center().y()) != QColor(255, 0, 0));
    }

    void cursorNeverLandsOnFixedColumns()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1}),
                               part({.row = "2", .pos = "02", .desc = "B", .price = 1})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        g.setFocus();
        const int time = g.FieldIndex("TIME");
        g.SetCol(time);
        QCOMPARE(g.Col(), time);
        // All four show values that cannot be typed. A click on them must leave the current column
        // where it was.
        for (const char *field : {"Quantity", "Unit", "PRICE", "OldPrice"}) {
            const QRect r = g.CellRect(g.FieldIndex(QString::fromLatin1(field)), 1);
            QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center());
            QCOMPARE(g.Col(), time);
        }
        // The time is the first editable column, so there is nothing to the left to go to.
        QTest::keyClick(&g, Qt::Key_Left);
        QCOMPARE(g.Col(), time);
    }

    void placementAndLayoutSurviveClose()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})}), {"--metrics", "300,100"}));
        QVERIFY(s.open());
        s.window->resize(900, 600);
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        kxtest::typeIntoSheet(s.sheet(), SheetFields::Loehne, 1, QStringLiteral("5"));
        // Set up before close(), which does not return while the question is open; the timer fires
        // in the box's own event loop.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
            QCOMPARE(box->HTMLabel->html(), QStringLiteral("Diese Kalkulation wurde verändert!<br><b>Jetzt speichern?"));
            // Refusing to save gives up the costs, yet placement and column layout are stored all
            // the same.
            box->BtnNo->click();
        });
        QVERIFY(s.window->close());
        QCOMPARE(ReadUserModeInt("zelka01.Width", 0, s.folder.path()), 900);
        // Stored is the real position, 300 from the host and the 20 pixels added to it, not the
        // number handed over.
        QCOMPARE(ReadUserModeInt("zelka01.Left", 0, s.folder.path()), 320);
        QVERIFY(QFile::exists(GetTempWorkDir() + "zelka01.COL"));

        TLiveImportFrm again(s.folder.path());
        // Read while the window is being built, from the same folder, without a service and before
        // it is shown.
        QCOMPARE(again.size(), QSize(900, 600));
        QCOMPARE(again.pos(), QPoint(320, 120));
    }

    void f3OpensOneSearchWindow()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .price = 1})})));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        g.setFocus();
        // Opens the search with Shift too; the plain F3 after it must find the open window and not
        // make a second one.
        QTest::keyClick(&g, Qt::Key_F3, Qt::ShiftModifier);
        TDataGridFind *first = s.searchWindow();
        QVERIFY(first);
        QTest::keyClick(&g, Qt::Key_F3);
        QCOMPARE(s.searchWindow(), first);
        const QRect main = s.window->frameGeometry();
        QCOMPARE(first->y(), main.top());
        first->close();
        // The window goes away through the event loop, so the holder may still have it right after
        // close().
        QTRY_VERIFY(!s.searchWindow());
        s.window->FFINDClick();
        QVERIFY(s.searchWindow());
    }

    void printShowsTheSheetInTheOutputWindow()
    {
        Session s;
        QVERIFY(s.start(
            order({part({.row = "1", .pos = "01.01", .desc = "Mauerwerk Kalksandstein", .qty = 2, .price = 10})})));
        QVERIFY(s.open());
        s.sheet().SetCells(s.sheet().FieldIndex(SheetFields::Loehne), 1, "12,50");
        // Size and text are copied out while the output window is open, because the checks run
        // after it has closed.
        QString shown;
        QRect geometry;
        // The output window is modal and holds up the key press that opens it, so its visitor has
        // to be waiting beforehand.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<TRVOutPutFrm *>(QApplication::activeModalWidget()));
            auto *output = qobject_cast<TRVOutPutFrm *>(QApplication::activeModalWidget());
            shown = output->RV->toPlainText();
            geometry = output->geometry();
            // A focused button answers Enter, in the output window too.
            output->fclose->setFocus();
            QTest::keyClick(output->fclose, Qt::Key_Return);
        });
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        kxtest::buttonOf(s.window.get(), "FPRINT")->setFocus();
        QTest::keyClick(kxtest::buttonOf(s.window.get(), "FPRINT"), Qt::Key_Return);
        QVERIFY(shown.contains(QStringLiteral("Mauerwerk Kalksandstein")));
        QVERIFY(shown.contains(QStringLiteral("25,00"))); // 2 × 12,50
        QCOMPARE(geometry.size(), s.window->size());
        // The lines made for printing are cleared afterwards, so that a second printout does not
        // carry those of the first.
        QVERIFY(s.window->Session().PrintLines().isEmpty());
        QVERIFY(QFile::exists(s.dataDir() + "/Zelkan001/Holder.text"));
    }

    // Strg+Z works wherever the focus is in the window; what it undoes comes
    // into sight as the current cell, and the keys go on in the sheet.
    void undoFromAnyControlShowsTheRow()
    {
        QJsonArray parts;
        constexpr int kRows = 80;
        // Enough rows that row 75, where the typing goes, is out of sight once row 1 is on top.
        for (int r = 1; r <= kRows; ++r)
            parts.append(part({.row = QString::number(r), .pos = QStringLiteral("%1").arg(r), .desc = "Zeile",
                               .qty = 1, .price = 4.8}));
        Session s;
        QVERIFY(s.start(order(parts)));
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        kxtest::typeIntoSheet(g, SheetFields::Loehne, kRows - 5, QStringLiteral("12,5"));
        QCOMPARE(s.cell("PRICE", kRows - 5), QStringLiteral("12,50"));
        g.SetRow(1);
        g.SetTopRow(1);
        // An empty rectangle means that no part of the cell is in view. It shows here that the
        // undo really has to scroll.
        QVERIFY(g.CellRect(g.FieldIndex(SheetFields::Loehne), kRows - 5).isEmpty()); // out of sight

        QPushButton *autoButton = kxtest::buttonOf(s.window.get(), "FAUTO");
        autoButton->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(autoButton->hasFocus());
        QTest::keyClick(autoButton, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(s.cell("PRICE", kRows - 5), QStringLiteral("4,80"));
        // Undo has to move the current cell as well: it stood in row 1 before.
        QCOMPARE(g.Row(), kRows - 5);
        QCOMPARE(g.Col(), g.FieldIndex(SheetFields::Loehne));
        QVERIFY(!g.CellRect(g.Col(), g.Row()).isEmpty());
        QTRY_VERIFY(QApplication::focusWidget() == &g || QApplication::focusWidget() == g.InplaceEditor());
        // Redo follows from the sheet, where the undo has put the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(s.cell("PRICE", kRows - 5), QStringLiteral("12,50"));
    }

    // The window is told as a window and its top panel as a panel in it (a
    // screen reader takes a "frame" for a window of its own); the red mark of
    // a quantity, which the keyboard cannot reach, is told in the row's cost
    // cells.
    void screenReaderFindsWindowAndQuantityMark()
    {
        Session s;
        // A quantity of 0 is what gets the red mark, and the line break in the long text has to
        // become a space when read out.
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "Mauerwerk", .qty = 0, .price = 4.8,
                                     .longText = "Kalksandstein,\r\nMörtelgruppe II"})})));
        kxtest::AccessibilityOn accessibility;
        QVERIFY(s.open());
        QCOMPARE(QAccessible::queryAccessibleInterface(s.window.get())->role(), QAccessible::Window);
        auto *panel = s.window->findChild<QFrame *>(QStringLiteral("PTOP"));
        QVERIFY(panel);
        QCOMPARE(QAccessible::queryAccessibleInterface(panel)->role(), QAccessible::Grouping);
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(&s.sheet())->tableInterface();
        int wagesColumn = -1;
        for (int c = 0; c < table->columnCount(); ++c)
            if (table->columnDescription(c) == QStringLiteral("Löhne"))
                wagesColumn = c;
        // The quantity 0 is told as it is shown, ",000", next to where the price comes from.
        QCOMPARE(table->cellAt(0, wagesColumn)->text(QAccessible::Description),
                 QStringLiteral("Preis aus dem Auftrag: 4,80; Menge ,000 rot markiert: fehlerhafte Angabe"));
        // An empty cell says so instead of leaving its column title to be
        // read in its place; the long text is heard with the description.
        QCOMPARE(table->cellAt(0, wagesColumn)->text(QAccessible::Name), QStringLiteral("leer"));
        for (int c = 0; c < table->columnCount(); ++c)
            if (table->columnDescription(c) == QStringLiteral("Bezeichnung"))
                QCOMPARE(table->cellAt(0, c)->text(QAccessible::Description),
                         QStringLiteral("Langtext: Kalksandstein, Mörtelgruppe II"));
    }

    void sheetMenuHasTheTwoSheetItems()
    {
        TLiveImportFrm window(QDir::tempPath());
        auto *popup = kxtest::component<TTextoxPopupMenu>(&window, "FPopup");
        QCOMPARE(kxtest::sheetOf(&window).PopupMenu(), static_cast<QMenu *>(popup));
        QStringList captions;
        // Hidden entries are passed over, so an entry that is in the menu but not shown counts as
        // absent.
        for (QAction *a : popup->actions())
            if (a->isVisible())
                captions << a->text();
        QVERIFY(captions.contains(QStringLiteral("Bearbeiten der Kalkulation")));
        QVERIFY(captions.contains(QStringLiteral("Suchen einer vorhandenen Kalkulation")));
        QVERIFY(!captions.contains(QStringLiteral("Symbol einfügen")));
    }

    // What a screen reader finds in the opened order: the sheet as a table
    // with the visible column titles, the cells as shown, the colours in
    // words, and the price that follows typing told by the open editor.
    void screenReaderReadsTheSheet()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01.001", .desc = "Mauerwerk", .qty = 2, .price = 1234.5}),
                               part({.row = "2", .pos = "01.002", .desc = "Putz", .qty = 0, .price = 7})})));
        kxtest::AccessibilityOn accessibility;
        QVERIFY(s.open());
        TDataGrid &g = s.sheet();
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&g);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Kalkulationsblatt"));
        QVERIFY(table->text(QAccessible::Description).contains(QStringLiteral("F2 (Doppelklick) in einer Zelle")));
        QAccessibleTableInterface *t = table->tableInterface();
        QStringList headers;
        for (int c = 0; c < t->columnCount(); ++c)
            headers << t->columnDescription(c);
        // Eleven titles: fields such as STATE and OrgRow have columns in the sheet but are not
        // shown, so they are not told either.
        QCOMPARE(headers, QStringList({"Position", "Bezeichnung", "Menge", "Einheit", "Zeitansatz", "Löhne", "Stoffe",
                                       "Geräte", "Sonstiges", "Preis, kalkuliert", "Alt"}));
        QCOMPARE(t->rowCount(), 2);
        // Rows count from 0 without the title row, and the column comes from the titles gathered
        // above.
        auto cell = [&](int row, const char *title) {
            return t->cellAt(row, static_cast<int>(headers.indexOf(QString::fromUtf8(title))));
        };
        QCOMPARE(cell(0, "Position")->text(QAccessible::Name), QStringLiteral("01.001"));
        QCOMPARE(cell(0, "Bezeichnung")->text(QAccessible::Name), QStringLiteral("Mauerwerk"));
        QCOMPARE(cell(0, "Menge")->text(QAccessible::Name), QStringLiteral("2,000"));
        QCOMPARE(cell(0, "Preis, kalkuliert")->text(QAccessible::Name), QStringLiteral("1.234,50"));
        QVERIFY(cell(0, "Preis, kalkuliert")->state().readOnly);
        QVERIFY(cell(0, "Löhne")->state().editable);
        QCOMPARE(cell(0, "Preis, kalkuliert")->text(QAccessible::Description),
                 QStringLiteral("nicht kalkuliert, Preis aus dem Auftrag in weißer Schrift auf Grau"));
        QCOMPARE(cell(1, "Menge")->text(QAccessible::Description), QStringLiteral("rot markiert: fehlerhafte Angabe"));

        QVERIFY(kxtest::activate(s.window->windowHandle()));
        g.setFocus();
        g.SetRow(1);
        g.SetCol(g.FieldIndex(SheetFields::Loehne));
        // No Enter follows: the cell and the price must already have the new values while the
        // editor is still open.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10"));
        QCOMPARE(cell(0, "Löhne")->text(QAccessible::Name), QStringLiteral("10"));
        QCOMPARE(cell(0, "Preis, kalkuliert")->text(QAccessible::Name), QStringLiteral("10,00"));
        // The price is now calculated from the wages of 10, so the note about the order's price is
        // gone.
        QCOMPARE(cell(0, "Preis, kalkuliert")->text(QAccessible::Description), QString());
        QAccessibleInterface *current = table->focusChild();
        QCOMPARE(current, cell(0, "Löhne"));
        QAccessibleInterface *editor = current->focusChild();
        QVERIFY(editor);
        QCOMPARE(editor->text(QAccessible::Name), QStringLiteral("Löhne"));
        QCOMPARE(editor->text(QAccessible::Description), QStringLiteral("Zeile 1 von 2, Preis, kalkuliert: 10,00"));

        QCOMPARE(QAccessible::queryAccessibleInterface(kxtest::component<QToolButton>(s.window.get(), "FFIND"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Suchen"));
        QCOMPARE(QAccessible::queryAccessibleInterface(kxtest::component<QSizeGrip>(s.window.get(), "SizeGrip"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Fenstergröße ändern"));
    }

    // A sheet with unsaved changes turns read-only when the host hands a
    // broken order over on a second showing. Closing asks; "Ja" runs the
    // disabled "Übernehmen", which hands nothing back, so the window stays.
    void readOnlyWithChangesAndYesStaysOpen()
    {
        Session s;
        QVERIFY(s.start(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})})));
        QVERIFY(s.open());
        QVERIFY(kxtest::activate(s.window->windowHandle()));
        kxtest::typeIntoSheet(s.sheet(), SheetFields::Loehne, 1, QStringLiteral("5"));
        // The service hands over what the file holds when asked, so the second showing gets an
        // order with an empty LUID.
        kxtest::writeFile(
            s.orderFile(),
            QJsonDocument(order({part({.row = "1", .pos = "01", .desc = "A", .price = 1})}, "")).toJson());
        // In place before the window shows again, because both boxes come without any further step
        // of the test.
        kxtest::BoxAnswers yes(1);
        QSignalSpy finished(s.window.get(), &TLiveImportFrm::bootstrapFinished);
        // Showing the window again runs the bootstrap once more, on the sheet that still has its
        // unsaved 5.
        s.window->hide();
        s.window->show();
        QVERIFY(finished.wait(20000));
        // The broken order brings its message and then closes the window, which in turn asks about
        // the changes.
        QTRY_COMPARE(yes.texts.size(), 2);
        QCOMPARE(yes.texts, (QStringList{"Datenübergabe fehlerhaft!",
                                         "Diese Kalkulation wurde verändert!<br><b>Jetzt speichern?"}));
        QVERIFY(!kxtest::buttonOf(s.window.get(), "FOK")->isEnabled());
        QVERIFY(s.window->isVisible());
        QVERIFY(s.window->Session().Modified());
        // Nothing was handed back, so the changes are still in the window alone; closing it now
        // would lose them.
        QCOMPARE(s.service->commands().count("OUTDATA"), 0);
    }
};

// Several tests click on cells or take pixels from them, which needs those cells in view; the
// large screen gives the room for it.
KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrm)
#include "test_ULiveImportFrm.moc"
