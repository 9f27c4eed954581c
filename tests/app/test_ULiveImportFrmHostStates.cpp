// The main window against hosts that let the user down: no order, no data
// folder, an unreadable calculation file, a host that stays silent. Each case
// ends with what the window offers, what the user was told, which files exist
// where, and that nothing was written outside the data folder.
#include "TestSupport.h"
#include "AppTestSupport.h"
#include "app/UHostWait.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "files/UFolders.h"
#include "host/UClientCommon.h"
#include "json/UCalcDocument.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using kxtest::BoxAnswers;
using kxtest::calcFileWages;
using namespace SheetFields;

const QString kLuid = QStringLiteral("ORDER-4711");
const QString kNoOrder = QStringLiteral("Tarvex hat keinen Auftrag übergeben.");
const QString kNoDataFolder = QStringLiteral("Tarvex hat keinen Datenordner genannt.");
const QString kNotKept = QStringLiteral("Die Kalkulation selbst wurde nicht gespeichert");
const QString kAtHost = QStringLiteral("Die Preise sind bei Tarvex angekommen.");
const QString kNotAtHost = QStringLiteral("Die Preise sind nicht bei Tarvex angekommen.");
const QString kNotConfirmed = QStringLiteral("Tarvex hat den Empfang der Preise nicht bestätigt.");
const QString kFileSaved = QStringLiteral("Die Kalkulation selbst ist gespeichert.");
const QString kCalcUnreadable = QStringLiteral("Die gespeicherte Kalkulation dieses Auftrags kann nicht gelesen werden");
const QString kGaveUp = QStringLiteral("Sie haben das Warten auf Tarvex beendet.");
// Long enough that only giving up ends the wait within a test's patience.
constexpr int kSilentReplyMs = 60000;
// Short enough that three unanswered attempts pass in a moment.
constexpr int kQuickReplyMs = 300;
constexpr int kBootstrapMs = 30000;

QByteArray orderBytes()
{
    using kxtest::part;
    return kxtest::orderBytes({part({.row = 1, .pos = "01", .desc = "Mauerwerk", .price = 10}),
                               part({.row = 2, .pos = "02", .desc = "Putz", .price = 20})},
                              {.luid = kLuid, .printName = "Test"});
}

// Runs check once, from the event loop, as soon as the window shows that it
// waits for the host.
struct WhenWaiting {
    QTimer timer;
    bool ran = false;

