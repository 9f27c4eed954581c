/*
 * Carries one command to the exchange service and turns the outcome into a text for reads or a yes
 * or no for writes. Both paths take the service name from the service file, build the message with
 * the same helper and try with a fresh TIPCClient per attempt, pausing after an unanswered one. A
 * TExchangeControl, when given, is the only state shared with a waiting thread: the loops check
 * its give-up flag before an attempt and report progress into it.
 */
#include "host/UClientCommon.h"

#include "files/AFileUtil.h"
#include "files/UFolders.h"
#include "host/UIPCClient.h"
#include "text/UAnsi.h"

#include <QStringList>
#include <QThread>

namespace {

// The program holds its texts in the ANSI code page; what cannot be written
// there becomes '?' on the way in and out.
QString throughAnsi(const QString &text)
{
    return FromAnsi(ToAnsi(text));
}

// An unset, non-numeric, zero or negative variable leaves the caller's limit in force; "2500"
// replaces it with 2500 ms.
int replyTimeLimit(int fallbackMs)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(kReplyTimeLimitVariable, &ok);
    return ok && ms > 0 ? ms : fallbackMs;
}

// SYNC is written only for reads; a write leaves the entry out instead of storing false.
IMessageDataPtr buildCommand(const QString &command, int index, const QString &data, bool sync)
{
    IMessageDataPtr message = AcquireMessage();
    TStreamStorage &s = message->GetData();
    s.WriteString(QStringLiteral("COMMAND"), throughAnsi(command));
    s.WriteInteger(QStringLiteral("INDEX"), index);
    s.WriteString(QStringLiteral("DATA"), throughAnsi(data));
    if (sync)
        s.WriteBoolean(QStringLiteral("SYNC"), true);
    return message;
}

bool givenUp(const TExchangeControl *control)
{
    return control && control->GivenUp();
}

} // namespace

QString GetExchangeServerName()
{
    try {
        QStringList lines;
        LoadListRetry(lines, GetTempWorkDir() + QLatin1String(kServiceFileName));
        return lines.value(0);
    } catch (const EKXError &) {
        return {};
    }
}

QString ReadIPCValueSync(const QString &command, const QString &data, TExchangeControl *control)
{
    const QString serverName = GetExchangeServerName();
    for (int attempt = 0; attempt < kExchangeAttempts && !givenUp(control); ++attempt) {
        if (control)
            control->SetAttempt(attempt + 1);
        TIPCClient client;
        client.SetServerName(serverName);
        client.SetReplyTimeLimit(replyTimeLimit(kReadReplyTimeLimitMs));
        if (control)
            client.SetGiveUpFlag(control->GiveUpFlag());
        const IMessageDataPtr reply =
            client.ExecuteRequest(buildCommand(command, kReadCommandIndex, data, true), kExchangeConnectTimeLimitMs);
        // Only a complete reply counts: a reply cut off mid-way could hold a
        // truncated path.
        if (client.Answered() && reply)
            return throughAnsi(reply->GetData().ReadString(QStringLiteral("DATA")));
        QThread::msleep(kExchangeRetrySleepMs);
    }
    return {};
}

bool WriteIPCValueASync(const QString &data, int index, const QString &command, TExchangeControl *control)
{
    if (data.isEmpty())
        return false;
    // Built once, so every attempt sends the same message.
    const IMessageDataPtr request = buildCommand(command, index, data, false);
    for (int attempt = 0; attempt < kExchangeAttempts && !givenUp(control); ++attempt) {
        if (control)
            control->SetAttempt(attempt + 1);
        TIPCClient client;
        // Looked up again for each attempt, so a service restarted under another name in the
        // meantime is still found.
        client.SetServerName(GetExchangeServerName());
        client.SetReplyTimeLimit(replyTimeLimit(kWriteReplyTimeLimitMs));
        if (control)
            client.SetGiveUpFlag(control->GiveUpFlag());
        client.ExecuteRequest(request, kExchangeConnectTimeLimitMs);
        // Recorded before the answer is checked and not taken back later: if attempt 1 is sent but
        // unanswered and attempts 2 and 3 fail to connect, the result is false while Delivered()
        // stays true.
        if (control && client.Sent())
            control->SetDelivered();
        if (client.Answered())
            return true;
        QThread::msleep(kExchangeRetrySleepMs);
    }
    return false;
}
