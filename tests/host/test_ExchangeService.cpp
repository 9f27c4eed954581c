// The substitute service as a real process, driven by the program's client.

#include "TestSupport.h"

#include "files/UFolders.h"
#include "host/UClientCommon.h"
#include "host/UIPCClient.h"
#include "text/UAnsi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif

using namespace kxtest;

namespace {

// Milliseconds allowed for one wait on the service process or the raw socket. It is a limit, not a
// delay, so a quick service costs no extra time.
constexpr int kStartMs = 10000;

QString servicePath()
{
    return programDir() + "/kx-exchange-service";
}

QJsonArray partsOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object()["Order"].toArray()[0].toObject()["Parts"].toArray();
}

// The import document the program would send for the fixture's four lines.
QString importDocument(const QString &price, const QString &user)
{
    QJsonArray parts;
    // The lists are parallel and need four entries each. Only index 1 follows the arguments.
    // Prices are texts with a decimal comma: "18,25" at index 2 is read back from the order as the
    // number 18.25.
    const QStringList prices{"0", price, "18,25", "1250"};
    const QStringList users{"", user, "VOBROWUID=4711\r\n", "Notiz=Zufahrt über Hof\r\n"};
    for (int i = 0; i < 4; ++i)
        parts.append(QJsonObject{{"Price", prices[i]}, {"User", users[i]}, {"TypLine", i == 0 ? "t" : ""}});
    const QJsonObject order{{"Parts", parts}, {"Adress", QJsonArray{QJsonObject{}}}, {"NettoPrices", true},
                            {"TaxImport", false}, {"UpdateParts", false}, {"AppendMode", false}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"Order", QJsonArray{order}}, {"Description", ""}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

// Every test gets a fresh copy of the order, and most start a service on it through start(). The
// client calls carry no service name, so a test relies on its own service being the one found. A
// test that stops halfway at a failed check leaves its process to cleanup().
class TestExchangeService : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip all the tests, so a missing program gives one message with
    // its path instead of a failed start in each test.
    void initTestCase() { QVERIFY2(QFile::exists(servicePath()), qPrintable(servicePath())); }

    void init()
    {
        m_runtime = std::make_unique<IsolatedRuntime>();
        m_work = std::make_unique<QTemporaryDir>();
        m_order = m_work->filePath("order.json");
        QVERIFY(QFile::copy(sourceDir() + "/tests/host/data/order.json", m_order));
        // QFile::copy takes over the permissions of the source. From a read-only source tree the
        // copy would be read-only too, and the service has to write prices into it.
        QFile::setPermissions(m_order, QFile::ReadOwner | QFile::WriteOwner);
        m_data = m_work->filePath("data");
        m_received = m_work->filePath("received");
        // Only the data folder is created. The folder for received documents is left to the
        // service.
        QVERIFY(QDir().mkpath(m_data));
    }

    void cleanup()
    {
        // The process goes first because it still uses the folders released below. After
        // stopAndCollect() the pointer is still set, but kill() has no effect on a process that
        // has ended.
        if (m_service) {
            m_service->kill();
            m_service->waitForFinished();
            m_service.reset();
        }
        m_work.reset();
        m_runtime.reset();
    }

    void answersAllCommandsAndAppliesOutData()
    {
        // The client calls up to stopAndCollect() are one conversation, and their number and order
        // are checked at the end. An added call shifts the expected line count and indexes.
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", "kx-test-dienst", "--metrics", "100,200,800,600",
                       "--received", m_received}));
        QCOMPARE(m_firstLine, QStringLiteral("kx-exchange-service bereit: kx-test-dienst"));
        QCOMPARE(GetExchangeServerName(), QStringLiteral("kx-test-dienst"));

        QCOMPARE(ReadIPCValueSync("OFFICEMETRICS"), QStringLiteral("100,200,800,600"));
        QCOMPARE(ReadIPCValueSync("DBPATH"), QDir::toNativeSeparators(m_data));
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1"));

        const QString first = ReadIPCValueSync("GETJSON");
        const QString second = ReadIPCValueSync("GETJSON");
        // Each GETJSON hands out a file of its own. The first is deleted below as a client would
        // do it, while the second stays for the service to remove when it stops.
        QVERIFY(!first.isEmpty() && first != second);
        QVERIFY(first.startsWith(GetTempWorkDir()));
        QCOMPARE(readFile(first), readFile(m_order));
        QVERIFY(QFile::remove(first)); // the program deletes what it read

        // More than 65536 storage bytes: the document goes out in chunks and
        // must arrive whole.
        const QString longUser = "VOBROWUID=815\r\nNotiz=" + QString(40000, QChar(u'ä')) + "€\r\n";
        const QString document = importDocument("1234,50", longUser);
        // size() counts 16-bit units, so more than 40000 of them are over 80000 bytes, well past
        // 65536.
        QVERIFY(document.size() > 40000);
        QVERIFY(WriteIPCValueASync(document, 11, "OUTDATA"));
        // The kept file is compared with the ToAnsi() form of the document, not with its UTF-8
        // bytes.
        QCOMPARE(readFile(m_received + "/outdata-0001.json"), ToAnsi(document));

        // The next order handed over carries the prices handed back.
        const QString third = ReadIPCValueSync("GETJSON");
        const QJsonArray parts = partsOf(readFile(third));
        QCOMPARE(parts.size(), 4);
        // The text "1234,50" has become the number 1234.5 in the order.
        QCOMPARE(parts[1].toObject()["Price"].toDouble(), 1234.5);
        QCOMPARE(parts[1].toObject()["User"].toString(), longUser);
        QCOMPARE(parts[2].toObject()["Price"].toDouble(), 18.25);
        // The import document has no Description1, so finding it here shows that the parts were
        // updated in place and not replaced by the imported ones.
        QCOMPARE(parts[1].toObject()["Description1"].toString(), QStringLiteral("Mauerwerk KS 17,5 cm"));

        QVERIFY(WriteIPCValueASync(importDocument("99", QString()), 11, "OUTDATA"));
        QVERIFY(QFile::exists(m_received + "/outdata-0002.json"));

        const QStringList lines = stopAndCollect();
        // A process ended by an unhandled SIGTERM would report CrashExit, so a normal exit with
        // code 0 means that the service caught the signal and shut down by itself.
        QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_service->exitCode(), 0);
        // One line per answered command, after the first.
        QCOMPARE(lines.size(), 1 + 8);
        QCOMPARE(lines[1], QStringLiteral("OFFICEMETRICS: 100,200,800,600"));
        // Index 0 is the ready line, so index 6 is the sixth command: three settings, two GETJSON,
        // then the first OUTDATA.
        QVERIFY2(lines[6].startsWith("OUTDATA: 4 Positionen übernommen"), qPrintable(lines[6]));
        // Clean stop: socket, service file and the order copies it made are gone.
        QVERIFY(!QFile::exists(GetTempWorkDir() + "kx-test-dienst"));
        QVERIFY(!QFile::exists(GetTempWorkDir() + kServiceFileName));
        QVERIFY(!QFile::exists(second));
        QVERIFY(!QFile::exists(third));
    }

    void defaults()
    {
        QVERIFY(start({"--order", m_order, "--data", m_data}));
        // No --name was given, so the service chose one. It is whatever follows the first ": " of
        // the ready line.
        const QString name = m_firstLine.section(": ", 1);
        QVERIFY(!name.isEmpty());
        QCOMPARE(GetExchangeServerName(), name);
        QCOMPARE(ReadIPCValueSync("OFFICEMETRICS"), QString());
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1"));
        // An unknown command also yields an empty text and is logged like the others:
        // OFFICEMETRICS, CANPOSTJSON, UNBEKANNT and OUTDATA make the four lines counted below.
        QCOMPARE(ReadIPCValueSync("UNBEKANNT"), QString());
        // Nothing kept, but still applied.
        QVERIFY(WriteIPCValueASync(importDocument("7,5", "VOBROWUID=1\r\n"), 11, "OUTDATA"));
        // The file is read without any wait, so this relies on the order being saved before the
        // client call returns.
        QCOMPARE(partsOf(readFile(m_order))[1].toObject()["Price"].toDouble(), 7.5);
        QCOMPARE(stopAndCollect().size(), 1 + 4);
    }

    // A host that hands over no order or no data folder, and one that never
    // answers a command: the client waits out its attempts, or stops at once
    // when the waiting is given up.
    void givenAndSilentAnswers()
    {
        // An --answer is split at its first equals sign: "GETJSON=" gives an empty answer and
        // "CANPOSTJSON=a=b" gives "a=b".
        QVERIFY(start({"--order", m_order, "--data", m_data, "--answer", "GETJSON=", "--answer", "DBPATH=",
                       "--answer", "CANPOSTJSON=a=b", "--silent", "OFFICEMETRICS"}));
        QCOMPARE(ReadIPCValueSync("GETJSON"), QString());
        QCOMPARE(ReadIPCValueSync("DBPATH"), QString());
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("a=b"));

        constexpr int kReplyMs = 200;
        // The limit is set in this process, where the client runs. The service is already running
        // and keeps the environment it was started with.
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kReplyMs));
        QElapsedTimer elapsed;
        elapsed.start();
        TExchangeControl waited;
        QCOMPARE(ReadIPCValueSync("OFFICEMETRICS", {}, &waited), QString());
        // No attempt is answered, so every one uses up its 200 ms and the total is at least
        // kExchangeAttempts times that.
        QVERIFY(elapsed.elapsed() >= kExchangeAttempts * kReplyMs);
        QCOMPARE(waited.Attempt(), kExchangeAttempts);

        // One attempt may now last 200 * 100 = 20000 ms. An end in under 2000 ms, as checked
        // below, can therefore only come from GiveUp() after about 200 ms.
        qputenv(kReplyTimeLimitVariable, QByteArray::number(kReplyMs * 100));
        TExchangeControl givenUp;
        QTimer::singleShot(kReplyMs, [&givenUp] { givenUp.GiveUp(); });
        elapsed.restart();
        // Starts as "x" so that the empty text checked later must have come from the read.
        QString answer = QStringLiteral("x");
        // The read blocks, so it gets a thread of its own. The timer fires on this thread and
        // needs its event loop, which the QTRY macro keeps turning while it waits.
        std::unique_ptr<QThread> worker(QThread::create([&] { answer = ReadIPCValueSync("OFFICEMETRICS", {}, &givenUp); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kReplyMs * 50);
        // The environment belongs to the whole process, so the long limit would otherwise stay in
        // force for the tests that follow.
        qunsetenv(kReplyTimeLimitVariable);
        QCOMPARE(answer, QString());
        QCOMPARE(givenUp.Attempt(), 1);
        QVERIFY(elapsed.elapsed() < kReplyMs * 10);
        const QStringList lines = stopAndCollect();
        QVERIFY(lines.contains(QStringLiteral("OFFICEMETRICS: keine Antwort")));
        QVERIFY(lines.contains(QStringLiteral("CANPOSTJSON: a=b")));
    }

    void badAnswerOption()
    {
        QProcess p;
        p.start(servicePath(), {"--order", m_order, "--data", m_data, "--answer", "DBPATH"});
        QVERIFY(p.waitForFinished(kStartMs));
        // Exit code 2 means wrong options. Code 1, seen in other tests, means that the options
        // were complete but the service could not start.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("BEFEHL=TEXT"));
    }

    void refusedOutDataLeavesOrderAlone()
    {
        QVERIFY(start({"--order", m_order, "--data", m_data, "--can-post", "0"}));
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("0"));
        const QByteArray before = readFile(m_order);
        QVERIFY(WriteIPCValueASync("{\"Order\":[{\"Parts\":[]}]}", 11, "OUTDATA")); // answered all the same
        QCOMPARE(readFile(m_order), before);
        // A true result from the client shows only that a reply came. The refusal itself shows in
        // the unchanged bytes and in the error output, which this call collects into m_stderr.
        stopAndCollect();
        QVERIFY(m_stderr.contains("nichts übernommen"));
    }

    void sigintStopsCleanly()
    {
#if defined(Q_OS_UNIX)
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", "kx-int"}));
        // Without this check, the missing socket after the signal would prove nothing.
        QVERIFY(QFile::exists(GetTempWorkDir() + "kx-int"));
        ::kill(pid_t(m_service->processId()), SIGINT);
        QVERIFY(m_service->waitForFinished(kStartMs));
        QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_service->exitCode(), 0);
        QVERIFY(!QFile::exists(GetTempWorkDir() + "kx-int"));
        QVERIFY(!QFile::exists(GetTempWorkDir() + kServiceFileName));
