/*
 * Runs the kalk-tool program as a child process with its json command and checks what a caller
 * sees: exit code, standard output and standard error. A readable document gives 0, a broken,
 * empty or missing file 1, and a call without a file 2.
 */
#include "TestSupport.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

Run kalkTool(const QStringList &args)
{
    QProcess p;
    p.start(kxtest::programDir() + QStringLiteral("/kalk-tool"), QStringList{QStringLiteral("json")} + args);
    // The exit code and both streams are read only after this wait, which ends after 30 seconds at
    // the latest.
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

class TestToolJson : public QObject {
    Q_OBJECT

private slots:
    void writesCompactAnsi()
    {
        const QString dir = kxtest::sourceDir() + QStringLiteral("/tests/json/data/");
        const Run r = kalkTool({dir + QStringLiteral("order-input.json")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, kxtest::readFile(dir + QStringLiteral("order-golden.json")));
        QVERIFY(r.err.isEmpty());
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::newRow("not JSON") << QByteArray("{\"a\":") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }

    void rejects()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.json"));
        // Without the write, path names nothing, because the temporary directory is new and empty.
        if (create)
            QVERIFY(kxtest::writeFile(path, content));
        const Run r = kalkTool({path});
        QCOMPARE(r.exitCode, 1);
        // On failure the message goes to standard error alone, so redirected output holds no
        // partial document.
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("Die Datei"));
    }

    void usage()
    {
        const Run r = kalkTool({});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("Aufruf"));
    }
};

QTEST_GUILESS_MAIN(TestToolJson)
#include "test_ToolJson.moc"