    WhenWaiting(TLiveImportFrm *window, std::function<void()> check)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, window, check] {
            if (ran || !kxtest::component<THostWait>(window, "HostWait")->isVisible())
                return;
            ran = true;
            check();
        });
        timer.start(20);
    }
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class TestLiveImportFrmHostStates : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_workingFolder; // the program's current folder
    std::unique_ptr<TDBBind> m_memory;
    std::unique_ptr<kxtest::ServiceProcess> m_service;
    std::unique_ptr<TLiveImportFrm> m_window;
    QString m_previousFolder;
    QStringList m_startBoxes;

    QString orderFile() const { return m_folder->filePath("order.json"); }
    QString dataDir() const { return m_folder->filePath("data"); }
    QString receivedDir() const { return m_folder->filePath("received"); }
    QString calcFile() const { return CalcFilePath(dataDir(), kLuid); }
    int received() const { return static_cast<int>(QDir(receivedDir()).entryList(QDir::Files).size()); }
    TDataGrid &sheet() { return kxtest::sheetOf(m_window.get()); }
    THostWait *hostWait() { return kxtest::component<THostWait>(m_window.get(), "HostWait"); }
    QString cell(const QString &field, int row) { return sheet().Cells(sheet().FieldIndex(field), row); }

    bool startService(const QStringList &extraArgs)
    {
        kxtest::writeFile(orderFile(), orderBytes());
        QDir().mkpath(dataDir());
        m_service = std::make_unique<kxtest::ServiceProcess>(
            QStringList{"--order", orderFile(), "--data", dataDir(), "--received", receivedDir()} + extraArgs);
        return m_service->start();
    }

    // Shows the window; the boxes of its start are answered and kept.
    bool open(const std::function<void()> &whileWaiting = {})
    {
        m_window = std::make_unique<TLiveImportFrm>(m_folder->path(), m_memory.get());
        QSignalSpy finished(m_window.get(), &TLiveImportFrm::bootstrapFinished);
        BoxAnswers boxes;
        std::unique_ptr<WhenWaiting> waiting;
        if (whileWaiting)
            waiting = std::make_unique<WhenWaiting>(m_window.get(), whileWaiting);
        m_window->show();
        const bool done = finished.wait(kBootstrapMs);
        QCoreApplication::processEvents();
        m_startBoxes = boxes.texts;
        return done;
    }

    // The user's work in row 1, typed into the sheet.
    void typeWages()
    {
        sheet().setFocus();
        sheet().SetRow(1);
        sheet().SetCol(sheet().FieldIndex(Loehne));
        for (QChar c : QStringLiteral("12,5"))
            QTest::keyClick(&sheet(), c.toLatin1());
        QTest::keyClick(&sheet(), Qt::Key_Return);
    }

    QStringList accept()
    {
        BoxAnswers boxes(1);
        QTest::mouseClick(kxtest::buttonOf(m_window.get(), "FOK"), Qt::LeftButton);
        return boxes.texts;
    }

    // A sheet that offers nothing: no hand-back, no "Auto", no typing.
    void verifyReadOnly()
    {
        QVERIFY(!kxtest::buttonOf(m_window.get(), "FOK")->isEnabled());
        QVERIFY(!kxtest::buttonOf(m_window.get(), "FAUTO")->isEnabled());
        QVERIFY(sheet().ReadOnlyMode());
        QVERIFY(!m_window->Session().CanPost());
    }

    // Nothing in the folder the program was started from.
    void verifyNothingOutsideDataFolder()
    {
        QCOMPARE(filesUnder(m_workingFolder->path()), QStringList());
    }

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
        m_previousFolder = QDir::currentPath();
    }

    void init()
    {
        m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_workingFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_workingFolder->path()));
        m_memory = std::make_unique<TDBBind>();
        m_startBoxes.clear();
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kQuickReplyMs));
    }

    void cleanup()
    {
        if (m_window && m_window->isVisible()) {
            BoxAnswers no; // "Nein" to saving
            m_window->close();
        }
        m_window.reset();
        m_service.reset();
        m_memory.reset();
        QDir::setCurrent(m_previousFolder);
        m_workingFolder.reset();
        m_folder.reset();
        m_runtime.reset();
        qunsetenv(kReplyTimeLimitVariable);
    }

    // The host's order file is there but cannot be read yet (the host still
    // holds it): the window keeps painting while it tries again, the strip
    // says what it waits for, and the order loads once the file can be read.
    void heldOrderFileIsAwaitedWithoutFreezing()
    {
        const QString handedOver = m_folder->filePath("handed-over.json");
        QVERIFY(kxtest::writeFile(handedOver, kxtest::orderBytes({kxtest::part({.row = 1, .pos = "01", .desc = "Mauerwerk", .price = 10})},
                                                                 {.luid = "ORDER-4711"})));
        QVERIFY(QFile::setPermissions(handedOver, QFileDevice::WriteOwner));
        if (QFile(handedOver).open(QIODevice::ReadOnly))
            QSKIP("root reads every file");
        QVERIFY(startService({"--answer", "GETJSON=" + handedOver}));
        QString shown;
        int paintsWhileWaiting = 0;
        QVERIFY(open([&] {
            shown = hostWait()->Label->text();
            PaintCounter counter;
            m_window->installEventFilter(&counter);
            m_window->update();
            QTRY_VERIFY(counter.paints > 0);
            paintsWhileWaiting = counter.paints;
            m_window->removeEventFilter(&counter);
            QFile::setPermissions(handedOver, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }));
        QVERIFY2(shown.startsWith(QStringLiteral("Warte auf die Auftragsdatei von Tarvex")), qPrintable(shown));
        QVERIFY(paintsWhileWaiting > 0);
        QCOMPARE(m_startBoxes, QStringList());
        QCOMPARE(cell(Description1, 1), QStringLiteral("Mauerwerk"));
    }

    // Another user planted the working folder through which the program finds
    // Tarvex: the user hears that, with the folder, its owner and what to do,
    // not that Tarvex handed over no order.
    void plantedWorkingFolderIsTold()
    {
        const QString folder = m_runtime->path() + QStringLiteral("/KXTempDir");
        QVERIFY(QDir().mkpath(m_folder->filePath("fremd")));
        QVERIFY(QFile::link(m_folder->filePath("fremd"), folder));
        QVERIFY(open());
        QCOMPARE(m_startBoxes.size(), 1);
        QVERIFY2(m_startBoxes[0].contains(QStringLiteral("gehört einem anderen Benutzer (ein Verweis an eine andere "
                                                         "Stelle)")),
                 qPrintable(m_startBoxes[0]));
        QVERIFY(m_startBoxes[0].contains(QDir::toNativeSeparators(folder).toHtmlEscaped()));
        QVERIFY(m_startBoxes[0].contains(QStringLiteral("vom Administrator entfernen")));
        QVERIFY(!m_startBoxes[0].contains(kNoOrder));
        verifyReadOnly();
        QVERIFY(QFile::remove(folder));
    }

    void noOrder_data()
    {
        QTest::addColumn<QStringList>("serviceArgs"); // empty: no service at all
        QTest::addColumn<QByteArray>("orderDocument"); // handed over as a file when not empty
        QTest::newRow("kein Austauschdienst") << QStringList() << QByteArray();
        QTest::newRow("keine Auftragsdatei") << QStringList{"--answer", "GETJSON="} << QByteArray();
        QTest::newRow("Auftragsdatei fehlt") << QStringList{"--answer", "GETJSON=@missing"} << QByteArray();
        QTest::newRow("kein Order") << QStringList{"--answer", "GETJSON=@file"} << QByteArray("{\"Auftrag\":[]}");
        QTest::newRow("leere Order-Liste") << QStringList{"--answer", "GETJSON=@file"} << QByteArray("{\"Order\":[]}");
        QTest::newRow("keine Parts") << QStringList{"--answer", "GETJSON=@file"}
                                     << QByteArray("{\"Order\":[{\"LUID\":\"ORDER-4711\"}]}");
        QTest::newRow("kein JSON") << QStringList{"--answer", "GETJSON=@file"} << QByteArray("kein JSON");
    }

    void noOrder()
    {
        QFETCH(QStringList, serviceArgs);
        QFETCH(QByteArray, orderDocument);
        const QString handedOver = m_folder->filePath("handed-over.json");
        if (!orderDocument.isEmpty())
            QVERIFY(kxtest::writeFile(handedOver, orderDocument));
        serviceArgs.replaceInStrings("@missing", m_folder->filePath("gibt-es-nicht.json"));
        serviceArgs.replaceInStrings("@file", handedOver);
        if (!serviceArgs.isEmpty())
            QVERIFY(startService(serviceArgs));
        else
            QDir().mkpath(dataDir());

        QVERIFY(open());
        // Told once, and the sheet keeps saying it.
        QCOMPARE(m_startBoxes.size(), 1);
        QVERIFY(m_startBoxes[0].contains(kNoOrder));
        QVERIFY(kxtest::component<THTMLabel>(m_window.get(), "HTMLabel1")->html().contains(kNoOrder));
        QVERIFY(m_window->isVisible());
        verifyReadOnly();
        QVERIFY(!kxtest::buttonOf(m_window.get(), "FPRINT")->isEnabled()); // nothing to print
        if (m_service)
            QCOMPARE(m_service->commands(), (QStringList{"OFFICEMETRICS", "GETJSON"}));
        QVERIFY(!QFileInfo::exists(handedOver)); // the handed-over file is gone all the same

        // Typing reaches no cell; the buttons do nothing.
        QTest::keyClick(&sheet(), Qt::Key_5);
        QVERIFY(!m_window->Session().Modified());
        {
            BoxAnswers boxes(1);
            m_window->FOKClick();
            m_window->FAUTOClick();
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts, QStringList());
        }
        // Closing asks nothing and writes nothing.
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(filesUnder(dataDir()), QStringList());
        QCOMPARE(received(), 0);
        verifyNothingOutsideDataFolder();
    }

    void noDataFolder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("leer") << QString();
        QTest::newRow("nur Leerzeichen") << QStringLiteral("  ");
        QTest::newRow("relativ") << QStringLiteral("Daten");
    }

    void noDataFolder()
    {
        QFETCH(QString, answer);
        QVERIFY(startService({"--answer", "DBPATH=" + answer}));
        QVERIFY(open());
        QCOMPARE(m_startBoxes.size(), 1);
        QVERIFY(m_startBoxes[0].contains(kNoDataFolder));
        QCOMPARE(m_window->Session().CalcFileName(), QString());
        // Prices may go back; the memory is out of reach.
        QVERIFY(kxtest::buttonOf(m_window.get(), "FOK")->isEnabled());
        QVERIFY(!kxtest::buttonOf(m_window.get(), "FAUTO")->isEnabled());
        QVERIFY(!sheet().ReadOnlyMode());

        typeWages();
        QCOMPARE(cell(Loehne, 1), QStringLiteral("12,5"));
        QVERIFY(m_window->Session().Modified());
        {
            // F4 says why there are no earlier calculations.
            BoxAnswers boxes;
            sheet().SetRow(1);
            sheet().SetCol(sheet().FieldIndex(Loehne));
            QTest::keyClick(&sheet(), Qt::Key_F4);
            QTRY_COMPARE(boxes.texts.size(), 1);
            QVERIFY(boxes.texts[0].contains(kNoDataFolder.chopped(1)));
            // The memory is named, not one of its files.
            QVERIFY2(boxes.texts[0].contains(QStringLiteral("Die Kalkulationsdatenbank steht nicht zur Verfügung")),
                     qPrintable(boxes.texts[0]));
            QVERIFY(!boxes.texts[0].contains(QStringLiteral("VOBDIC.adi")));
        }

        const QStringList boxes = accept();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(kNotKept));
        QVERIFY(boxes[1].contains(kAtHost));
        QVERIFY(!m_window->isVisible()); // the prices are back; nothing is left to do
        QCOMPARE(received(), 1);
        QCOMPARE(filesUnder(dataDir()), QStringList());
        verifyNothingOutsideDataFolder();
    }

    void unreadableCalculationFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("backupTaken"); // a ".bak" of an earlier start is there already
        QTest::newRow("kein JSON") << QByteArray("{\"Items\":[{\"LÖHNE\":") << false;
        QTest::newRow("keine Kalkulation") << QByteArray("{\"Items\":5}") << false;
        QTest::newRow("Sicherung schon da") << QByteArray("\x00\x01kaputt", 8) << true;
    }

    void unreadableCalculationFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, backupTaken);
        QVERIFY(startService({}));
        QVERIFY(QDir().mkpath(GetCalcFilesDir(dataDir())));
        QVERIFY(kxtest::writeFile(calcFile(), content));
        if (backupTaken)
            QVERIFY(kxtest::writeFile(calcFile() + ".bak", "älter"));
        const QString backup = calcFile() + (backupTaken ? ".2.bak" : ".bak");

        QVERIFY(open());
        QCOMPARE(m_startBoxes.size(), 1);
        QVERIFY(m_startBoxes[0].contains(kCalcUnreadable));
        QVERIFY(m_startBoxes[0].contains(calcFile().toHtmlEscaped()));
        QVERIFY(m_window->isVisible());
        QVERIFY(kxtest::buttonOf(m_window.get(), "FOK")->isEnabled());
        QVERIFY(kxtest::buttonOf(m_window.get(), "FAUTO")->isEnabled());
        QCOMPARE(cell(Price, 1), QStringLiteral("10,00")); // the order's price, nothing restored

        typeWages();
        const QStringList boxes = accept();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(backup.toHtmlEscaped()));
        QVERIFY(!m_window->isVisible());
        QCOMPARE(kxtest::readFile(backup), content);
        QCOMPARE(calcFileWages(calcFile()), QStringLiteral("12,5"));
        if (backupTaken)
            QCOMPARE(kxtest::readFile(calcFile() + ".bak"), QByteArray("älter"));
        QCOMPARE(received(), 1);
        verifyNothingOutsideDataFolder();
    }

    // A host that never answers: the window shows what it waits for, keeps
    // painting, and the user gives up long before the attempts would have
    // run out. What was not answered counts as unanswered.
    void silentHostAtStart_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("rows");
        QTest::newRow("GETJSON") << "GETJSON" << QStringList{"OFFICEMETRICS", "GETJSON"} << kNoOrder << 0;
        QTest::newRow("DBPATH") << "DBPATH" << QStringList{"OFFICEMETRICS", "GETJSON", "DBPATH"}
                                << QStringLiteral("nur zum Ansehen") << 2;
    }

    void silentHostAtStart()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, asked);
        QFETCH(QString, told);
        QFETCH(int, rows);
        QVERIFY(startService({"--silent", command}));
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kSilentReplyMs));
        QString shown;
        int paintsWhileWaiting = 0;
        bool sheetBlocked = false;
        QElapsedTimer elapsed;
        elapsed.start();
        const bool finished = open([&] {
            shown = hostWait()->Label->text();
            sheetBlocked = !sheet().isEnabled() && !kxtest::component<QFrame>(m_window.get(), "PTOP")->isEnabled();
            // Still waiting, the window paints what it is asked to.
            PaintCounter counter;
            hostWait()->Label->installEventFilter(&counter);
            hostWait()->Label->update();
            QTRY_VERIFY(counter.paints > 0);
            paintsWhileWaiting = counter.paints;
            hostWait()->Label->removeEventFilter(&counter);
            QVERIFY(hostWait()->Waiting());
            QTest::keyClick(hostWait()->BtnGiveUp, Qt::Key_Escape);
        });
        QVERIFY(finished);
        QVERIFY(elapsed.elapsed() < kSilentReplyMs / 2);
        QCOMPARE(shown, THostWait::WaitText(command, 1));
        QVERIFY(shown.contains(QStringLiteral("Versuch 1 von 3")));
        QVERIFY2(!shown.contains(command), qPrintable(shown)); // the user's words, not the protocol's
        QVERIFY(sheetBlocked);
        QVERIFY(paintsWhileWaiting > 0);
        QVERIFY(!hostWait()->isVisible());
        QVERIFY(sheet().isEnabled());

        QCOMPARE(m_startBoxes.size(), 1);
        QVERIFY(m_startBoxes[0].contains(told));
        QVERIFY(m_startBoxes[0].contains(kGaveUp));
        verifyReadOnly();
        QCOMPARE(sheet().RowCount() - 1, std::max(rows, 1)); // an empty sheet keeps one empty row
        QCOMPARE(cell(Description1, 1), rows ? QStringLiteral("Mauerwerk") : QString());
        QCOMPARE(m_window->Session().CalcFileName(), QString());
        QCOMPARE(m_service->commands(), asked);
        QCOMPARE(filesUnder(dataDir()), QStringList());
        verifyNothingOutsideDataFolder();
    }

    // Unanswered attempts run out on their own: three attempts, then the
    // sheet is read-only like any host that does not accept prices.
    void silentHostRunsOutOfAttempts()
    {
        QVERIFY(startService({"--silent", "CANPOSTJSON"}));
        QVERIFY(open());
        QCOMPARE(m_service->commands().count(QStringLiteral("CANPOSTJSON")), kExchangeAttempts);
        QVERIFY(m_window->isVisible());
        QCOMPARE(cell(Description1, 1), QStringLiteral("Mauerwerk"));
        verifyReadOnly();
        QVERIFY(kxtest::buttonOf(m_window.get(), "FPRINT")->isEnabled()); // a loaded order prints, read-only or not
        QCOMPARE(m_startBoxes, QStringList());
        verifyNothingOutsideDataFolder();
    }

    // A host that never answers "OUTDATA": the file and the memory hold the
    // work before the window waits; giving up leaves the work in the window.
    void silentHostAtHandBack()
    {
        QVERIFY(startService({"--silent", "OUTDATA"}));
        QVERIFY(open());
        typeWages();
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kSilentReplyMs));

        QString shown;
        QString wagesInFile;
        int rowsInMemory = -1;
        int paintsWhileWaiting = 0;
        WhenWaiting waiting(m_window.get(), [&] {
            shown = hostWait()->Label->text();
            wagesInFile = calcFileWages(calcFile());
            TDBBind check;
            check.OpenMemory(dataDir());
            rowsInMemory = check.RowCount();
            PaintCounter counter;
            m_window->installEventFilter(&counter);
            m_window->update();
            QTRY_VERIFY(counter.paints > 0);
            paintsWhileWaiting = counter.paints;
            m_window->removeEventFilter(&counter);
            // Closing the window while waiting only stops the waiting.
            m_window->close();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        const QStringList boxes = accept();
        QVERIFY(waiting.ran);
        QVERIFY(elapsed.elapsed() < kSilentReplyMs / 2);
        QCOMPARE(shown, THostWait::WaitText(QStringLiteral("OUTDATA"), 1));
        QVERIFY(shown.startsWith(QStringLiteral("Warte auf Tarvex: Preise übergeben, Versuch 1 von 3")));
        QCOMPARE(wagesInFile, QStringLiteral("12,5"));
        QCOMPARE(rowsInMemory, 1);
        QVERIFY(paintsWhileWaiting > 0);

        QCOMPARE(boxes.size(), 2);
        // The silent host took the whole document and never answered: the
        // prices may be there, which is what the user is told.
        QVERIFY2(boxes[1].contains(kNotConfirmed), qPrintable(boxes[1]));
        QVERIFY(!boxes[1].contains(kNotAtHost));
        QVERIFY(boxes[1].contains(kFileSaved));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->Session().Modified()); // the prices are still to go back
        QVERIFY(kxtest::buttonOf(m_window.get(), "FOK")->isEnabled());
        QCOMPARE(received(), 0);
        QCOMPARE(cell(Loehne, 1), QStringLiteral("12,5"));
        verifyNothingOutsideDataFolder();
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrmHostStates)
#include "test_ULiveImportFrmHostStates.moc"