#else
        QSKIP("Unix signals only");
#endif
    }

    void secondServiceUnderTheSameName()
    {
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", "kx-twice"}));
        // A local process object is needed here: start() would replace m_service, and destroying
        // that QProcess would kill the first service.
        QProcess second;
        second.start(servicePath(), {"--order", m_order, "--data", m_data, "--name", "kx-twice"});
        QVERIFY(second.waitForFinished(kStartMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains("antwortet bereits ein Dienst"));
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1")); // the first one is unharmed
    }

    void absoluteNameAndLeftovers()
    {
        // An absolute name is itself the path of the socket, so the file lies outside the
        // temporary working folder.
        const QString socket = m_work->filePath("dienst.sock");
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", socket}));
        QCOMPARE(GetExchangeServerName(), socket);
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1"));
        // Killed without a chance to clean up: the next start takes over the
        // stale socket.
        m_service->kill();
        QVERIFY(m_service->waitForFinished(kStartMs));
        // The restart covers the leftover case only if the dead process really left its socket
        // file behind.
        QVERIFY(QFile::exists(socket));
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", socket, "--can-post", "0"}));
        // The first service answered "1" and the second was started with "0", so this answer can
        // only come from the new process.
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("0"));
    }

    void nameOfAnExistingFileIsRefused()
    {
        // A stale socket may be taken over, but an ordinary file at the same path must stop the
        // start and keep its content.
        const QString precious = m_work->filePath("wichtig.txt");
        QVERIFY(writeFile(precious, "Inhalt"));
        QProcess p;
        p.start(servicePath(), {"--order", m_order, "--data", m_data, "--name", precious});
        QVERIFY(p.waitForFinished(kStartMs));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("liegt bereits eine Datei"));
        QCOMPARE(readFile(precious), QByteArray("Inhalt"));
    }

    void badStart_data()
    {
        QTest::addColumn<QByteArray>("orderBytes");
        QTest::addColumn<bool>("withData");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Empty bytes tell badStart() to write no file at all, which makes this the missing-file
        // case.
        QTest::newRow("missing order file") << QByteArray() << true << 1 << "kann nicht gelesen werden: die Datei fehlt.";
        QTest::newRow("not JSON") << QByteArray("{\"Order\": [") << true << 1 << "kein gültiges Auftragsdokument";
        QTest::newRow("no parts") << QByteArray("{\"Order\":[{\"LUID\":\"x\"}]}") << true << 1 << "keine Liste \"Parts\"";
        // This row uses the valid fixture, so the missing --data option is the only thing wrong.
        QTest::newRow("no data folder") << readFile(sourceDir() + "/tests/host/data/order.json") << false << 2
                                        << "--order DATEI und --data ORDNER sind anzugeben";
    }

    void badStart()
    {
        QFETCH(QByteArray, orderBytes);
        QFETCH(bool, withData);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString order = m_work->filePath("bad.json");
        if (!orderBytes.isEmpty())
            QVERIFY(writeFile(order, orderBytes));
        QStringList args{"--order", order};
        if (withData)
            args << "--data" << m_data;
        QProcess p;
        p.start(servicePath(), args);
        QVERIFY(p.waitForFinished(kStartMs));
        // exitCode() is meaningful only after a normal exit, so that is checked first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        // start() takes the first line of standard output as the sign of readiness, so a failed
        // start must print its message elsewhere.
        QVERIFY(p.readAllStandardOutput().isEmpty());
        // A service file left by a failed start would point clients to a service that is not
        // running.
        QVERIFY(!QFile::exists(GetTempWorkDir() + kServiceFileName));
    }

    void bundledSampleOrderStarts()
    {
        const QString sample = m_work->filePath("sample.json");
        QVERIFY(QFile::copy(sourceDir() + "/data/sample-order.json", sample));
        QVERIFY(start({"--order", sample, "--data", m_data}));
        QCOMPARE(partsOf(readFile(ReadIPCValueSync("GETJSON"))).size(), 27);
    }

    void rejectsMalformedRequestAndKeepsServing()
    {
        QVERIFY(start({"--order", m_order, "--data", m_data, "--name", "kx-bad"}));
        QLocalSocket raw;
        raw.connectToServer(GetTempWorkDir() + "kx-bad");
        QVERIFY(raw.waitForConnected(kStartMs));
        // Equal bytes give the same number in either byte order, and with the top bit clear it is
        // positive, so it is refused for its size and not as a negative length.
        raw.write(QByteArray(8, '\x7F')); // an identifier length far beyond the bound
        // The service has to drop the connection by itself; waiting for the announced bytes would
        // block it for other clients.
        QVERIFY(raw.waitForDisconnected(kStartMs));
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1"));
        stopAndCollect();
        QVERIFY(m_stderr.contains("Ungültige Anfrage"));
    }

