// The calculation memory on a PostgreSQL server: the choice by "VOBDIC.INI",
// the server's URL, and the memory's contract against a real private server.
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"

#include "files/UFolders.h"
#include "json/UKXJSON.h"
#include "PostgresCluster.h"
#include "TestSupport.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

namespace {

void writeServerIni(const QString &dbPath, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(GetDataDir(dbPath)));
    QVERIFY(kxtest::writeFile(GetDataDir(dbPath) + kServerSettingsFile, text));
}

QString item(const QString &wages)
{
    return QStringLiteral("{\"TIME\":\"30\",\"LÖHNE\":\"%1\",\"INT_LÖHNE\":\"\"}").arg(wages);
}

// A row as both engines keep it, without the engine's own row id.
QStringList contents(TDBBind &db)
{
    QStringList rows;
    for (const TMemoryRow &row : db.AllRows())
        rows << QStringList{QString::number(row.Hash), row.Luid, row.Description, row.Text, row.Data}.join(u'|');
    return rows;
}

} // namespace

class TestMemoryServer : public QObject {
    Q_OBJECT

    std::unique_ptr<kxtest::PostgresCluster> m_cluster;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString dbPath() const { return m_dir->path(); }
    void useServer() { writeServerIni(dbPath(), "[SERVER]\r\nURL=" + m_cluster->url().toUtf8() + "\r\n"); }
    void requireServer()
    {
        if (!m_cluster)
            QSKIP(qPrintable(kxtest::PostgresCluster::missingReason()));
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        m_cluster->usePasswordFile();
        QVERIFY2(m_cluster->exec(QStringLiteral("DROP TABLE IF EXISTS vobdic")), qPrintable(m_cluster->error()));
    }

private slots:
    void initTestCase()
    {
        if (!kxtest::PostgresCluster::missingReason().isEmpty())
            return;
        m_cluster = std::make_unique<kxtest::PostgresCluster>();
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void urlForms_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("options");
        QTest::newRow("full") << "postgresql://buero@server.local:5433/kalk?sslmode=require" << "server.local" << 5433
                              << "kalk" << "buero" << "sslmode='require';connect_timeout=5";
        QTest::newRow("short scheme, defaults") << "postgres://db1/kalk" << "db1" << -1 << "kalk" << "" << "connect_timeout=5";
        QTest::newRow("own timeout, quoted value")
            << "postgresql://u@h/k?connect_timeout=20&application_name=Kalk%27s%20Platz" << "h" << -1 << "k" << "u"
            << "connect_timeout='20';application_name='Kalk\\'s Platz'";
        QTest::newRow("socket folder as parameter") << "postgresql:///kalk?host=/run/postgresql" << "" << -1 << "kalk"
                                                    << "" << "host='/run/postgresql';connect_timeout=5";
        QTest::newRow("blanks around") << "  postgresql://u@h:1/k  " << "h" << 1 << "k" << "u" << "connect_timeout=5";
    }

    void urlForms()
    {
        QFETCH(QString, url);
        const TMemoryServer server = ParseMemoryServerUrl(url);
        QTEST(server.Host, "host");
        QTEST(server.Port, "port");
        QTEST(server.Database, "database");
        QTEST(server.User, "user");
        QTEST(server.ConnectOptions(), "options");
        QCOMPARE(server.Url, url.trimmed());
    }

