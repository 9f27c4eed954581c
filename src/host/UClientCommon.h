#pragma once

#include <QString>

#include <atomic>

// The program's side of the host's exchange service: find the service, send
// one command with its retries, return the answer. Failures are quiet: an
// unreachable service gives an empty answer or false.

// File in the temporary working folder whose first line names the service.
inline constexpr char kServiceFileName[] = "TRX-EXCHANGELOCALSERVICE.TXT";

inline constexpr int kExchangeAttempts = 3;
inline constexpr int kExchangeConnectTimeLimitMs = 5000;
inline constexpr int kExchangeRetrySleepMs = 50;
inline constexpr int kReadCommandIndex = -1;

// Reply time limits once connected. Reads are answered at once; for
// "OUTDATA" the host applies the prices before it answers.
inline constexpr int kReadReplyTimeLimitMs = 10000;
inline constexpr int kWriteReplyTimeLimitMs = 120000;
// Overrides both limits (milliseconds), for tests and slow machines.
inline constexpr char kReplyTimeLimitVariable[] = "KX_IPC_REPLY_TIMEOUT_MS";

// Lets a command run on a worker thread while the window waits for it: the
// command publishes which attempt it is in, the window may give up waiting.
// Giving up ends the command within a fraction of a second, unanswered.
class TExchangeControl {
public:
    void GiveUp() { m_giveUp = true; }
    bool GivenUp() const { return m_giveUp; }
    // 1 to kExchangeAttempts while trying, 0 before.
    int Attempt() const { return m_attempt; }
    void SetAttempt(int attempt) { m_attempt = attempt; }
    const std::atomic<bool> *GiveUpFlag() const { return &m_giveUp; }
    // A write reached the host whole in some attempt, answered or not: then
    // an unanswered write may still have been applied.
    bool Delivered() const { return m_delivered; }
    void SetDelivered() { m_delivered = true; }

private:
    std::atomic<bool> m_giveUp{false};
    std::atomic<bool> m_delivered{false};
    std::atomic<int> m_attempt{0};
};

// Line 1 of the service file, unchanged; empty when the file is missing,
// empty or unreadable.
QString GetExchangeServerName();

// Sends a read command (INDEX -1, SYNC true) and returns the reply's "DATA"
// text, passed through the Windows-1252 code page; empty when unanswered.
// control, when given, follows the attempts and may end them early.
QString ReadIPCValueSync(const QString &command, const QString &data = {}, TExchangeControl *control = nullptr);

// Sends a write command; true when an attempt was answered. Empty data sends
// nothing and gives false.
bool WriteIPCValueASync(const QString &data, int index, const QString &command, TExchangeControl *control = nullptr);
