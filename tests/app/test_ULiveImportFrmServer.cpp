// The office's shared calculation memory on a PostgreSQL server, through the
// real window and the real exchange service: a hand-back stores into the
// server and another order's "Auto" finds it there; a server that cannot be
// reached or refuses the login is told once, naming the server, while the
// calculation file is written and the window stays open.
#include "AppTestSupport.h"
#include "PostgresCluster.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "files/UFolders.h"
#include "json/UCalcDocument.h"
#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"
#include "memory/UFindFrm.h"
#include "memory/UMemoryServer.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

using namespace SheetFields;

// Expected inside the second hand-back box when the server fails. It is matched as a substring, so
// rewording it in the window breaks the fault test.
const QString kFileSaved = QStringLiteral("Die Kalkulation selbst ist gespeichert.");

using kxtest::part;

// Every order gets the same print name with an umlaut, so non-ASCII text passes through the
// service in each test.
QByteArray orderBytes(const QString &luid, const QJsonArray &parts)
{
    return kxtest::orderBytes(parts, {.luid = luid, .printName = "Büro"});
}

using kxtest::BoxAnswers;

// One workstation: its own memory object, the exchange service with one
// order, the main window on it. The data folder is the office's, shared.
struct Workstation {
    kxtest::IsolatedRuntime runtime;
    QTemporaryDir folder;
    std::unique_ptr<kxtest::ServiceProcess> service;
    // Declared before the window, which receives its address in open(), so the memory object
    // outlives the window.
    TDBBind memory;
    std::unique_ptr<TLiveImportFrm> window;

    // A test that failed halfway, or a hand-back the server refused, leaves the window visible. It
    // is closed here so that no question box stays open into the next test.
    ~Workstation()
    {
        if (window && window->isVisible()) {
            BoxAnswers discard; // "Nein" to saving
            window->close();
        }
        window.reset();
        // No event loop runs at this point, so objects waiting in deleteLater() are deleted here
        // while memory and service still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // False means that the service did not start, the bootstrap signal did not come within 20
    // seconds or the window did not become active. The order file has to be written before the
    // service starts with its path.
    bool open(const QString &dataDir, const QByteArray &order)
    {
        const QString orderFile = folder.filePath("order.json");
        kxtest::writeFile(orderFile, order);
        service = std::make_unique<kxtest::ServiceProcess>(QStringList{"--order", orderFile, "--data", dataDir});
        if (!service->start())
            return false;
        window = std::make_unique<TLiveImportFrm>(folder.path(), &memory);
        // The spy is connected before show(), so a signal emitted during show() is counted too.
        QSignalSpy finished(window.get(), &TLiveImportFrm::bootstrapFinished);
        window->show();
        return finished.wait(20000) && QTest::qWaitForWindowActive(window.get());
    }

    TDataGrid &sheet() { return kxtest::sheetOf(window.get()); }
    QString cell(const QString &field, int row) { return sheet().Cells(sheet().FieldIndex(field), row); }

    // Returns the box texts in the order shown: the question first, then a fault message if
    // storing failed. A size of 1 therefore means success.
    QStringList accept()
    {
        BoxAnswers boxes(1);
        QTest::mouseClick(kxtest::buttonOf(window.get(), "FOK"), Qt::LeftButton);
        return boxes.texts;
    }

    // Same pattern as accept(): text 0 is the question, text 1 the result or the server fault.
    QStringList autoFill()
    {
        BoxAnswers boxes(1);
        QTest::mouseClick(kxtest::buttonOf(window.get(), "FAUTO"), Qt::LeftButton);
        return boxes.texts;
    }
};

} // namespace

// The cluster is started once and shared by the tests, while init() gives each one an empty table,
// the right password and a new data folder. Tests may therefore stop the server or falsify the
// login without cleaning up.
class TestLiveImportFrmServer : public QObject {
    Q_OBJECT

    std::unique_ptr<kxtest::PostgresCluster> m_cluster;
    std::unique_ptr<QTemporaryDir> m_office;

