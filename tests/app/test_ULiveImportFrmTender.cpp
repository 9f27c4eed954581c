#include "TestSupport.h"
#include "AccessibilitySupport.h"
#include "AppTestSupport.h"
#include "app/ULiveImportFrm.h"
#include "memory/UDBBind.h"
#include "sheet/USheetColumns.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QDomDocument>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The window on a tender (GAEB X83) instead of the host's order: no host is
// asked, "Übernehmen" writes the bid beside the tender, and opening the
// tender again restores the calculation.
namespace {

using namespace SheetFields;

using Boxes = kxtest::BoxAnswers;

// A tender in a folder of its own, its data folder beside it.
struct Tender {
    kxtest::IsolatedRuntime runtime; // no host: no service file at all
    QTemporaryDir folder;
    std::unique_ptr<TDBBind> memory = std::make_unique<TDBBind>();
    std::unique_ptr<TLiveImportFrm> window;

    QString tenderFile() const { return folder.filePath("LV.X83"); }
    QString bidFile() const { return folder.filePath("LV.X84"); }
    QString dataDir() const { return folder.filePath("daten"); }

    Tender(const QByteArray &bytes = kxtest::readFile(kxtest::sourceDir() + "/tests/gaeb/data/tender.X83"))
    {
        kxtest::writeFile(tenderFile(), bytes);
    }

    bool open(QStringList *messages = nullptr, QList<bool> answers = {})
    {
        window = std::make_unique<TLiveImportFrm>(folder.path(), memory.get());
        window->OpenTender(tenderFile(), dataDir());
        QSignalSpy finished(window.get(), &TLiveImportFrm::bootstrapFinished);
        Boxes boxes(std::move(answers));
        window->show();
        const bool done = finished.wait(20000);
        if (messages)
            *messages = boxes.texts;
        return done && (!window->isVisible() || kxtest::activate(window->windowHandle()));
    }

    TDataGrid &sheet() { return kxtest::sheetOf(window.get()); }
    QString cell(const QString &field, int row) { return sheet().Cells(sheet().FieldIndex(field), row); }
    // The row of a position number.
    int row(const QString &position)
    {
        for (int r = 1; r < sheet().RowCount(); ++r)
            if (cell(Position, r) == position)
                return r;
        return -1;
    }
    void type(const QString &field, const QString &position, const QString &text)
    {
        kxtest::typeIntoSheet(sheet(), field, row(position), text);
    }
    Boxes *accept(QList<bool> answers)
    {
        auto *boxes = new Boxes(std::move(answers));
        QTest::mouseClick(kxtest::buttonOf(window.get(), "FOK"), Qt::LeftButton);
        boxes->timer.stop();
        return boxes;
    }
};

// The item elements of a bid by their ID: UP and IT as written, empty when absent.
struct BidItem {
    QString up, it;
};
QHash<QString, BidItem> bidItems(const QString &path, QString *total = nullptr)
{
    QDomDocument doc;
    if (!doc.setContent(kxtest::readFile(path)))
        return {};
    QHash<QString, BidItem> items;
    const QDomNodeList list = doc.elementsByTagName(QStringLiteral("Item"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        items.insert(e.attribute("ID"), {e.firstChildElement("UP").text(), e.firstChildElement("IT").text()});
    }
    if (total)
        *total = doc.documentElement()
                     .firstChildElement("Award")
                     .firstChildElement("BoQ")
                     .firstChildElement("BoQInfo")
                     .firstChildElement("Totals")
                     .firstChildElement("Total")
                     .text();
    return items;
}

bool focusInSheet(TDataGrid &sheet)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == &sheet || sheet.isAncestorOf(focus));
}

} // namespace

