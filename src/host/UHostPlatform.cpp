/*
 * Checks which user is behind a local socket and hands SIGINT and SIGTERM over to Qt's event loop.
 * A signal travels from the handler as one byte through a socket pair held in globals; a notifier
 * on the other end wakes onReadable, which emits stopRequested in normal code. The pair and the
 * notifier exist before the handlers are installed, and the destructor takes things down in the
 * reverse order.
 */
#include "host/UHostPlatform.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

bool PeerIsSameUser(qintptr socketDescriptor)
{
#if defined(Q_OS_LINUX)
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(socketDescriptor);
    return true;
#endif
}

#if defined(Q_OS_UNIX)
namespace {

// Written by the signal handler, read by the notifier; the only state a
// handler may touch.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signalNumber)
{
    // SIGINT is 2 and SIGTERM is 15, so the number fits one byte; write is among the few calls
    // allowed in a signal handler.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace
#endif

TStopSignals::TStopSignals(QObject *parent) : QObject(parent)
{
#if defined(Q_OS_UNIX)
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TStopSignals::onReadable);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

TStopSignals::~TStopSignals()
{
#if defined(Q_OS_UNIX)
    if (g_signalPipe[0] < 0)
        return;
    // The handlers go first, or a signal arriving after the close would write to a descriptor that
    // is gone or reused.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
#endif
}

void TStopSignals::onReadable()
{
#if defined(Q_OS_UNIX)
    unsigned char byte = 0;
    // One byte per activation is enough: the notifier fires again while more are waiting.
    if (::read(g_signalPipe[1], &byte, 1) == 1)
        emit stopRequested(byte);
#endif
}
