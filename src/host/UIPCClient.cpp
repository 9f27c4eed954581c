/*
 * Runs one request and its reply over a local socket and records how far it got. ExecuteRequest
 * clears the last result, connects, runs the exchange and disconnects, so no socket outlives a
 * call. Connect has its own time limit, while writing and reading share one deadline set at the
 * start of Exchange. Waits are cut into slices when a give-up flag is set, and the loops around
 * them decide whether to go on.
 */
#include "host/UIPCClient.h"

#include "files/UFolders.h"
#include "host/UHostPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>

namespace {

// How long the end marker may take to leave; the reply is already in.
constexpr int kEndMarkerFlushMs = 1000;

} // namespace

QString ExchangePipeName(const QString &serverName)
{
    if (serverName.isEmpty())
        return {};
#if defined(Q_OS_WIN)
    return QStringLiteral("\\\\.\\pipe\\") + serverName;
#else
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    try {
        return GetTempWorkDir() + serverName;
    } catch (const EKXError &) {
        return {}; // no private working folder: no service to reach
    }
#endif
}

TIPCClient::TIPCClient() = default;

TIPCClient::~TIPCClient()
{
    Disconnect();
}

void TIPCClient::SetServerName(const QString &name)
{
    m_serverName = name;
    m_pipeName = ExchangePipeName(name);
}

IMessageDataPtr TIPCClient::ExecuteRequest(const IMessageDataPtr &request, int connectTimeLimitMs)
{
    m_result = {};
    m_writeSizes.clear();
    Connect(connectTimeLimitMs);
    IMessageDataPtr reply = Exchange(request);
    Disconnect();
    return reply;
}

// Sets m_connected only after the peer check has passed; otherwise Exchange finds it false and
// sends nothing. A limit of 0 makes no attempt at all, since the loop condition fails at once.
void TIPCClient::Connect(int timeLimitMs)
{
    Disconnect();
    if (m_pipeName.isEmpty())
        return;
    m_socket = new QLocalSocket;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < timeLimitMs && !GivenUp()) {
        m_socket->connectToServer(m_pipeName, QIODevice::ReadWrite);
        const int remaining = int(std::max<qint64>(0, timeLimitMs - elapsed.elapsed()));
        if (m_socket->waitForConnected(Slice(remaining))) {
            // A socket outside the private working folder could belong to
            // anyone; talk only to a service of the same user.
            if (!PeerIsSameUser(m_socket->socketDescriptor())) {
                m_socket->abort();
                return;
            }
            m_connected = true;
            return;
        }
        const QLocalSocket::LocalSocketError error = m_socket->error();
        // The socket has to be unconnected again before the next round may call connectToServer.
        m_socket->abort();
        // Only a server that is busy is worth waiting for; one that does not
        // exist or refuses will not appear within the limit.
        if (error != QLocalSocket::SocketTimeoutError)
            return;
    }
}

void TIPCClient::Disconnect()
{
    if (!m_socket)
        return;
    // The marker goes out after an incomplete reply too, as long as the connection stands. It is
    // flushed first because abort drops whatever is still unsent.
    if (m_connected && m_socket->state() == QLocalSocket::ConnectedState) {
        const QByteArray marker = kxipc::EncodeInt64(kxipc::kEndMarker);
        if (m_socket->write(marker) == marker.size())
            m_socket->waitForBytesWritten(kEndMarkerFlushMs);
    }
    m_socket->abort();
    m_connected = false;
    delete m_socket;
    m_socket = nullptr;
}

