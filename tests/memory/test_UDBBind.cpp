/*
 * Runs TDBBind against a real SQLite file in a temporary folder, checking what it stores, finds,
 * overwrites, refuses and keeps when several writers share the file. init hands each run a fresh
 * folder, dataFile leads to the table files in it, and insertRaw writes rows past TDBBind over a
 * connection of its own. The same executable is also its own child process: concurrentWriters
 * starts it twice with kWorkerSwitch, and main then goes to runStoreWorker instead of QtTest.
 * Parent and children share only the folder, the exit code and standard error, so both sides
 * rebuild the expected texts through workerDescription.
 */
#include "memory/UDBBind.h"
#include "memory/UKeys.h"

#include "files/UFolders.h"
#include "json/UKXJSON.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cstring>

namespace {

// Counts for both sides: each worker stores this many rows, and the parent expects twice as many,
// 1000, in the end.
constexpr int kWorkerRows = 500;
const char kWorkerSwitch[] = "--store-worker";

// Depends on nothing but its arguments, so the parent can look up what a child stored: tag B and
// 499 give "Arbeitsgang B Nummer499". The tag goes in first, so it must hold no place marker such
// as "%1", which the second arg would then fill.
QString workerDescription(const QString &tag, int i)
{
    return QStringLiteral("Arbeitsgang %1 Nummer%2").arg(tag).arg(i);
}

// Child process of concurrentWriters: stores its rows one by one, each in a
// transaction of its own, so the two writers interleave on the shared file.
int runStoreWorker(const QString &dbPath, const QString &tag)
{
    // No exception may leave the worker: an EKXError becomes exit code 1 with its text on standard
    // error, which is where concurrentWriters looks for it.
    try {
        TDBBind db;
        db.OpenMemory(dbPath);
        for (int i = 0; i < kWorkerRows; ++i)
            db.StoreCalculation(tag, workerDescription(tag, i), QStringLiteral("{\"TIME\":\"%1\"}").arg(i));
        return 0;
    } catch (const EKXError &e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Adds a row behind the program's back, as another tool or an older instance
// could have done.
void insertRaw(const QString &table, quint32 key, const QString &description, const QString &data)
{
    {
        // The inner block destroys the query and the handle before removeDatabase. Qt requires
        // that no copy of a connection is left when its name is removed, and the name "raw" has to
        // be free again because duplicateKeysFirstRowWins calls this several times in a row.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(table);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO VOBDIC (HASH, LUID, DESCRIPTION, TEXT, DATA) VALUES (?, 'RAW', ?, ?, ?)")));
        // Widened to 64 bits because half of the unsigned 32-bit range does not fit a signed int:
        // a key of 4000000000 has to arrive as that positive number, or lookups by key would miss
        // the row.
        q.addBindValue(static_cast<qint64>(key));
        q.addBindValue(description);
        // Bound twice, for DESCRIPTION and for TEXT, so the row looks like one of the program's
        // own, where both columns hold the same text.
        q.addBindValue(description);
        q.addBindValue(data);
        QVERIFY(q.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

} // namespace

class TestDBBind : public QObject {
    Q_OBJECT

private:
    // Joined without a separator, so the result of GetDataDir has to end in one.
    QString dataFile(const QString &name) const { return GetDataDir(m_dir->path()) + name; }
    // Owns the folder of the current run. Assigning a new one deletes the old folder with its
    // table files, so a TDBBind on it has to be gone by then; the tests keep theirs as locals.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // QtTest calls this before each test function and again before each data row, so no rows carry
    // over from one run to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void firstUseCopiesTemplates()
    {
        const QStringList names = {QStringLiteral("VOBDIC.adt"), QStringLiteral("VOBDIC.adi"), QStringLiteral("VOBDIC.adm")};
        // Checks the starting point first: files already lying there would make the comparison
        // with the templates meaningless.
        for (const QString &name : names)
            QVERIFY(!QFile::exists(dataFile(name)));
        {
            // Lives in its own block so that the connection is gone before one of the files is
            // overwritten further down.
            TDBBind db;
            QVERIFY(!db.IsOpen());
            QVERIFY(db.ConnectPath().isEmpty());
            db.OpenMemory(m_dir->path());
            QVERIFY(db.IsOpen());
            QCOMPARE(db.ConnectPath(), GetDataDir(m_dir->path()));
            // Compared byte for byte before anything is stored, since the first store changes the
            // .adt, which is the SQLite file itself.
            for (const QString &name : names)
                QCOMPARE(kxtest::readFile(dataFile(name)), kxtest::readFile(GetInstallDir() + name));
            QCOMPARE(db.RowCount(), 0);
        }
        // A second use keeps what the data folder holds.
        QVERIFY(kxtest::writeFile(dataFile(QStringLiteral("VOBDIC.adi")), "eigene Datei"));
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Putz"), QStringLiteral("{}"));
        // Opening the same folder again must not bring the template back over the table: the count
        // would fall from 1 to 0.
        db.OpenMemory(m_dir->path());
        QCOMPARE(kxtest::readFile(dataFile(QStringLiteral("VOBDIC.adi"))), QByteArray("eigene Datei"));
        QCOMPARE(db.RowCount(), 1);
    }

    void missingTemplateFails()
    {
        QTemporaryDir emptyInstall;
        // The constructor argument takes the place of the install folder, here one without
        // templates. The failed copy shows as a file error, while the store on the memory left
        // closed shows as a database error.
        TDBBind db(emptyInstall.path());
        QVERIFY_THROWS_EXCEPTION(EFOpenError, db.OpenMemory(m_dir->path()));
        QVERIFY(!db.IsOpen());
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.StoreCalculation(QString(), QStringLiteral("x"), QString()));
    }

    void brokenTableFileFails()
    {
        // OpenMemory has not run in this folder yet, so the data folder may have to be made before
        // a file can be put into it.
        QVERIFY(QDir().mkpath(GetDataDir(m_dir->path())));
        // The file exists, so no template is copied over it, and its content has no SQLite header.
        // It must not be empty: SQLite takes a file of zero length for a new, empty database.
        QVERIFY(kxtest::writeFile(dataFile(QStringLiteral("VOBDIC.adt")), QByteArray(4096, 'x')));
        TDBBind db;
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.OpenMemory(m_dir->path()));
        QVERIFY(!db.IsOpen());
        // Not taken for open: the next call tries again.
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.OpenMemory(m_dir->path()));
        // With the broken table out of the way the template is copied again, so the same object
        // recovers without being rebuilt.
        QVERIFY(QFile::remove(dataFile(QStringLiteral("VOBDIC.adt"))));
        db.OpenMemory(m_dir->path());
        QVERIFY(db.IsOpen());
    }

    void sameDescriptionTwiceKeepsOneRow()
    {
        // Case does not count when descriptions are matched. The second store therefore finds the
        // first row and replaces the LUID, the description in its new spelling and the data,
        // instead of adding a row.
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("LUID-A"), QStringLiteral("Mauerwerk"), QStringLiteral("{\"TIME\":\"1\"}"));
        db.StoreCalculation(QStringLiteral("LUID-B"), QStringLiteral("MAUERWERK"), QStringLiteral("{\"TIME\":\"2\"}"));
        const QList<TMemoryRow> rows = db.AllRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Hash, DescriptionKey(QStringLiteral("mauerwerk")));
        QCOMPARE(rows[0].Luid, QStringLiteral("LUID-B"));
        QCOMPARE(rows[0].Description, QStringLiteral("MAUERWERK"));
        QCOMPARE(rows[0].Text, rows[0].Description);
        QCOMPARE(rows[0].Data, QStringLiteral("{\"TIME\":\"2\"}"));
        // Nothing stored is told by nullopt, which a caller can tell apart from a stored but empty
        // text.
        QCOMPARE(db.FindCalculationText(QStringLiteral("Straße")), std::nullopt);
        QCOMPARE(db.FindCalculationText(QStringLiteral("mauerwerk")), QStringLiteral("{\"TIME\":\"2\"}"));
    }

