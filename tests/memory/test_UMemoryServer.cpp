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
#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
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
        QTest::newRow("socket folder as host") << "postgresql://buero@%2Fvar%2Frun%2Fpostgresql:5432/kalk"
                                               << "/var/run/postgresql" << 5432 << "kalk" << "buero"
                                               << "connect_timeout=5";
        QTest::newRow("what an office needs")
            << "postgresql://u@h/k?sslmode=verify-full&sslrootcert=/etc/kalk/root.crt&channel_binding=require"
            << "h" << -1 << "k" << "u"
            << "sslmode='verify-full';sslrootcert='/etc/kalk/root.crt';channel_binding='require';connect_timeout=5";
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
        // Parameters that could send the password elsewhere or change the
        // session, and any libpq knows but an office does not need.
        QTest::newRow("hostaddr") << "postgresql://buero@server/kalk?hostaddr=10.0.0.9" << "\"hostaddr\" ist nicht erlaubt";
        QTest::newRow("service") << "postgresql://buero@server/kalk?service=fremd" << "\"service\" ist nicht erlaubt";
        QTest::newRow("passfile") << "postgresql://buero@server/kalk?passfile=/tmp/p" << "\"passfile\" ist nicht erlaubt";
        QTest::newRow("options") << "postgresql://buero@server/kalk?options=-c%20x%3Dy" << "\"options\" ist nicht erlaubt";
        QTest::newRow("unknown to the office") << "postgresql://buero@server/kalk?krbsrvname=x"
                                               << "\"krbsrvname\" ist unbekannt oder nicht erlaubt";
        QTest::newRow("second host") << "postgresql://buero@server/kalk?host=anderer" << "\"host\" ist neben dem Server";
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
        QCOMPARE(m_cluster->value(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = 'vobdic_hash_stems'")),
                 QStringLiteral("CREATE UNIQUE INDEX vobdic_hash_stems ON public.vobdic USING btree (hash, stemkey)"));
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

    // A URL with a refused parameter is never used: nothing connects to the
    // address it names, and no memory of its own is made instead.
    void refusedParameterNeverConnects()
    {
        QTcpServer trap;
        QVERIFY(trap.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("postgresql://kx@kalkulation.invalid:%1/kalkulation?hostaddr=127.0.0.1")
                                .arg(trap.serverPort());
        writeServerIni(dbPath(), "[SERVER]\nURL=" + url.toUtf8() + "\n");
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Der Parameter \"hostaddr\" ist nicht erlaubt")),
                     qPrintable(e.message()));
        }
        QVERIFY(!trap.waitForNewConnection(300));
        QVERIFY(!db.IsOpen());
        QVERIFY(!QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));
    }

    // A settings file that could mean two things, or holds a password, is
    // told; the workstation does not fall back to a memory of its own.
    void unclearSettingsFileIsTold_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("said");
        QTest::newRow("two sections, first empty")
            << QByteArray("[SERVER]\nURL=\n[SERVER]\nURL=postgresql://u@h/k\n")
            << "enthält den Abschnitt [SERVER] 2-mal; es ist unklar, welcher gilt.";
        QTest::newRow("two URLs") << QByteArray("[SERVER]\nURL=postgresql://u@h/k\nurl=postgresql://u@h2/k\n")
                                  << "nennt URL= mehrmals; es ist unklar, welcher Eintrag gilt.";
        QTest::newRow("password line") << QByteArray("[SERVER]\nURL=postgresql://u@h/k\nPASSWORD=Geheim99\n")
                                       << "enthält ein Passwort (PASSWORD=).";
        QTest::newRow("password line, no URL") << QByteArray("[Server]\npassword = \"Geheim99\"\n")
                                               << "enthält ein Passwort (PASSWORD=).";
    }

    void unclearSettingsFileIsTold()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, said);
        writeServerIni(dbPath(), ini);
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
            QVERIFY2(e.message().contains(kServerSettingsFile), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("Geheim99")));
        }
        QVERIFY(!QFile::exists(GetDataDir(dbPath()) + QStringLiteral("VOBDIC.adt")));
    }

    // A settings mistake is told for what it is, not as an unreachable server.
    void settingsMistakesAreToldForWhatTheyAre_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("said");
        QTest::newRow("SSL required, server without")
            << "kalkulation" << "sslmode=require"
            << "bietet keine verschlüsselte Verbindung (SSL) an, VOBDIC.INI verlangt sie aber (sslmode=require)";
        QTest::newRow("no such database") << "kalkulatoin" << ""
                                          << "gibt es die Datenbank \"kalkulatoin\" nicht. Bitte prüfen Sie den Namen "
                                             "der Datenbank in VOBDIC.INI.";
        QTest::newRow("invalid sslmode") << "kalkulation" << "sslmode=immer"
                                         << "in VOBDIC.INI ist ungültig.";
    }

    void settingsMistakesAreToldForWhatTheyAre()
    {
        QFETCH(QString, database);
        QFETCH(QString, query);
        QFETCH(QString, said);
        requireServer();
        writeServerIni(dbPath(), "[SERVER]\nURL=" + m_cluster->url(database, query).toUtf8() + "\n");
        TDBBind db;
        try {
            db.OpenMemory(dbPath());
            QFAIL("geöffnet");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1String("nicht erreichbar")), qPrintable(e.message()));
        }
    }

    // libpq's socket-folder form reaches the server by its socket.
    void socketFolderUrlConnects()
    {
        requireServer();
        // Joined, not filled in: the folder's "%2F" would read as a placeholder.
        const QString url = QStringLiteral("postgresql://") + kxtest::PostgresCluster::kSuperuser + u'@'
            + QString::fromLatin1(QUrl::toPercentEncoding(m_cluster->socketDir())) + u':'
            + QString::number(m_cluster->port()) + u'/' + kxtest::PostgresCluster::kDatabase;
        writeServerIni(dbPath(), "[SERVER]\nURL=" + url.toUtf8() + "\n");
        TDBBind db;
        db.OpenMemory(dbPath());
        QVERIFY(db.OnServer());
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Estrich"), item(QStringLiteral("1,00")));
        QCOMPARE(db.RowCount(), 1);
    }

    // Two descriptions whose keys collide keep their own calculations on the
    // server too; the unique index covers key and stems.
    void collidingDescriptionsKeepTheirOwn()
    {
        requireServer();
        useServer();
        const QString a = QStringLiteral("Lastposition 100 Lage 20");
        const QString b = QStringLiteral("Lastposition 200 Lage 10");
        QCOMPARE(DescriptionKey(a), DescriptionKey(b));
        TDBBind db;
        db.OpenMemory(dbPath());
        db.StoreCalculation(QStringLiteral("L1"), a, item(QStringLiteral("1,00")));
        db.StoreCalculation(QStringLiteral("L2"), b, item(QStringLiteral("2,00")));
        const TStoreResult stored = db.StoreCalculations(
            QStringLiteral("L3"), {{QStringLiteral("lastposition 100 lage 20"), item(QStringLiteral("3,00"))}});
        QCOMPARE(stored.Stored, 1);
        QCOMPARE(db.RowCount(), 2);
        QCOMPARE(db.FindCalculationText(a).value_or(QString()), item(QStringLiteral("3,00")));
        QCOMPARE(db.FindCalculationText(b).value_or(QString()), item(QStringLiteral("2,00")));
        QCOMPARE(db.FindCalculationTexts({b, a, QStringLiteral("Lastposition 300 Lage 30")}),
                 (QList<std::optional<QString>>{item(QStringLiteral("2,00")), item(QStringLiteral("3,00")),
                                                std::nullopt}));
        QCOMPARE(db.RowsOfDescription(b).size(), 1);
        QCOMPARE(db.RowsOfDescription(b).value(0).Luid, QStringLiteral("L2"));
        QCOMPARE(db.RowsOfKey(DescriptionKey(a)).size(), 2);
    }

    // A table of the earlier version (unique on the key alone, no STEMKEY)
    // is upgraded on first use; its rows are found as before.
    void earlierServerTableIsUpgraded()
    {
        requireServer();
        useServer();
        const QString a = QStringLiteral("Mauerwerk KS");
        QVERIFY2(m_cluster->exec(QStringLiteral(
                     "CREATE TABLE VOBDIC (ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, HASH INTEGER NOT "
                     "NULL, LUID TEXT NOT NULL DEFAULT '', DESCRIPTION TEXT NOT NULL DEFAULT '', TEXT TEXT NOT NULL "
                     "DEFAULT '', DATA TEXT NOT NULL DEFAULT ''); CREATE UNIQUE INDEX VOBDIC_HASH ON VOBDIC (HASH); "
                     "INSERT INTO VOBDIC (HASH, LUID, DESCRIPTION, TEXT, DATA) VALUES (%1, 'ALT', 'Mauerwerk KS', "
                     "'Mauerwerk KS', '%2')")
                                     .arg(DescriptionKey(a))
                                     .arg(item(QStringLiteral("5,00")))),
                 qPrintable(m_cluster->error()));
        TDBBind db;
        db.OpenMemory(dbPath());
        QCOMPARE(db.FindCalculationText(QStringLiteral("MAUERWERK KS")).value_or(QString()), item(QStringLiteral("5,00")));
        QCOMPARE(m_cluster->value(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE tablename = 'vobdic' AND "
                                                 "indexname = 'vobdic_hash'")),
                 QStringLiteral("0"));
        QCOMPARE(m_cluster->value(QStringLiteral("SELECT stemkey FROM vobdic")), DescriptionId(a).StemKey);
        db.StoreCalculation(QStringLiteral("NEU"), a, item(QStringLiteral("6,00")));
        QCOMPARE(db.RowCount(), 1);
        // A second workstation finds the upgraded table as it is.
        TDBBind second;
        second.OpenMemory(dbPath());
        QCOMPARE(second.FindCalculationText(a).value_or(QString()), item(QStringLiteral("6,00")));
    }

    // A hand-back's rows in a few statements; a row the server refuses is
    // found and named, the others are stored.
    void storeCalculationsNamesRefusedRows()
    {
        requireServer();
        useServer();
        TDBBind db;
        db.OpenMemory(dbPath());
        QVERIFY2(m_cluster->exec(QStringLiteral("ALTER TABLE vobdic ADD CONSTRAINT kein_gift CHECK (data <> 'GIFT')")),
                 qPrintable(m_cluster->error()));
        QList<TStoreRow> rows;
        for (int i = 0; i < 2500; ++i)
            rows.append({QStringLiteral("Posten %1").arg(i), item(QString::number(i))});
        rows[1700].ItemText = QStringLiteral("GIFT");
        rows[10].Description = QStringLiteral("Null") + QChar(0);
        rows.append({QStringLiteral("POSTEN 5"), item(QStringLiteral("zuletzt"))});
        const TStoreResult stored = db.StoreCalculations(QStringLiteral("L"), rows);
        QCOMPARE(stored.Refused, (QList<qsizetype>{10, 1700}));
        QCOMPARE(stored.Stored, static_cast<int>(rows.size()) - 2);
        QVERIFY2(stored.Reason.contains(QStringLiteral("Nullzeichen")), qPrintable(stored.Reason));
        QCOMPARE(db.RowCount(), 2500 - 2);
        QCOMPARE(db.FindCalculationText(QStringLiteral("Posten 5")).value_or(QString()), item(QStringLiteral("zuletzt")));
        QVERIFY(!db.FindCalculationText(QStringLiteral("Posten 1700")));
        // New rows keep the order they were handed back in.
        QCOMPARE(db.AllRows().value(0).Description, QStringLiteral("Posten 0"));
        QCOMPARE(db.AllRows().last().Description, QStringLiteral("Posten 2499"));
    }

    // The server lost in the middle of a hand-back: the broken connection is
    // named, nothing of the batch stays, and the next store stores all.
    void serverLostMidHandBackIsNamed()
    {
        requireServer();
        useServer();
        TDBBind db;
        db.OpenMemory(dbPath());
        const QList<TStoreRow> rows{{QStringLiteral("Estrich"), item(QStringLiteral("1,00"))},
                                    {QStringLiteral("Putz"), item(QStringLiteral("2,00"))}};
        {
            TMemoryBatch batch(db);
            QCOMPARE(db.StoreCalculations(QStringLiteral("L1"), rows.mid(0, 1)).Stored, 1);
            m_cluster->stop();
            try {
                db.StoreCalculations(QStringLiteral("L1"), rows.mid(1));
                QFAIL("gespeichert");
            } catch (const EKXDatabaseError &e) {
                QVERIFY(e.WholeMemory());
                QVERIFY2(e.message().startsWith(
                             QStringLiteral("Die Verbindung zum Datenbankserver %1 ist unterbrochen").arg(m_cluster->url())),
                         qPrintable(e.message()));
                QVERIFY2(e.message().contains(QStringLiteral("keine auf dem Server gespeichert")), qPrintable(e.message()));
                QVERIFY(!e.message().contains(QLatin1String("nicht geöffnet")));
            }
        }
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        db.OpenMemory(dbPath());
        QCOMPARE(db.RowCount(), 0);
        QCOMPARE(db.StoreCalculations(QStringLiteral("L2"), rows).Stored, 2);
        QCOMPARE(db.RowCount(), 2);
    }

    // Another workstation holds the table: the memory waits in slices and
    // tells in German that another workstation is storing.
    void heldTableIsAwaitedAndTold()
    {
        requireServer();
        useServer();
        TDBBind db;
        db.OpenMemory(dbPath());
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
        holder.setHostName(QStringLiteral("127.0.0.1"));
        holder.setPort(m_cluster->port());
        holder.setDatabaseName(kxtest::PostgresCluster::kDatabase);
        holder.setUserName(kxtest::PostgresCluster::kSuperuser);
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        const auto dropHolder = qScopeGuard([&holder] {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        QVERIFY(holder.transaction());
        QSqlQuery hold(holder);
        QVERIFY(hold.exec(QStringLiteral("LOCK TABLE vobdic IN EXCLUSIVE MODE")));

        qputenv(TDBBind::kBusyTimeoutVariable, "400");
        const auto resetTimeout = qScopeGuard([] { qunsetenv(TDBBind::kBusyTimeoutVariable); });
        QStringList waits;
        db.SetLockWait([&waits](const QString &text) {
            waits << text;
            return true;
        });
        QElapsedTimer took;
        took.start();
        for (const bool batch : {false, true}) {
            try {
                if (batch)
                    db.StoreCalculations(QStringLiteral("L"), {{QStringLiteral("Dach"), item(QStringLiteral("1"))}});
                else
                    db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), item(QStringLiteral("1")));
                QFAIL("gespeichert");
            } catch (const EKXDatabaseError &e) {
                QVERIFY(e.WholeMemory());
                QVERIFY2(e.message().contains(QStringLiteral("Auf dem Datenbankserver %1 speichert gerade ein anderer "
                                                             "Arbeitsplatz in die Kalkulationsdatenbank. Bitte versuchen "
                                                             "Sie es gleich noch einmal.")
                                                  .arg(m_cluster->url())),
                         qPrintable(e.message()));
            }
        }
        QVERIFY(took.elapsed() < 5000);
        QVERIFY(!waits.isEmpty());
        QVERIFY2(waits[0].contains(QStringLiteral("Ein anderer Arbeitsplatz speichert gerade")), qPrintable(waits[0]));
        // Released while the memory waits: stored.
        qunsetenv(TDBBind::kBusyTimeoutVariable);
        db.SetLockWait([&holder](const QString &) { return holder.commit() || true; });
        db.StoreCalculations(QStringLiteral("L"), {{QStringLiteral("Dach"), item(QStringLiteral("2"))}});
        QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")).value_or(QString()), item(QStringLiteral("2")));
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
