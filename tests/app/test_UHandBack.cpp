/*
 * Drives the main window against a separate service process and checks what handing an order back
 * leaves behind: the document the host receives, the calculation file, the memory database and the
 * state of the window. A test builds a Session, calls start() to write the order and launch the
 * service, then open() to show the window and wait for its bootstrap, and usually accept() to
 * click "Übernehmen". Modal boxes block the calling code, so a BoxAnswers has to exist before the
 * action that raises them; it answers from a timer inside the box's own event loop. The memory
 * object belongs to the test class and is shared by the sessions of one test, while files live in
 * each session's temporary folder. The results are then read back from disk and compared with the
 * sheet.
 */
#include "TestSupport.h"
#include "AccessibilitySupport.h"
#include "AppTestSupport.h"
#include "workflow/UHandBack.h"
#include "app/ULiveImportFrm.h"
#include "workflow/USheetJournal.h"
#include "sheet/USheetColumns.h"
#include "sheet/USheetPrice.h"
#include "files/UFolders.h"
#include "files/UOrderLock.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <clocale>
#include <memory>
#include <utility>

namespace {

using namespace SheetFields;

// Also shows up outside the order: the memory row stores it as Luid, and the journal file is named
// after it.
const QString kLuid = QStringLiteral("ORDER-0815");

using kxtest::part;

// Wraps the parts in an order with the fixed kLuid, so sessions built from it count as the same
// order. Inside Session the member order() hides this function.
QJsonObject order(const QJsonArray &parts)
{
    return kxtest::order(parts, {.luid = kLuid, .printName = "Test"});
}

// Three shown parts around a hidden title.
const QJsonArray kThreeParts{part({.row = 1, .typ = "t", .pos = "01", .desc = "Titel"}),
                             part({.row = 2, .pos = "01.01", .desc = "Mauerwerk", .price = 10}),
                             part({.row = 3, .pos = "01.02", .desc = "Putz", .price = 20}),
                             part({.row = 4, .pos = "01.03", .desc = "Gerüst", .price = 30})};

QJsonObject threeParts()
{
    return order(kThreeParts);
}

// Answers every message and question box as it shows: questions from the
// list in order (missing answers are "Nein"), messages with "Schließen".
struct BoxAnswers {
    QList<bool> answers;
    QStringList texts;
    QStringList questions;
    QTimer timer;

    // The timer callback captures this, so the object has to stay where it was built; the QTimer
    // member already rules out copying. Polling ends with the object's scope.
    explicit BoxAnswers(QList<bool> a) : answers(std::move(a))
    {
        // Runs on the GUI thread, inside the nested event loop of whatever modal box is open at
        // that moment.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
            // Other modal widgets, such as the line editor, fail the cast and are left alone. A
            // box that is not visible yet is looked at again on the next tick.
            if (!box || !box->isVisible())
                return;
            // The text is taken before the click, because the click ends the box. It is HTML, so
            // quotes and user names appear escaped in it.
            texts << box->HTMLabel->html();
            if (box->kind() == TFSB_BOX::Kind::Question) {
                // Questions land in both lists, messages in texts only. A message uses up no
                // answer, so the answers stay in step with the questions whatever is reported in
                // between.
                questions << box->HTMLabel->html();
                (!answers.isEmpty() && answers.takeFirst() ? box->BtnYes : box->BtnNo)->click();
            } else {
                box->BtnClose->click();
            }
        });
        // 20 ms between looks. Two boxes raised one after the other are handled by separate ticks.
        timer.start(20);
    }
};

// The main window on an order served by the real substitute service.
struct Session {
    // Members are destroyed in reverse order: first the window, then the service it talks to, and
    // last the folder both keep their files in.
    QTemporaryDir folder;
    std::unique_ptr<kxtest::ServiceProcess> service;
    std::unique_ptr<TLiveImportFrm> window;

    QString orderFile() const { return folder.filePath("order.json"); }
    QString dataDir() const { return folder.filePath("data"); }
    QString receivedDir() const { return folder.filePath("received"); }

    // Must run before open(), which needs the service. The order file does not stay as written
    // here: the service puts handed-back prices into it, so a later open() sees the updated order.
    bool start(const QByteArray &orderBytes, QStringList extraArgs = {})
    {
        kxtest::writeFile(orderFile(), orderBytes);
        // Leaves an existing folder alone, so a test can put its own data folder, or a link to
        // one, in place before calling start().
        QDir().mkpath(dataDir());
        service = std::make_unique<kxtest::ServiceProcess>(
            QStringList{"--order", orderFile(), "--data", dataDir(), "--received", receivedDir()} + extraArgs);
        return service->start();
    }
    // For orders built in the test. Tests that need exact bytes, such as an order file from the
    // source tree, use the QByteArray form.
    bool start(const QJsonObject &orderDoc, QStringList extraArgs = {})
    {
        return start(QJsonDocument(orderDoc).toJson(), extraArgs);
    }

    // memory: the program's data module; messages, when given, gets the
    // texts of the boxes the start showed.
    bool open(TDBBind *memory, QStringList *messages = nullptr, QList<bool> answers = {})
    {
        // The window gets a plain pointer to the memory, which therefore has to outlive it. When
        // opening again, reset the old window first: the assignment would build the new one while
        // the old one still exists and still holds its order lock.
        window = std::make_unique<TLiveImportFrm>(folder.path(), memory);
        // The spy has to be connected before show(), or a bootstrap that finishes early would go
        // unnoticed and the wait would run out.
        QSignalSpy finished(window.get(), &TLiveImportFrm::bootstrapFinished);
        // Answers boxes raised during the start. With the default empty list, a question about an
        // old journal would get "Nein".
        BoxAnswers none(std::move(answers));
        window->show();
        // Waits up to 20 seconds for the bootstrap, then activates the window so that simulated
        // keys reach it. If the bootstrap does not finish, activation is skipped and open()
        // returns false.
        const bool done = finished.wait(20000) && kxtest::activate(window->windowHandle());
        // Replaces the caller's list instead of adding to it, so one variable can serve several
        // starts and an empty list means this start showed no box.
        if (messages)
            *messages = none.texts;
        return done;
    }