private:
    bool start(const QStringList &args)
    {
        // Replacing the pointer destroys an earlier QProcess, and its destructor kills a process
        // that is still running.
        m_service = std::make_unique<QProcess>();
        m_service->start(servicePath(), args);
        if (!m_service->waitForStarted(kStartMs))
            return false;
        QElapsedTimer t;
        t.start();
        // Output may arrive in pieces without a line end, hence the loop. If the process exits
        // early, the wait fails, the line read below lacks the ready text and start() returns
        // false.
        while (!m_service->canReadLine() && t.elapsed() < kStartMs)
            if (!m_service->waitForReadyRead(kStartMs))
                break;
        m_firstLine = QString::fromUtf8(m_service->readLine()).trimmed();
        return m_firstLine.startsWith("kx-exchange-service bereit: ");
    }

    // Terminates the service (SIGTERM) and returns all its output lines.
    QStringList stopAndCollect()
    {
        m_service->terminate();
        if (!m_service->waitForFinished(kStartMs))
            return {};
        // Filled nowhere else, so a test has to stop the service through this function before it
        // looks at m_stderr.
        m_stderr = QString::fromUtf8(m_service->readAllStandardError());
        // start() has already read the ready line from the process. It is put back at index 0, so
        // the first command is at index 1.
        QStringList lines{m_firstLine};
        lines += QString::fromUtf8(m_service->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return lines;
    }

    // Members are destroyed in reverse order, so the process goes before the work folder and the
    // runtime, just as in cleanup().
    std::unique_ptr<IsolatedRuntime> m_runtime;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QProcess> m_service;
    QString m_order, m_data, m_received, m_firstLine, m_stderr;
};

QTEST_GUILESS_MAIN(TestExchangeService)
#include "test_ExchangeService.moc"
