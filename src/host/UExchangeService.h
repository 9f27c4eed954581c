#pragma once

#include "host/UIPCMessage.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The substitute of the host's exchange service: answers the program's five
// commands from an order file and a data folder, without the host.
struct TExchangeServiceConfig {
    QString orderFile;   // order document handed over with "GETJSON"
    QString dataDir;     // answer to "DBPATH"
    QString name;        // service name; empty: a fresh unique one
    QString metrics;     // answer to "OFFICEMETRICS"
    QString canPost = QStringLiteral("1"); // answer to "CANPOSTJSON"
    QString receivedDir; // where each "OUTDATA" document is kept; empty: nowhere
    // Answers given instead of the usual ones, by command (an empty text is
    // an empty answer): a host without an order or without a data folder.
    QHash<QString, QString> answers;
    // Commands the service reads but never answers: a silent host.
    QStringList silent;
};

class TExchangeService : public QObject {
    Q_OBJECT
public:
    explicit TExchangeService(TExchangeServiceConfig config, QObject *parent = nullptr);
    ~TExchangeService() override;

    // Checks the order file, listens and writes the service file. On failure
    // error gets a German message and nothing is left behind.
    bool Start(QString *error);
    // Stops listening; removes the socket, the service file (when it still
    // names this service) and the order copies the program left behind.
    void Stop();

    QString Name() const { return m_name; }

    // Reply to one request, as the service gives it; none for a command it
    // keeps silent about.
    IMessageDataPtr Answer(const IMessageDataPtr &request, QString *line);

signals:
    void answered(const QString &line); // one line per answered command
    void problem(const QString &message);

private:
    void OnNewConnection();
    QString GetJsonFile(QString *line);
    void ApplyOutData(const QString &text, QString *line);
    QString KeepReceived(const QByteArray &bytes);

    TExchangeServiceConfig m_config;
    QString m_name;
    QString m_serviceFile;
    QLocalServer *m_server = nullptr;
    QStringList m_orderCopies;
    int m_received = 0; // last number used in the received folder
};
