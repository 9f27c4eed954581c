// Faults during "Übernehmen": a calculation files folder that cannot be
// written, a full disk, a calculation memory that is locked or missing, an
// exchange service that breaks off or never answers. Every case ends with the
// user's work either saved or still in the open window (marked unsaved, so
// closing asks again), and the message says which.
#include "TestSupport.h"
#include "AppTestSupport.h"
#include "FakeExchangeServer.h"
#include "app/ULiveImportFrm.h"
#include "sheet/USheetColumns.h"
#include "files/UFolders.h"
#include "host/UClientCommon.h"
#include "json/UCalcDocument.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

using kxtest::BoxAnswers;
using kxtest::calcFileWages;
using namespace SheetFields;

const QString kLuid = QStringLiteral("ORDER-4711");
constexpr char kLockArgument[] = "--lock-memory";
// Short limits, so waiting past them takes a moment instead of the minutes
// a user's machine allows.
constexpr int kTestBusyTimeoutMs = 300;
constexpr int kTestReplyTimeoutMs = 400;
const QString kFileNotWritten = QStringLiteral("Die Kalkulationsdatei konnte nicht geschrieben werden");
const QString kNotAtHost = QStringLiteral("Die Preise sind nicht bei Tarvex angekommen.");
const QString kNotConfirmed = QStringLiteral("Tarvex hat den Empfang der Preise nicht bestätigt.");
const QString kFileSaved = QStringLiteral("Die Kalkulation selbst ist gespeichert.");
const QString kMemoryFailed = QStringLiteral("Kalkulationsdatenbank");

QByteArray orderBytes()
{
    using kxtest::part;
    return kxtest::orderBytes({part({.row = 1, .pos = "01", .desc = "Mauerwerk", .price = 10}),
                               part({.row = 2, .pos = "02", .desc = "Putz", .price = 20})},
                              {.luid = kLuid, .printName = "Test"});
}

// A mounted tmpfs, unmounted when done. Only root may mount (CI runs as root).
struct TmpfsMount {
    QString path;
    bool mounted = false;
    QString error;

    bool mount(const QString &where, const QString &options)
    {
        QDir().mkpath(where);
        QProcess p;
        p.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", where});
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            if (error.isEmpty())
                error = p.errorString();
            return false;
        }
        path = where;
        mounted = true;
        return true;
    }
    bool remount(const QString &options)
    {
        return QProcess::execute(QStringLiteral("mount"), {"-o", "remount," + options, path}) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {"-l", path});
    }
};

// Holds an exclusive lock on a calculation memory table in another process.
int lockMemory(const QString &table, int holdMs)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(table);
        if (!db.open())
            return 1;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 2;
        std::printf("gesperrt\n");
        std::fflush(stdout);
        QThread::msleep(static_cast<unsigned long>(holdMs));
        q.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    return 0;
}

int calcFileRows(const QString &path)
{
    const auto doc = LoadCalcFile(path);
    const TlkJSONcustomlist *items = CalcItems(doc.get());
    return items ? static_cast<int>(items->ItemCount()) : -1;
}

} // namespace

