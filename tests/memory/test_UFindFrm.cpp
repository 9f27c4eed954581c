/*
 * Opens the window with the earlier calculations over a real sheet and checks what it lists, where
 * it stands and what it copies back. A test fills the memory and a sheet row, hands onModal a
 * callback that works the window, and then calls run, which blocks until that callback has closed
 * it; the callback therefore has to be registered first. What is needed afterwards leaves the
 * callback through captured locals. init builds runtime, data folder, memory and sheet in that
 * order, and cleanup takes them down in reverse.
 */
#include "memory/UFindFrm.h"

#include "MemoryUiSupport.h"
#include "TestSupport.h"
#include "files/UFolders.h"
#include "memory/UKeys.h"
#include "text/UAnsi.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include "AccessibilitySupport.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVBoxLayout>

using memtest::itemText;
using memtest::onModal;

// The earlier-calculation window on a real memory file and a real sheet in a
// shown window of its own.
class TestFindFrm : public QObject {
    Q_OBJECT

private:
    // The members are declared in the order they depend on each other, so even without cleanup
    // they would be destroyed in the right order: window, memory, folder, runtime.
    std::unique_ptr<kxtest::IsolatedRuntime> m_runtime;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TDBBind> m_db;
    std::unique_ptr<QWidget> m_host;
    // Not owned here: the sheet is a child of m_host and goes with it, so the pointer is good only
    // until m_host is reset or replaced.
    TDataGrid *m_sheet = nullptr;

    // Looks the column up by field name, so the tests do not depend on the order of the columns.
    int col(const QString &field) const { return m_sheet->FieldIndex(field); }

    void showHost(const QRect &geometry, int rows)
    {
        // Replaces and deletes an earlier window together with its sheet, so a test may call this
        // again to place the sheet elsewhere.
        m_host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The sheet leaves its unique_ptr here and gets its new owner in the next statement;
        // between the two nothing else would delete it.
        m_sheet = memtest::makeSheet(rows).release();
        m_sheet->setParent(m_host.get());
        layout->addWidget(m_sheet);
        m_host->setGeometry(geometry);
        m_host->show();
        // The tests turn cell positions into screen positions, and these mean something only once
        // the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        // Each test starts without a cell editor; one that needs it opens it itself.
        m_sheet->HideEditor();
    }

    // Gives all component cells the same text, so a test sees at once which were overwritten.
    // Quantity, unit and position get fixed values that a copy must leave alone.
    void setRow(int row, const QString &description, const QString &componentText)
    {
        m_sheet->SetCells(col("Position"), row, QStringLiteral("01.%1").arg(row));
        m_sheet->SetCells(col("Description1"), row, description);
        m_sheet->SetCells(col("Quantity"), row, QStringLiteral("12,000"));
        m_sheet->SetCells(col("Unit"), row, QStringLiteral("m²"));
        for (const QString &f : memtest::componentFields())
            m_sheet->SetCells(col(f), row, componentText);
    }