    void unusableUrlsAreRefusedWithoutThePassword_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("said");
        QTest::newRow("password in user info") << "postgresql://buero:Geheim99@server/kalk" << "Passwortdatei";
        QTest::newRow("password parameter") << "postgresql://buero@server/kalk?password=Geheim99" << "Passwortdatei";
        QTest::newRow("other scheme") << "mysql://buero:Geheim99@server/kalk" << "postgresql://";
        QTest::newRow("no URL") << "Geheim99" << "postgresql://";
        QTest::newRow("semicolon in a value") << "postgresql://server/kalk?application_name=a%3Bb" << "\";\"";
        QTest::newRow("bad parameter name") << "postgresql://server/kalk?Host=x" << "unbekannt";
    }

    void unusableUrlsAreRefusedWithoutThePassword()
    {
        QFETCH(QString, url);
        QFETCH(QString, said);
        try {
            ParseMemoryServerUrl(url);
            QFAIL("angenommen");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1String("Geheim99")), qPrintable(e.message()));
        }
    }

    void iniFileChoosesTheStore_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("url");
        QTest::newRow("no file") << QByteArray() << "";
        QTest::newRow("plain") << QByteArray("[SERVER]\r\nURL=postgresql://u@h/k\r\n") << "postgresql://u@h/k";
        QTest::newRow("settings-file rules")
            << QByteArray("; Kalkulation\n[server]\n url = \"postgresql://u@h/k?sslmode=require\" ; Büro\n")
            << "postgresql://u@h/k?sslmode=require";
        QTest::newRow("empty URL") << QByteArray("[SERVER]\nURL=\n") << "";
        QTest::newRow("other section") << QByteArray("[MODE]\nURL=postgresql://u@h/k\n") << "";
    }

    void iniFileChoosesTheStore()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, url);
        if (!ini.isEmpty())
            writeServerIni(dbPath(), ini);
        const std::optional<TMemoryServer> server = MemoryServerOfDataDir(GetDataDir(dbPath()));
        QCOMPARE(server ? server->Url : QString(), url);
        if (!url.isEmpty())
            return;
        // The SQLite file, as without the file.
        TDBBind db;
        db.OpenMemory(dbPath());
        QVERIFY(!db.OnServer());
        QVERIFY(QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));
    }

    void unreadableIniFileIsAnError()
    {
        // Never a memory of its own on one workstation unnoticed.
        QVERIFY(QDir().mkpath(GetDataDir(dbPath()) + kServerSettingsFile));
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(kServerSettingsFile), qPrintable(e.message()));
        }
        QVERIFY(!db.IsOpen());
        QVERIFY(!QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));
    }

    void serverKeepsTheSameContract()
    {
        requireServer();
        useServer();
        TDBBind server;
        server.OpenMemory(dbPath());
        QVERIFY(server.OnServer());
        QCOMPARE(server.ConnectPath(), m_cluster->url());
        // Created on first use, with a unique index on the key; no SQLite
        // files in the data folder.
        QVERIFY(m_cluster->value(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = 'vobdic_hash'"))
                    .startsWith(QLatin1String("CREATE UNIQUE INDEX")));
        QVERIFY(!QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));

        QTemporaryDir fileDir;
        TDBBind file;
        file.OpenMemory(fileDir.path());
        for (TDBBind *db : {&server, &file}) {
            db->StoreCalculation(QStringLiteral("L1"), QStringLiteral("Mauerwerk KS"), item(QStringLiteral("10,00")));
            db->StoreCalculation(QStringLiteral("L2"), QStringLiteral("Innenputz"), item(QStringLiteral("7,00")));
            // Same key: overwrites the first row with everything of the second store.
            db->StoreCalculation(QStringLiteral("L3"), QStringLiteral("mauerwerk ks"), item(QStringLiteral("12,50")));
            db->StoreCalculation(QStringLiteral("L4"), QString(), item(QStringLiteral("1,00")));
            {
                TMemoryBatch batch(*db);
                db->StoreCalculation(QStringLiteral("L5"), QStringLiteral("Estrich 'ZE20'; DROP TABLE VOBDIC"),
                                     item(QStringLiteral("2,00")));
                db->StoreCalculation(QStringLiteral("L5"), QStringLiteral("Innenputz"), item(QStringLiteral("8,00")));
                batch.Commit();
            }
            {
                TMemoryBatch dropped(*db); // rolled back
                db->StoreCalculation(QStringLiteral("L6"), QStringLiteral("Fliesen"), item(QStringLiteral("9,00")));
            }
        }
        QCOMPARE(contents(server), contents(file));
        QCOMPARE(server.RowCount(), 4);
        const std::unique_ptr<TKXCustomJSON> found = server.FindCalculation(QStringLiteral("MAUERWERK KS"));
        QVERIFY(found);
        QCOMPARE(found->MemberText(u"LÖHNE"), QStringLiteral("12,50"));
        QCOMPARE(server.RowsOfKey(0).value(0).Luid, QStringLiteral("L4"));
        QCOMPARE(server.FindCalculationText(QStringLiteral("  ")).value_or(QString()), item(QStringLiteral("1,00")));
        QVERIFY(!server.FindCalculation(QStringLiteral("Fliesen")));
        QCOMPARE(server.FindCalculationText(QStringLiteral("Innenputz")).value_or(QString()), item(QStringLiteral("8,00")));
    }

    void aFailingRowDoesNotCostTheBatch()
    {
        requireServer();
        useServer();
        TDBBind db;
        db.OpenMemory(dbPath());
        // A rule of the office's administrator that one row breaks.
        QVERIFY2(m_cluster->exec(QStringLiteral("ALTER TABLE vobdic ADD CONSTRAINT kein_gift CHECK (luid <> 'GIFT')")),
                 qPrintable(m_cluster->error()));
        TMemoryBatch batch(db);
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Estrich"), item(QStringLiteral("1,00")));
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError,
                                 db.StoreCalculation(QStringLiteral("GIFT"), QStringLiteral("Putz"), item(QString())));
        // A text PostgreSQL cannot hold is refused, never cut short.
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.StoreCalculation(QStringLiteral("L2"),
                                                                       QStringLiteral("Fliesen") + QChar(0) + u'x',
                                                                       item(QString())));
        db.StoreCalculation(QStringLiteral("L3"), QStringLiteral("Dämmung"), item(QStringLiteral("3,00")));
        batch.Commit();
        QCOMPARE(db.RowCount(), 2);
        QVERIFY(db.FindCalculation(QStringLiteral("Estrich")));
        QVERIFY(db.FindCalculation(QStringLiteral("Dämmung")));
    }

    void unreachableServerIsNamed()
    {
        requireServer();
        int closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        const QString url = QStringLiteral("postgresql://kx@127.0.0.1:%1/kalkulation").arg(closedPort);
        writeServerIni(dbPath(), "[SERVER]\nURL=" + url.toUtf8() + "\n");
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Der Datenbankserver %1 ist nicht erreichbar").arg(url)),
                     qPrintable(e.message()));
        }
        QVERIFY(!db.IsOpen());
        QVERIFY(!QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));
    }

    void refusedLoginIsNamedWithoutThePassword()
    {
        requireServer();
        useServer();
        m_cluster->usePasswordFile(QStringLiteral("Falsch-42"));
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Der Datenbankserver %1 hat die Anmeldung abgelehnt")
                                              .arg(m_cluster->url())),
                     qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("Falsch-42")));
            QVERIFY(!e.message().contains(kxtest::PostgresCluster::kPassword));
        }
        QVERIFY(!db.IsOpen());
        // The right password file: the same memory opens.
        m_cluster->usePasswordFile();
        db.OpenMemory(dbPath());
        QVERIFY(db.OnServer());
    }

    void lostConnectionIsToldAndReconnects()
    {
        requireServer();
        useServer();
        TDBBind db;
        db.OpenMemory(dbPath());
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Estrich"), item(QStringLiteral("1,00")));
        m_cluster->stop();
        try {
            (void)db.FindCalculation(QStringLiteral("Estrich"));
            QFAIL("gefunden");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(m_cluster->url()), qPrintable(e.message()));
        }
        QVERIFY(!db.IsOpen());
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.OpenMemory(dbPath()));
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        db.OpenMemory(dbPath());
        QCOMPARE(db.FindCalculationText(QStringLiteral("Estrich")).value_or(QString()), item(QStringLiteral("1,00")));
    }
};

QTEST_GUILESS_MAIN(TestMemoryServer)
#include "test_UMemoryServer.moc"