    QString dataDir() const { return m_office->filePath("daten"); }
    // Writing again replaces the earlier settings. A test that needs another address calls this
    // before it opens its workstation.
    void serverIni(const QString &url)
    {
        QVERIFY(QDir().mkpath(GetDataDir(dataDir())));
        QVERIFY(kxtest::writeFile(GetDataDir(dataDir()) + kServerSettingsFile, "[SERVER]\r\nURL=" + url.toUtf8() + "\r\n"));
    }

private slots:
    void initTestCase()
    {
        // The tests type and compare numbers with a decimal comma, such as "12,50".
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
        // Skipping inside initTestCase() skips all tests of the class, so a machine without
        // PostgreSQL reports a skip and no failure.
        const QString missing = kxtest::PostgresCluster::missingReason();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_cluster = std::make_unique<kxtest::PostgresCluster>();
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
    }

    void init()
    {
        // Needed again before each test, because serverGoneDuringWorkIsToldOnce() stops the server
        // and may fail before restarting it.
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        m_cluster->usePasswordFile();
        // Rows left by an earlier test would be found by "Auto" and change the expected counts.
        QVERIFY(m_cluster->exec(QStringLiteral("DROP TABLE IF EXISTS vobdic")));
        m_office = std::make_unique<QTemporaryDir>();
        serverIni(m_cluster->url());
    }

    void handBackStoresOnServerAutoFindsItElsewhere()
    {
        {
            // The inner scope destroys the first workstation before the second opens, so only the
            // server can carry the calculation across.
            Workstation first;
            QVERIFY(first.open(dataDir(),
                               orderBytes("AUFTRAG-1",
                                          {part({.row = 1, .pos = "01", .desc = "Mauerwerk KS", .qty = 2, .price = 10}),
                                           part({.row = 2, .pos = "02", .desc = "Innenputz", .qty = 2, .price = 8})})));
            // Only row 1 gets costs. "Innenputz" stays without any, and the second order must not
            // find it.
            first.sheet().SetCells(first.sheet().FieldIndex(Loehne), 1, QStringLiteral("12,50"));
            first.sheet().SetCells(first.sheet().FieldIndex(Stoffe), 1, QStringLiteral("3,20"));
            const QStringList boxes = first.accept();
            QCOMPARE(boxes.size(), 1); // the question, nothing went wrong
            QVERIFY(!first.window->isVisible());
        }
        // The shared folder holds no memory file, so the calculation went to the server alone.
        QVERIFY(!QFile::exists(GetDataDir(dataDir()) + QStringLiteral("VOBDIC.adt")));
        QCOMPARE(m_cluster->value(QStringLiteral("SELECT luid || ' ' || description FROM vobdic")),
                 QStringLiteral("AUFTRAG-1 Mauerwerk KS"));

        Workstation second;
        QVERIFY(second.open(dataDir(),
                            orderBytes("AUFTRAG-2",
                                       {part({.row = 1, .pos = "01", .desc = "Innenputz", .qty = 2, .price = 8}),
                                        part({.row = 2, .pos = "02", .desc = "mauerwerk ks", .qty = 2, .price = 11})})));
        const QStringList boxes = second.autoFill();
        // Only "mauerwerk ks" matches, although its case differs from the stored text, so the
        // count is 1 of 2 rows.
        QCOMPARE(boxes, (QStringList{kAutoCalculationQuestion, QStringLiteral("</b>Insgesamt <b>1</b> gefunden.")}));
        QCOMPARE(second.cell(Loehne, 2), QStringLiteral("12,50"));
        // The price becomes wages plus materials, 12,50 + 3,20 = 15,70, in place of the ordered
        // 11. Row 1 had no match and keeps 8,00.
        QCOMPARE(second.cell(Price, 2), QStringLiteral("15,70"));
        QCOMPARE(second.cell(Price, 1), QStringLiteral("8,00"));
        QVERIFY(second.window->Session().Modified());
    }

