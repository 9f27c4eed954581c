// The main window's order state without the window: what the host's order
// document gives, which calculation file belongs to it, and how an earlier
// calculation file is read, from real files.

#include "workflow/UOrderSession.h"
#include "TestSupport.h"
#include "files/UFolders.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Each test builds its own session and drives it as a sequence: the order document goes in first,
// then the data folder, and from both the session derives the calculation file's name. Opening
// that file sets the items, the error text and the unreadable mark. The Forget calls then show
// which part of the state each one clears.
class TestOrderSession : public QObject {
    Q_OBJECT

private slots:
    void orderDocumentGivesOrderAndParts_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("hasOrder");
        QTest::addColumn<bool>("hasParts");
        QTest::addColumn<QString>("luid");
        QTest::newRow("none") << QByteArray() << false << false << "";
        // The member must be called Order; a list under another name gives no order, even with a
        // complete entry in it.
        QTest::newRow("no Order") << QByteArray(R"({"Orders":[{"LUID":"A","Parts":[]}]})") << false << false << "";
        QTest::newRow("empty Order") << QByteArray(R"({"Order":[]})") << false << false << "";
        QTest::newRow("no Parts") << QByteArray(R"({"Order":[{"LUID":"A"}]})") << true << false << "A";
        // An empty Parts array counts as present, and only the first of the two orders is used.
        QTest::newRow("first order") << QByteArray(R"({"Order":[{"LUID":"A","Parts":[]},{"LUID":"B","Parts":[]}]})")
                                     << true << true << "A";
    }

    void orderDocumentGivesOrderAndParts()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, hasOrder);
        QFETCH(bool, hasParts);
        QFETCH(QString, luid);
        TOrderSession session;
        // An empty table entry stands for having no document at all, so the session gets null
        // instead of a parse of empty text. Otherwise the parsed document is handed over as a
        // temporary; the test keeps nothing that Order() or Parts() could point into.
        session.TakeOrderDocument(document.isEmpty() ? nullptr : TKXJSONText::ParseDocument(document));
        QCOMPARE(session.Order() != nullptr, hasOrder);
        QCOMPARE(session.Parts() != nullptr, hasParts);
        QCOMPARE(session.LUID(), luid);
    }

    // The calculation file is kept only under the host's data folder and a
    // LUID that names a file there.
    void calculationFileBelongsToDataFolderAndLUID_data()
    {
        QTest::addColumn<QString>("luid");
        QTest::addColumn<bool>("absoluteDataFolder");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("kept");
        QTest::newRow("order") << "ORDER-4711" << true << true << true;
        // The LUID alone is usable, but a relative folder does not count as a data folder, so no
        // file name is given.
        QTest::newRow("no data folder") << "ORDER-4711" << false << true << false;
        QTest::newRow("empty LUID") << "" << true << false << false;
        // Put into a path, this LUID would lead out of the calculation folder.
        QTest::newRow("LUID with path") << "../x" << true << false << false;
    }

    void calculationFileBelongsToDataFolderAndLUID()
    {
        QFETCH(QString, luid);
        QFETCH(bool, absoluteDataFolder);
        QFETCH(bool, usable);
        QFETCH(bool, kept);
        // The folder is deleted with this object. It is declared before the session and so
        // outlives it.
        QTemporaryDir folder;
        const QString dbPath = absoluteDataFolder ? folder.path() : QStringLiteral("Daten");
        TOrderSession session;
        session.TakeOrderDocument(
            TKXJSONText::ParseDocument(QStringLiteral(R"({"Order":[{"LUID":"%1","Parts":[]}]})").arg(luid).toUtf8()));
        session.SetDBPath(dbPath);
        // The path is returned as it was set, even when it is relative and HasDataFolder() is
        // false.
        QCOMPARE(session.DBPath(), dbPath);
        QCOMPARE(session.UsableLUID(), usable);
        QCOMPARE(session.HasDataFolder(), absoluteDataFolder);
        QCOMPARE(session.CalcFileName(), kept ? CalcFilePath(dbPath, luid) : QString());

        // Without an order nothing is kept; the data folder stays as answered.
        session.ForgetOrder();
        QVERIFY(!session.Order());
        QVERIFY(!session.Parts());
        // The name depends on the LUID, which went with the order; the folder on its own is not
        // enough.
        QCOMPARE(session.CalcFileName(), QString());
        QCOMPARE(session.DBPath(), dbPath);
    }

    // A missing file is no earlier calculation; one that cannot be read is
    // marked, with the reason, until it is kept aside.
    void earlierCalculationFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::addColumn<int>("items");          // -1: no items list
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << QByteArray("-") << -1 << false << "";
        // Empty content is a marker for the test below, which then writes a file with two items
        // itself; it does not mean an empty file.
        QTest::newRow("two items") << QByteArray() << 2 << false << "";
        QTest::newRow("not JSON") << QByteArray("\x01kaputt") << -1 << true << "Der Inhalt ist keine Kalkulation.";
        // This content is valid JSON but has no items list; it is reported with the same text as
        // content that is not JSON.
        QTest::newRow("no Items") << QByteArray(R"({"Order":[]})") << -1 << true << "Der Inhalt ist keine Kalkulation.";
    }

    void earlierCalculationFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, items);
        QFETCH(bool, unreadable);
        QFETCH(QString, error);
        QTemporaryDir folder;
        TOrderSession session;
        session.TakeOrderDocument(TKXJSONText::ParseDocument(R"({"Order":[{"LUID":"ORDER-4711","Parts":[]}]})"));
        session.SetDBPath(folder.path());
        // The folder exists in each case, so the "missing" row tests a missing file and not a
        // missing folder.
        QVERIFY(QDir().mkpath(GetCalcFilesDir(folder.path())));
        if (content.isEmpty()) {
            TCalcItem first;
            first.InfoText = QStringLiteral("Mauerwerk");
            TCalcItem second;
            second.InfoText = QStringLiteral("Putz");
            // The file is written by the program's own save function under the name the session
            // gives, so this row also checks that saving and opening agree.
            SaveCalcFile({first, second}, session.CalcFileName());
        } else if (content != "-") {
            QVERIFY(kxtest::writeFile(session.CalcFileName(), content));
        }

        // The text is empty both for a missing file and for a good one; the item count below tells
        // them apart.
        QCOMPARE(session.OpenCalculationFile(), error);
        QCOMPARE(session.CalcFileUnreadable(), unreadable);
        QCOMPARE(session.Items() ? static_cast<int>(session.Items()->ItemCount()) : -1, items);
        // Items() is null in the other rows. Index 1 is the second item saved, so the count starts
        // at 0 and the order of saving is kept.
        if (items > 0)
            QCOMPARE(ReadCalcItem(session.Items()->GetItem(1)).InfoText, QStringLiteral("Putz"));

        session.CalcFileKeptAside();
        // Runs for each row, so clearing the mark must also do no harm where it was never set.
        QVERIFY(!session.CalcFileUnreadable());
        session.ForgetCalculation();
        QVERIFY(!session.Items());
    }
};

QTEST_GUILESS_MAIN(TestOrderSession)
#include "test_UOrderSession.moc"