    TDataGrid &sheet() { return kxtest::sheetOf(window.get()); }
    // Refers into the window, so it is valid only until window is reset. A closed window is merely
    // hidden, so its session can still be read.
    const TOrderSession &order() const { return window->Session(); }
    QString cell(const QString &field, int row) { return sheet().Cells(sheet().FieldIndex(field), row); }
    // Writes the cell directly, without simulated keys. Used for line lists and for texts with
    // control characters.
    void setCell(const QString &field, int row, const QString &text)
    {
        sheet().SetCells(sheet().FieldIndex(field), row, text);
    }
    // The user types text into a cell.
    void type(const QString &field, int row, const QString &text) { kxtest::typeIntoSheet(sheet(), field, row, text); }
    // "Übernehmen" clicked, the questions answered in order.
    QStringList accept(QList<bool> answers)
    {
        BoxAnswers boxes(std::move(answers));
        // Returns only after the click's handling is over, modal boxes included, so boxes is
        // complete on the next line.
        QTest::mouseClick(kxtest::buttonOf(window.get(), "FOK"), Qt::LeftButton);
        return boxes.texts;
    }
    // Looks for the first document a service run stores. It can tell that something arrived, but
    // not whether a second hand-back followed.
    bool received() const { return QFileInfo::exists(QDir(receivedDir()).filePath("outdata-0001.json")); }
};

