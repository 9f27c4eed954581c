// The window's wait for a memory another workstation or process holds: on
// the SQLite file and on a real private PostgreSQL server.
#include "memory/UMemoryWait.h"

#include "files/UFolders.h"
#include "memory/UDBBind.h"
#include "memory/UMemoryServer.h"
#include "PostgresCluster.h"
#include "TestSupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Both branches of holdTable register the second connection under this one name, so the test's
// cleanup can remove it without knowing which database was used, and the next data row can
// register it again.
const QString kHolder = QStringLiteral("holder");

// A window that counts its paintings.
class TPaintCounter : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++Paints; }
};

} // namespace

class TestMemoryWait : public QObject {
    Q_OBJECT

    std::unique_ptr<kxtest::PostgresCluster> m_cluster;
    // Replaced in init, which deletes the previous row's directory, so each row starts without the
    // file of the row before.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Opens the memory and a second connection that holds its table: the
    // file in an exclusive transaction, the server's table locked.
    bool holdTable(bool server, TDBBind &db, QSqlDatabase &holder)
    {
        if (server) {
            if (!m_cluster->start())
                return false;
            m_cluster->usePasswordFile();
            // The server rows share one cluster, so a table left by the row before is dropped
            // first. The LOCK TABLE below then succeeds only if opening the memory has created the
            // table again.
            m_cluster->exec(QStringLiteral("DROP TABLE IF EXISTS vobdic"));
            db.OpenServerMemory(ParseMemoryServerUrl(m_cluster->url()));
            holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kHolder);
            holder.setHostName(QStringLiteral("127.0.0.1"));
            holder.setPort(m_cluster->port());
            holder.setDatabaseName(kxtest::PostgresCluster::kDatabase);
            holder.setUserName(kxtest::PostgresCluster::kSuperuser);
            // PostgreSQL keeps a table lock only until the end of its transaction and refuses LOCK
            // TABLE outside one. The commit in the test is therefore what lets go of the table.
            if (!holder.open() || !holder.transaction())
                return false;
            // This mode shuts out writers, while plain reads still pass.
            return QSqlQuery(holder).exec(QStringLiteral("LOCK TABLE vobdic IN EXCLUSIVE MODE"));
        }
        db.OpenMemory(m_dir->path());
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kHolder);
        holder.setDatabaseName(GetDataDir(m_dir->path()) + QStringLiteral("VOBDIC.adt"));
        // The statement is sent as a query because QSqlDatabase::transaction() issues a plain
        // BEGIN on SQLite, which takes no lock until the first access.
        return holder.open() && QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        // Without the server programs the pointer stays null, and the server rows skip themselves
        // on it.
        if (kxtest::PostgresCluster::missingReason().isEmpty())
            m_cluster = std::make_unique<kxtest::PostgresCluster>();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void heldTableLeavesTheWindowPaintingAndAnswering_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("stop");
        QTest::newRow("file, released") << false << false;
        QTest::newRow("file, stopped") << false << true;
        QTest::newRow("server, released") << true << false;
        QTest::newRow("server, stopped") << true << true;
    }

    void heldTableLeavesTheWindowPaintingAndAnswering()
    {
        QFETCH(bool, server);
        QFETCH(bool, stop);
        if (server && !m_cluster)
            QSKIP(qPrintable(kxtest::PostgresCluster::missingReason()));
        TPaintCounter window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TDBBind db;
        new TMemoryLockWait(db, &window);
        QSqlDatabase holder;
        // Set up before holdTable, so the connection is also removed when a check returns early.
        // The handle has to be emptied before removeDatabase, because Qt regards a connection with
        // a live handle as still in use.
        const auto release = qScopeGuard([&holder] {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(kHolder);
        });
        QVERIFY2(holdTable(server, db, holder), qPrintable(holder.lastError().text()));

        // While the memory waits: a timer of the window keeps ticking, the
        // window paints, the wait window says what is awaited and takes a
        // click; then the other one lets go, or the user stops waiting.
        int ticks = 0;
        // StoreCalculation blocks this function, so the timer can fire only if events are handled
        // inside that call.
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticking.start(20);
        int paintsBefore = 0;
        int ticksSeen = 0;
        QString waitText;
        bool waitShown = false;
        // Both single shots are armed before the blocking call, since nothing after it runs until
        // the wait is over. They write to this function's locals by reference, to be checked
        // afterwards.
        QTimer::singleShot(600, this, [&] {
            ticksSeen = ticks;
            auto *wait = window.findChild<QDialog *>(TMemoryLockWait::kWindowName);
            waitShown = wait && wait->isVisible();
            if (wait)
                waitText = wait->findChild<QLabel *>(TMemoryLockWait::kLabelName)->text();
            paintsBefore = window.Paints;
            // update() only queues a painting, so Paints can pass paintsBefore only if the event
            // loop keeps running after this look at the window.
            window.update();
        });
        // The 300 ms after the first look leave time for the queued painting before the wait is
        // brought to an end.
        QTimer::singleShot(900, this, [&] {
            // When stopping, the holder keeps its lock until the cleanup runs, so the store cannot
            // succeed and has to end through the button.
            if (!stop) {
                if (server)
                    holder.commit();
                else
                    QSqlQuery(holder).exec(QStringLiteral("COMMIT"));
                return;
            }
            auto *wait = window.findChild<QDialog *>(TMemoryLockWait::kWindowName);
            if (wait)
                QTest::mouseClick(wait->findChild<QPushButton *>(TMemoryLockWait::kButtonName), Qt::LeftButton);
        });

        QString error;
        try {
            db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("{\"TIME\":\"1\"}"));
        } catch (const EKXDatabaseError &e) {
            error = e.message();
        }
        QVERIFY(waitShown);
        QVERIFY2(waitText.contains(QStringLiteral("Ein anderer Arbeitsplatz speichert gerade")), qPrintable(waitText));
        // At 20 ms a tick, 600 ms allow about 30 ticks; asking for 10 leaves room for a slow
        // machine.
        QVERIFY(ticksSeen >= 10);
        QVERIFY(window.Paints > paintsBefore);
        if (stop) {
            QVERIFY2(error.startsWith(QStringLiteral("Sie haben das Warten auf die Kalkulationsdatenbank beendet.")),
                     qPrintable(error));
            QVERIFY2(error.contains(QStringLiteral("Bitte versuchen Sie es gleich noch einmal.")), qPrintable(error));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Reading the text back shows that the delayed write really went through once the lock
            // was gone.
            QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")), QStringLiteral("{\"TIME\":\"1\"}"));
        }
        // The wait window goes once the memory is done.
        QTRY_VERIFY(!window.findChild<QDialog *>(TMemoryLockWait::kWindowName)->isVisible());
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestMemoryWait)
#include "test_UMemoryWait.moc"
