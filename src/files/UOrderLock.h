#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// Who holds an order's calculation open.
struct TLockHolder {
    QString User;
    QString Computer;
    qint64 Pid = 0;
    QDateTime Since;
};

// The mark that one workstation has an order's calculation open for editing:
// a small file beside the calculation file in the shared data folder, made
// atomically, naming user, computer and process, and touched every minute
// while it is held. Another workstation finds it and opens the order
// read-only. A mark whose process is gone (same computer) or that was not
// touched for a while (another computer that crashed or lost the network)
// is stale and taken over.
class TOrderLock : public QObject {
    Q_OBJECT
public:
    enum class TResult {
        Locked,      // this program holds the order now
        HeldByOther, // another program holds it; see holder
        Failed,      // no mark could be made (a read-only folder): not locked
    };

    // How long a mark of another computer counts as alive without a touch.
    static constexpr int kStaleAfterSeconds = 5 * 60;
    static constexpr int kTouchEveryMs = 60 * 1000;

    explicit TOrderLock(QObject *parent = nullptr);
    ~TOrderLock() override;

    // The mark's file for a calculation file.
    static QString PathFor(const QString &calcFileName);

    // Takes the mark for the calculation file; a stale mark is replaced.
    TResult Acquire(const QString &calcFileName, TLockHolder *holder = nullptr);
    // Removes the mark if it is still this program's. Also on destruction.
    void Release();
    bool Held() const { return !m_path.isEmpty(); }

    // The holder written in a mark file; Pid 0 when the file cannot be read.
    static TLockHolder ReadHolder(const QString &lockPath);
    // This program as a holder.
    static TLockHolder Me();

private:
    void touch();
    bool stale(const QString &lockPath, const TLockHolder &holder) const;

    QString m_path;
    QByteArray m_content;
    QTimer m_touch;
};
