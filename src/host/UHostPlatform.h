#pragma once

#include <QObject>
#include <QtGlobal>

class QSocketNotifier;

// The operating-system calls of the exchange that Qt does not offer.

// Whether the process at the other end of a connected local socket runs as
// the same user as this one. Where the system cannot tell (or keeps pipes
// per user by itself), true.
bool PeerIsSameUser(qintptr socketDescriptor);

// Turns SIGINT and SIGTERM into a Qt signal delivered by the event loop (a
// self-pipe written by the handler). One instance per process; elsewhere than
// Unix it never fires.
class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

signals:
    void stopRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