class TestFaultsHandBack : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
    std::unique_ptr<TDBBind> m_memory;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<kxtest::ServiceProcess> m_service;
    std::unique_ptr<TLiveImportFrm> m_window;

    QString dataDir() const { return m_folder->filePath("data"); }
    QString receivedDir() const { return m_folder->filePath("received"); }
    int received() const { return static_cast<int>(QDir(receivedDir()).entryList(QDir::Files).size()); }
    TDataGrid &sheet() { return kxtest::sheetOf(m_window.get()); }

    // The window on the order with row 1 calculated by the user; memory is
    // the program's data module (nullptr: the test's own).
    // withPrevious: the order's calculation file is there before the start,
    // as a file the session loads (see writePreviousFile).
    bool openWithWork(TDBBind *memory = nullptr, bool withPrevious = false, QStringList *startBoxes = nullptr)
    {
        const QString order = m_folder->filePath("order.json");
        kxtest::writeFile(order, orderBytes());
        QDir().mkpath(dataDir());
        if (withPrevious && writePreviousFile(CalcFilePath(dataDir(), kLuid)).isEmpty())
            return false;
        m_service = std::make_unique<kxtest::ServiceProcess>(
            QStringList{"--order", order, "--data", dataDir(), "--received", receivedDir()});
        if (!m_service->start())
            return false;
        m_window = std::make_unique<TLiveImportFrm>(m_folder->path(), memory ? memory : m_memory.get());
        QSignalSpy finished(m_window.get(), &TLiveImportFrm::bootstrapFinished);
        BoxAnswers none(0);
        m_window->show();
        if (!finished.wait(20000) || !kxtest::activate(m_window->windowHandle()))
            return false;
        if (startBoxes)
            *startBoxes = none.texts;
        kxtest::typeIntoSheet(sheet(), Loehne, 1, QStringLiteral("12,50"));
        return m_window->Session().Modified() && !m_window->Session().CalcFileName().isEmpty();
    }

    // "Übernehmen" answered "Ja"; the boxes' texts.
    QStringList accept()
    {
        BoxAnswers boxes(1);
        QTest::mouseClick(kxtest::buttonOf(m_window.get(), "FOK"), Qt::LeftButton);
        return boxes.texts;
    }

    // The work is still in the open window: closing asks again.
    void verifyWorkKeptInWindow()
    {
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->Session().Modified());
        QCOMPARE(sheet().Cells(sheet().FieldIndex(Loehne), 1), QStringLiteral("12,50"));
    }

    // A calculation file folder that cannot be written: the message names the
    // file and the reason, the previous file stays as it was.
    void verifyFileFault(const QStringList &boxes, const QByteArray &previous)
    {
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(kFileNotWritten));
        QVERIFY(boxes[1].contains(QDir::toNativeSeparators(m_window->Session().CalcFileName()).toHtmlEscaped()));
        QVERIFY(boxes[1].contains(QStringLiteral("kann nicht geschrieben werden. "))); // and why
        verifyWorkKeptInWindow();
        QCOMPARE(kxtest::readFile(m_window->Session().CalcFileName()), previous);
        QCOMPARE(received(), 1); // the host has the prices
    }

    // Closed with "Nein" to saving, and gone.
    void closeWindow()
    {
        if (m_window && m_window->isVisible()) {
            BoxAnswers no(0);
            m_window->close();
        }
        m_window.reset();
    }

    // The calculation file as the window loaded it (openWithWork with
    // withPrevious); written again where a test mounts another file system
    // over the folder, with the same bytes, so it is still the loaded one.
    QByteArray writePreviousFile(QString path = {})
    {
        if (path.isEmpty())
            path = m_window->Session().CalcFileName();
        TCalcItem old;
        old.Value(CalcMembers::Loehne) = QStringLiteral("1,00");
        old.InfoText = QStringLiteral("Mauerwerk");
        SaveCalcFile({old}, path);
        return kxtest::readFile(path);
    }

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
        qputenv(TDBBind::kBusyTimeoutVariable, QByteArray::number(kTestBusyTimeoutMs));
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kTestReplyTimeoutMs));
    }

    void init()
    {
        m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_memory = std::make_unique<TDBBind>();
    }

    void cleanup()
    {
        closeWindow();
        m_service.reset();
        m_memory.reset();
        m_folder.reset();
        m_runtime.reset();
    }

    void calcFolderNotWritable()
    {
        QVERIFY(openWithWork(nullptr, true));
        const QByteArray previous = kxtest::readFile(m_window->Session().CalcFileName());
        QVERIFY(!previous.isEmpty());
        const QString folder = QFileInfo(m_window->Session().CalcFileName()).absolutePath();
        // Permissions do not stop root: there the folder becomes a read-only
        // file system instead.
        TmpfsMount mount;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (kxtest::writeFile(folder + QStringLiteral("/probe"), "x")) {
            QFile::remove(folder + QStringLiteral("/probe"));
            if (!mount.mount(folder, QStringLiteral("size=1m,mode=0755")))
                QSKIP(qPrintable(QStringLiteral("Ordner lässt sich nicht schreibschützen: ") + mount.error));
            QCOMPARE(writePreviousFile(), previous);
            QVERIFY(mount.remount(QStringLiteral("ro")));
        }
        const QStringList boxes = accept();
        verifyFileFault(boxes, previous);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void diskFull()
    {
        QVERIFY(openWithWork(nullptr, true));
        const QString folder = QFileInfo(m_window->Session().CalcFileName()).absolutePath();
        TmpfsMount mount;
        if (!mount.mount(folder, QStringLiteral("size=64k")))
            QSKIP(qPrintable(QStringLiteral("Volle Platte braucht ein tmpfs (nur als root): ") + mount.error));
        const QByteArray previous = writePreviousFile();
        QVERIFY(!previous.isEmpty());
        // Fill what is left.
        {
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const QStringList boxes = accept();
        verifyFileFault(boxes, previous);

        // Space again: the same window saves and closes.
        QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
        const QStringList again = accept();
        QCOMPARE(again.size(), 1);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(calcFileWages(m_window->Session().CalcFileName()), QStringLiteral("12,50"));
    }

    void memoryLockedByAnotherProcess()
    {
        QVERIFY(openWithWork());
        {
            TDBBind other; // provides the table files in the data folder
            other.OpenMemory(dataDir());
        }
        QProcess locker;
        locker.start(QCoreApplication::applicationFilePath(),
                     {QLatin1String(kLockArgument), GetDataDir(dataDir()) + QStringLiteral("VOBDIC.adt"),
                      QString::number(kTestBusyTimeoutMs * 20)});
        QVERIFY(locker.waitForReadyRead(10000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("gesperrt"));
        const QStringList boxes = accept();
        locker.kill();
        QVERIFY(locker.waitForFinished(10000));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(kMemoryFailed));
        QVERIFY(boxes[1].contains(kFileSaved));
        // Saved: the host has the prices and the file the work; the window
        // stays open to show the message, closing does not ask.
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->Session().Modified());
        QCOMPARE(received(), 1);
        QCOMPARE(calcFileWages(m_window->Session().CalcFileName()), QStringLiteral("12,50"));
        locker.waitForFinished();
        TDBBind check;
        check.OpenMemory(dataDir());
        QCOMPARE(check.RowCount(), 0);
    }

    void memoryFilesMissingEverywhere()
    {
        QTemporaryDir emptyInstall;
        TDBBind bare(emptyInstall.path());
        const auto windowFirst = qScopeGuard([this] { closeWindow(); }); // the window goes before bare
        QVERIFY(openWithWork(&bare));
        QVERIFY(!QFileInfo::exists(GetDataDir(dataDir()) + QStringLiteral("VOBDIC.adt")));
        const QStringList boxes = accept();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(kMemoryFailed));
        QVERIFY(boxes[1].contains(QStringLiteral("VOBDIC")));
        QVERIFY(boxes[1].contains(kFileSaved));
        QVERIFY(!m_window->Session().Modified());
        QCOMPARE(received(), 1);
        QCOMPARE(calcFileRows(m_window->Session().CalcFileName()), 2);
        QVERIFY(!bare.IsOpen());
    }

    // Every failure of the memory's file is told in German for what it is,
    // naming the file, once; one that shows on opening is told at the start
    // already. The calculation file and the host get the work regardless, and
    // no row counts as stored in a memory that failed.
    void memoryFileFaultsTold_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("not a memory") << "garbage" << "ist keine Kalkulationsdatenbank" << true;
        QTest::newRow("damaged") << "damaged" << "ist beschädigt" << true;
        QTest::newRow("read-only") << "read-only" << "ist schreibgeschützt" << false;
        QTest::newRow("disk full") << "full" << "ist kein Platz mehr frei" << false;
    }

    void memoryFileFaultsTold()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        QFETCH(bool, atStart);
        const QString memoryDir = GetDataDir(dataDir());
        const QString table = memoryDir + QStringLiteral("VOBDIC.adt");
        QVERIFY(QDir().mkpath(memoryDir));
        // Only the memory's folder fails: the calculation files folder inside
        // it is a file system of its own.
        TmpfsMount memoryMount;
        TmpfsMount calcMount;
        if (fault == QLatin1String("read-only") || fault == QLatin1String("full")) {
            if (!memoryMount.mount(memoryDir, QStringLiteral("size=2m")))
                QSKIP(qPrintable(QStringLiteral("Braucht ein tmpfs (nur als root): ") + memoryMount.error));
            QVERIFY(calcMount.mount(GetCalcFilesDir(dataDir()), QStringLiteral("size=1m")));
        }
        {
            TDBBind provider;
            provider.OpenMemory(dataDir());
            for (int i = 0; i < 200; ++i)
                provider.StoreCalculation(kLuid, QStringLiteral("Früher %1").arg(i), QStringLiteral("{}"));
        }
        if (fault == QLatin1String("garbage")) {
            QVERIFY(kxtest::writeFile(table, QByteArray("Das ist keine Datenbank.\n").repeated(400)));
        } else if (fault == QLatin1String("damaged")) {
            int rootPage = 0;
            int pageSize = 0;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
                db.setDatabaseName(table);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'VOBDIC'")) && q.next());
                rootPage = q.value(0).toInt();
                QVERIFY(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
                pageSize = q.value(0).toInt();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
            QFile file(table);
            QVERIFY(rootPage > 1 && file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(qint64(rootPage - 1) * pageSize));
            QCOMPARE(file.write(QByteArray(pageSize, '\xA5')), qint64(pageSize));
        } else if (fault == QLatin1String("read-only")) {
            QVERIFY(memoryMount.remount(QStringLiteral("ro")));
        } else if (fault == QLatin1String("full")) {
            QFile filler(memoryDir + QStringLiteral("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const QByteArray before = kxtest::readFile(table);

        QStringList startBoxes;
        QVERIFY(openWithWork(nullptr, false, &startBoxes));
        const QString file = QDir::toNativeSeparators(table).toHtmlEscaped();
        if (atStart) {
            QCOMPARE(startBoxes.size(), 1);
            QVERIFY2(startBoxes[0].contains(told) && startBoxes[0].contains(file), qPrintable(startBoxes[0]));
        } else {
            QCOMPARE(startBoxes, QStringList());
        }
        const QStringList boxes = accept();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].contains(told) && boxes[1].contains(file), qPrintable(boxes[1]));
        QCOMPARE(boxes[1].count(told), 1);
        QVERIFY(!boxes[1].contains(QStringLiteral("Zeile"))); // not a row's fault
        for (const char *english : {"database", "readonly", "disk", "transaction", "unable"})
            QVERIFY2(!boxes[1].contains(QLatin1String(english), Qt::CaseInsensitive), english);
        QVERIFY(boxes[1].contains(kFileSaved));
        QCOMPARE(received(), 1);
        QCOMPARE(calcFileWages(m_window->Session().CalcFileName()), QStringLiteral("12,50"));
        QCOMPARE(kxtest::readFile(table), before);
        if (fault == QLatin1String("full")) {
            // Space again: the memory holds nothing of the failed hand-back.
            closeWindow();
            QVERIFY(QFile::remove(memoryDir + QStringLiteral("filler")));
            TDBBind check;
            check.OpenMemory(dataDir());
            QCOMPARE(check.RowCount(), 200);
            QVERIFY(!check.FindCalculationText(QStringLiteral("Mauerwerk")));
        }
    }

    void exchangeFails_data()
    {
        QTest::addColumn<bool>("breakOff");
        QTest::newRow("Abbruch mitten in der Antwort") << true;
        QTest::newRow("keine Antwort") << false;
    }

    void exchangeFails()
    {
        QFETCH(bool, breakOff);
        QVERIFY(openWithWork());
        // From here on the service file names a host that breaks off in the
        // middle of its "OUTDATA" reply, or never answers.
        std::atomic<int> requests{0};
        kxtest::FakeExchangeServer host(QStringLiteral("kx-faults-host"), [&](QLocalSocket &socket, int) {
            if (!kxtest::readRequest(socket))
                return;
            ++requests;
            if (breakOff) {
                const QByteArray reply = kxtest::replyFrame(QStringLiteral("1"));
                kxtest::writeAll(socket, reply.left(reply.size() / 2));
                socket.flush();
                socket.disconnectFromServer();
            } else {
                kxtest::readUntilClosed(socket, kTestReplyTimeoutMs * 4);
            }
        });
        QVERIFY(host.isListening());
        QVERIFY(kxtest::writeServiceFile("kx-faults-host\r\n"));

        const QStringList boxes = accept();
        host.stop();
        QVERIFY(requests >= 1);
        QCOMPARE(boxes.size(), 2);
        // The host read the whole document and never confirmed it: the prices
        // may have arrived, and the user is told just that.
        QVERIFY2(boxes[1].contains(kNotConfirmed), qPrintable(boxes[1]));
        QVERIFY(!boxes[1].contains(kNotAtHost));
        QVERIFY(boxes[1].contains(kFileSaved));
        verifyWorkKeptInWindow();
        QCOMPARE(calcFileWages(m_window->Session().CalcFileName()), QStringLiteral("12,50"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kLockArgument) == 0) {
        QCoreApplication app(argc, argv);
        return lockMemory(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    kxtest::useLargeOffscreenScreen();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFaultsHandBack tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_FaultsHandBack.moc"