    void serverFaultsAreToldOnceWorkIsKept_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("said");
        QTest::newRow("unreachable") << false << "ist nicht erreichbar";
        QTest::newRow("wrong password") << true << "hat die Anmeldung abgelehnt";
    }

    void serverFaultsAreToldOnceWorkIsKept()
    {
        QFETCH(bool, wrongPassword);
        QFETCH(QString, said);
        QString url = m_cluster->url();
        if (wrongPassword) {
            // The settings file from init() stays as it is; only the login changes.
            m_cluster->usePasswordFile(QStringLiteral("Falsch-42"));
        } else {
            // Port 0 lets the system pick a free port. Once the probe is closed nobody listens
            // there, so connecting is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("postgresql://kx@127.0.0.1:%1/kalkulation").arg(probe.serverPort());
            probe.close();
            serverIni(url);
        }
        // Both arguments go in at once, so a percent sign in the URL is not taken for a
        // placeholder. The text is escaped because the boxes show HTML.
        const QString told = QStringLiteral("Der Datenbankserver %1 %2").arg(url, said).toHtmlEscaped();

        Workstation w;
        // Three rows, so that a message per row would raise the box count above the expected two.
        QVERIFY(w.open(dataDir(),
                       orderBytes("AUFTRAG-3", {part({.row = 1, .pos = "01", .desc = "Mauerwerk KS", .qty = 2, .price = 10}),
                                                part({.row = 2, .pos = "02", .desc = "Innenputz", .qty = 2, .price = 8}),
                                                part({.row = 3, .pos = "03", .desc = "Estrich", .qty = 2, .price = 6})})));
        // "Auto" and F4 say it once, not once per row.
        QStringList boxes = w.autoFill();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].contains(told), qPrintable(boxes[1]));
        {
            BoxAnswers f4;
            w.sheet().SetRow(2);
            w.window->ShowEarlierCalculations();
            QCOMPARE(f4.texts.size(), 1);
            QVERIFY2(f4.texts[0].contains(told), qPrintable(f4.texts[0]));
        }

        // Gives the hand-back one calculated row to store on the failing server.
        w.sheet().SetCells(w.sheet().FieldIndex(Loehne), 1, QStringLiteral("12,50"));
        boxes = w.accept();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].contains(told), qPrintable(boxes[1]));
        QVERIFY(boxes[1].contains(kFileSaved));
        // Neither the wrong nor the right password may appear in a message.
        for (const QString &text : boxes)
            QVERIFY(!text.contains(QLatin1String("Falsch-42")) && !text.contains(kxtest::PostgresCluster::kPassword));
        // The calculation file is written, the window stays open.
        QVERIFY(w.window->isVisible());
        // Read back from disk, because the window would show the value even if nothing had been
        // written.
        const auto doc = LoadCalcFile(w.window->Session().CalcFileName());
        const TlkJSONcustomlist *items = CalcItems(doc.get());
        QVERIFY(items);
        QCOMPARE(static_cast<int>(items->ItemCount()), 3);
        QCOMPARE(ReadCalcItem(items->GetItem(0)).Value(CalcMembers::Loehne), QStringLiteral("12,50"));
        QVERIFY(!QFile::exists(GetDataDir(dataDir()) + QStringLiteral("VOBDIC.adt")));
    }

    void serverGoneDuringWorkIsToldOnce()
    {
        Workstation w;
        QVERIFY(w.open(dataDir(),
                       orderBytes("AUFTRAG-4", {part({.row = 1, .pos = "01", .desc = "Mauerwerk KS", .qty = 2, .price = 10}),
                                                part({.row = 2, .pos = "02", .desc = "Innenputz", .qty = 2, .price = 8})})));
        QCOMPARE(w.autoFill().size(), 2); // connected, nothing found
        // Proves a live connection, so the stop below breaks an open session and not a first
        // connect.
        QVERIFY(w.memory.IsOpen());
        m_cluster->stop();
        const QStringList boxes = w.autoFill();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].contains(m_cluster->url()), qPrintable(boxes[1]));
        // Back again: the next action connects anew.
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        // The table is empty, so 0 hits is the success message. value(1) yields an empty string if
        // the second box is absent, which fails the compare without an index error.
        const QStringList again = w.autoFill();
        QCOMPARE(again.value(1), QStringLiteral("</b>Insgesamt <b>0</b> gefunden."));
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrmServer)
#include "test_ULiveImportFrmServer.moc"