int TIPCClient::RemainingMs() const
{
    // A deadline of Forever reports -1, which the socket waits also take as no limit, so it is
    // passed through. Finite times are clamped to the int range.
    const qint64 remaining = m_deadline.remainingTime();
    return remaining < 0 ? -1 : int(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
}

int TIPCClient::Slice(int remainingMs) const
{
    if (!m_giveUp)
        return remainingMs;
    // With a flag set, 1200 ms becomes 50, 30 stays 30 and the unlimited -1 becomes 50. The
    // callers loop, so a short slice does not shorten the whole wait.
    return remainingMs < 0 ? kGiveUpPollMs : std::min(remainingMs, kGiveUpPollMs);
}

bool TIPCClient::WriteBlock(const char *bytes, qint64 count)
{
    if (!m_connected || m_socket->write(bytes, count) != count)
        return false;
    m_writeSizes.append(count);
    while (m_socket->bytesToWrite() > 0) {
        if (GivenUp() || m_deadline.hasExpired())
            return false;
        // A slice that passes without progress is no failure while time is left.
        if (!m_socket->waitForBytesWritten(Slice(RemainingMs())) && m_socket->state() != QLocalSocket::ConnectedState)
            return false;
    }
    return true;
}

// Returns as soon as some bytes are there, possibly fewer than asked for. Time, flag and
// connection are checked only while the buffer is empty, so bytes already received are still
// delivered after the server has closed.
qint64 TIPCClient::ReadSome(char *bytes, qint64 maxCount)
{
    while (m_socket->bytesAvailable() == 0) {
        if (GivenUp() || m_deadline.hasExpired())
            return -1;
        if (!m_socket->waitForReadyRead(Slice(RemainingMs())) && m_socket->bytesAvailable() == 0 &&
            m_socket->state() != QLocalSocket::ConnectedState)
            return -1;
    }
    return m_socket->read(bytes, maxCount);
}

bool TIPCClient::ReadBlock(char *bytes, qint64 count)
{
    while (count > 0) {
        const qint64 got = ReadSome(bytes, count);
        if (got <= 0)
            return false;
        bytes += got;
        count -= got;
    }
    return true;
}

IMessageDataPtr TIPCClient::Exchange(const IMessageDataPtr &request)
{
    if (!request || !m_connected)
        return {};
    // Covers the request and the whole reply together; a limit of 0 or less means none.
    m_deadline = m_replyTimeLimitMs > 0 ? QDeadlineTimer(m_replyTimeLimitMs) : QDeadlineTimer(QDeadlineTimer::Forever);

    const QByteArray id = request->GetID();
    const QByteArray &storage = request->GetData().Data();
    const qint64 storageLength = storage.size();
    const QByteArray head = kxipc::EncodeInt64(id.size()) + id;
    if (!WriteBlock(head.constData(), head.size()))
        return {};
    const QByteArray length = kxipc::EncodeInt64(storageLength);
    if (!WriteBlock(length.constData(), length.size()))
        return {};
    // A storage of 150000 bytes goes out as 65536, 65536 and 18928; an empty one writes nothing
    // after its length.
    for (qint64 offset = 0; offset < storageLength; offset += kxipc::kChunkSize)
        if (!WriteBlock(storage.constData() + offset, std::min(kxipc::kChunkSize, storageLength - offset)))
            return {};

    m_result.Sent = true;
    // From here on the caller gets a reply, complete or not.
    IMessageDataPtr reply = AcquireMessage();
    char lengthBytes[sizeof(qint64)];
    if (!ReadBlock(lengthBytes, sizeof lengthBytes))
        return reply;
    const qint64 idLength = kxipc::DecodeInt64(lengthBytes);
    if (idLength < 0 || idLength > kxipc::kMaxFrameLength)
        return reply;

    QByteArray buffer(kxipc::kChunkSize, Qt::Uninitialized); // one transfer buffer per exchange
    QByteArray replyId;
    for (qint64 total = 0; total < idLength;) {
        // Asks for no more than the identifier still lacks, or the storage length behind it would
        // be swallowed.
        const qint64 got = ReadSome(buffer.data(), std::min(kxipc::kChunkSize, idLength - total));
        if (got <= 0)
            return reply;
        replyId.append(buffer.constData(), got);
        total += got;
    }
    reply->SetID(replyId);

    if (!ReadBlock(lengthBytes, sizeof lengthBytes))
        return reply;
    const qint64 replyLength = kxipc::DecodeInt64(lengthBytes);
    if (replyLength < 0 || replyLength > kxipc::kMaxFrameLength)
        return reply;
    TStreamStorage &replyStorage = reply->GetData();
    for (qint64 total = 0; total < replyLength;) {
        const qint64 got = ReadSome(buffer.data(), std::min(kxipc::kChunkSize, replyLength - total));
        if (got <= 0)
            return reply;
        replyStorage.Append(buffer.constData(), got);
        total += got;
    }
    // Reached only when every announced byte was read. The early returns above hand out the same
    // message, empty or partly filled, with this flag still false.
    m_result.Answered = true;
    return reply;
}
