/*
 * Listens on a local socket and gives each connection at most one reply. Start checks the
 * settings, claims the name, listens and only then announces itself in the service file; Stop
 * takes these steps back. Incoming bytes go through a frame reader per connection, and a complete
 * message goes to Answer, which replies from the config or through the GETJSON and OUTDATA
 * helpers. Those two share the order file on disk: OUTDATA rewrites it, so a later GETJSON hands
 * out the updated order.
 */
#include "host/UExchangeService.h"

#include "files/AFileUtil.h"
#include "text/UErrors.h"
#include "files/UFolders.h"
#include "host/UClientCommon.h"
#include "host/UHostPlatform.h"
#include "host/UIPCClient.h"
#include "host/UServiceOrder.h"
#include "text/UAnsi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

namespace {

// Saves the file in one step; the German reason when that failed, else empty.
QString saveFailure(const QByteArray &bytes, const QString &path)
{
    // Turns the exception into a text, so callers test saving and readAllOf in the same way: empty
    // means success.
    try {
        SaveBytesAtomic(bytes, path);
    } catch (const EKXError &e) {
        return e.message();
    }
    return QString();
}

// A connection that sends nothing for this long is dropped, so a stalled
// client cannot hold resources forever.
constexpr int kConnectionIdleLimitMs = 60000;
// How long a running service under the same name gets to answer the probe.
constexpr int kProbeConnectMs = 500;
// Upper bound of received document numbers (outdata-0001.json ...).
constexpr int kMaxReceivedNumber = 999999;

// Per-connection reading state; lives as a child of its socket.
class TConnectionState : public QObject {
public:
    using QObject::QObject;
    // Collects the bytes of successive reads, because a frame may arrive in several pieces.
    QByteArray buffer;
    kxipc::TFrameReader reader;
    bool answered = false;
};

// Gives the German reason for a failure, or empty text on success. An empty file is a success with
// empty bytes, so callers must test the returned text and not the bytes.
QString readAllOf(const QString &path, QByteArray *bytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("die Datei fehlt");
    if (info.isDir())
        return QStringLiteral("das ist ein Ordner");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    *bytes = f.readAll();
    // readAll has no error result of its own; without this check a read that broke off would pass
    // for a complete file.
    if (f.error() != QFileDevice::NoError)
        return f.errorString();
    return {};
}

} // namespace

TExchangeService::TExchangeService(TExchangeServiceConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
}

TExchangeService::~TExchangeService()
{
    Stop();
}