class TestLiveImportFrmTender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    // Opened on a tender the window shows its items, editable, with the
    // focus in the sheet; the tender's notes are told once.
    void opensTheTenderWithoutHost()
    {
        Tender t;
        QStringList messages;
        QVERIFY(t.open(&messages));
        QVERIFY(t.window->isVisible());
        QVERIFY(t.window->windowTitle().contains(QStringLiteral("Kita Sonnenweg  [LV.X83]")));
        QCOMPARE(t.sheet().RowCount(), 8); // seven items; titles and notes are not rows
        QCOMPARE(t.cell(Position, 1), QStringLiteral("01.01.0010"));
        QCOMPARE(t.cell(Description1, 1), QStringLiteral("Baugrube ausheben"));
        QCOMPARE(t.cell(Quantity, 1), QStringLiteral("120,500"));
        QCOMPARE(t.cell(Unit, 1), QStringLiteral("m3"));
        QVERIFY(kxtest::buttonOf(t.window.get(), "FOK")->isEnabled());
        QVERIFY(kxtest::buttonOf(t.window.get(), "FAUTO")->isEnabled());
        QVERIFY(!t.sheet().ReadOnlyMode());
        QVERIFY(focusInSheet(t.sheet()));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().contains(QStringLiteral("Hinweise zur Ausschreibung")));
        QVERIFY(messages.first().contains(QStringLiteral("02.01.0020")));
    }

    // Typed prices become the bid beside the tender; the user is told where
    // and how much, also by the screen reader; opened again, the tender has
    // its calculation back.
    void handBackWritesTheBidAndReopeningRestores()
    {
        kxtest::AccessibilityOn accessibility;
        Tender t;
        QVERIFY(t.open());
        t.type(Loehne, QStringLiteral("01.01.0010"), QStringLiteral("10,50"));
        t.type(Stoffe, QStringLiteral("01.01.0010"), QStringLiteral("5,35"));
        t.type(Sonstiges, QStringLiteral("02.01.0010"), QStringLiteral("2.500"));
        QCOMPARE(t.cell(Price, t.row(QStringLiteral("01.01.0010"))), QStringLiteral("15,85"));

        std::unique_ptr<Boxes> boxes(t.accept({true}));
        QCOMPARE(boxes->questions.size(), 1);
        QVERIFY(boxes->questions.first().contains(QDir::toNativeSeparators(t.bidFile())));
        QCOMPARE(boxes->texts.size(), 2);
        const QString told = boxes->texts.last();
        QVERIFY2(told.contains(QStringLiteral("Das Angebot ist gespeichert")), qPrintable(told));
        QVERIFY(told.contains(QDir::toNativeSeparators(t.bidFile())));
        QVERIFY2(told.contains(QStringLiteral("2 von 7 Positionen")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("4.409,93 EUR")), qPrintable(told)); // 1.909,93 + 2.500,00
        QCOMPARE(boxes->roles.last(), QAccessible::AlertMessage);
        QVERIFY(!t.window->isVisible());

        QString total;
        const QHash<QString, BidItem> items = bidItems(t.bidFile(), &total);
        QCOMPARE(items.value("ITEM_0010").up, QStringLiteral("15.85"));
        QCOMPARE(items.value("ITEM_0010").it, QStringLiteral("1909.93"));
        QCOMPARE(items.value("ITEM_BE").up, QStringLiteral("2500.00"));
        QVERIFY(items.contains("ITEM_0020"));
        QVERIFY(items.value("ITEM_0020").up.isEmpty()); // not calculated: no price, never 0.00
        QCOMPARE(total, QStringLiteral("4409.93"));

        // Opened again from the same file and data folder.
        t.window.reset();
        QVERIFY(t.open());
        QCOMPARE(t.cell(Loehne, t.row(QStringLiteral("01.01.0010"))), QStringLiteral("10,50"));
        QCOMPARE(t.cell(Price, t.row(QStringLiteral("01.01.0010"))), QStringLiteral("15,85"));
        QCOMPARE(t.cell(Price, t.row(QStringLiteral("02.01.0010"))), QStringLiteral("2.500,00"));
    }

    // A bid already there is replaced only when the user says so; "Nein"
    // keeps it untouched and the window open with the work unsaved.
    void anExistingBidIsReplacedOnlyAfterAsking()
    {
        Tender t;
        QVERIFY(t.open());
        const QByteArray earlier("earlier bid");
        QVERIFY(kxtest::writeFile(t.bidFile(), earlier));
        t.type(Loehne, QStringLiteral("01.01.0010"), QStringLiteral("3"));

        std::unique_ptr<Boxes> no(t.accept({true, false}));
        QCOMPARE(no->questions.size(), 2);
        QVERIFY(no->questions.last().contains(QStringLiteral("ist schon vorhanden")));
        QCOMPARE(kxtest::readFile(t.bidFile()), earlier);
        QVERIFY(t.window->isVisible());
        QVERIFY(t.window->Session().Modified());
        // The focus is back on the button the user pressed.
        QVERIFY(kxtest::activate(t.window->windowHandle()));
        QCOMPARE(QApplication::focusWidget(), kxtest::buttonOf(t.window.get(), "FOK"));

        std::unique_ptr<Boxes> yes(t.accept({true, true}));
        QVERIFY(yes->texts.last().contains(QStringLiteral("Das Angebot ist gespeichert")));
        QCOMPARE(bidItems(t.bidFile()).value("ITEM_0010").up, QStringLiteral("3.00"));
    }

    // A file that is no tender is told by its cause, and the window closes.
    void aFileThatIsNoTenderIsTold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause");
        QTest::newRow("text") << QByteArray("Position;Menge\n1;2\n") << QStringLiteral("keine GAEB-Datei");
        QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><order/>")
                                   << QStringLiteral("keine GAEB-Datei");
        QTest::newRow("cut off") << kxtest::readFile(kxtest::sourceDir() + "/tests/gaeb/data/tender.X83").left(900)
                                 << QStringLiteral("beschädigt");
    }
    void aFileThatIsNoTenderIsTold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        Tender t(bytes);
        QStringList messages;
        QVERIFY(t.open(&messages));
        QTRY_VERIFY(!t.window->isVisible());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(cause), qPrintable(messages.first()));
        QVERIFY(messages.first().contains(QStringLiteral("LV.X83")));
        QVERIFY(!QFileInfo::exists(t.bidFile()));
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrmTender)
#include "test_ULiveImportFrmTender.moc"
