// A calculation file survives its writer being killed at any moment: a child
// process (this test re-invoked) saves generation after generation of one
// file with SaveCalcFile, the writer of "Übernehmen", and is killed with
// SIGKILL at random times. After every kill the file parses and holds the
// generation saved last or the one being saved. The moments of the kills come
// from a seed that every failure prints; KX_CRASH_SEED=<number> repeats a run.
#include "TestSupport.h"
#include "text/UErrors.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kChildArgument[] = "--save-loop";
// Rows per file: enough that a write takes a while and a kill can land in it.
constexpr int kRowsPerFile = 300;
// A sanitizer build starts each child many times slower; the fault is the
// same, so fewer kills show it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKills = 60;
#else
constexpr int kKills = 300;
#endif
// The child is killed after a random wait up to this long once it saves.
constexpr int kMaxLifeMs = 40;
// ... or this many times one save's time, when saves are slower.
constexpr int kSavesPerLife = 3;
constexpr char kSeedVariable[] = "KX_CRASH_SEED";

// The seed of the kill moments: KX_CRASH_SEED when set, a fresh one otherwise.
quint32 killSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable(kSeedVariable).toUInt(&ok);
    return ok ? seed : QRandomGenerator::global()->generate();
}

QList<TCalcItem> generation(int gen)
{
    QList<TCalcItem> rows;
    for (int r = 0; r < kRowsPerFile; ++r) {
        TCalcItem item;
        item.Value(CalcMembers::Loehne) = QStringLiteral("%1,%2").arg(gen).arg(r % 100, 2, 10, QLatin1Char('0'));
        item.Value(CalcMembers::IntStoffe) = QStringLiteral("{\"Items\":[{\"Quantity\":\"%1\",\"Price\":\"4,5\"}]}").arg(r);
        item.Hash = QString::number(gen * 1000 + r);
        item.RowUID = QStringLiteral("UID-%1").arg(r);
        item.InfoText = QStringLiteral("Generation %1: Mauerwerk Größe Ü €").arg(gen);
        rows.append(item);
    }
    return rows;
}

// The generation a file holds; -1 when it is not a whole calculation file of
// one generation.
int generationOf(const QString &path)
{
    const auto doc = LoadCalcFile(path);
    const TlkJSONcustomlist *items = CalcItems(doc.get());
    if (!items || items->ItemCount() != kRowsPerFile)
        return -1;
    const TCalcItem first = ReadCalcItem(items->GetItem(0));
    const QString prefix = QStringLiteral("Generation ");
    const int gen = first.InfoText.mid(prefix.size()).section(QLatin1Char(':'), 0, 0).toInt();
    for (qsizetype i = 0; i < items->ItemCount(); ++i)
        if (ReadCalcItem(items->GetItem(i)) != generation(gen)[i])
            return -1;
    return gen;
}

// The child: saves generations start, start+1, ... and reports each one
// saved on stdout, until it is killed.
int saveLoop(const QString &path, int start)
{
    std::printf("los\n");
    std::fflush(stdout);
    for (int gen = start;; ++gen) {
        try {
            SaveCalcFile(generation(gen), path);
        } catch (const EKXError &) {
            return 1;
        }
        std::printf("%d\n", gen);
        std::fflush(stdout);
    }
}

} // namespace

class TestFaultsCrashSave : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesPreviousOrNewFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("files/ORDER.json"));
        QElapsedTimer oneSave;
        oneSave.start();
        SaveCalcFile(generation(0), path);
        // Children must get saves done between kills however slow a save is
        // here (sanitizers, a loaded machine, a disk that syncs slowly).
        const int maxLifeMs = std::max(kMaxLifeMs, static_cast<int>(kSavesPerLife * oneSave.elapsed()));
        QCOMPARE(generationOf(path), 0);

        const quint32 seed = killSeed();
        QRandomGenerator moments(seed);
        const QString repeat = QStringLiteral(" (wiederholen mit %1=%2)").arg(QLatin1String(kSeedVariable)).arg(seed);
        int current = 0;
        int killedMidSave = 0;
        for (int kill = 0; kill < kKills; ++kill) {
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({QLatin1String(kChildArgument), path, QString::number(current + 1)});
            child.start();
            // The random moment counts from the first save on, however long
            // the process takes to start.
            QVERIFY2(child.waitForReadyRead(30000), qPrintable(repeat));
            QTest::qSleep(static_cast<int>(moments.bounded(maxLifeMs + 1)));
            child.kill();
            QVERIFY2(child.waitForFinished(), qPrintable(repeat));
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(repeat));

            // The last generation the child reported saved, if any.
            int reported = current;
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            for (const QByteArray &line : lines)
                if (!line.isEmpty() && line != "los")
                    reported = line.toInt();
            const int found = generationOf(path);
            if (found != reported && found != reported + 1)
                QFAIL(qPrintable(QStringLiteral("Nach Abbruch %1: Datei hat Generation %2, gemeldet %3")
                                     .arg(kill).arg(found).arg(reported) + repeat));
            if (found == reported + 1)
                ++killedMidSave; // saved, killed before it could say so
            current = found;
        }
        qInfo("%d Abbrüche, letzte Generation %d, %d nach dem Ersetzen vor der Meldung, Startwert %u", kKills, current,
              killedMidSave, seed);
        QVERIFY2(current > 0, qPrintable(repeat)); // the children did get work done
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kChildArgument) == 0) {
        QCoreApplication app(argc, argv);
        return saveLoop(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestFaultsCrashSave tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_FaultsCrashSave.moc"
