/*
 * Runs a local socket server on a thread of its own and passes its connections one after the other
 * to a handler given by the caller; the free functions are blocking helpers for reading and
 * writing on such a connection. The constructor waits for the server to listen, so that a client
 * can connect straight afterwards. A handler that does not return holds up both the next
 * connection and stop().
 */
#include "FakeExchangeServer.h"

#include "files/UFolders.h"
#include "host/UClientCommon.h"
#include "host/UIPCClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace kxtest {

namespace {
constexpr int kAcceptPollMs = 20;
constexpr int kStartWaitMs = 5000;
} // namespace

FakeExchangeServer::FakeExchangeServer(const QString &name, Handler handler) : m_handler(std::move(handler))
{
    const QString path = ExchangePipeName(name);
    m_thread.reset(QThread::create([this, path] { run(path); }));
    m_thread->start();
    QElapsedTimer t;
    t.start();
    // When listen() fails, run() returns and the thread ends, which cuts this wait short;
    // isListening() then stays false.
    while (!m_listening && t.elapsed() < kStartWaitMs && m_thread->isRunning())
        QThread::msleep(1);
}

FakeExchangeServer::~FakeExchangeServer()
{
    stop();
}

void FakeExchangeServer::stop()
{
    // The flag is looked at between polls, so the wait lasts up to 20 ms plus the time of the
    // handlers still to run. A second call, as from the destructor, returns at once.
    m_stop = true;
    m_thread->wait();
}

void FakeExchangeServer::run(const QString &path)
{
    // Created on this thread because it is used here; there is no event loop, hence the polling
    // below.
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server.listen(path))
        return;
    m_listening = true;
    while (!m_stop) {
        if (!server.waitForNewConnection(kAcceptPollMs))
            continue;
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            // The first handler gets 0, while connections() already reports 1 during its run.
            m_handler(*socket, m_connections++);
            socket->abort();
            delete socket;
        }
    }
}

bool writeServiceFile(const QByteArray &content)
{
    QFile f(GetTempWorkDir() + QLatin1String(kServiceFileName));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

IMessageDataPtr readRequest(QLocalSocket &socket, int timeoutMs)
{
    kxipc::TFrameReader reader;
    QByteArray buffer;
    QElapsedTimer t;
    t.start();
    for (;;) {
        buffer += socket.readAll();
        if (reader.Feed(buffer) == kxipc::TFrameReader::State::Message)
            return reader.TakeMessage();
        // The last bytes can arrive together with a timeout or disconnect, so giving up also
        // requires an empty socket.
        if (t.elapsed() > timeoutMs || !socket.waitForReadyRead(int(timeoutMs - t.elapsed())))
            if (socket.bytesAvailable() == 0)
                return {};
    }
}

bool writeAll(QLocalSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    return true;
}

QByteArray readUntilClosed(QLocalSocket &socket, int timeoutMs)
{
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        all += socket.readAll();
        if (!socket.waitForReadyRead(int(timeoutMs - t.elapsed())) && socket.bytesAvailable() == 0)
            break;
    }
    return all + socket.readAll();
}

bool readEndMarker(QLocalSocket &socket, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (socket.bytesAvailable() < qint64(sizeof(qint64)))
        if (t.elapsed() > timeoutMs || !socket.waitForReadyRead(int(timeoutMs - t.elapsed())))
            if (socket.bytesAvailable() < qint64(sizeof(qint64)))
                return false;
    return socket.read(sizeof(qint64)) == kxipc::EncodeInt64(kxipc::kEndMarker);
}

QByteArray replyFrame(const QString &data, const QByteArray &id)
{
    IMessageDataPtr reply = AcquireMessage();
    reply->SetID(id);
    reply->GetData().WriteString(QStringLiteral("DATA"), data);
    return kxipc::EncodeFrame(*reply);
}

} // namespace kxtest