bool TExchangeService::Start(QString *error)
{
    QByteArray order;
    if (const QString why = readAllOf(m_config.orderFile, &order); !why.isEmpty()) {
        *error = QStringLiteral("Die Auftragsdatei \"%1\" kann nicht gelesen werden: %2.").arg(m_config.orderFile, why);
        return false;
    }
    // Parsed only to refuse a bad order before the service announces itself; the result is
    // dropped. GETJSON and OUTDATA read the file again each time, so changes made while the
    // service runs take effect.
    QJsonObject root;
    if (QString why; !ParseOrderDocument(order, &root, &why)) {
        *error = QStringLiteral("Die Auftragsdatei \"%1\" ist kein gültiges Auftragsdokument: %2.")
                     .arg(m_config.orderFile, why);
        return false;
    }
    // Made absolute so that later reads and writes do not depend on the current directory.
    m_config.orderFile = QFileInfo(m_config.orderFile).absoluteFilePath();
    if (m_config.dataDir.isEmpty()) {
        *error = QStringLiteral("Kein Datenordner angegeben.");
        return false;
    }
    m_config.dataDir = QDir::toNativeSeparators(QFileInfo(m_config.dataDir).absoluteFilePath());
    // mkpath also succeeds when the folder is already there.
    if (!m_config.receivedDir.isEmpty() && !QDir().mkpath(m_config.receivedDir)) {
        *error = QStringLiteral("Der Ordner \"%1\" für empfangene Dokumente kann nicht angelegt werden.")
                     .arg(m_config.receivedDir);
        return false;
    }

    m_name = m_config.name.isEmpty()
        ? QStringLiteral("kx-exchange-") + QUuid::createUuid().toString(QUuid::Id128).left(16)
        : m_config.name;
    // The program reads the name back from a Windows-1252 file as one line.
    if (FromAnsi(ToAnsi(m_name)) != m_name || m_name.contains(QLatin1Char('\n')) || m_name.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("Der Dienstname \"%1\" ist ungültig: er muss eine Zeile aus Zeichen von Windows-1252 sein.")
                     .arg(m_name);
        return false;
    }
    try {
        m_serviceFile = GetTempWorkDir() + QLatin1String(kServiceFileName);
    } catch (const EKXError &e) {
        *error = e.message();
        return false;
    }
    const QString path = ExchangePipeName(m_name);

    {
        // A live service has to be found before removeServer below, which would otherwise take the
        // socket away from under it. With nobody answering, this costs at most kProbeConnectMs.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeConnectMs)) {
            probe.abort();
            *error = QStringLiteral("Unter dem Namen \"%1\" antwortet bereits ein Dienst.").arg(m_name);
            return false;
        }
    }
    // A socket left by a service that ended without cleaning up is removed;
    // anything else under that name is not ours to delete.
    const QFileInfo existing(path);
    // A leftover Unix socket is neither a regular file nor a folder, so it passes this test and is
    // removed below.
    if (existing.isFile() || existing.isDir()) {
        *error = QStringLiteral("Unter \"%1\" liegt bereits eine Datei oder ein Ordner.").arg(path);
        return false;
    }
    QLocalServer::removeServer(path);

    m_server = new QLocalServer(this);
    // Has to be set before listen, which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("Der Dienst kann nicht unter \"%1\" lauschen: %2.").arg(path, m_server->errorString());
        delete m_server;
        // Stop takes a null m_server to mean that the service is not running.
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TExchangeService::OnNewConnection);

    // Written last, because a client that reads the name may connect at once. If it fails, Stop
    // closes the server again, so no service keeps running that clients cannot find.
    if (const QString why = saveFailure(ToAnsi(m_name) + "\r\n", m_serviceFile); !why.isEmpty()) {
        *error = QStringLiteral("Die Dienstdatei \"%1\" kann nicht geschrieben werden: %2.").arg(m_serviceFile, why);
        Stop();
        return false;
    }
    return true;
}

void TExchangeService::Stop()
{
    if (!m_server)
        return;
    // Fetched before close, after which the server no longer knows its path.
    const QString path = m_server->fullServerName();
    m_server->close();
    // Accepted sockets are children of the server, so connections still open end here, together
    // with their reading state and timers.
    delete m_server;
    m_server = nullptr;
    QLocalServer::removeServer(path);

    // Another service may have taken over the service file since.
    QByteArray content;
    // An unreadable service file is left alone, since its owner cannot be determined. Otherwise
    // only the first line is compared, the same line a client takes as the name.
    if (readAllOf(m_serviceFile, &content).isEmpty()) {
        const QString firstLine = FromAnsi(content).section(QRegularExpression(QStringLiteral("\r\n|\n|\r")), 0, 0);
        if (firstLine == m_name)
            QFile::remove(m_serviceFile);
    }
    // The list also holds copies the program has already deleted; removing those again simply
    // fails without effect.
    for (const QString &copy : std::as_const(m_orderCopies))
        QFile::remove(copy);
    m_orderCopies.clear();
}