    void keyZeroRow()
    {
        // An empty description and one of blanks both get the key 0 and count as the same
        // description. Zero is a key like the others, not a sign for "no row": the store with two
        // blanks overwrites the row of the empty description, and either spelling finds it.
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L"), QString(), QStringLiteral("leer"));
        QCOMPARE(db.AllRows().value(0).Hash, 0u);
        QCOMPARE(db.FindCalculationText(QStringLiteral("   ")), QStringLiteral("leer"));
        db.StoreCalculation(QStringLiteral("L"), QStringLiteral("  "), QStringLiteral("blank"));
        QCOMPARE(db.RowCount(), 1);
        QCOMPARE(db.FindCalculationText(QString()), QStringLiteral("blank"));
    }

    void storeRightAfterFind()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Putz innen"), QStringLiteral("a"));
        db.StoreCalculation(QStringLiteral("L1"), QStringLiteral("Estrich"), QStringLiteral("b"));
        // The lookup ends on the row "Putz innen" just before a store for "Estrich". The store has
        // to find its row by its own description and not reuse the one last found, or "c" would
        // land in the wrong row and "a" would be lost.
        QCOMPARE(db.FindCalculationText(QStringLiteral("Putz innen")), QStringLiteral("a"));
        db.StoreCalculation(QStringLiteral("L2"), QStringLiteral("Estrich"), QStringLiteral("c"));
        QCOMPARE(db.RowCount(), 2);
        QCOMPARE(db.FindCalculationText(QStringLiteral("Estrich")), QStringLiteral("c"));
        QCOMPARE(db.FindCalculationText(QStringLiteral("Putz innen")), QStringLiteral("a"));
    }

    // Rows with one key from outside: the first of the same description in
    // natural order is found and overwritten; a row of another description
    // under that key is neither found nor touched.
    void duplicateKeysFirstRowWins()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        const quint32 key = DescriptionKey(QStringLiteral("Fliesen"));
        // A row under a different key, which RowsOfKey has to leave out: the table holds four
        // rows, but the key has three.
        db.StoreCalculation(QStringLiteral("L0"), QStringLiteral("Anderes"), QStringLiteral("x"));
        const QString table = dataFile(QStringLiteral("VOBDIC.adt"));
        insertRaw(table, key, QStringLiteral("Kacheln"), QStringLiteral("fremd"));
        insertRaw(table, key, QStringLiteral("Fliesen"), QStringLiteral("erste"));
        insertRaw(table, key, QStringLiteral("FLIESEN"), QStringLiteral("zweite"));
        // Walks past "Kacheln", which has the key but another description, and stops at "erste";
        // "zweite" fits as well but comes later. The store below takes the same path, so the three
        // rows then read "fremd", "neu", "zweite".
        QCOMPARE(db.FindCalculationText(QStringLiteral("fliesen")), QStringLiteral("erste"));
        db.StoreCalculation(QStringLiteral("L9"), QStringLiteral("Fliesen"), QStringLiteral("neu"));
        const QList<TMemoryRow> rows = db.RowsOfKey(key);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].Data, QStringLiteral("fremd"));
        QCOMPARE(rows[1].Data, QStringLiteral("neu"));
        QCOMPARE(rows[1].Luid, QStringLiteral("L9"));
        QCOMPARE(rows[2].Data, QStringLiteral("zweite"));
        QCOMPARE(db.RowsOfDescription(QStringLiteral("Fliesen")).size(), 2);
    }

    // Two descriptions whose keys collide (kalk-tool key) keep their own
    // calculations: a store overwrites only its own description's row.
    void collidingDescriptionsKeepTheirOwn()
    {
        const QString a = QStringLiteral("Lastposition 100 Lage 20");
        const QString b = QStringLiteral("Lastposition 200 Lage 10");
        // Secures the premise: if the two keys ever stopped colliding, the rest would still pass
        // but no longer test a collision.
        QCOMPARE(DescriptionKey(a), DescriptionKey(b));
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L1"), a, QStringLiteral("A1"));
        db.StoreCalculation(QStringLiteral("L2"), b, QStringLiteral("B1"));
        // Differs from the first description only in case, so it replaces A1 with A2 and leaves
        // the other row under the same key alone.
        db.StoreCalculation(QStringLiteral("L3"), QStringLiteral("LASTPOSITION 100 LAGE 20"), QStringLiteral("A2"));
        QCOMPARE(db.RowCount(), 2);
        QCOMPARE(db.FindCalculationText(a), QStringLiteral("A2"));
        QCOMPARE(db.FindCalculationText(b), QStringLiteral("B1"));
        // The answers come in the order asked, with nullopt holding the place of a description
        // without a row, so a caller can match them by index. The expected list stands in
        // parentheses because its braces would not keep the macro from splitting it at the commas.
        QCOMPARE(db.FindCalculationTexts({b, a, QStringLiteral("Lastposition 300 Lage 30")}),
                 (QList<std::optional<QString>>{QStringLiteral("B1"), QStringLiteral("A2"), std::nullopt}));
        QCOMPARE(db.RowsOfDescription(b).size(), 1);
        QCOMPARE(db.RowsOfDescription(b).value(0).Luid, QStringLiteral("L2"));
        QCOMPARE(db.RowsOfKey(DescriptionKey(a)).size(), 2);
    }

    // A hand-back's rows at once: the same as one by one, the last store of
    // a description winning.
    void storeCalculationsStoresEveryRow()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        const TStoreResult stored = db.StoreCalculations(
            QStringLiteral("L"), {{QStringLiteral("Dach"), QStringLiteral("1")},
                                  {QStringLiteral("Lastposition 100 Lage 20"), QStringLiteral("2")},
                                  {QStringLiteral("DACH"), QStringLiteral("3")},
                                  {QStringLiteral("Lastposition 200 Lage 10"), QStringLiteral("4")}});
        // Counts stores, not rows: "DACH" overwrites "Dach", so four stores leave three rows, with
        // "3" as the text for the roof.
        QCOMPARE(stored.Stored, 4);
        QVERIFY(stored.Refused.isEmpty());
        // The call must leave no batch open, or later stores would hang on a commit that nobody
        // makes.
        QVERIFY(!db.InBatch());
        QCOMPARE(db.RowCount(), 3);
        QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")), QStringLiteral("3"));
        QCOMPARE(db.FindCalculationText(QStringLiteral("Lastposition 100 Lage 20")), QStringLiteral("2"));
        QCOMPARE(db.FindCalculationText(QStringLiteral("Lastposition 200 Lage 10")), QStringLiteral("4"));
    }

    // Another process or workstation holds the file: the memory waits in
    // slices, asks its lock wait between them, and tells in German when it
    // gives up; released meanwhile, the store goes through.
    void heldFileIsAwaitedAndTold()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        // SQLite locks between connections even within one process, so a second connection is
        // enough to play the other workstation.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(dataFile(QStringLiteral("VOBDIC.adt")));
        QVERIFY(holder.open());
        // Runs on early returns too. The handle is reset before the name is removed, since it
        // would otherwise still refer to the connection. The query declared below is destroyed
        // before this guard runs, so it does not outlive its connection either.
        const auto dropHolder = qScopeGuard([&holder] {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        QSqlQuery hold(holder);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would lock nothing until the first
        // access, and the store below would go through.
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        qputenv(TDBBind::kBusyTimeoutVariable, "400");
        // The environment belongs to the whole process, so the limit has to be cleared even when a
        // failed check leaves the function early; it would otherwise reach the tests that follow.
        const auto resetTimeout = qScopeGuard([] { qunsetenv(TDBBind::kBusyTimeoutVariable); });
        QStringList waits;
        // Returning true means go on waiting, so this attempt ends by the time limit and not by
        // the callback.
        db.SetLockWait([&waits](const QString &text) {
            waits << text;
            return true;
        });
        // Written out rather than done with the throw macro because the exception itself is
        // examined. If the store goes through, QFAIL ends the test there.
        try {
            db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("1"));
            QFAIL("gespeichert");
        } catch (const EKXDatabaseError &e) {
            QVERIFY(e.WholeMemory());
            QVERIFY2(e.message().contains(QStringLiteral("wird gerade an einem anderen Arbeitsplatz oder von einem "
                                                         "anderen Programm gespeichert. Bitte versuchen Sie es gleich "
                                                         "noch einmal.")),
                     qPrintable(e.message()));
        }
        QVERIFY(!waits.isEmpty());
        QVERIFY2(waits[0].contains(QStringLiteral("Ein anderer Arbeitsplatz speichert gerade")), qPrintable(waits[0]));

        // Stopping the wait ends it at once.
        db.SetLockWait([](const QString &) { return false; });
        try {
            db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("1"));
            QFAIL("gespeichert");
        } catch (const EKXDatabaseError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Sie haben das Warten auf die Kalkulationsdatenbank "
                                                           "beendet.")),
                     qPrintable(e.message()));
        }

        // Released while the memory waits: stored.
        qunsetenv(TDBBind::kBusyTimeoutVariable);
        // The wait callback itself releases the lock, so the store has to be waiting before it can
        // succeed, without a second thread or any timing. Should it be asked again, the COMMIT
        // finds no transaction and fails without effect.
        db.SetLockWait([&hold](const QString &) {
            hold.exec(QStringLiteral("COMMIT"));
            return true;
        });
        // The text "2" sets this store apart from the two refused ones, which carried "1".
        db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("2"));
        QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")), QStringLiteral("2"));
    }

    // Texts are bound, never pasted into SQL.
    void textsAreBound()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        // Pasted into a statement, this would close the string literal and drop the table; bound,
        // it is ordinary text and comes back unchanged, both as description and as LUID.
        const QString evil = QStringLiteral("x'); DROP TABLE VOBDIC; --");
        const QString data = QStringLiteral("{\"INFOTEXT\":\"it's \\\"quoted\\\" € \\u0081\"}");
        db.StoreCalculation(evil, evil, data);
        QCOMPARE(db.FindCalculationText(evil), data);
        QCOMPARE(db.AllRows().value(0).Luid, evil);
    }

    void batchCommitsOrRollsBack()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        {
            TMemoryBatch batch(db);
            QVERIFY(db.InBatch());
            // Batches do not nest. The refused second begin must leave the first one running, as
            // the stores after it rely on it.
            QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, db.BeginBatch());
            for (int i = 0; i < 100; ++i)
                db.StoreCalculation(QStringLiteral("L"), workerDescription(QStringLiteral("X"), i), QString());
        } // no Commit: rolled back
        QVERIFY(!db.InBatch());
        QCOMPARE(db.RowCount(), 0);
        {
            TMemoryBatch batch(db);
            for (int i = 0; i < 100; ++i)
                db.StoreCalculation(QStringLiteral("L"), workerDescription(QStringLiteral("X"), i), QString());
            // Number 7 is stored a second time while its first row is still uncommitted. The store
            // has to see that row and overwrite it, so the commit leaves 100 rows and not 101.
            db.StoreCalculation(QStringLiteral("L"), workerDescription(QStringLiteral("X"), 7), QStringLiteral("zweimal"));
            batch.Commit();
        }
        QCOMPARE(db.RowCount(), 100);
        QCOMPARE(db.FindCalculationText(workerDescription(QStringLiteral("X"), 7)), QStringLiteral("zweimal"));
    }

    void switchingDataFolders()
    {
        // Declared before the memory and so destroyed after it: the connection is gone when the
        // folder is deleted.
        QTemporaryDir other;
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("eins"));
        db.OpenMemory(other.path());
        QCOMPARE(db.ConnectPath(), GetDataDir(other.path()));
        // The row stays with the folder it was stored in; going back to the first folder below
        // finds it again.
        QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")), std::nullopt);
        db.OpenMemory(m_dir->path());
        QCOMPARE(db.FindCalculationText(QStringLiteral("Dach")), QStringLiteral("eins"));
    }

    void findParsesTheItem()
    {
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Putz innen"), QStringLiteral("{\"LÖHNE\":\"45,00\",\"STOFFE\":\"3,20 \\u20AC\"}"));
        std::unique_ptr<TKXCustomJSON> item = db.FindCalculation(QStringLiteral("PUTZ INNEN"));
        QVERIFY(item);
        QCOMPARE(item->MemberText("LÖHNE"), QStringLiteral("45,00"));
        QCOMPARE(item->MemberText("STOFFE"), QStringLiteral("3,20 €"));
        QVERIFY(!db.FindCalculation(QStringLiteral("Dach")));
    }

    void findIgnoresBrokenData_data()
    {
        QTest::addColumn<QString>("data");
        // Three ways for a row to exist without a usable item: no text at all, an object cut off
        // in the middle, and valid JSON that is an array instead of an object. Each has to give a
        // null pointer and no exception.
        QTest::newRow("empty") << QString();
        QTest::newRow("not json") << QStringLiteral("{\"TIME\":");
        QTest::newRow("no object") << QStringLiteral("[1,2]");
    }

    void findIgnoresBrokenData()
    {
        QFETCH(QString, data);
        TDBBind db;
        db.OpenMemory(m_dir->path());
        db.StoreCalculation(QStringLiteral("L"), QStringLiteral("Estrich"), data);
        QVERIFY(!db.FindCalculation(QStringLiteral("Estrich")));
    }

    // Two program instances storing at the same moment: the second writer
    // waits for the first, nothing is lost.
    void concurrentWriters()
    {
        // The set swallows duplicates, so its size shows whether the 1000 descriptions have 1000
        // different keys. The row count at the end then depends on the two writers alone and not
        // on how collisions are handled.
        QSet<quint32> keys;
        for (const QString &tag : {QStringLiteral("A"), QStringLiteral("B")})
            for (int i = 0; i < kWorkerRows; ++i)
                keys.insert(DescriptionKey(workerDescription(tag, i)));
        QCOMPARE(keys.size(), 2 * kWorkerRows);

        {
            TDBBind db;
            db.OpenMemory(m_dir->path()); // both children find the files in place
        }
        QProcess a, b;
        const QString self = QCoreApplication::applicationFilePath();
        // The order has to match main, which expects exactly the switch, the folder and the tag
        // after the program name.
        a.start(self, {QLatin1String(kWorkerSwitch), m_dir->path(), QStringLiteral("A")});
        b.start(self, {QLatin1String(kWorkerSwitch), m_dir->path(), QStringLiteral("B")});
        constexpr int kWaitMs = 50000;
        // Both children are already running, so the second goes on working while the first is
        // awaited; each wait has its own limit.
        QVERIFY(a.waitForFinished(kWaitMs));
        QVERIFY(b.waitForFinished(kWaitMs));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());


        // Opened only after both children have ended, so the count comes from what they committed
        // to the file: 2 * 500 rows, the last of tag B carrying the TIME 499.
        TDBBind db;
        db.OpenMemory(m_dir->path());
        QCOMPARE(db.RowCount(), 2 * kWorkerRows);
        QCOMPARE(db.FindCalculationText(workerDescription(QStringLiteral("B"), kWorkerRows - 1)),
                 QStringLiteral("{\"TIME\":\"%1\"}").arg(kWorkerRows - 1));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Decided before QtTest sees the arguments, as it would try to read the switch as one of its
    // own. The application object already exists at this point because Qt needs it to find the SQL
    // driver plugin.
    if (argc == 4 && std::strcmp(argv[1], kWorkerSwitch) == 0)
        return runStoreWorker(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    TestDBBind test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_UDBBind.moc"
