/*
 * Tests one request/reply exchange of TIPCClient down to the bytes on the local socket. The client
 * connects, writes the identifier length, the storage length and the storage, waits for a reply
 * frame and finishes with an end marker. Handlers of the fake server play the peer: they answer
 * properly, cut the reply short, announce impossible lengths or stay silent. ExecuteRequest() then
 * reports on two levels, a reply object once the request went out and Answered() once a whole
 * reply came in. Values stored by a handler are read after the server has been stopped or
 * destroyed.
 */
#include "FakeExchangeServer.h"
#include "TestSupport.h"

#include "host/UIPCClient.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QtEndian>
#include <QtTest>

using namespace kxtest;

namespace {

// Passed as the waiting time for a connection. It is far longer than the bounds in noServer() and
// in the reply limit test, so a client that sat it out would fail them.
constexpr int kConnectMs = 5000;
const QString kName = QStringLiteral("kx-test-service");

// The order of the writes is the order of the records in the storage, and the byte comparison in
// getJsonRequestOnTheWire() depends on it.
IMessageDataPtr getJsonRequest()
{
    IMessageDataPtr m = AcquireMessage();
    m->GetData().WriteString("COMMAND", "GETJSON");
    m->GetData().WriteInteger("INDEX", -1);
    m->GetData().WriteBoolean("SYNC", true);
    return m;
}

// Builds a storage record by hand: name length in bytes (4), name in UTF-16LE, value length (8),
// value. record("Flag", "\x01") gives 4 + 8 + 8 + 1 = 21 bytes. The high byte of a name character
// is fixed at zero, so names must stay within Latin-1.
QByteArray record(const QString &name, const QByteArray &value)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(qint32(name.size() * 2), b.data());
    for (QChar c : name)
        b.append(char(c.unicode())).append('\0');
    return b + kxipc::EncodeInt64(value.size()) + value;
}

// Puts a length of 8 bytes before the identifier and another before the storage. With both empty
// the frame is sixteen zero bytes.
QByteArray frameOf(const QByteArray &id, const QByteArray &storage)
{
    return kxipc::EncodeInt64(id.size()) + id + kxipc::EncodeInt64(storage.size()) + storage;
}

} // namespace

class TestIPCClient : public QObject {
    Q_OBJECT

private slots:
    void init() { m_runtime = std::make_unique<IsolatedRuntime>(); }
    void cleanup() { m_runtime.reset(); }