void TExchangeService::OnNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied until it gives
    // null.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the user check, so a refused socket is freed as well once abort
        // disconnects it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            emit problem(QStringLiteral("Verbindung eines anderen Benutzers abgewiesen."));
            socket->abort();
            continue;
        }
        // State and timer belong to the socket and are deleted with it, which keeps the pointers
        // captured below valid for as long as the handler can run.
        auto *state = new TConnectionState(socket);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(kConnectionIdleLimitMs);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);

        const auto onData = [this, socket, state, idle] {
            // Every arrival restarts the timer, so the limit measures silence and not the total
            // length of a connection.
            idle->start(kConnectionIdleLimitMs);
            state->buffer += socket->readAll();
            // One read may bring the message and the end marker together. The loop goes on until
            // the reader needs more bytes or the connection is finished; stopping after one frame
            // would leave the marker waiting for a signal that may not come.
            for (;;) {
                switch (state->reader.Feed(state->buffer)) {
                case kxipc::TFrameReader::State::NeedMore:
                    return;
                case kxipc::TFrameReader::State::Message: {
                    if (state->answered) { // one command per connection
                        socket->abort();
                        return;
                    }
                    QString line;
                    const IMessageDataPtr reply = Answer(state->reader.TakeMessage(), &line);
                    // Set for a silent command too, so a second message is refused even when the
                    // first got no reply. Such a connection stays open until the client closes it
                    // or the idle limit expires.
                    state->answered = true;
                    // Told before the answer leaves, so whoever sees the
                    // answer can already read the line.
                    emit answered(line);
                    if (reply)
                        socket->write(kxipc::EncodeFrame(*reply));
                    break;
                }
                case kxipc::TFrameReader::State::EndMarker:
                    // Unlike abort, this lets a reply that is still being written go out before
                    // closing.
                    socket->disconnectFromServer();
                    return;
                case kxipc::TFrameReader::State::Invalid:
                    emit problem(QStringLiteral("Ungültige Anfrage verworfen."));
                    socket->abort();
                    return;
                }
            }
        };
        connect(socket, &QLocalSocket::readyRead, state, onData);
        // Bytes that came in before readyRead was connected raise no new signal by themselves, so
        // they are handled here.
        if (socket->bytesAvailable() > 0)
            onData();
    }
}

// Precedence is silence, then a configured answer, then the built-in one. A configured answer for
// "OUTDATA" therefore means that the document is neither kept nor applied. line must be empty on
// entry, because the end of the method takes any text in it as already final.
IMessageDataPtr TExchangeService::Answer(const IMessageDataPtr &request, QString *line)
{
    TStreamStorage &in = request->GetData();
    const QString command = in.ReadString(QStringLiteral("COMMAND"));
    if (m_config.silent.contains(command)) {
        *line = QStringLiteral("%1: keine Antwort").arg(command);
        return {};
    }
    QString data;
    if (const auto given = m_config.answers.constFind(command); given != m_config.answers.cend()) {
        data = *given;
    } else if (command == QLatin1String("OFFICEMETRICS")) {
        data = m_config.metrics;
    } else if (command == QLatin1String("GETJSON")) {
        // Sets line only on failure. On success it stays empty and the general form below logs the
        // path of the copy.
        data = GetJsonFile(line);
    } else if (command == QLatin1String("DBPATH")) {
        data = m_config.dataDir;
    } else if (command == QLatin1String("CANPOSTJSON")) {
        data = m_config.canPost;
    } else if (command == QLatin1String("OUTDATA")) {
        // data stays empty here, so the reply has the same empty text whether or not the document
        // was applied; the outcome shows in line and the problem signal.
        ApplyOutData(in.ReadString(QStringLiteral("DATA")), line);
        line->prepend(command + QStringLiteral(": "));
    } else {
        *line = QStringLiteral("%1: unbekannter Befehl, leere Antwort").arg(command);
    }
    if (line->isEmpty())
        *line = QStringLiteral("%1: %2").arg(command, data);

    IMessageDataPtr reply = AcquireMessage();
    reply->GetData().WriteString(QStringLiteral("DATA"), data);
    return reply;
}

