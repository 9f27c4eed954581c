#pragma once

#include "host/UIPCMessage.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLocalSocket;
class QThread;

namespace kxtest {

// A local server on its own thread that hands every accepted connection to a
// blocking handler: the stand-in for hosts that answer, stall or break off.
class FakeExchangeServer {
public:
    using Handler = std::function<void(QLocalSocket &socket, int connection)>;

    // name: a bare service name (socket in the temporary working folder) or
    // an absolute path.
    FakeExchangeServer(const QString &name, Handler handler);
    ~FakeExchangeServer();

    // Stops accepting and waits for the running handler to finish, so its
    // results can be read safely.
    void stop();

    bool isListening() const { return m_listening; }
    int connections() const { return m_connections; }

private:
    void run(const QString &path);

    Handler m_handler;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_connections{0};
};

// Writes the service file naming the service.
bool writeServiceFile(const QByteArray &content);

// Blocking helpers for handlers.
IMessageDataPtr readRequest(QLocalSocket &socket, int timeoutMs = 5000);
bool writeAll(QLocalSocket &socket, const QByteArray &bytes, int timeoutMs = 5000);
// Everything the client sends until it closes.
QByteArray readUntilClosed(QLocalSocket &socket, int timeoutMs = 5000);
// Reads the 8-byte end marker; true when it came.
bool readEndMarker(QLocalSocket &socket, int timeoutMs = 5000);
// A reply frame whose storage holds DATA (absent when empty).
QByteArray replyFrame(const QString &data, const QByteArray &id = {});

} // namespace kxtest
