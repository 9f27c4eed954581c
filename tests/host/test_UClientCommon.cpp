/*
 * Runs the read and write calls of the host client against a fake exchange server inside the test
 * process, and checks how they find the server, what they send and how often they try. The name
 * travels through the service file: a test starts the server under kName, writes that name to the
 * file, and the calls look it up there. The server's handler copies what arrived into local
 * variables, so server.stop() has to come before those variables and the connection count are
 * compared.
 */
#include "FakeExchangeServer.h"
#include "TestSupport.h"

#include "host/UClientCommon.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QtTest>

using namespace kxtest;

namespace {

const QString kName = QStringLiteral("kx-test-service");

// What the fake service saw of one request.
struct TSeen {
    QString command;
    // Stays empty when the request carried no such value, which differs from a value of 0 or
    // false.
    std::optional<qint32> index;
    std::optional<bool> sync;
    QString data;
};

} // namespace

class TestClientCommon : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // QtTest calls init() before every data row as well, so a service file written by one row
        // is gone in the next. serverName() relies on this when it expects an empty name at its
        // start.
        m_runtime = std::make_unique<IsolatedRuntime>();
        // A limit set in the calling shell would otherwise change the timing that the tests
        // measure.
        qunsetenv(kReplyTimeLimitVariable);
    }
    void cleanup()
    {
        qunsetenv(kReplyTimeLimitVariable);
        m_runtime.reset();
    }

    void serverName_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("first line") << QByteArray("kx-pipe\r\nsecond\r\n") << "kx-pipe";
        QTest::newRow("no line break") << QByteArray("kx-pipe") << "kx-pipe";
        QTest::newRow("untrimmed") << QByteArray(" kx pipe \r\n") << " kx pipe ";
        // The name is the first line even when that line is empty; the search does not go on to
        // the second.
        QTest::newRow("empty first line") << QByteArray("\r\nkx-pipe\r\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        // Byte C4 is Ä in the ANSI code page but no complete character in UTF-8, so this row fails
        // if the file is decoded as UTF-8.
        QTest::newRow("ANSI") << QByteArray("Dienst-\xC4\r\n") << QStringLiteral("Dienst-Ä");
    }

    void serverName()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QCOMPARE(GetExchangeServerName(), QString()); // no service file yet
        QVERIFY(writeServiceFile(file));
        QCOMPARE(GetExchangeServerName(), name);
    }

    void readCommand()
    {
        TSeen seen;
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            if (IMessageDataPtr r = readRequest(s)) {
                TStreamStorage &st = r->GetData();
                seen = {st.ReadString("COMMAND"), st.ReadInteger("INDEX"), st.ReadBoolean("SYNC"), st.ReadString("DATA")};
                writeAll(s, replyFrame(QStringLiteral("/tmp/Auftrag € \u0416.json")));
                // Holds the connection open until the client has sent its closing marker, so the
                // exchange runs to its end.
                readEndMarker(s);
            }
        });
        QVERIFY(writeServiceFile(kName.toLatin1() + "\r\n"));
        // Texts pass the ANSI code page both ways: what it lacks becomes '?'.
        QCOMPARE(ReadIPCValueSync("GETJSON", QString()), QStringLiteral("/tmp/Auftrag € ?.json"));
        server.stop();
        QCOMPARE(server.connections(), 1);
        QCOMPARE(seen.command, QStringLiteral("GETJSON"));
        // A read call without an explicit index sends -1 and marks itself as synchronous.
        QCOMPARE(seen.index, std::optional<qint32>(-1));
        QCOMPARE(seen.sync, std::optional<bool>(true));
        QCOMPARE(seen.data, QString());
    }

    void writeCommand()
    {
        TSeen seen;
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            if (IMessageDataPtr r = readRequest(s)) {
                TStreamStorage &st = r->GetData();
                seen = {st.ReadString("COMMAND"), st.ReadInteger("INDEX"), st.ReadBoolean("SYNC"), st.ReadString("DATA")};
                writeAll(s, replyFrame("ignored"));
                readEndMarker(s);
            }
        });
        QVERIFY(writeServiceFile(kName.toLatin1()));
        // An empty text is refused before any connection is made; the count of 1 below belongs to
        // the second call alone.
        QVERIFY(!WriteIPCValueASync(QString(), 11, "OUTDATA")); // nothing to send
        QVERIFY(WriteIPCValueASync(QStringLiteral("{\"Preis\":\"12,50 €\",\"x\":\"\u0416\"}"), 11, "OUTDATA"));
        server.stop();
        QCOMPARE(server.connections(), 1);
        QCOMPARE(seen.command, QStringLiteral("OUTDATA"));
        QCOMPARE(seen.index, std::optional<qint32>(11));
        // Write requests carry no SYNC value at all, as opposed to one that is false.
        QCOMPARE(seen.sync, std::optional<bool>());
        QCOMPARE(seen.data, QStringLiteral("{\"Preis\":\"12,50 €\",\"x\":\"?\"}"));
    }

    void noServerGivesUpQuickly_data()
    {
        QTest::addColumn<QByteArray>("serviceFile");
        QTest::newRow("no service file") << QByteArray();
        QTest::newRow("nobody listens") << QByteArray("kx-nobody\r\n");
    }

    void noServerGivesUpQuickly()
    {
        QFETCH(QByteArray, serviceFile);
        // An empty array stands for "do not create the file", not for an empty file.
        if (!serviceFile.isEmpty())
            QVERIFY(writeServiceFile(serviceFile));
        QElapsedTimer t;
        t.start();
        QCOMPARE(ReadIPCValueSync("DBPATH"), QString());
        const qint64 readMs = t.elapsed();
        t.restart();
        QVERIFY(!WriteIPCValueASync("{}", 11, "OUTDATA"));
        const qint64 writeMs = t.elapsed();
        // Three attempts, each followed by its 50 ms sleep, and no 5 s waits.
        QVERIFY2(readMs >= 3 * kExchangeRetrySleepMs && readMs < 1000, QByteArray::number(readMs));
        QVERIFY2(writeMs >= 3 * kExchangeRetrySleepMs && writeMs < 1000, QByteArray::number(writeMs));
    }

    void threeAttemptsWhenUnanswered_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("closes at once") << false;
        QTest::newRow("never answers") << true;
    }

    void threeAttemptsWhenUnanswered()
    {
        QFETCH(bool, stall);
        // Shortens the wait for a reply to 200 ms. Three stalled attempts with their 50 ms sleeps
        // then take about 3 * (200 + 50) = 750 ms, well inside the 5000 ms checked below.
        qputenv(kReplyTimeLimitVariable, "200");
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            // The request is read in both cases. Without stall the handler returns and the
            // connection ends unanswered; with it the connection stays open until the client gives
            // up.
            if (readRequest(s) && stall)
                readUntilClosed(s);
        });
        QVERIFY(writeServiceFile(kName.toLatin1()));
        QElapsedTimer t;
        t.start();
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QString());
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!WriteIPCValueASync("{}", 11, "OUTDATA"));
        server.stop();
        // Read and write each use up their attempts: with three per call, the server counts six
        // connections.
        QCOMPARE(server.connections(), 2 * kExchangeAttempts);
    }

    void secondAttemptAnswers()
    {
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int connection) {
            // Connections count from 0, so the first request is read and dropped, and the retry
            // gets the answer.
            if (readRequest(s) && connection > 0) {
                writeAll(s, replyFrame("1"));
                readEndMarker(s);
            }
        });
        QVERIFY(writeServiceFile(kName.toLatin1()));
        QCOMPARE(ReadIPCValueSync("CANPOSTJSON"), QStringLiteral("1"));
        server.stop();
        // Exactly two: a successful attempt ends the loop, and the third is not made.
        QCOMPARE(server.connections(), 2);
    }

private:
    std::unique_ptr<IsolatedRuntime> m_runtime;
};

QTEST_GUILESS_MAIN(TestClientCommon)
#include "test_UClientCommon.moc"
