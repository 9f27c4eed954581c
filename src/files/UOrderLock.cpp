/*
 * Marks a calculation file as open through a small text file beside it. Acquire creates that file
 * exclusively and starts the timer, whose touches keep the modification time recent; stale judges
 * another program's mark by that time and by its process. m_path doubles as the "held" state: it
 * is set once the mark is completely written and cleared by Release. The touches need a running
 * event loop in the object's thread.
 */
#include "files/UOrderLock.h"

#include "files/UPlatform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");
const QByteArray kUser = QByteArrayLiteral("USER=");
const QByteArray kComputer = QByteArrayLiteral("COMPUTER=");
const QByteArray kPid = QByteArrayLiteral("PID=");
const QByteArray kSince = QByteArrayLiteral("SINCE=");

QString userName()
{
    if (const QString account = CurrentUserName(); !account.isEmpty())
        return account;
    for (const char *name : {"USER", "USERNAME", "LOGNAME"})
        if (const QString user = qEnvironmentVariable(name); !user.isEmpty())
            return user;
    return QStringLiteral("unbekannt");
}

// The order and line ends are fixed because Release compares these exact bytes to recognise its
// own mark. Since comes from Me in UTC, so its text means the same moment in every time zone.
QByteArray holderText(const TLockHolder &h)
{
    return kUser + h.User.toUtf8() + "\r\n" + kComputer + h.Computer.toUtf8() + "\r\n" + kPid +
           QByteArray::number(h.Pid) + "\r\n" + kSince + h.Since.toString(Qt::ISODate).toUtf8() + "\r\n";
}

} // namespace

TOrderLock::TOrderLock(QObject *parent) : QObject(parent)
{
    // One touch in 60 s against a limit of 300 s leaves room for several missed ones before others
    // see the mark as stale.
    m_touch.setInterval(kTouchEveryMs);
    connect(&m_touch, &QTimer::timeout, this, &TOrderLock::touch);
}

TOrderLock::~TOrderLock()
{
    Release();
}

QString TOrderLock::PathFor(const QString &calcFileName)
{
    return calcFileName + kLockSuffix;
}

TLockHolder TOrderLock::Me()
{
    return {userName(), QSysInfo::machineHostName(), QCoreApplication::applicationPid(),
            QDateTime::currentDateTimeUtc()};
}

TLockHolder TOrderLock::ReadHolder(const QString &lockPath)
{
    TLockHolder h;
    QFile f(lockPath);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    // A mark is a few lines; anything longer is not ours.
    constexpr qint64 kMaxMarkBytes = 4096;
    // Trimming removes the '\r' left by the split. Unknown lines are skipped, and a missing line
    // leaves its field at the default, so a mark without a readable number has Pid 0.
    for (const QByteArray &raw : f.read(kMaxMarkBytes).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(kUser))
            h.User = QString::fromUtf8(line.mid(kUser.size()));
        else if (line.startsWith(kComputer))
            h.Computer = QString::fromUtf8(line.mid(kComputer.size()));
        else if (line.startsWith(kPid))
            h.Pid = line.mid(kPid.size()).toLongLong();
        else if (line.startsWith(kSince))
            h.Since = QDateTime::fromString(QString::fromLatin1(line.mid(kSince.size())), Qt::ISODate);
    }
    return h;
}

bool TOrderLock::stale(const QString &lockPath, const TLockHolder &holder) const
{
    // A process id means something only on its own computer, hence the name test first. Pid 0
    // counts as not running.
    if (holder.Computer == QSysInfo::machineHostName() && !ProcessIsRunning(holder.Pid))
        return true;
    const QDateTime touched = QFileInfo(lockPath).lastModified();
    // Also reached for a running process on this computer. An age of 300 s is still alive, 301 s
    // is stale; a time that cannot be read counts as alive.
    return touched.isValid() && touched.secsTo(QDateTime::currentDateTime()) > kStaleAfterSeconds;
}

TOrderLock::TResult TOrderLock::Acquire(const QString &calcFileName, TLockHolder *holder)
{
    // One object holds one mark at a time. The earlier one is given up even if the new one cannot
    // be had, and the same file can be acquired again without meeting its own mark.
    Release();
    const QString path = PathFor(calcFileName);
    const TLockHolder me = Me();
    const QByteArray content = holderText(me);
    // Twice at most: a stale mark is removed once, then the file is made anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile f(path);
        // NewOnly fails when the file exists, so of two programs trying at once only one gets the
        // mark.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const bool written = f.write(content) == content.size() && f.flush();
            f.close();
            // A half-written mark would name no proper holder and yet keep others out, so it is
            // removed at once.
            if (!written) {
                QFile::remove(path);
                return TResult::Failed;
            }
            m_path = path;
            m_content = content;
            m_touch.start();
            return TResult::Locked;
        }
        if (!QFileInfo::exists(path))
            return TResult::Failed; // the folder does not let us write
        const TLockHolder other = ReadHolder(path);
        // Only the first round removes a mark. If another workstation is quicker after that, its
        // new mark is reported as HeldByOther.
        if (attempt == 0 && stale(path, other)) {
            QFile::remove(path);
            continue;
        }
        if (holder)
            *holder = other;
        return TResult::HeldByOther;
    }
    return TResult::Failed;
}

void TOrderLock::Release()
{
    m_touch.stop();
    if (m_path.isEmpty())
        return;
    // Only a mark that is still ours: a workstation that took a stale one
    // over keeps it.
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly) && f.readAll() == m_content) {
        f.close();
        QFile::remove(m_path);
    }
    // Cleared whatever became of the file, so a second Release, such as the destructor's, does
    // nothing.
    m_path.clear();
    m_content.clear();
}

void TOrderLock::touch()
{
    if (m_path.isEmpty())
        return;
    QFile f(m_path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}
