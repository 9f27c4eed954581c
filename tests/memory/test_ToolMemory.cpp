#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"

#include "files/UFolders.h"
#include "PostgresCluster.h"
#include "TestSupport.h"

#include <QDir>

#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// kalk-tool's key, stem, rowkey and memory commands, run as administrators
// run them.
class TestToolMemory : public QObject {
    Q_OBJECT

private:
    struct Result {
        int code;
        QString out;
        QString err;
    };

    Result tool(const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.start(kxtest::programDir() + QStringLiteral("/kalk-tool"), args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void keys()
    {
        const Result r = tool({QStringLiteral("key"), QStringLiteral("Wände"), QStringLiteral(""), QStringLiteral("Waende")});
        QCOMPARE(r.code, 0);
        const QString k = QString::number(DescriptionKey(QStringLiteral("Wände")));
        QCOMPARE(r.out, k + QStringLiteral("\n0\n") + k + u'\n');
    }

    void stems()
    {
        const Result r = tool({QStringLiteral("stem")}, QStringLiteral("häuser\r\nstraße\n\nkenntnisse\n").toUtf8());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("haus\nstrass\n\nkenntnis\n"));
    }

    void rowKey()
    {
        const Result r = tool({QStringLiteral("rowkey"), QStringLiteral("1"), QStringLiteral("2x")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, RowKey(QStringLiteral("12"), QStringLiteral("x")) + u'\n');
        QCOMPARE(tool({QStringLiteral("rowkey"), QStringLiteral("1")}).code, 2);
    }

    void memoryRoundTrip()
    {
        QTemporaryDir a, b;
        const QString in = a.filePath(QStringLiteral("in.jsonl"));
        QVERIFY(kxtest::writeFile(in, QStringLiteral(
            "{\"LUID\":\"L1\",\"DESCRIPTION\":\"Mauerwerk\",\"DATA\":\"{\\\"TIME\\\":\\\"1\\\"}\"}\n"
            "{\"DESCRIPTION\":\"Straße €\",\"DATA\":\"{}\"}\n"
            "\n"
            "{\"LUID\":\"L2\",\"DESCRIPTION\":\"MAUERWERK\",\"DATA\":\"{\\\"TIME\\\":\\\"2\\\"}\"}\n").toUtf8()));
        const QStringList onA = {QStringLiteral("memory"), QStringLiteral("--data"), a.path()};
        QCOMPARE(tool(onA + QStringList{QStringLiteral("import"), in}).code, 0);

        const Result list = tool(onA + QStringList{QStringLiteral("list")});
        QCOMPARE(list.code, 0);
        QCOMPARE(list.out, QStringLiteral("%1\tL2\tMAUERWERK\n%2\t\tStraße €\n")
                               .arg(DescriptionKey(QStringLiteral("Mauerwerk")))
                               .arg(DescriptionKey(QStringLiteral("Strasse €"))));

        const Result found = tool(onA + QStringList{QStringLiteral("find"), QStringLiteral("mauerwerk")});
        QCOMPARE(found.code, 0);
        QCOMPARE(found.out, QStringLiteral("{\"TIME\":\"2\"}\n"));
        QCOMPARE(tool(onA + QStringList{QStringLiteral("find"), QStringLiteral("Dach")}).code, 1);

        // Export from one installation, import into another.
        const QString out = a.filePath(QStringLiteral("out.jsonl"));
        QCOMPARE(tool(onA + QStringList{QStringLiteral("export"), out}).code, 0);
        const QStringList onB = {QStringLiteral("memory"), QStringLiteral("--data"), b.path()};
        QCOMPARE(tool(onB + QStringList{QStringLiteral("import"), out}).code, 0);
        QCOMPARE(tool(onB + QStringList{QStringLiteral("list")}).out, list.out);

        // A stored text that is no JSON object counts as no calculation.
        const QString broken = a.filePath(QStringLiteral("broken.jsonl"));
        QVERIFY(kxtest::writeFile(broken, "{\"DESCRIPTION\":\"Dach\",\"DATA\":\"{kaputt\"}\n"));
        QCOMPARE(tool(onA + QStringList{QStringLiteral("import"), broken}).code, 0);
        QCOMPARE(tool(onA + QStringList{QStringLiteral("find"), QStringLiteral("Dach")}).code, 1);
    }

    // The memory of another user: run as an unprivileged user, the tool
    // says in German that the user has no access, naming the folder, or
    // that the file is read-only.
    void memoryOfAnotherUser_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("told");
        QTest::newRow("folder closed") << 0700 << "Sie haben keinen Zugriff auf den Datenordner";
        QTest::newRow("file only readable") << 0755 << "ist schreibgeschützt";
    }

    void memoryOfAnotherUser()
    {
        QFETCH(int, folderMode);
        QFETCH(QString, told);
        if (::geteuid() != 0)
            QSKIP("Another user's files need root to set up");
        QTemporaryDir top;
        const QString data = top.filePath(QStringLiteral("daten"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(tool({QStringLiteral("memory"), QStringLiteral("--data"), data, QStringLiteral("list")}).code == 0);
        const QString memoryDir = GetDataDir(data);
        const QString in = top.filePath(QStringLiteral("in.jsonl"));
        QVERIFY(kxtest::writeFile(in, "{\"DESCRIPTION\":\"Mauerwerk\",\"DATA\":\"{}\"}\n"));
        for (const QString &folder : {top.path(), data})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(memoryDir).constData(), static_cast<mode_t>(folderMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(in).constData(), 0644) == 0);
        // Nothing of the memory is any other user's to write.
        for (const QString &name : QDir(memoryDir).entryList(QDir::Files))
            QVERIFY(::chmod(QFile::encodeName(QDir(memoryDir).filePath(name)).constData(), 0644) == 0);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), top.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), kxtest::programDir() + QStringLiteral("/kalk-tool"),
                                            QStringLiteral("memory"), QStringLiteral("--data"), data,
                                            QStringLiteral("import"), in});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (err.contains(QStringLiteral("Permission denied")) && !err.contains(u'ä'))
            QSKIP("kalk-tool cannot be run by another user from this build folder");
        QVERIFY(p.exitCode() != 0);
        QVERIFY2(err.contains(told), qPrintable(err));
        QVERIFY2(err.contains(QDir::toNativeSeparators(memoryDir).chopped(1)), qPrintable(err));
        for (const char *english : {"database", "readonly", "unable", "denied"})
            QVERIFY2(!err.contains(QLatin1String(english), Qt::CaseInsensitive), english);
    }

    void badImportStoresNothing()
    {
        QTemporaryDir a;
        const QString in = a.filePath(QStringLiteral("bad.jsonl"));
        QVERIFY(kxtest::writeFile(in, "{\"DESCRIPTION\":\"Dach\",\"DATA\":\"{}\"}\nkein json\n"));
        const QStringList onA = {QStringLiteral("memory"), QStringLiteral("--data"), a.path()};
        const Result r = tool(onA + QStringList{QStringLiteral("import"), in});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("Zeile 2")));
        QCOMPARE(tool(onA + QStringList{QStringLiteral("list")}).out, QString());
        QCOMPARE(tool({QStringLiteral("memory"), QStringLiteral("list")}).code, 2);
    }

    void copyToServerTwiceChangesNothing()
    {
        const QString missing = kxtest::PostgresCluster::missingReason();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        kxtest::PostgresCluster cluster;
        QVERIFY2(cluster.start(), qPrintable(cluster.error()));
        cluster.usePasswordFile();
        QTemporaryDir office;
        {
            TDBBind file;
            file.OpenMemory(office.path());
            file.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Mauerwerk"), QStringLiteral("{\"TIME\":\"1\"}"));
            file.StoreCalculation(QStringLiteral("L2"), QStringLiteral("Innenputz"), QStringLiteral("{\"TIME\":\"2\"}"));
            file.StoreCalculation(QStringLiteral("L3"), QStringLiteral("Straße €"), QStringLiteral("{\"TIME\":\"3\"}"));
        }
        // Another workstation stored one of the descriptions on the server
        // already; its row stays.
        TDBBind server;
        server.OpenServerMemory(ParseMemoryServerUrl(cluster.url()));
        server.StoreCalculation(QStringLiteral("NEU"), QStringLiteral("Innenputz"), QStringLiteral("{\"TIME\":\"9\"}"));

        const QStringList copy = {QStringLiteral("memory"), QStringLiteral("--data"), office.path(),
                                  QStringLiteral("copy-to"), cluster.url()};
        const Result first = tool(copy);
        QCOMPARE(first.code, 0);
        QCOMPARE(first.out, QStringLiteral("2 Zeilen kopiert, 1 schon auf dem Server %1\n").arg(cluster.url()));
        const auto rows = [&] {
            QStringList out;
            for (const TMemoryRow &row : server.AllRows())
                out << QStringLiteral("%1 %2 %3 %4 %5").arg(row.Id).arg(row.Hash).arg(row.Luid, row.Description, row.Data);
            return out;
        };
        const QStringList afterFirst = rows();
        QCOMPARE(afterFirst.size(), 3);
        QCOMPARE(server.FindCalculationText(QStringLiteral("innenputz")).value_or(QString()),
                 QStringLiteral("{\"TIME\":\"9\"}"));
        QCOMPARE(server.FindCalculationText(QStringLiteral("Strasse €")).value_or(QString()),
                 QStringLiteral("{\"TIME\":\"3\"}"));

        const Result second = tool(copy);
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, QStringLiteral("0 Zeilen kopiert, 3 schon auf dem Server %1\n").arg(cluster.url()));
        QCOMPARE(rows(), afterFirst);

        // With "VOBDIC.INI" the commands work on the server.
        QTemporaryDir workstation;
        QVERIFY(QDir().mkpath(GetDataDir(workstation.path())));
        QVERIFY(kxtest::writeFile(GetDataDir(workstation.path()) + kServerSettingsFile,
                                  "[SERVER]\nURL=" + cluster.url().toUtf8() + "\n"));
        const Result found = tool({QStringLiteral("memory"), QStringLiteral("--data"), workstation.path(),
                                   QStringLiteral("find"), QStringLiteral("Mauerwerk")});
        QCOMPARE(found.code, 0);
        QCOMPARE(found.out, QStringLiteral("{\"TIME\":\"1\"}\n"));
        QVERIFY(!QFile::exists(GetDataDir(workstation.path()) + QStringLiteral("VOBDIC.adt")));

        // Refused before anything is copied; the password is not repeated.
        const Result withPassword = tool({QStringLiteral("memory"), QStringLiteral("--data"), office.path(),
                                          QStringLiteral("copy-to"),
                                          QStringLiteral("postgresql://kx:Geheim99@127.0.0.1:%1/kalkulation")
                                              .arg(cluster.port())});
        QCOMPARE(withPassword.code, 1);
        QVERIFY(withPassword.err.contains(QStringLiteral("Passwortdatei")));
        QVERIFY(!withPassword.err.contains(QStringLiteral("Geheim99")));
        QTemporaryDir empty;
        QCOMPARE(tool({QStringLiteral("memory"), QStringLiteral("--data"), empty.path(), QStringLiteral("copy-to"),
                       cluster.url()}).code,
                 1);
        QCOMPARE(rows(), afterFirst);
    }
};

QTEST_GUILESS_MAIN(TestToolMemory)
#include "test_ToolMemory.moc"
