#pragma once

#include "host/UIPCMessage.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <atomic>

class QLocalSocket;

// Outcome of one exchange.
struct TIPCResult {
    bool Answered = false; // a complete reply was read
    bool Sent = false;     // the whole request was written
};

// Reply time limit of a client that was not given one.
inline constexpr int kDefaultReplyTimeLimitMs = 30000;

// Address of the local socket (or pipe) for a service name. Windows: the pipe
// "\\.\pipe\<name>". Elsewhere an absolute name is used as it stands and a
// bare name is a socket file in the temporary working folder. Empty when the
// name is empty or the working folder is not available.
QString ExchangePipeName(const QString &serverName);

// One request and its reply over a fresh connection: connect, write the
// request frame, read the reply frame, write the end marker, close.
class TIPCClient {
public:
    TIPCClient();
    ~TIPCClient();
    TIPCClient(const TIPCClient &) = delete;
    TIPCClient &operator=(const TIPCClient &) = delete;

    QString ComputerName() const { return QStringLiteral("."); }
    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString &name);
    QString PipeName() const { return m_pipeName; }

    // Time allowed for writing the request and reading the whole reply once
    // connected; an expired reply leaves the exchange unanswered.
    void SetReplyTimeLimit(int milliseconds) { m_replyTimeLimitMs = milliseconds; }
    int ReplyTimeLimit() const { return m_replyTimeLimitMs; }

    // A flag another thread may set to end the exchange early: every wait
    // looks at it at least every kGiveUpPollMs and then ends unanswered.
    void SetGiveUpFlag(const std::atomic<bool> *flag) { m_giveUp = flag; }
    static constexpr int kGiveUpPollMs = 50;

    // Connects (waiting up to connectTimeLimitMs for a busy server), sends the
    // request and reads the reply. Returns the reply message once the request
    // went out completely, even when the reply stayed incomplete (then
    // Answered() is false); nothing when the request could not be sent.
    IMessageDataPtr ExecuteRequest(const IMessageDataPtr &request, int connectTimeLimitMs);

    bool Answered() const { return m_result.Answered; }
    bool Sent() const { return m_result.Sent; }
    TIPCResult Result() const { return m_result; }
    bool Connected() const { return m_connected; }

    // Sizes of the writes the last exchange made (frame header, length,
    // storage chunks; the end marker is not counted).
    QList<qint64> LastWriteSizes() const { return m_writeSizes; }

private:
    void Connect(int timeLimitMs);
    void Disconnect();
    bool WriteBlock(const char *bytes, qint64 count);
    bool ReadBlock(char *bytes, qint64 count);
    qint64 ReadSome(char *bytes, qint64 maxCount);
    IMessageDataPtr Exchange(const IMessageDataPtr &request);
    int RemainingMs() const;
    bool GivenUp() const { return m_giveUp && m_giveUp->load(); }
    // One slice of a wait: the time left, at most kGiveUpPollMs when the
    // exchange may be given up.
    int Slice(int remainingMs) const;

    QString m_serverName;
    QString m_pipeName;
    QLocalSocket *m_socket = nullptr;
    bool m_connected = false;
    int m_replyTimeLimitMs = kDefaultReplyTimeLimitMs;
    TIPCResult m_result;
    QList<qint64> m_writeSizes;
    QDeadlineTimer m_deadline;
    const std::atomic<bool> *m_giveUp = nullptr;
};