// Reads the calculation file back from disk, in file order. Without an item list the result is
// empty, so a size check fails instead of a null pointer being used.
QList<TCalcItem> fileItems(const QString &path)
{
    QList<TCalcItem> items;
    // The list points into this document, so doc has to live until the loop has read the last
    // item.
    const auto doc = LoadCalcFile(path);
    if (const TlkJSONcustomlist *list = CalcItems(doc.get()))
        for (qsizetype i = 0; i < list->ItemCount(); ++i)
            items << ReadCalcItem(list->GetItem(i));
    return items;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for data-driven tests
// around each data row, so no row sees the memory or runtime of another. Tests check with QVERIFY
// and QCOMPARE, which return from the current function on failure; Session's destructors then tidy
// up.
class TestHandBack : public QObject {
    Q_OBJECT

private:
    // Built before the memory and released after it, so the memory object never exists without the
    // isolated runtime.
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
    std::unique_ptr<TDBBind> m_memory;

    // Opens the memory under the given data folder again through the object the window used, then
    // returns its rows. This changes which file m_memory has open, so it belongs after the
    // hand-back under test.
    QList<TMemoryRow> memoryRows(const QString &dbPath)
    {
        m_memory->OpenMemory(dbPath);
        return m_memory->AllRows();
    }

private slots:
    void initTestCase()
    {
        // The tests type and compare German numbers such as "12,50", where the comma is the
        // decimal sign and the point groups thousands.
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void init()
    {
        m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
        m_memory = std::make_unique<TDBBind>();
    }

    void cleanup()
    {
        // Reverse order of init(): the memory goes while the runtime it was created in still
        // exists.
        m_memory.reset();
        m_runtime.reset();
    }

    // The plain good case: one row with a wage, one with only a line list, one untouched. All
    // three reach the calculation file, but only the first reaches the memory.
    void threeRowsGiveThreeItemsAndOneMemoryRow()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        // Row 0 holds no part, so three shown parts make four rows and part data starts at row 1.
        // The hidden title takes no row.
        QCOMPARE(s.sheet().RowCount(), 4);
        s.type(Loehne, 1, QStringLiteral("12,50"));
        s.setCell(IntStoffe, 2, QStringLiteral("{\"Items\":[{\"Quantity\":\"1\",\"Price\":\"4\"}]}"));
        QVERIFY(s.order().Modified());
        const QStringList boxes = s.accept({true});
        QCOMPARE(boxes.size(), 1); // the question only: no failure to report
        QVERIFY(!s.window->isVisible());
        // With file, host and memory all served, the window closes and the unsaved mark is
        // cleared.
        QVERIFY(!s.order().Modified());

        const QList<TCalcItem> items = fileItems(s.order().CalcFileName());
        // The file gets an item for each shown row, including row 3, which nobody calculated.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].Value(CalcMembers::Loehne), QStringLiteral("12,50"));
        // The hash is built from position and description, so an item can be matched to its row by
        // these two texts.
        QCOMPARE(items[0].Hash, RowKey(QStringLiteral("01.01"), QStringLiteral("Mauerwerk")));
        QCOMPARE(items[0].InfoText, QStringLiteral("Mauerwerk"));
        QCOMPARE(items[1].Value(CalcMembers::IntStoffe),
                 QStringLiteral("{\"Items\":[{\"Quantity\":\"1\",\"Price\":\"4\"}]}"));
        // Items count from 0 and sheet rows from 1, so item r belongs to sheet row r + 1.
        for (int r = 0; r < 3; ++r) { // the numbers the host got are the file's
            QVERIFY(!items[r].RowUID.isEmpty());
            QCOMPARE(items[r].RowUID, s.sheet().GetUserValue(r + 1, QStringLiteral("VOBROWUID")));
        }
        // Member names go to the file in the code page.
        QVERIFY(kxtest::readFile(s.order().CalcFileName()).contains("\"L\xD6HNE\":\"12,50\""));

        const QList<TMemoryRow> rows = memoryRows(s.dataDir());
        // Row 2 holds only a line list and row 3 nothing, which is not enough for a memory row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Luid, kLuid);
        QCOMPARE(rows[0].Description, QStringLiteral("Mauerwerk"));
        // The memory keeps the same text for the item as the file does, not a shortened form.
        QCOMPARE(rows[0].Data, CalcItemText(items[0]));
        QVERIFY(s.received());
    }

    // Storing and pricing are decided separately. TIME alone is stored but leaves the order's
    // 10,00 in place; SONSTIGES alone changes the price to 50,00 but is not stored. A line list
    // without its sum does neither.
    void whichRowsTheMemoryStores_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("price");
        QTest::newRow("only TIME") << Time << true << "10,00"; // the order's price
        QTest::newRow("only LÖHNE") << Loehne << true << "50,00";
        QTest::newRow("only STOFFE") << Stoffe << true << "50,00";
        QTest::newRow("only GERÄTE") << Geraete << true << "50,00";
        QTest::newRow("only SONSTIGES") << Sonstiges << false << "50,00";
        QTest::newRow("only a line list") << IntLoehne << false << "10,00";
    }

    void whichRowsTheMemoryStores()
    {
        QFETCH(QString, field);
        QFETCH(bool, stored);
        QFETCH(QString, price);
        Session s;
        // One part without a title, so sheet row 1 is the only row and every count below is 0 or
        // 1.
        QVERIFY(s.start(order({part({.row = 1, .pos = "01", .desc = "Mauerwerk", .price = 10})})));
        QVERIFY(s.open(m_memory.get()));
        s.setCell(field, 1, QStringLiteral("50,00"));
        QString text;
        // The core steps, without the host: document, file, memory.
        QVERIFY(HandBackPrices(s.sheet().Data(), s.order().Parts(), {}, &text));
        // The document carries the price as quoted text with a decimal comma, for example
        // "Price":"50,00".
        QVERIFY(text.contains(QStringLiteral("\"Price\":\"%1\"").arg(price)));
        // Called directly with an empty last argument, so file and memory are written while no
        // document goes to the service.
        const THandBackResult result = SaveAndHandBack(s.sheet().Data(), s.order().Parts(), kLuid, s.order().CalcFileName(),
                                                       s.dataDir(), m_memory.get(), {});
        QVERIFY(result.Ok());
        QCOMPARE(result.StoredRows, stored ? 1 : 0);
        QCOMPARE(memoryRows(s.dataDir()).size(), stored ? 1 : 0);
        // The file gets the row whether or not the memory stores it.
        QCOMPARE(fileItems(s.order().CalcFileName()).size(), 1);
    }

    // A hand-back has three separate results: file, host and memory. Here only the host fails; the
    // other two are still written, and the order stays modified because the prices did not arrive.
    void handBackNotReachingTheHost()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));
        // The service goes away: every attempt finds nobody.
        s.service->process().kill();
        // Waits until the process is really gone. Otherwise the click could still reach a service
        // that is about to end.
        s.service->process().waitForFinished();
        const QStringList boxes = s.accept({true});
        // The question, then one report that covers both what failed and what was saved.
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(QStringLiteral("Die Preise sind nicht bei Tarvex angekommen.")));
        QVERIFY(boxes[1].contains(QStringLiteral("Die Kalkulation selbst ist gespeichert.")));
        QVERIFY(s.window->isVisible());
        QVERIFY(s.order().Modified()); // closing asks again
        // No work lost.
        QCOMPARE(fileItems(s.order().CalcFileName()).size(), 3);
        // Only row 1 has a wage, so one memory row is expected even though the file holds three
        // items.
        QCOMPARE(memoryRows(s.dataDir()).size(), 1);

        // Closing asks; "Nein" discards and closes.
        BoxAnswers no({false});
        QVERIFY(s.window->close());
        QCOMPARE(no.texts.size(), 1);
    }

    // Only the memory fails. The window stays open so the report can be acted on, but the order no
    // longer counts as modified, unlike when the host or the file fails.
    void memoryCannotBeOpened()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        // A table file that is no database.
        QVERIFY(QDir().mkpath(GetDataDir(s.dataDir())));
        // 4096 letters x lack the header of an SQLite file, so opening it as a database fails. It
        // is put there before the window opens, while no real table file exists yet.
        QVERIFY(kxtest::writeFile(GetDataDir(s.dataDir()) + QStringLiteral("VOBDIC.adt"), QByteArray(4096, 'x')));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));
        const QStringList boxes = s.accept({true});
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(QStringLiteral("Kalkulationsdatenbank")));
        // The report names only the step that failed; the host did get its prices.
        QVERIFY(!boxes[1].contains(QStringLiteral("Tarvex angekommen")));
        QVERIFY(s.window->isVisible());
        QVERIFY(!s.order().Modified()); // the prices and the file are safe
        QVERIFY(s.received());
        QCOMPARE(fileItems(s.order().CalcFileName()).size(), 3);
    }

    // Rows the memory refuses (a trigger of the real file) are told by their
    // descriptions; the others, the file and the prices are stored anyway.
    void rowsTheMemoryRefusesAreTold_data()
    {
        // The expected texts contain &quot; because the label's HTML is compared. One refused row
        // and several have different German wording, hence one data row for each.
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("told");
        QTest::newRow("one") << QStringList{"Putz"} << "1 Zeile wurde nicht gespeichert: &quot;Putz&quot;";
        QTest::newRow("two") << QStringList{"Mauerwerk", "Gerüst"}
                             << "2 Zeilen wurden nicht gespeichert: &quot;Mauerwerk&quot;, &quot;Gerüst&quot;";
    }

    void rowsTheMemoryRefusesAreTold()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, told);
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        // A wage in all three rows makes each of them due for storing, so a row absent from the
        // memory afterwards was refused by the trigger.
        for (int r = 1; r <= 3; ++r)
            s.type(Loehne, r, QStringLiteral("12,50"));
        m_memory->OpenMemory(s.order().DBPath()); // creates the file
        {
            // A second connection under its own name. The trigger is saved in the database file,
            // so it also acts on inserts made through m_memory.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
            db.setDatabaseName(GetDataDir(s.order().DBPath()) + QStringLiteral("VOBDIC.adt"));
            QVERIFY(db.open());
            // For the second data row this gives IN ('Mauerwerk','Gerüst') in the trigger's
            // condition.
            QStringList quoted;
            for (const QString &description : refused)
                quoted << QStringLiteral("'%1'").arg(description);
            QSqlQuery trigger(db);
            // ABORT undoes just the refused INSERT and hands back the text 'Zeile abgelehnt',
            // which has to turn up in the report below.
            QVERIFY2(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON VOBDIC WHEN NEW.DESCRIPTION "
                                                 "IN (%1) BEGIN SELECT RAISE(ABORT, 'Zeile abgelehnt'); END")
                                      .arg(quoted.join(u','))),
                     qPrintable(trigger.lastError().text()));
            db.close();
        }
        // Comes after the inner block on purpose: db and trigger must be destroyed first, or Qt
        // warns that the connection is still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("refuse"));

        const QStringList boxes = s.accept({true});
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].contains(QStringLiteral("Nicht alle Zeilen sind in der Kalkulationsdatenbank gespeichert")),
                 qPrintable(boxes[1]));
        QVERIFY2(boxes[1].contains(told), qPrintable(boxes[1]));
        QVERIFY(boxes[1].contains(QStringLiteral("Zeile abgelehnt")));
        QVERIFY(boxes[1].contains(QStringLiteral("Die Kalkulation selbst ist gespeichert.")));
        QVERIFY(!boxes[1].contains(QStringLiteral("Tarvex angekommen")));
        QVERIFY(s.window->isVisible()); // not all is done: the user sees it
        QVERIFY(!s.order().Modified());  // the prices and the file are safe
        QVERIFY(s.received());
        QCOMPARE(fileItems(s.order().CalcFileName()).size(), 3);
        // Both lists are sorted, so the test checks which rows were stored and not their order.
        // With "Mauerwerk" and "Gerüst" refused, only "Putz" may remain.
        QStringList stored;
        for (const TMemoryRow &row : memoryRows(s.order().DBPath()))
            stored << row.Description;
        QStringList expected;
        for (const QString &description : QStringList{"Mauerwerk", "Putz", "Gerüst"})
            if (!refused.contains(description))
                expected << description;
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    // Only the file fails. Prices and memory row still go out, yet the order stays modified, since
    // the calculation itself is not on disk.
    void calculationFileCannotBeWritten()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        // A file where the calculation files folder belongs.
        const QString blocked = QDir::cleanPath(GetCalcFilesDir(s.dataDir()));
        // cleanPath() drops a trailing separator, so the name can be used for a plain file. The
        // parent folder has to exist before that file can be written.
        QVERIFY(QDir().mkpath(QFileInfo(blocked).path()));
        QVERIFY(kxtest::writeFile(blocked, "x"));
        QVERIFY(s.open(m_memory.get()));
        s.type(Stoffe, 2, QStringLiteral("7"));
        const QStringList boxes = s.accept({true});
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes[1].contains(QStringLiteral("Die Kalkulationsdatei konnte nicht geschrieben werden")));
        // The report gives the full file name, so the user can see which path is blocked.
        QVERIFY(boxes[1].contains(s.order().CalcFileName()));
        QVERIFY(s.window->isVisible());
        QVERIFY(s.order().Modified());
        QCOMPARE(memoryRows(s.dataDir()).size(), 1); // the memory still got its row
        QVERIFY(s.received());
    }

    // Two workstations share the office's data folder and open the same
    // order: the second is told who has it open and only shows it; once the
    // first is closed, the order can be edited again.
    void secondWorkstationOpensReadOnly()
    {
        Session first;
        QVERIFY(first.start(threeParts()));
        QStringList firstMessages;
        QVERIFY(first.open(m_memory.get(), &firstMessages));
        QCOMPARE(firstMessages, QStringList());
        // The mark is a file beside the shared data, named after the calculation file. That is how
        // another workstation can find it.
        const QString mark = TOrderLock::PathFor(first.order().CalcFileName());
        QVERIFY(QFile::exists(mark));
        const TLockHolder holder = TOrderLock::ReadHolder(mark);
        QCOMPARE(holder.Computer, QSysInfo::machineHostName());
        // Both windows run in this test's process, so the holder's Pid is our own. The second
        // window must be refused all the same.
        QCOMPARE(holder.Pid, QCoreApplication::applicationPid());

        Session second;
        // The link has to come before start(): its mkpath() would otherwise create a real folder
        // at this place and the link would fail.
        QVERIFY(QFile::link(first.dataDir(), second.dataDir())); // the shared data folder
        QVERIFY(second.start(threeParts()));
        QStringList messages;
        QVERIFY(second.open(m_memory.get(), &messages));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("gerade an einem anderen Arbeitsplatz geöffnet")),
                 qPrintable(messages[0]));
        // User and computer names are escaped because the message is compared as HTML.
        QVERIFY(messages[0].contains(holder.User.toHtmlEscaped()));
        QVERIFY(messages[0].contains(holder.Computer.toHtmlEscaped()));
        QVERIFY(!kxtest::buttonOf(second.window.get(), "FOK")->isEnabled());
        QVERIFY(second.sheet().ReadOnlyMode());
        // Closing a window that did not get the lock must leave the mark alone, or a third
        // workstation could edit beside the first.
        second.window.reset();
        QVERIFY(QFile::exists(mark)); // still the first one's

        // Destroying the holder's window releases the lock; no separate call is needed.
        first.window.reset();
        QVERIFY(!QFile::exists(mark));
        Session third;
        QVERIFY(QFile::link(first.dataDir(), third.dataDir()));
        QVERIFY(third.start(threeParts()));
        QVERIFY(third.open(m_memory.get(), &messages));
        QCOMPARE(messages, QStringList());
        QVERIFY(kxtest::buttonOf(third.window.get(), "FOK")->isEnabled());
    }

    // The calculation file changed on disk after it was loaded (another
    // workstation handed the same order back): "Übernehmen" asks. "Ja" keeps
    // the other version beside it and says where; "Nein" hands nothing back
    // and leaves the other version alone.
    void changedFileIsNeverOverwrittenSilently_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }

    void changedFileIsNeverOverwrittenSilently()
    {
        QFETCH(bool, overwrite);
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));
        // Stands for the other workstation's work on the same row: its hash matches row 1, and
        // 99,00 instead of 12,50 shows later whose version a file holds.
        TCalcItem other;
        other.Hash = RowKey(QStringLiteral("01.01"), QStringLiteral("Mauerwerk"));
        other.Value(CalcMembers::Loehne) = QStringLiteral("99,00");
        const QString file = s.order().CalcFileName();
        // Written after open(). No calculation file existed when the order was loaded, so one that
        // has appeared since counts as changed too.
        SaveCalcFile({other}, file);

        // The first answer agrees to the hand-back, the second decides about the changed file.
        // BoxAnswers is used directly because accept() returns questions and messages in one list.
        BoxAnswers boxes({true, overwrite});
        QTest::mouseClick(kxtest::buttonOf(s.window.get(), "FOK"), Qt::LeftButton);
        QCOMPARE(boxes.questions.size(), 2);
        QVERIFY2(boxes.questions[1].contains(QStringLiteral("wurde geändert, seit sie hier geladen wurde")),
                 qPrintable(boxes.questions[1]));
        if (overwrite) {
            QVERIFY(s.received());
            QCOMPARE(fileItems(file).value(0).Value(CalcMembers::Loehne), QStringLiteral("12,50"));
            // The version that was replaced has to be complete and readable in the .bak file, not
            // merely present.
            QCOMPARE(fileItems(file + QStringLiteral(".bak")).value(0).Value(CalcMembers::Loehne),
                     QStringLiteral("99,00"));
            QVERIFY(boxes.texts.last().contains(QStringLiteral("an einem anderen Arbeitsplatz gespeichert")));
            QVERIFY(boxes.texts.last().contains((file + QStringLiteral(".bak")).toHtmlEscaped()));
        } else {
            // "Nein" stops the hand-back before the host is reached, so file and host cannot end
            // up with different prices.
            QVERIFY(!s.received());
            QVERIFY(s.window->isVisible());
            QVERIFY(s.order().Modified());
            QCOMPARE(fileItems(file).value(0).Value(CalcMembers::Loehne), QStringLiteral("99,00"));
            QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
            // The order is still modified, so closing asks. boxes is also still polling, but its
            // answers are used up and it would say "Nein" as well.
            BoxAnswers no({false});
            QVERIFY(s.window->close());
        }
    }

    // The window goes without being closed, as in a crash: what was typed is
    // in the journal, and the next start of the order offers it. "Ja" brings
    // the cells back as unsaved work; "Nein" drops the journal.
    void journalAfterACrash_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }

    void journalAfterACrash()
    {
        QFETCH(bool, restore);
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,5"));
        // The text holds a real tab, a backslash followed by the letter n, and a real CR LF. A
        // journal that mixed up the written \n with a line break would bring back something else.
        s.setCell(Stoffe, 3, QStringLiteral("7\t8\\n\r\n")); // tab, backslash, line breaks survive
        const QString journal = QDir(TSheetJournal::Folder(s.folder.path())).filePath(kLuid + ".journal");
        // The journal exists before anything is saved or closed, so it is written while the user
        // works.
        QVERIFY(QFile::exists(journal));
        // Destroying the window skips close(), so neither the question about saving nor the
        // removal of the journal takes place. It also frees the order for the next open().
        s.window.reset(); // no close: the program died

        QStringList messages;
        // The service is still running from the first start; only the window is new. The one
        // question during this start gets the answer under test.
        QVERIFY(s.open(m_memory.get(), &messages, {restore}));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains(QStringLiteral("nicht ordentlich beendet")));
        if (restore) {
            // The cell returns as typed, 12,5, while the price shows the calculated 12,50.
            QCOMPARE(s.cell(Loehne, 1), QStringLiteral("12,5"));
            QCOMPARE(s.cell(Price, 1), QStringLiteral("12,50"));
            QCOMPARE(s.cell(Stoffe, 3), QStringLiteral("7\t8\\n\r\n"));
            QVERIFY(s.order().Modified());
            // Closing with "Nein" to saving is deliberate: nothing to recover.
            BoxAnswers no({false});
            QVERIFY(s.window->close());
        } else {
            QCOMPARE(s.cell(Loehne, 1), QString());
            QVERIFY(!s.order().Modified());
        }
        // The journal is gone either way: after "Ja" through the deliberate close, after "Nein" at
        // once. The last start below must therefore show no box.
        QVERIFY(!QFile::exists(journal));
        s.window.reset();
        QVERIFY(s.open(m_memory.get(), &messages));
        QCOMPARE(messages, QStringList());
    }

    // Declining must leave no trace, neither when accepting nor when closing.
    void closingWithoutAccepting()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));

        // "Übernehmen", then "Nein": nothing changes.
        QCOMPARE(s.accept({false}).size(), 1);
        QVERIFY(s.window->isVisible());
        QVERIFY(s.order().Modified());

        // Closing: "Nein" to saving closes and discards.
        BoxAnswers no({false});
        QVERIFY(s.window->close());
        QCOMPARE(no.questions.size(), 1);
        QVERIFY(no.questions[0].contains(QStringLiteral("Jetzt speichern?")));
        // Discarding clears the unsaved mark, although nothing was written.
        QVERIFY(!s.order().Modified());
        QVERIFY(!QFile::exists(s.order().CalcFileName()));
        QVERIFY(!s.received());
        // Also asks the service for the commands it saw: the hand-back was not even attempted.
        QVERIFY(!s.service->commands().contains(QStringLiteral("OUTDATA")));
    }

    // "Ja" to saving on close runs the same steps as "Übernehmen", including its own question. Two
    // answers are needed, and both files of a normal hand-back follow.
    void closingYesThenYesHandsBack()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));
        BoxAnswers yes({true, true});
        QVERIFY(s.window->close());
        QCOMPARE(yes.questions.size(), 2);
        QVERIFY(yes.questions[1].contains(QStringLiteral("Änderungen nach Tarvex schreiben?")));
        QVERIFY(s.received());
        QCOMPARE(fileItems(s.order().CalcFileName()).size(), 3);
    }

    // The sheet turns read-only with unsaved changes when the host hands a
    // broken order over on a second showing: closing asks, "Ja" runs the
    // disabled "Übernehmen", which does nothing, so the window stays.
    void readOnlyYesStaysOpen()
    {
        Session s;
        QVERIFY(s.start(threeParts()));
        QVERIFY(s.open(m_memory.get()));
        s.type(Loehne, 1, QStringLiteral("12,50"));
        // An empty luid makes the order invalid. The running service reads the file again on the
        // second showing, so no restart is needed.
        QVERIFY(kxtest::writeFile(s.orderFile(), kxtest::orderBytes(kThreeParts, {.luid = "", .printName = "Test"})));
        {
            // The block ends this helper before the next one is created; its unused second "Ja"
            // could otherwise answer the later question about closing.
            BoxAnswers yes({true, true});
            QSignalSpy finished(s.window.get(), &TLiveImportFrm::bootstrapFinished);
            s.window->hide();
            s.window->show();
            QVERIFY(finished.wait(20000));
            // Polled, because the question about saving comes up without the test calling close()
            // and may follow the bootstrap signal.
            QTRY_COMPARE(yes.questions.size(), 1); // the disabled button asks nothing
            // The error message comes before the question. It uses up no answer, so the first "Ja"
            // still goes to the question.
            QCOMPARE(yes.texts.first(), QStringLiteral("Datenübergabe fehlerhaft!"));
        }
        QVERIFY(!kxtest::buttonOf(s.window.get(), "FOK")->isEnabled());
        QVERIFY(s.window->isVisible());
        // The typed wage is still there and still unsaved; neither the failed hand-over nor the
        // "Ja" dropped it.
        QVERIFY(s.order().Modified());
        QVERIFY(!s.received());
        BoxAnswers no({false});
        QVERIFY(s.window->close());
    }

    // On a German desktop every decimal reaches the host: a row nobody
    // touched keeps the order's 4.80, a typed 12,5 and an editor line of
    // 2 × 8,75 × 1,1 arrive as 12.5 and 19.25, all typed with real keys.
    void everyDecimalReachesTheHost()
    {
        // Checks the C library's locale as well. With a comma there, number conversions through C
        // functions read and write commas, which is the situation this test is about.
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        Session s;
        QVERIFY(s.start(order({part({.row = 1, .pos = "01.0020", .desc = "Oberboden", .qty = 185.5, .price = 4.8}),
                               part({.row = 2, .pos = "01.0030", .desc = "Aushub", .qty = 12, .price = 7.35}),
                               part({.row = 3, .pos = "01.0040", .desc = "Schotter", .qty = 3, .price = 2.1})})));
        QVERIFY(s.open(m_memory.get()));
        kxtest::typeIntoSheet(s.sheet(), Loehne, 2, QStringLiteral("12,5"));
        s.sheet().SetRow(3);
        s.sheet().SetCol(s.sheet().FieldIndex(Stoffe));
        // Queued before the key press below: F2 opens a modal editor and does not return until it
        // closes, so this lambda runs inside the editor's event loop.
        QTimer::singleShot(0, [] {
            auto *editor = QApplication::activeModalWidget();
            QVERIFY(editor && kxtest::activate(editor->windowHandle()));
            auto *grid = editor->findChild<TDataGrid *>(QStringLiteral("DG"));
            grid->setFocus();
            // 2 × 8,75 = 17,50, times 1,1 gives 19,25, the sum expected in the material cell.
            for (const auto &[field, text] : {std::pair{"Quantity", "2"}, {"Price", "8,75"}, {"Factor", "1,1"}}) {
                grid->SetCol(grid->FieldIndex(QString::fromLatin1(field)));
                kxtest::typeKeys(grid, QString::fromLatin1(text));
            }
            QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("FOK")), Qt::LeftButton);
        });
        QTest::keyClick(&s.sheet(), Qt::Key_F2);
        QCOMPARE(s.cell(Stoffe, 3), QStringLiteral("19,25"));
        QCOMPARE(s.cell(Price, 1), QStringLiteral("4,80"));
        QCOMPARE(s.cell(Quantity, 1), QStringLiteral("185,500"));
        QCOMPARE(s.accept({true}).size(), 1);

        // Reads the order file, which the service has updated with the prices. There is no title
        // here, so parts[0] is sheet row 1.
        const QJsonArray parts = QJsonDocument::fromJson(kxtest::readFile(s.orderFile()))
                                     .object()["Order"].toArray()[0].toObject()["Parts"].toArray();
        QCOMPARE(parts[0].toObject()["Price"].toDouble(), 4.8);
        QCOMPARE(parts[1].toObject()["Price"].toDouble(), 12.5);
        QCOMPARE(parts[2].toObject()["Price"].toDouble(), 19.25);
        const QList<TCalcItem> items = fileItems(s.order().CalcFileName());
        QCOMPARE(items.size(), 3);
        // The file keeps the wage as typed, 12,5, and does not pad it to two places.
        QCOMPARE(items[1].Value(CalcMembers::Loehne), QStringLiteral("12,5"));
        QCOMPARE(items[2].Value(CalcMembers::Stoffe), QStringLiteral("19,25"));
    }

    // Values no number cell holds come from the order as given, marked
    // faulty in colour and in words; a row the user leaves alone hands its
    // price back unchanged, a row the user calculates sends its own.
    void orderValuesBeyondTheSheet_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("shownQuantity");
        QTest::addColumn<QString>("shownPrice");
        QTest::addColumn<QString>("faultyField"); // empty: nothing marked
        QTest::addColumn<QString>("sentPrice");   // of the untouched row
        // More digits than a double can hold exactly. Sending the text back unchanged is the only
        // way the untouched row keeps its value.
        QTest::newRow("twenty digits") << "1" << "12345678901234567890,12" << "1,000" << "12345678901234567890,12"
                                       << Price << "12345678901234567890,12";
        QTest::newRow("NaN price") << "2" << "NaN" << "2,000" << "NaN" << Price << "NaN";
        // A price the cell holds goes back as the cell shows it.
        QTest::newRow("NaN quantity") << "NaN" << "4,8" << "NaN" << "4,80" << Quantity << "4,80";
        QTest::newRow("Infinity quantity") << "Infinity" << "4,8" << "Infinity" << "4,80" << Quantity << "4,80";
        QTest::newRow("1e308 quantity") << "1e308" << "4,8" << "1e308" << "4,80" << Quantity << "4,80";
        // Not faulty, only shown rounded: the cell says 12,35, but the untouched row sends the
        // order's 12,345, so opening and accepting does not alter a price.
        QTest::newRow("a third place, shown rounded") << "3" << "12,345" << "3,000" << "12,35" << QString()
                                                      << "12,345";
    }

    void orderValuesBeyondTheSheet()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, shownQuantity);
        QFETCH(QString, shownPrice);
        QFETCH(QString, faultyField);
        QFETCH(QString, sentPrice);
        // Quantity and price are set as strings, because JSON numbers cannot express NaN or
        // Infinity and twenty digits would be rounded.
        auto textPart = [](int row, const QString &qty, const QString &unitPrice) {
            QJsonObject p = part({.row = row, .pos = QStringLiteral("01.00%1").arg(row), .desc = "Zeile"});
            p["Quantity"] = qty;
            p["Price"] = unitPrice;
            return p;
        };
        Session s;
        // Two parts with equal values: row 1 stays untouched, row 2 is calculated later, so one
        // order shows both outcomes.
        QVERIFY(s.start(order({textPart(1, quantity, price), textPart(2, quantity, price)})));
        kxtest::AccessibilityOn accessibility;
        QVERIFY(s.open(m_memory.get()));
        QCOMPARE(s.cell(Quantity, 1), shownQuantity);
        QCOMPARE(s.cell(Price, 1), shownPrice);
        // Exactly the named field may be marked. With an empty faultyField, neither quantity nor
        // price is.
        for (const QString &field : {Quantity, Price})
            QCOMPARE(SheetCellUnreadable(s.sheet().Data(), s.sheet().FieldIndex(field), 1), field == faultyField);
        if (!faultyField.isEmpty()) {
            QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(&s.sheet())->tableInterface();
            int column = -1;
            // The column is found by its spoken heading and not by FieldIndex(), so the check goes
            // the way a screen reader does.
            for (int c = 0; c < table->columnCount(); ++c)
                if (table->columnDescription(c) ==
                    (faultyField == Price ? QStringLiteral("Preis, kalkuliert") : QStringLiteral("Menge")))
                    column = c;
            QVERIFY(column >= 0);
            // The accessible table leaves out the sheet's row 0, so its row 0 is the first part.
            // The colour mark has to be put into words here.
            QVERIFY(table->cellAt(0, column)->text(QAccessible::Description)
                        .startsWith(QStringLiteral("rot markiert: fehlerhafte Angabe, Wert aus dem Auftrag")));
        }

        // Row 2 gets a wage: its price is the sheet's own.
        kxtest::typeIntoSheet(s.sheet(), Loehne, 2, QStringLiteral("12,5"));
        QCOMPARE(s.cell(Price, 2), QStringLiteral("12,50"));
        QCOMPARE(s.accept({true}).size(), 1);
        // The document as Tarvex received it, in its code page.
        const QByteArray sent = kxtest::readFile(QDir(s.receivedDir()).filePath("outdata-0001.json"));
        // The document arrives in a one-byte code page, while QJsonDocument accepts UTF-8 only,
        // hence the conversion before parsing.
        const QJsonArray parts = QJsonDocument::fromJson(QString::fromLatin1(sent).toUtf8())
                                     .object()["Order"].toArray()[0].toObject()["Parts"].toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].toObject()["Price"].toString(), sentPrice);
        // The quantity goes back exactly as the order gave it, even where the sheet shows it in
        // another form, such as 1,000 for 1.
        QCOMPARE(parts[0].toObject()["Quantity"].toString(), quantity);
        QCOMPARE(parts[1].toObject()["Price"].toString(), QStringLiteral("12,50"));
    }

    // Takes one order from the source tree through the whole path: opening, typing, the line
    // editor, hand-back, the files left behind, and opening again on the updated order.
    void endToEnd()
    {
        const QString data = kxtest::sourceDir() + QStringLiteral("/tests/app/data/");
        Session s;
        // Sent as raw bytes, so the service gets the file exactly as it is stored.
        QVERIFY(s.start(kxtest::readFile(data + "handback-order.json")));
        QVERIFY(s.open(m_memory.get()));
        QCOMPARE(s.sheet().RowCount(), 4); // two hidden lines
        QVERIFY(kxtest::buttonOf(s.window.get(), "FOK")->isEnabled());

        // A wage typed into row 1.
        s.sheet().setFocus();
        s.sheet().SetRow(1);
        s.sheet().SetCol(s.sheet().FieldIndex(Loehne));
        kxtest::typeIntoSheet(s.sheet(), Loehne, 1, QStringLiteral("12,50"));
        QCOMPARE(s.cell(Loehne, 1), QStringLiteral("12,50"));
        QVERIFY(s.order().Modified());

        // A material cost built in the editor of row 2: F2, two lines' worth
        // typed, "Übernehmen".
        s.sheet().SetRow(2);
        s.sheet().SetCol(s.sheet().FieldIndex(Stoffe));
        // Queued ahead of F2 for the same reason as in the decimal test: the editor is modal and
        // blocks the key press until it closes.
        QTimer::singleShot(0, [] {
            auto *editor = QApplication::activeModalWidget();
            QVERIFY(editor && kxtest::activate(editor->windowHandle()));
            auto *grid = editor->findChild<TDataGrid *>(QStringLiteral("DG"));
            grid->setFocus();
            grid->SetCol(grid->FieldIndex("Quantity"));
            kxtest::typeKeys(grid, QStringLiteral("2"));
            grid->SetCol(grid->FieldIndex("Description1"));
            kxtest::typeKeys(grid, QStringLiteral("Sack"));
            grid->SetCol(grid->FieldIndex("Price"));
            kxtest::typeKeys(grid, QStringLiteral("45"));
            QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("FOK")), Qt::LeftButton);
        });
        QTest::keyClick(&s.sheet(), Qt::Key_F2);
        // Quantity 2 times price 45 gives 90,00; no factor is typed.
        QCOMPARE(s.cell(Stoffe, 2), QStringLiteral("90,00"));
        // Kept to prove later that the same line list is in the calculation file and comes back
        // after reopening.
        const QString lineList = s.cell(IntStoffe, 2);

        QCOMPARE(s.accept({true}).size(), 1);
        QVERIFY(!s.window->isVisible());

        // The document the service received, byte for byte; the drawn row
        // numbers are the sheet's.
        const QString uid1 = s.sheet().GetUserValue(1, QStringLiteral("VOBROWUID"));
        const QString uid3 = s.sheet().GetUserValue(3, QStringLiteral("VOBROWUID"));
        QVERIFY(!uid1.isEmpty() && !uid3.isEmpty());
        QByteArray expected = kxtest::readFile(data + "handback-expected.json");
        // The expected file has placeholders where the drawn numbers go. The rest must match byte
        // for byte, including order and code page.
        expected.replace("@UID1@", uid1.toLatin1()).replace("@UID3@", uid3.toLatin1());
        QCOMPARE(kxtest::readFile(QDir(s.receivedDir()).filePath("outdata-0001.json")), expected);

        // The service's order file took the prices and the row numbers.
        const QJsonArray parts = QJsonDocument::fromJson(kxtest::readFile(s.orderFile()))
                                     .object()["Order"].toArray()[0].toObject()["Parts"].toArray();
        // parts counts the hidden lines too: indexes 1, 2 and 4 are sheet rows 1, 2 and 3.
        QCOMPARE(parts[1].toObject()["Price"].toDouble(), 12.5);
        QCOMPARE(parts[1].toObject()["User"].toString(), QStringLiteral("VOBROWUID=%1\r\n").arg(uid1));
        QCOMPARE(parts[2].toObject()["Price"].toDouble(), 90.0);
        QCOMPARE(parts[2].toObject()["User"].toString(), QStringLiteral("VOBROWUID=4711\r\n"));
        QCOMPARE(parts[4].toObject()["Price"].toDouble(), 1250.0);
        // User holds Name=value lines ending in CR LF. The number is added after the note that was
        // already there, which must survive.
        QCOMPARE(parts[4].toObject()["User"].toString(),
                 QStringLiteral("Notiz=Zufahrt über Hof\r\nVOBROWUID=%1\r\n").arg(uid3));

        // The calculation file and the memory.
        const QList<TCalcItem> items = fileItems(s.order().CalcFileName());
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].Value(CalcMembers::Loehne), QStringLiteral("12,50"));
        QCOMPARE(items[0].RowUID, uid1);
        QCOMPARE(items[1].Value(CalcMembers::Stoffe), QStringLiteral("90,00"));
        QCOMPARE(items[1].Value(CalcMembers::IntStoffe), lineList);
        QCOMPARE(items[1].RowUID, QStringLiteral("4711"));
        QCOMPARE(items[2].RowUID, uid3);
        const QList<TMemoryRow> rows = memoryRows(s.dataDir());
        // Row 3 was not calculated, so it is in the file but not in the memory.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].Description, QStringLiteral("Mauerwerk KS 17,5 cm"));
        QCOMPARE(rows[0].Data, CalcItemText(items[0]));
        QCOMPARE(rows[1].Description, QStringLiteral("Innenputz Kalkgips"));
        QCOMPARE(rows[1].Data, CalcItemText(items[1]));

        // Opened again on the updated order, whose texts the host changed
        // meanwhile: the row numbers still find every calculation.
        QByteArray updated = kxtest::readFile(s.orderFile());
        // With new descriptions, a hash of position and text no longer matches the stored items
        // for rows 1 and 2. Only VOBROWUID can still link them.
        updated.replace("Mauerwerk KS 17,5 cm", "Mauerwerk KS 24 cm").replace("Innenputz Kalkgips", "Innenputz");
        QVERIFY(kxtest::writeFile(s.orderFile(), updated));
        // Releases the first window and its lock before another one opens the same order.
        s.window.reset();
        QVERIFY(s.open(m_memory.get()));
        QCOMPARE(s.cell(Description1, 1), QStringLiteral("Mauerwerk KS 24 cm"));
        QCOMPARE(s.cell(Loehne, 1), QStringLiteral("12,50"));
        QCOMPARE(s.cell(Price, 1), QStringLiteral("12,50"));
        QCOMPARE(s.cell(Stoffe, 2), QStringLiteral("90,00"));
        QCOMPARE(s.cell(IntStoffe, 2), lineList);
        // German format: the point groups thousands, so this is the 1250.0 read from the order
        // file above.
        QCOMPARE(s.cell(OldPrice, 3), QStringLiteral("1.250,00"));
        QCOMPARE(s.cell(State, 3), QStringLiteral("1"));
        // Filling the sheet from the calculation file is not an edit, so reopening must not leave
        // unsaved work.
        QVERIFY(!s.order().Modified());
    }
};

// The test class is declared in this source with Q_OBJECT, so its generated moc code has to be
// included after the class, as the next line does.
KX_TEST_MAIN_LARGE_SCREEN(TestHandBack)
#include "test_UHandBack.moc"