    // A second row under an existing key only comes from outside the
    // program: written straight into the table.
    void insertRaw(const QString &description, const QString &data)
    {
        {
            // Query and handle live in the inner block because Qt wants no copy of the connection
            // left when its name is removed. The name is used again on the next call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(GetDataDir(m_data->path()) + QStringLiteral("VOBDIC.adt"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral(
                "INSERT INTO VOBDIC (HASH, LUID, DESCRIPTION, TEXT, DATA) VALUES (?, '', ?, ?, ?)")));
            // The key is derived from the description as given, so "MAUERWERK KS" falls under the
            // same key as the program's own "Mauerwerk KS". The cast to 64 bits keeps keys above
            // the signed int range positive.
            q.addBindValue(static_cast<qint64>(DescriptionKey(description)));
            q.addBindValue(description);
            q.addBindValue(description);
            q.addBindValue(data);
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

    // True stands for cells copied into the sheet. Accepting the window is not enough: without a
    // hit, or on a read-only sheet, the result is false.
    bool run() { return ShowEarlierCalculations(*m_sheet, m_host.get(), *m_db, m_data->path()); }

    QString layoutFile() const { return GetTempWorkDir() + QLatin1String(TFindFrm::kColumnLayoutFile); }

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        // The window takes its title from the application name, which is compared further down.
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void init()
    {
        m_runtime = std::make_unique<kxtest::IsolatedRuntime>();
        m_data = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<TDBBind>();
        m_db->OpenMemory(m_data->path());
        showHost(QRect(100, 100, 900, 300), 3);
    }

    void cleanup()
    {
        // The window goes first, while the memory and folder it was used with still exist.
        m_host.reset();
        // Closed windows wait for a deferred delete, and between tests no event loop delivers it.
        // Sending it here destroys them before the memory is taken away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The memory closes its file before the folder is deleted; Windows does not remove a file
        // that is still open.
        m_db.reset();
        m_data.reset();
        m_runtime.reset();
    }

    void descriptionNeverStoredListsTitleRowOnly()
    {
        // The memory is not empty but holds another description, so an empty list shows that the
        // search went by description.
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Mauerwerk"),
                               itemText({{"TIME", "7"}}));
        setRow(1, QStringLiteral("Fliesen legen"), QStringLiteral("5"));
        // A failed check inside the callback leaves only the callback. The flag is set as its last
        // step, so it proves that the callback ran, and ran to its end.
        bool checked = false;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QCOMPARE(frm->windowTitle(), QStringLiteral("Kalkulation"));
            QCOMPARE(frm->DG->RowCount(), 2); // a grid keeps one empty data row
            // The object attached to a row tells a hit from the empty filler row, as the row count
            // of 2 is the same for no hit and for one.
            QVERIFY(!frm->DG->Objects(0, 1));
            QCOMPARE(frm->DG->Cells(frm->DG->FieldIndex("Description1"), 1), QString());
            // The empty row is not read as a hit.
            QCOMPARE(frm->DG->accessibleDescription(),
                     QStringLiteral("Keine frühere Kalkulation zu \"Fliesen legen\" gespeichert"));
            // The button stays enabled although there is nothing to take over. Clicking it must
            // change nothing: run returns false and TIME keeps its "5".
            QVERIFY(frm->FOK->isEnabled());
            QTest::mouseClick(frm->FOK, Qt::LeftButton);
            checked = true;
        });
        QVERIFY(!run());
        QVERIFY(checked);
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("5"));
    }

    // A screen reader reads the earlier calculations as a read-only table.
    void listIsAnAccessibleTable()
    {
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Mauerwerk KS"),
                               itemText({{"TIME", "30"}, {"LÖHNE", "12,50"}}));
        setRow(1, QStringLiteral("Mauerwerk KS"), QString());
        // Switched on before the window opens and kept until the end of the function, so the list
        // is queried with accessibility active.
        kxtest::AccessibilityOn accessibility;
        QStringList headers;
        QStringList firstRow;
        bool readOnly = false;
        QString name;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QAccessibleInterface *table = QAccessible::queryAccessibleInterface(frm->DG);
            QCOMPARE(table->role(), QAccessible::Table);
            // Empty as soon as there is a hit; the description is used to say that nothing was
            // found.
            QCOMPARE(frm->DG->accessibleDescription(), QString());
            name = table->text(QAccessible::Name);
            QAccessibleTableInterface *t = table->tableInterface();
            // The title row is not counted here, unlike in the grid's own RowCount, so one hit
            // makes one row, and row 0 is the first calculation.
            QCOMPARE(t->rowCount(), 1);
            // Walks the columns a screen reader gets. The six headers expected below show that the
            // hidden INT_ columns are left out, and cells without text are read as "leer" instead
            // of being passed over in silence.
            for (int c = 0; c < t->columnCount(); ++c) {
                headers << t->columnDescription(c);
                firstRow << t->cellAt(0, c)->text(QAccessible::Name);
            }
            readOnly = t->cellAt(0, 1)->state().readOnly;
            frm->reject();
        });
        run();
        QCOMPARE(name, QStringLiteral("Frühere Kalkulationen"));
        QCOMPARE(headers, QStringList({"Bezeichnung", "Zeitansatz", "Löhne", "Stoffe", "Geräte", "Sonstiges"}));
        QCOMPARE(firstRow, QStringList({"Mauerwerk KS", "30", "12,50", "leer", "leer", "leer"}));
        QVERIFY(readOnly);
    }

    void readOnlySheetCopiesNothing_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("Enter") << false;
        QTest::newRow("Doppelklick") << true;
    }

    void readOnlySheetCopiesNothing()
    {
        QFETCH(bool, doubleClick);
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Mauerwerk"), itemText({{"TIME", "7"}}));
        setRow(1, QStringLiteral("Mauerwerk"), QStringLiteral("5"));
        // Set after the row has been filled, so the starting values are in place before the sheet
        // is locked.
        m_sheet->SetReadOnlyMode(true);
        // A guarded pointer, because the closed window still exists after run and is asked for its
        // result; it would turn null if the window were already destroyed.
        QPointer<TFindFrm> window;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            window = frm;
            // The disabled button alone does not settle it: Enter and a double click in the list
            // accept the window without it, so both ways are tried.
            QVERIFY(!frm->FOK->isEnabled());
            QVERIFY(frm->DG->Objects(0, 1));
            if (doubleClick) {
                // An open cell editor lies over the cell and receives the mouse, so the double
                // click has to work from there as well.
                frm->DG->ShowEditor();
                QLineEdit *editor = frm->DG->InplaceEditor();
                QVERIFY(editor);
                QTest::mouseDClick(editor, Qt::LeftButton);
            } else {
                QTest::keyClick(frm->DG, Qt::Key_Return);
            }
        });
        QVERIFY(!run());
        QVERIFY(window);
        QCOMPARE(window->result(), int(QDialog::Accepted)); // closed with acceptance, yet nothing copied
        for (const QString &f : memtest::componentFields())
            QCOMPARE(m_sheet->Cells(col(f), 1), QStringLiteral("5"));
    }

    // A focused "Übernehmen" answers Enter as a button does.
    void focusedButtonAnswersEnter()
    {
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Mauerwerk KS"), itemText({{"TIME", "42"}}));
        setRow(1, QStringLiteral("Mauerwerk KS"), QString());
        onModal<TFindFrm>([&](TFindFrm *frm) {
            // Puts the list on the first calculation, so it is known which one the button takes
            // over.
            frm->DG->SetRow(1);
            QVERIFY(kxtest::activate(frm->windowHandle())); // focus moves only inside the active window
            frm->FOK->setFocus();
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(frm->FOK));
            QTest::keyClick(frm->FOK, Qt::Key_Return);
        });
        QVERIFY(run());
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("42"));
    }

    void acceptCopiesAllTenComponentCells()
    {
        // Stored under the same description as the raw row below, but not the one chosen: a 99 in
        // the sheet would mean that the first hit was copied instead of the selected one.
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Mauerwerk KS"),
                               itemText({{"TIME", "99"}}));
        // The second stored calculation of the key: some members empty, some
        // missing, so the copy must empty those cells.
        insertRaw(QStringLiteral("MAUERWERK KS"),
                  itemText({{"TIME", "30"},
                            {"INT_TIME", "{\"Items\":[]}"},
                            {"LÖHNE", "12,50"},
                            {"INT_LÖHNE", "{\"Items\":[{\"Q\":\"1\"}]}"},
                            {"STOFFE", ""},
                            {"GERÄTE", "3,00"}}));
        // Both sheet rows carry the same description in different case. Only the current row 2 may
        // change, so "eins" has to survive in row 1.
        setRow(1, QStringLiteral("Mauerwerk KS"), QStringLiteral("eins"));
        setRow(2, QStringLiteral("mauerwerk ks"), QStringLiteral("alt"));
        m_sheet->SetRow(2);
        QStringList written;
        const QObject listening; // ends the handler before written goes
        QObject::connect(m_sheet, &TDataGrid::OnAfterCellWrite, &listening,
                         [&](TDataGrid *, int, int row, const QString &field) {
                             written << QStringLiteral("%1:%2").arg(row).arg(field);
                         });

        onModal<TFindFrm>([&](TFindFrm *frm) {
            // The title row and two hits. Row 2 of the list is the raw row, since hits are listed
            // in the order they were stored.
            QCOMPARE(frm->DG->RowCount(), 3);
            QCOMPARE(frm->DG->Cells(frm->DG->FieldIndex("TIME"), 2), QStringLiteral("30"));
            frm->DG->SetRow(2);
            // Sent to the window and not to the list, and as the keypad's Enter, which Qt reports
            // as a different key from Return.
            QTest::keyClick(frm, Qt::Key_Enter);
        });
        QVERIFY(run());

        // Leaves out STOFFE, which is stored empty, as well as the fields that are not stored at
        // all. value() gives an empty string for both, so the loop expects the old "alt" to be
        // cleared in either case.
        const QHash<QString, QString> expected{{"TIME", "30"},
                                               {"INT_TIME", "{\"Items\":[]}"},
                                               {"LÖHNE", "12,50"},
                                               {"INT_LÖHNE", "{\"Items\":[{\"Q\":\"1\"}]}"},
                                               {"GERÄTE", "3,00"}};
        for (const QString &f : memtest::componentFields()) {
            QCOMPARE(m_sheet->Cells(col(f), 2), expected.value(f));
            QCOMPARE(m_sheet->Cells(col(f), 1), QStringLiteral("eins"));
            QVERIFY2(written.contains(QStringLiteral("2:") + f), qPrintable(f)); // the price follows each write
        }
        // The sheet keeps its own spelling although the stored one is in capitals: only the
        // component cells are taken over.
        QCOMPARE(m_sheet->Cells(col("Description1"), 2), QStringLiteral("mauerwerk ks"));
        QCOMPARE(m_sheet->Cells(col("Quantity"), 2), QStringLiteral("12,000"));
        QCOMPARE(m_sheet->Cells(col("Unit"), 2), QStringLiteral("m²"));
        QCOMPARE(m_sheet->Cells(col("Position"), 2), QStringLiteral("01.2"));
    }

    void closingFreesEveryListedItem_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("abbrechen") << false;
        QTest::newRow("übernehmen") << true;
    }

    void closingFreesEveryListedItem()
    {
        QFETCH(bool, accept);
        // Written past the program because its own store would overwrite the row: three
        // calculations of one description make list rows 1 to 3, and with the title row the count
        // is 4.
        for (int i = 0; i < 3; ++i)
            insertRaw(QStringLiteral("Estrich"), itemText({{"TIME", QString::number(i)}}));
        setRow(1, QStringLiteral("Estrich"), QString());
        QPointer<TFindFrm> window;
        // Watches the list separately: it has to outlive run, so that its rows can be checked for
        // objects still attached.
        QPointer<TDataGrid> list;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            window = frm;
            list = frm->DG;
            QCOMPARE(frm->DG->RowCount(), 4);
            for (int r = 1; r <= 3; ++r)
                QVERIFY(frm->DG->Objects(0, r));
            QTest::keyClick(frm->DG, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        QCOMPARE(run(), accept);
        // Released, not yet destroyed: nothing may still hang on the list.
        QVERIFY(list);
        for (int r = 0; r < list->RowCount(); ++r)
            QVERIFY2(!list->Objects(0, r), qPrintable(QString::number(r)));
        // Closing hides the window and leaves its destruction to a deferred delete. Only
        // delivering that event turns the guarded pointer null, which shows that nothing else
        // keeps the window alive.
        QVERIFY(!window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
    }

    void columnWidthsSurviveReopening()
    {
        // No calculation is needed here: the columns exist and have widths even when the list is
        // empty.
        setRow(1, QStringLiteral("Putz"), QString());
        QList<int> widths;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            TDataGrid *list = frm->DG;
            list->SetColWidth(list->FieldIndex("STOFFE"), 220);
            // Fitted before the widths are noted, so the noted values are those the window really
            // shows when it closes and writes its file.
            list->FitColumns(1, true);
            for (int c = 0; c < list->ColCount(); ++c)
                widths << list->ColWidths(c);
            QTest::keyClick(frm, Qt::Key_Escape);
        });
        QVERIFY(!run());

        // The file has one line per column, name and width, ended by CR LF. A width of -1 marks a
        // hidden column, and it is written as such.
        QByteArray file = kxtest::readFile(layoutFile());
        QVERIFY(file.startsWith("TColumn-1=10\r\nDescription1="));
        QVERIFY(file.contains(QByteArray("\r\nINT_STOFFE=-1\r\n")));
        QVERIFY(file.endsWith("INT_SONSTIGES=-1\r\n"));
        // A width in the file never shows a hidden column.
        file.replace(ToAnsi(QStringLiteral("INT_LÖHNE=-1")), ToAnsi(QStringLiteral("INT_LÖHNE=80")));
        QVERIFY(kxtest::writeFile(layoutFile(), file));

        onModal<TFindFrm>([&](TFindFrm *frm) {
            TDataGrid *list = frm->DG;
            // A hidden column has to stay at -1 even where the file now says 80. For visible ones
            // 2 pixels of difference are allowed, as the widths are fitted again on opening.
            for (int c = 0; c < list->ColCount(); ++c) {
                if (widths[c] == -1)
                    QCOMPARE(list->ColWidths(c), -1);
                else
                    QVERIFY2(qAbs(list->ColWidths(c) - widths[c]) <= 2,
                             qPrintable(QStringLiteral("%1: %2 statt %3").arg(c).arg(list->ColWidths(c)).arg(widths[c])));
            }
            QTest::keyClick(frm, Qt::Key_Escape);
        });
        QVERIFY(!run());
    }

    void placedUnderTheRow_data()
    {
        QTest::addColumn<bool>("withEditor");
        QTest::newRow("ohne Zelleditor") << false;
        QTest::newRow("unter dem Zelleditor") << true;
    }

    void placedUnderTheRow()
    {
        QFETCH(bool, withEditor);
        setRow(2, QStringLiteral("Putz"), QString());
        m_sheet->SetRow(2);
        // A column further right on purpose: the window must still start at the left edge of the
        // sheet and not at the current cell.
        m_sheet->SetCol(col("LÖHNE"));
        int expectedTop = 0;
        if (withEditor) {
            m_sheet->setFocus();
            m_sheet->ShowEditor();
            QLineEdit *editor = m_sheet->InplaceEditor();
            QVERIFY(editor);
            // The reference is the lower edge of the editor when one is open, otherwise the lower
            // edge of the row; in both cases the window starts 2 pixels below it.
            expectedTop = editor->mapToGlobal(QPoint(0, editor->height())).y() + 2;
        } else {
            m_sheet->HideEditor();
            QVERIFY(!m_sheet->InplaceEditor());
            const QRect cell = m_sheet->CellRect(m_sheet->Col(), 2);
            expectedTop = m_sheet->viewport()->mapToGlobal(QPoint(0, cell.top() + m_sheet->DefaultRowHeight())).y() + 2;
        }
        const int expectedLeft = m_sheet->viewport()->mapToGlobal(QPoint(0, 0)).x();
        QRect frame;
        QSize size;
        int minimumHeight = 0;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            // Taken while the window is open. The frame counts for the position, the inner size
            // for the comparison with the width of the host.
            frame = frm->frameGeometry();
            size = frm->size();
            minimumHeight = frm->minimumSizeHint().height();
            QTest::keyClick(frm, Qt::Key_Escape);
        });
        QVERIFY(!run());
        QCOMPARE(frame.topLeft(), QPoint(expectedLeft, expectedTop));
        QCOMPARE(size.width(), m_host->width());
        QVERIFY(size.height() >= 100 + 62); // the list's and the bar's minimum, not the asked 50
        QCOMPARE(size.height(), minimumHeight);
    }

    void opensAboveTheRowNearTheBottom()
    {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // Replaces the window from init by one close to the lower edge of the screen, so that too
        // little room is left below the row.
        showHost(QRect(100, work.bottom() - 150, 900, 140), 3);
        setRow(1, QStringLiteral("Putz"), QString());
        const QRect cell = m_sheet->CellRect(m_sheet->Col(), 1);
        // Where the window would start if it opened below the row, worked out as in
        // placedUnderTheRow.
        const int anchor =
            m_sheet->viewport()->mapToGlobal(QPoint(0, cell.top() + m_sheet->DefaultRowHeight())).y() + 2;
        QRect frame;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            frame = frm->frameGeometry();
            QTest::keyClick(frm, Qt::Key_Escape);
        });
        QVERIFY(!run());
        // Confirms the premise: on a screen or with a window size where it did fit below, the
        // position checked next would mean nothing.
        QVERIFY(anchor + frame.height() > work.bottom()); // below the row it would not fit
        QCOMPARE(frame.top(), anchor - frame.height() - TFindFrm::kAboveRowGap);
        // The cell's top is relative to the viewport and is moved to screen coordinates by adding
        // the viewport's origin. The window must end above the row, so that the description stays
        // readable.
        QVERIFY(frame.bottom() < cell.top() + m_sheet->viewport()->mapToGlobal(QPoint(0, 0)).y());
    }

    void keptInWorkArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("expected");
        const QRect work(0, 40, 1920, 1000); // bottom edge at 1040
        QTest::newRow("passt unter die Zeile") << QRect(10, 500, 400, 200) << QPoint(10, 500);
        // 840 + 200 is 1040, exactly the lower edge, and still counts as fitting.
        QTest::newRow("reicht genau bis unten") << QRect(10, 840, 400, 200) << QPoint(10, 840);
        // One pixel more gives 1041, so the window moves above the row: up by its own height and a
        // further 35, to 606.
        QTest::newRow("ein Pixel zu tief") << QRect(10, 841, 400, 200) << QPoint(10, 841 - 200 - 35);
        // 500 + 800 is too low, and above the row it would start at 500 - 800 - 35 = -335. That is
        // outside as well, so it is held at the upper edge, 40.
        QTest::newRow("darüber an den oberen Rand") << QRect(10, 500, 400, 800) << QPoint(10, 40);
        QTest::newRow("beginnt über dem Arbeitsbereich") << QRect(10, 0, 400, 200) << QPoint(10, 40);
    }

    void keptInWorkArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, expected);
        // The work area has to be the same as in the data function, as the expected points are
        // worked out from it.
        QCOMPARE(KeepFindWindowInWorkArea(frame, QRect(0, 40, 1920, 1000)), expected);
    }

    void memoryErrorShowsMessageAndOpensNoWindow()
    {
        QTemporaryDir noTemplates;
        QTemporaryDir freshData;
        // Replaces the open memory from init by one that has never been opened and finds no
        // templates.
        m_db = std::make_unique<TDBBind>(noTemplates.path());
        setRow(1, QStringLiteral("Putz"), QStringLiteral("1"));
        QString shown;
        onModal<TFSB_BOX>([&](TFSB_BOX *box) {
            // Copied out at once, because the box is closed in the next step and its label is not
            // to be used after that.
            shown = box->HTMLabel->html();
            box->reject();
        });
        // Called directly and not through run, which would pass m_data: that folder already has
        // its table files from init, so no template would be missed there.
        QVERIFY(!ShowEarlierCalculations(*m_sheet, m_host.get(), *m_db, freshData.path()));
        QVERIFY2(shown.contains(QStringLiteral("kann nicht geöffnet werden")), qPrintable(shown));
        // Looks through all top-level widgets, hidden ones included, so a window that was created
        // but not shown would be noticed too.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TFindFrm *>(w));
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("1"));
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestFindFrm)
#include "test_UFindFrm.moc"
