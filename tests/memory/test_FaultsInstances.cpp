// Several program instances on one calculation memory: four processes (this
// test re-invoked) hand back batches of rows at the same time while a fifth
// looks rows up as "Auto" does. No store or lookup may fail, no stored row
// may be lost, a description stored by everyone keeps one row. Once on the
// SQLite file of a shared data folder, once on a PostgreSQL server.
#include "PostgresCluster.h"
#include "TestSupport.h"
#include "files/UFolders.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr char kWriterArgument[] = "--writer";
constexpr char kReaderArgument[] = "--reader";
constexpr int kWriters = 4;
// Hand-backs per writer and rows per hand-back (one transaction each).
constexpr int kBatches = 25;
constexpr int kRowsPerBatch = 8;
// Every writer also stores this one on every hand-back.
const QString kShared = QStringLiteral("Gemeinsame Leistung Gerüst stellen");

// A word per number, of letters the stemmer keeps (digits do not make words
// of their own), so every description has a key of its own.
QString numberWord(int n)
{
    static const QString letters = QStringLiteral("bcdfhklpwx");
    QString word = QStringLiteral("q");
    for (QChar d : QString::number(n + 1000))
        word += letters[d.digitValue()];
    return word;
}

// The descriptions of all writers' rows, writer after writer; candidates
// whose key is taken already (the key is a short hash) are passed over.
const QStringList &descriptions()
{
    static const QStringList list = [] {
        QStringList out;
        QSet<quint32> keys{DescriptionKey(kShared)};
        for (int n = 0; out.size() < kWriters * kBatches * kRowsPerBatch; ++n) {
            const QString candidate = QStringLiteral("Posten Arbeitsgang %1").arg(numberWord(n));
            if (!keys.contains(DescriptionKey(candidate))) {
                keys.insert(DescriptionKey(candidate));
                out << candidate;
            }
        }
        return out;
    }();
    return list;
}

QString description(int writer, int row)
{
    return descriptions()[writer * kBatches * kRowsPerBatch + row];
}

QString itemText(int writer, int row)
{
    return QStringLiteral("{\"TIME\":\"%1\",\"LÖHNE\":\"%2,50\"}").arg(writer).arg(row);
}

// A hand-back as the accept action makes it: one transaction per batch.
int runWriter(const QString &dbPath, int writer)
{
    try {
        TDBBind db;
        db.OpenMemory(dbPath);
        for (int b = 0; b < kBatches; ++b) {
            TMemoryBatch batch(db);
            for (int r = 0; r < kRowsPerBatch; ++r) {
                const int row = b * kRowsPerBatch + r;
                db.StoreCalculation(QStringLiteral("LUID-%1").arg(writer), description(writer, row),
                                    itemText(writer, row));
            }
            db.StoreCalculation(QStringLiteral("LUID-%1").arg(writer), kShared, itemText(writer, -1));
            batch.Commit();
        }
        return 0;
    } catch (const EKXError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

// Lookups of "Auto" until the writers are done (the file "stop" appears):
// every lookup answers, and a found item is a whole calculation item.
int runReader(const QString &dbPath, const QString &stopFile)
{
    try {
        TDBBind db;
        db.OpenMemory(dbPath);
        int lookups = 0;
        int found = 0;
        for (int round = 0; !QFileInfo::exists(stopFile) || round < 2; ++round) {
            for (int w = 0; w < kWriters; ++w) {
                for (int row = 0; row < kBatches * kRowsPerBatch; row += 7) {
                    const auto item = db.FindCalculation(description(w, row));
                    ++lookups;
                    if (!item)
                        continue;
                    ++found;
                    if (item->MemberText(u"TIME") != QString::number(w))
                        return 2;
                }
            }
            (void)db.FindCalculation(kShared);
        }
        std::printf("%d %d\n", lookups, found);
        return 0;
    } catch (const EKXError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace

class TestFaultsInstances : public QObject {
    Q_OBJECT

    std::unique_ptr<kxtest::PostgresCluster> m_cluster;

private slots:
    void fourWritersAndAReader_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void fourWritersAndAReader()
    {
        QFETCH(bool, server);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dbPath = dir.path();
        if (server) {
            const QString missing = kxtest::PostgresCluster::missingReason();
            if (!missing.isEmpty())
                QSKIP(qPrintable(missing));
            m_cluster = std::make_unique<kxtest::PostgresCluster>();
            QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
            m_cluster->usePasswordFile(); // the writers inherit PGPASSFILE
            QVERIFY(QDir().mkpath(GetDataDir(dbPath)));
            QVERIFY(kxtest::writeFile(GetDataDir(dbPath) + kServerSettingsFile,
                                      "[SERVER]\nURL=" + m_cluster->url().toUtf8() + "\n"));
        }
        {
            TDBBind db; // the table files come from the install folder once
            db.OpenMemory(dbPath);
        }
        QSet<quint32> keys{DescriptionKey(kShared)};
        for (int w = 0; w < kWriters; ++w)
            for (int row = 0; row < kBatches * kRowsPerBatch; ++row)
                keys.insert(DescriptionKey(description(w, row)));
        QCOMPARE(keys.size(), kWriters * kBatches * kRowsPerBatch + 1);
        const QString stopFile = dir.filePath(QStringLiteral("stop"));

        std::vector<std::unique_ptr<QProcess>> processes;
        auto start = [&](QStringList args) {
            auto p = std::make_unique<QProcess>();
            p->setProgram(QCoreApplication::applicationFilePath());
            p->setArguments(args);
            p->start();
            processes.push_back(std::move(p));
        };
        start({QLatin1String(kReaderArgument), dbPath, stopFile});
        for (int w = 0; w < kWriters; ++w)
            start({QLatin1String(kWriterArgument), dbPath, QString::number(w)});

        for (std::size_t i = 1; i < processes.size(); ++i) {
            QProcess &p = *processes[i];
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     p.readAllStandardError().constData());
        }
        QVERIFY(kxtest::writeFile(stopFile, "x"));
        QProcess &reader = *processes[0];
        QVERIFY(reader.waitForFinished(120000));
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                 reader.readAllStandardError().constData());
        const QList<QByteArray> counts = reader.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(counts.size(), 2);
        QVERIFY(counts[0].toInt() > 0);
        qInfo("Nachschlagen: %s, davon gefunden: %s", counts[0].constData(), counts[1].constData());

        TDBBind db;
        db.OpenMemory(dbPath);
        QCOMPARE(db.OnServer(), server);
        QCOMPARE(db.RowCount(), qint64(kWriters * kBatches * kRowsPerBatch + 1));
        for (int w = 0; w < kWriters; ++w)
            for (int row = 0; row < kBatches * kRowsPerBatch; ++row)
                QCOMPARE(db.FindCalculationText(description(w, row)).value_or(QString()), itemText(w, row));
        QCOMPARE(db.RowsOfKey(DescriptionKey(kShared)).size(), 1);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kWriterArgument) == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], kReaderArgument) == 0)
        return runReader(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestFaultsInstances tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_FaultsInstances.moc"
