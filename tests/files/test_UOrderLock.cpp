// The mark that one workstation edits an order, on real files: taken, found
// by others, taken over when stale, and removed only by its owner.
#include "files/UOrderLock.h"
#include "files/UPlatform.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The id of a process that has ended.
qint64 endedProcessId()
{
    QProcess p;
    // The test program itself serves as the short-lived child. With "-functions" a QtTest program
    // lists its test functions and exits without running them.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 0;
}

} // namespace

// The tests share one folder and one order path, and thus one mark. The order file itself is never
// created: the locks here work with the mark alone.
class TestOrderLock : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString calcFile() const { return m_dir.filePath(QStringLiteral("ORDER-1.json")); }

    // Writes a mark as another program would have left it and sets its age. SINCE is the same in
    // each mark, so the tests can tell fresh from stale by the file's modification time alone.
    void plantMark(const QString &computer, qint64 pid, int ageSeconds)
    {
        const QString path = TOrderLock::PathFor(calcFile());
        QVERIFY(kxtest::writeFile(path, QStringLiteral("USER=anna\r\nCOMPUTER=%1\r\nPID=%2\r\nSINCE=2026-12-01T08:00:00Z\r\n")
                                            .arg(computer)
                                            .arg(pid)
                                            .toUtf8()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Has to follow the writing, which sets the time to now. Qt changes the time only through
        // an open file, hence the open() before.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

private slots:
    // QtTest calls this after each test function and each data row, so a mark left by one does not
    // decide the result of the next.
    void cleanup() { QFile::remove(TOrderLock::PathFor(calcFile())); }

    void takenAndReleased()
    {
        const QString mark = TOrderLock::PathFor(calcFile());
        {
            // The inner scope ends the lock's life while the test goes on, which lets the last
            // check see what the destructor did.
            TOrderLock lock;
            QCOMPARE(lock.Acquire(calcFile()), TOrderLock::TResult::Locked);
            QVERIFY(lock.Held());
            const TLockHolder me = TOrderLock::ReadHolder(mark);
            QCOMPARE(me.Computer, QSysInfo::machineHostName());
            QCOMPARE(me.Pid, QCoreApplication::applicationPid());
            QVERIFY(!me.User.isEmpty());
            QCOMPARE(me.User, CurrentUserName()); // the account, whatever $USER says
            QVERIFY(me.Since.isValid());

            // A second program on the same order finds it held.
            TOrderLock other;
            TLockHolder holder;
            // Both locks live in the same process, so a matching process id alone does not make a
            // mark one's own. Ownership belongs to the object that took it.
            QCOMPARE(other.Acquire(calcFile(), &holder), TOrderLock::TResult::HeldByOther);
            QCOMPARE(holder.Pid, me.Pid);
            other.Release();
            QVERIFY(QFile::exists(mark)); // not the other's to remove
        }
        // Release() was never called on the first lock, so its destructor removed the mark.
        QVERIFY(!QFile::exists(mark));
    }

    void foundMarks_data()
    {
        QTest::addColumn<QString>("computer");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("takenOver");
        const QString here = QSysInfo::machineHostName();
        // The test's own process id is certain to be alive while the test runs.
        const qint64 alive = QCoreApplication::applicationPid();
        const int fresh = 10;
        // A minute beyond the limit, so the row does not depend on how exactly the boundary is
        // treated.
        const int old = TOrderLock::kStaleAfterSeconds + 60;
        QTest::newRow("this computer, process alive") << here << alive << fresh << false;
        QTest::newRow("this computer, process gone (crash)") << here << endedProcessId() << fresh << true;
        // A process id says nothing about another computer, so age has to decide. This row and the
        // next differ in nothing else.
        QTest::newRow("other computer, touched lately") << "werkstatt-2" << qint64(4242) << fresh << false;
        QTest::newRow("other computer, not touched for long") << "werkstatt-2" << qint64(4242) << old << true;
    }

    void foundMarks()
    {
        QFETCH(QString, computer);
        QFETCH(qint64, pid);
        QFETCH(int, ageSeconds);
        QFETCH(bool, takenOver);
        plantMark(computer, pid, ageSeconds);
        TOrderLock lock;
        TLockHolder holder;
        const TOrderLock::TResult result = lock.Acquire(calcFile(), &holder);
        QCOMPARE(result, takenOver ? TOrderLock::TResult::Locked : TOrderLock::TResult::HeldByOther);
        // The holder is checked only after a refusal, where the caller needs it to say who has the
        // order.
        if (!takenOver) {
            QCOMPARE(holder.User, QStringLiteral("anna"));
            QCOMPARE(holder.Computer, computer);
        }
    }

    // Where no mark can be made (the folder is gone) nothing is held.
    void noFolderNoMark()
    {
        TOrderLock lock;
        // The folder "fehlt" is never created. The result is Failed and not HeldByOther, so a
        // caller can tell a mark that cannot be written from an order in use.
        QCOMPARE(lock.Acquire(m_dir.filePath(QStringLiteral("fehlt/X.json"))), TOrderLock::TResult::Failed);
        QVERIFY(!lock.Held());
    }
};

QTEST_GUILESS_MAIN(TestOrderLock)
#include "test_UOrderLock.moc"