QString TExchangeService::GetJsonFile(QString *line)
{
    QByteArray order;
    if (const QString why = readAllOf(m_config.orderFile, &order); !why.isEmpty()) {
        emit problem(QStringLiteral("Die Auftragsdatei \"%1\" kann nicht gelesen werden: %2.").arg(m_config.orderFile, why));
        *line = QStringLiteral("GETJSON: keine Auftragsdatei, leere Antwort");
        return {};
    }
    try {
        // The program deletes the file after reading it: a fresh one each time.
        QTemporaryFile copy(GetTempWorkDir() + QStringLiteral("Auftrag-XXXXXX.json"));
        // With automatic removal the copy would vanish when this scope ends, before the program
        // could read it.
        copy.setAutoRemove(false);
        // The flush brings out write errors that buffering would otherwise hide until the file is
        // closed.
        if (copy.open() && copy.write(order) == order.size() && copy.flush()) {
            // Remembered so that Stop can delete copies the program did not fetch.
            m_orderCopies.append(copy.fileName());
            return QDir::toNativeSeparators(copy.fileName());
        }
        emit problem(QStringLiteral("Die Auftragskopie kann nicht geschrieben werden: %1.").arg(copy.errorString()));
        // Automatic removal is off, so a half-written copy has to be deleted by hand.
        copy.remove();
    } catch (const EKXError &e) {
        emit problem(e.message());
    }
    *line = QStringLiteral("GETJSON: keine Auftragskopie, leere Antwort");
    return {};
}

// Keeps the document first, so one that cannot be applied is still there to look at. Then the
// order is read, changed in memory and saved; the first step that fails ends the chain, and the
// order file is replaced only after a successful apply. The log line ends up like "OUTDATA: 3
// Positionen übernommen (512 Bytes)".
void TExchangeService::ApplyOutData(const QString &text, QString *line)
{
    // What the program meant: its ANSI text, before the pipe widened it.
    const QByteArray document = ToAnsi(text);
    QString kept;
    if (!m_config.receivedDir.isEmpty())
        kept = KeepReceived(document);

    QByteArray order;
    if (const QString why = readAllOf(m_config.orderFile, &order); !why.isEmpty()) {
        emit problem(QStringLiteral("Die Auftragsdatei \"%1\" kann nicht gelesen werden: %2.").arg(m_config.orderFile, why));
        *line = QStringLiteral("nicht übernommen");
    } else if (const TApplyResult applied = ApplyImportDocument(order, document); !applied.ok) {
        emit problem(applied.error);
        *line = QStringLiteral("nicht übernommen");
    } else if (const QString why = saveFailure(applied.order, m_config.orderFile); !why.isEmpty()) {
        emit problem(QStringLiteral("Die Auftragsdatei \"%1\" kann nicht geschrieben werden: %2.").arg(m_config.orderFile, why));
        *line = QStringLiteral("nicht übernommen");
    } else {
        *line = QStringLiteral("%1 Positionen übernommen").arg(applied.parts);
    }
    // Counts the ANSI bytes, which are also what is stored in the received folder.
    line->append(QStringLiteral(" (%1 Bytes").arg(document.size()));
    if (!kept.isEmpty())
        line->append(QStringLiteral(", gespeichert als %1").arg(QDir::toNativeSeparators(kept)));
    line->append(QLatin1Char(')'));
}

// Stores the bytes under the next free number and returns the path, or empty text after reporting
// a problem. With outdata-0001.json and outdata-0002.json left from an earlier run, a new service
// starts at 1, skips both and writes outdata-0003.json. Four digits are a minimum width: number
// 12345 gives outdata-12345.json.
QString TExchangeService::KeepReceived(const QByteArray &bytes)
{
    const QDir dir(m_config.receivedDir);
    for (int n = m_received + 1; n <= kMaxReceivedNumber; ++n) {
        const QString path = dir.filePath(QStringLiteral("outdata-%1.json").arg(n, 4, 10, QLatin1Char('0')));
        QFile f(path);
        // NewOnly makes creating the file and checking that the name is free one step, so an
        // existing document is not overwritten.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth trying the next number. Any other cause, such as a
            // missing folder, would most likely fail for all the remaining numbers too.
            if (QFileInfo::exists(path))
                continue;
            break;
        }
        // Advanced before writing, so the next document starts its search after this number even
        // if the write fails.
        m_received = n;
        if (f.write(bytes) == bytes.size() && f.flush())
            return path;
        // A partly written document is removed, so that it cannot be mistaken for a complete one.
        f.remove();
        break;
    }
    emit problem(QStringLiteral("Das empfangene Dokument kann in \"%1\" nicht gespeichert werden.").arg(m_config.receivedDir));
    return {};
}