    void getJsonRequestOnTheWire()
    {
        // Declared outside the block because the handler writes to it until the server is
        // destroyed at the closing brace.
        QByteArray received;
        TIPCClient client;
        IMessageDataPtr reply;
        {
            FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
                if (IMessageDataPtr request = readRequest(s)) {
                    // The request has already been taken off the socket, so its bytes are rebuilt
                    // from the parsed message; what follows on the wire is appended raw.
                    received = kxipc::EncodeFrame(*request);
                    writeAll(s, replyFrame("/tmp/order.json"));
                    // Reading until the client closes, not just for one marker, also shows that
                    // nothing comes after the marker.
                    received += readUntilClosed(s);
                }
            });
            QVERIFY(server.isListening());
            client.SetServerName(kName);
            QCOMPARE(client.ComputerName(), QStringLiteral("."));
            reply = client.ExecuteRequest(getJsonRequest(), kConnectMs);
        } // joins the server: the handler has stored everything
        QVERIFY(client.Answered());
        QVERIFY(!client.Connected());
        QCOMPARE(reply->GetData().ReadString("DATA"), QStringLiteral("/tmp/order.json"));
        // The empty identifier causes no write of its own, and the end marker is not listed. The
        // storage is COMMAND 40 + INDEX 26 + SYNC 21 = 87 bytes.
        QCOMPARE(client.LastWriteSizes(), (QList<qint64>{8, 8, 87}));
        // Identifier length 0, then 0x57 = 87 as the storage length, the three records, and -1 in
        // 8 bytes as the end marker.
        const QByteArray expected = QByteArray(8, '\0') + QByteArray::fromHex("5700000000000000")
            + QByteArray::fromHex("0e000000" "43004f004d004d0041004e004400" "0e00000000000000"
                                  "4700450054004a0053004f004e00" "0a000000" "49004e00440045005800"
                                  "0400000000000000" "ffffffff" "08000000" "530059004e004300"
                                  "0100000000000000" "01")
            + QByteArray(8, '\xFF');
        QCOMPARE(received.toHex(), expected.toHex());
    }

    void largeDataGoesOutInChunks()
    {
        // Four characters replace four, so the length stays 40000 and the text takes 80000 bytes
        // in UTF-16. The non-ASCII ones sit at the start, where a wrong byte order or a narrowed
        // character would show.
        const QString data = QString(40000, QChar(u'x')).replace(0, 4, QStringLiteral("ÄÖÜ€"));
        QString arrived;
        qint64 announced = -1;
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            if (IMessageDataPtr request = readRequest(s)) {
                announced = request->GetData().Size();
                arrived = request->GetData().ReadString("DATA");
                writeAll(s, replyFrame(QString()));
                readEndMarker(s);
            }
        });

        IMessageDataPtr m = AcquireMessage();
        m->GetData().WriteString("COMMAND", "OUTDATA");
        m->GetData().WriteInteger("INDEX", 11);
        m->GetData().WriteString("DATA", data);
        TIPCClient client;
        client.SetServerName(kName);
        client.ExecuteRequest(m, kConnectMs);
        // An answer built from an empty text still counts: a complete frame decides, not its
        // content.
        QVERIFY(client.Answered());
        // 40 + 26 + (4 + 8 + 8 + 80000) storage bytes: two chunks after the two header writes.
        QCOMPARE(client.LastWriteSizes(), (QList<qint64>{8, 8, 65536, 80086 - 65536}));
        server.stop();
        QCOMPARE(server.connections(), 1);
        QCOMPARE(announced, 80086);
        QCOMPARE(arrived, data);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("id");
        // The explicit length is needed because the text contains zero bytes; without it the array
        // would end after the slash.
        const QByteArray dataValue = QByteArray("/\0d\0a\0t\0a\0", 10);
        QTest::newRow("other values before DATA")
            << frameOf({}, record("ID", "\x07\0\0\0") + record("Note", QByteArray("h\0i\0", 4))
                               + record("Flag", "\x01") + record("DATA", dataValue))
            << "/data" << QByteArray();
        QTest::newRow("N = 0") << frameOf({}, {}) << QString() << QByteArray();
        QTest::newRow("identifier kept") << frameOf("HOST-REPLY", record("DATA", dataValue)) << "/data"
                                         << QByteArray("HOST-REPLY");
        // Eleven bytes hold five UTF-16 units and one left over, which the reader drops.
        QTest::newRow("odd text length") << frameOf({}, record("DATA", dataValue + 'Z')) << "/data" << QByteArray();
        QTest::newRow("no DATA") << frameOf({}, record("OTHER", dataValue)) << QString() << QByteArray();
    }

    void replies()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, data);
        QFETCH(QByteArray, id);
        bool marker = false;
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            if (readRequest(s) && writeAll(s, frame))
                marker = readEndMarker(s);
        });
        TIPCClient client;
        client.SetServerName(kName);
        const IMessageDataPtr reply = client.ExecuteRequest(getJsonRequest(), kConnectMs);
        QVERIFY(client.Answered());
        QVERIFY(reply);
        QCOMPARE(reply->GetID(), id);
        QCOMPARE(reply->GetData().ReadString("DATA"), data);
        server.stop();
        // The marker goes out after any complete reply, including one with an empty storage or
        // without DATA.
        QVERIFY(marker);
    }

    void unansweredReplies_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<qint64>("storageArrived");
        QTest::addColumn<bool>("keepOpen");
        const QByteArray storage = record("DATA", QByteArray(1000, 'a'));
        // Keeps the 16 header bytes and 500 of the 1020 storage bytes. The part that arrived stays
        // in the reply object, but DATA reads as empty since its value is incomplete.
        QTest::newRow("closes mid-reply") << frameOf({}, storage).left(16 + 500) << qint64(500) << false;
        // Eight bytes complete the identifier length, and the remaining four are half of the
        // storage length.
        QTest::newRow("closes inside the length") << QByteArray(12, '\0') << qint64(0) << false;
        // One byte over the limit is refused on the announcement alone, before any content
        // arrives.
        QTest::newRow("oversize identifier") << kxipc::EncodeInt64(kxipc::kMaxFrameLength + 1) << qint64(0) << true;
        QTest::newRow("oversize storage")
            << kxipc::EncodeInt64(0) + kxipc::EncodeInt64(kxipc::kMaxFrameLength + 1) << qint64(0) << true;
        QTest::newRow("negative storage") << kxipc::EncodeInt64(0) + kxipc::EncodeInt64(-5) << qint64(0) << true;
    }

    // The server sends the frame and closes (or, for a bad announcement,
    // keeps the connection open: the client must not wait for more).
    void unansweredReplies()
    {
        QFETCH(QByteArray, frame);
        QFETCH(qint64, storageArrived);
        QFETCH(bool, keepOpen);
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            // The 10000 ms outlast the 5000 ms allowed below, so a client that waited for the
            // server to close would be caught.
            if (readRequest(s) && writeAll(s, frame) && keepOpen)
                readUntilClosed(s, 10000);
        });
        TIPCClient client;
        client.SetServerName(kName);
        QElapsedTimer t;
        t.start();
        const IMessageDataPtr reply = client.ExecuteRequest(getJsonRequest(), kConnectMs);
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!client.Answered());
        QVERIFY(reply); // the request went out, so a reply object exists
        QCOMPARE(reply->GetData().Size(), storageArrived);
        QCOMPARE(reply->GetData().ReadString("DATA"), QString());
    }

    void neverAnsweringServerIsBoundedByReplyLimit()
    {
        bool marker = false;
        FakeExchangeServer server(kName, [&](QLocalSocket &s, int) {
            if (readRequest(s))
                marker = readEndMarker(s, 10000); // still sent after the limit ran out
        });
        TIPCClient client;
        client.SetServerName(kName);
        client.SetReplyTimeLimit(200);
        QElapsedTimer t;
        t.start();
        const IMessageDataPtr reply = client.ExecuteRequest(getJsonRequest(), kConnectMs);
        const qint64 elapsed = t.elapsed();
        QVERIFY(!client.Answered());
        QVERIFY(reply);
        // The lower bound leaves slack below 200 ms for timer precision; the upper one shows that
        // the reply limit ended the wait and not the 5000 ms for connecting.
        QVERIFY2(elapsed >= 150 && elapsed < 3000, QByteArray::number(elapsed));
        server.stop();
        QVERIFY(marker);
    }

    void noServer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty name") << QString();
        QTest::newRow("missing socket") << QStringLiteral("nobody-listens");
        QTest::newRow("absolute missing socket") << QStringLiteral("/nonexistent-kx/socket");
    }

    void noServer()
    {
        QFETCH(QString, name);
        TIPCClient client;
        client.SetServerName(name);
        QElapsedTimer t;
        t.start();
        // Null means the request never left, unlike an unanswered request, which still yields a
        // reply object. The empty list of write sizes confirms it.
        QVERIFY(!client.ExecuteRequest(getJsonRequest(), kConnectMs));
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(!client.Answered());
        QVERIFY(client.LastWriteSizes().isEmpty());
    }

    void absoluteNameIsUsedAsItStands()
    {
        const QString path = m_runtime->path() + "/elsewhere.sock";
        FakeExchangeServer server(path, [&](QLocalSocket &s, int) {
            if (readRequest(s) && writeAll(s, replyFrame("ok")))
                readEndMarker(s);
        });
        // Makes sure the server really listens at the full path, so a later failure points to the
        // client.
        QVERIFY(QFile::exists(path));
        TIPCClient client;
        client.SetServerName(path);
        QCOMPARE(client.PipeName(), path);
        QCOMPARE(client.ExecuteRequest(getJsonRequest(), kConnectMs)->GetData().ReadString("DATA"), QStringLiteral("ok"));
    }

private:
    std::unique_ptr<IsolatedRuntime> m_runtime;
};

QTEST_GUILESS_MAIN(TestIPCClient)
#include "test_UIPCClient.moc"
