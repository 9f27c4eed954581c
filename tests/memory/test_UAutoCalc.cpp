#include "memory/UAutoCalc.h"

#include "MemoryUiSupport.h"
#include "TestSupport.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include "files/UFolders.h"
#include "memory/UKeys.h"
#include "memory/UMemoryServer.h"
#ifdef Q_OS_UNIX
#include "PostgresCluster.h"
#endif

using memtest::itemText;
using memtest::onModal;

// "Auto" on a real memory file and a real sheet.
class TestAutoCalc : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<TDBBind> m_db;
    std::unique_ptr<TSheetDocument> m_document; // the calculation sheet's rules
    std::unique_ptr<TDataGrid> m_sheet;
    QStringList m_boxes; // texts of the boxes shown, in order

    int col(const QString &field) const { return m_sheet->FieldIndex(field); }

    void setRow(int row, const QString &description, const QString &componentText)
    {
        m_sheet->SetCells(col("Description1"), row, description);
        for (const QString &f : memtest::componentFields())
            m_sheet->SetCells(col(f), row, componentText);
    }

    void store(const QString &description, const QString &time)
    {
        m_db->OpenMemory(m_data->path());
        m_db->StoreCalculation(QStringLiteral("L"), description,
                               itemText({{"TIME", time}, {"LÖHNE", time + ",00"}, {"INT_LÖHNE", ""}}));
    }

    // Answers the question and keeps the text of every box shown.
    QTimer *answer(bool yes)
    {
        return onModal<TFSB_BOX>([this, yes](TFSB_BOX *box) {
            m_boxes << box->HTMLabel->html();
            if (yes)
                box->accept();
            else
                box->reject();
            // The result message follows a "Ja".
            if (yes)
                onModal<TFSB_BOX>([this](TFSB_BOX *result) {
                    m_boxes << result->HTMLabel->html();
                    result->reject();
                });
        });
    }

    int autoCalculate() { return AutoCalculate(*m_sheet, *m_db, m_data->path()); }

#ifdef Q_OS_UNIX
    std::unique_ptr<kxtest::PostgresCluster> m_cluster;
#endif

    // With server, the data folder's "VOBDIC.INI" names the private server,
    // its table emptied; otherwise the memory is the data folder's file.
    void useMemory(bool server)
    {
        if (!server)
            return;
#ifdef Q_OS_UNIX
        if (!kxtest::PostgresCluster::missingReason().isEmpty())
            QSKIP(qPrintable(kxtest::PostgresCluster::missingReason()));
        if (!m_cluster)
            m_cluster = std::make_unique<kxtest::PostgresCluster>();
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        m_cluster->usePasswordFile();
        QVERIFY2(m_cluster->exec(QStringLiteral("DROP TABLE IF EXISTS vobdic")), qPrintable(m_cluster->error()));
        QVERIFY(QDir().mkpath(GetDataDir(m_data->path())));
        QVERIFY(kxtest::writeFile(GetDataDir(m_data->path()) + kServerSettingsFile,
                                  "[SERVER]\nURL=" + m_cluster->url().toUtf8() + "\n"));
#else
        QSKIP("Der private Datenbankserver läuft nur unter Unix.");
#endif
    }

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<TDBBind>();
        m_document = std::make_unique<TSheetDocument>(TSheetDocument::TRules::Calculation);
        m_sheet = memtest::makeSheet(4, m_document.get());
        m_sheet->Columns().Add()->SetFieldName(QStringLiteral("STATE"));
        m_boxes.clear();
    }

    void cleanup()
    {
        m_sheet.reset();
        m_document.reset();
        m_db.reset();
        m_data.reset();
    }

    void texts()
    {
        QCOMPARE(kAutoCalculationQuestion,
                 QStringLiteral("<b>Alle Zeilen auf Grund älterer Kalkulationen ausfüllen?</b><br>Es werden dabei "
                                "alle bereits erstellte Kalkulationen durchsucht."));
        QCOMPARE(AutoCalculationResultText(0), QStringLiteral("</b>Insgesamt <b>0</b> gefunden."));
        QCOMPARE(AutoCalculationResultText(12345), QStringLiteral("</b>Insgesamt <b>12345</b> gefunden."));
    }

    void fillsEveryMatchingRowAndCountsThem()
    {
        store(QStringLiteral("Mauerwerk"), QStringLiteral("10"));
        store(QString(), QStringLiteral("0")); // key 0
        setRow(1, QStringLiteral("Mauerwerk"), QStringLiteral("alt"));
        setRow(2, QStringLiteral("Anderes"), QStringLiteral("bleibt"));
        setRow(3, QStringLiteral("MAUERWERK"), QString());
        setRow(4, QString(), QStringLiteral("alt"));
        m_db = std::make_unique<TDBBind>(); // Auto opens the memory itself
        QStringList written;
        const QObject listening; // ends the handlers before written goes
        QObject::connect(m_sheet.get(), &TDataGrid::OnAfterCellWrite, &listening,
                         [&](TDataGrid *, int, int row, const QString &field) {
                             written << QStringLiteral("%1:%2").arg(row).arg(field);
                         });
        QSignalSpy refreshed(m_document.get(), &TSheetDocument::Refreshed);

        answer(true);
        QCOMPARE(autoCalculate(), 3);
        QCOMPARE(m_boxes, (QStringList{kAutoCalculationQuestion, QStringLiteral("</b>Insgesamt <b>3</b> gefunden.")}));

        // Both rows of one description, whatever their case, get the stored
        // calculation; every component cell is written, empty ones emptied.
        for (int row : {1, 3}) {
            QCOMPARE(m_sheet->Cells(col("TIME"), row), QStringLiteral("10"));
            QCOMPARE(m_sheet->Cells(col("LÖHNE"), row), QStringLiteral("10,00"));
            QCOMPARE(m_sheet->Cells(col("STOFFE"), row), QString());
            QCOMPARE(m_sheet->Cells(col("INT_SONSTIGES"), row), QString());
        }
        QCOMPARE(m_sheet->Cells(col("TIME"), 4), QStringLiteral("0")); // the empty description's calculation
        QCOMPARE(m_sheet->Cells(col("STOFFE"), 4), QString());
        for (const QString &f : memtest::componentFields())
            QCOMPARE(m_sheet->Cells(col(f), 2), QStringLiteral("bleibt"));
        QCOMPARE(m_sheet->Cells(col("Description1"), 3), QStringLiteral("MAUERWERK"));
        // The prices follow the filled rows; the sheet is written as one
        // edit: no event per cell, and the grid shows it anew once.
        QCOMPARE(m_sheet->Cells(col("PRICE"), 1), QStringLiteral("10,00"));
        QCOMPARE(m_sheet->Cells(col("PRICE"), 3), QStringLiteral("10,00"));
        QCOMPARE(m_sheet->Cells(col("PRICE"), 4), QStringLiteral("0,00"));
        QCOMPARE(m_sheet->Cells(col("STATE"), 4), QStringLiteral("1"));
        QCOMPARE(written, QStringList());
        QCOMPARE(refreshed.count(), 1);
    }

    void countIsWrittenWithoutGrouping()
    {
        store(QStringLiteral("Estrich"), QStringLiteral("2"));
        m_sheet = memtest::makeSheet(1234);
        for (int r = 1; r <= 1234; ++r)
            m_sheet->SetCells(col("Description1"), r, QStringLiteral("Estrich"));
        answer(true);
        QCOMPARE(autoCalculate(), 1234);
        QCOMPARE(m_boxes.value(1), QStringLiteral("</b>Insgesamt <b>1234</b> gefunden."));
        QCOMPARE(m_sheet->Cells(col("TIME"), 1234), QStringLiteral("2"));
    }

    void invalidStoredItemIsNoMatch()
    {
        m_db->OpenMemory(m_data->path());
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Putz"), QStringLiteral("{kein json"));
        m_db->StoreCalculation(QStringLiteral("L"), QStringLiteral("Dach"), QStringLiteral("[\"Liste\"]"));
        setRow(1, QStringLiteral("Putz"), QStringLiteral("alt"));
        setRow(2, QStringLiteral("Dach"), QStringLiteral("alt"));
        answer(true);
        QCOMPARE(autoCalculate(), 0);
        QCOMPARE(m_boxes.value(1), QStringLiteral("</b>Insgesamt <b>0</b> gefunden."));
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("alt"));
        QCOMPARE(m_sheet->Cells(col("TIME"), 2), QStringLiteral("alt"));
    }

    void answeringNoChangesNothing()
    {
        store(QStringLiteral("Mauerwerk"), QStringLiteral("10"));
        m_db = std::make_unique<TDBBind>();
        setRow(1, QStringLiteral("Mauerwerk"), QStringLiteral("alt"));
        answer(false);
        QCOMPARE(autoCalculate(), 0);
        QCOMPARE(m_boxes, QStringList{kAutoCalculationQuestion});
        QVERIFY(!m_db->IsOpen()); // not even the memory was opened
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("alt"));
    }

    void readOnlySheetDoesNothing()
    {
        store(QStringLiteral("Mauerwerk"), QStringLiteral("10"));
        setRow(1, QStringLiteral("Mauerwerk"), QStringLiteral("alt"));
        m_sheet->SetReadOnlyMode(true);
        QTimer *answering = answer(true); // would answer a question if one came
        QCOMPARE(autoCalculate(), 0);
        delete answering;
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("alt"));
    }

    void memoryErrorIsShownInsteadOfTheResult()
    {
        QTemporaryDir noTemplates;
        m_db = std::make_unique<TDBBind>(noTemplates.path());
        setRow(1, QStringLiteral("Mauerwerk"), QStringLiteral("alt"));
        answer(true);
        QCOMPARE(autoCalculate(), 0);
        QCOMPARE(m_boxes.size(), 2);
        QVERIFY2(m_boxes[1].contains(QStringLiteral("kann nicht geöffnet werden")), qPrintable(m_boxes[1]));
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("alt"));
    }

    void collidingDescriptionsGetTheirOwn_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

    // Two descriptions whose keys collide (kalk-tool key) each keep their
    // own calculation, and "Auto" gives each row its own.
    void collidingDescriptionsGetTheirOwn()
    {
        QFETCH(bool, server);
        useMemory(server);
        const QString a = QStringLiteral("Lastposition 100 Lage 20");
        const QString b = QStringLiteral("Lastposition 200 Lage 10");
        QCOMPARE(DescriptionKey(a), DescriptionKey(b));
        store(a, QStringLiteral("1"));
        store(b, QStringLiteral("2"));
        QCOMPARE(m_db->OnServer(), server);
        setRow(1, b, QStringLiteral("alt"));
        setRow(2, a, QStringLiteral("alt"));
        setRow(3, QStringLiteral("LASTPOSITION 100 LAGE 20"), QStringLiteral("alt"));
        setRow(4, QStringLiteral("Lastposition 300 Lage 30"), QStringLiteral("alt"));
        answer(true);
        QCOMPARE(autoCalculate(), 3);
        QCOMPARE(m_sheet->Cells(col("TIME"), 1), QStringLiteral("2"));
        QCOMPARE(m_sheet->Cells(col("TIME"), 2), QStringLiteral("1"));
        QCOMPARE(m_sheet->Cells(col("TIME"), 3), QStringLiteral("1"));
        QCOMPARE(m_sheet->Cells(col("TIME"), 4), QStringLiteral("alt"));
    }

    // "Auto" cut off by a lost server says how many rows it filled; those
    // keep their calculation.
    void cutOffRunSaysHowManyRowsWereFilled()
    {
        useMemory(true);
        QCOMPARE(AutoCalculationCutOffText(1), QStringLiteral("Bis dahin wurde 1 Zeile ausgefüllt; sie behält ihre "
                                                              "Kalkulation."));
        m_db->OpenMemory(m_data->path());
        constexpr int kRows = 1500; // more than one batch of lookups
        QList<TStoreRow> rows;
        for (int r = 1; r <= kRows; ++r)
            rows.append({QStringLiteral("Posten %1").arg(r), itemText({{"TIME", QString::number(r)}})});
        QCOMPARE(m_db->StoreCalculations(QStringLiteral("L"), rows).Stored, kRows);
        m_sheet = memtest::makeSheet(kRows);
        for (int r = 1; r <= kRows; ++r)
            m_sheet->SetCells(col("Description1"), r, QStringLiteral("Posten %1").arg(r));
#ifdef Q_OS_UNIX
        int filled = 0;
        QVERIFY_THROWS_EXCEPTION(EKXDatabaseError, RunAutoCalculation(*m_sheet, *m_db, nullptr, [&](int) {
                                     if (++filled == 2)
                                         m_cluster->stop();
                                 }));
        // The first batch of lookups was answered before the server went.
        QVERIFY(filled >= 2);
        QCOMPARE(m_sheet->Cells(col("TIME"), filled), QString::number(filled));
        QCOMPARE(m_sheet->Cells(col("TIME"), kRows), QString());

        // The whole action tells the broken connection and the rows filled.
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
        m_db->OpenMemory(m_data->path());
        m_cluster->stop();
        answer(true);
        QCOMPARE(autoCalculate(), 0);
        QCOMPARE(m_boxes.size(), 2);
        QVERIFY2(m_boxes[1].contains(QStringLiteral("Die Verbindung zum Datenbankserver")), qPrintable(m_boxes[1]));
        QVERIFY2(m_boxes[1].contains(QStringLiteral("Bis dahin wurden 0 Zeilen ausgefüllt")), qPrintable(m_boxes[1]));
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->error()));
#endif
    }

    void runCallsBackBeforeEachFilledRow()
    {
        store(QStringLiteral("Mauerwerk"), QStringLiteral("10"));
        setRow(1, QStringLiteral("Anderes"), QStringLiteral("alt"));
        setRow(2, QStringLiteral("Mauerwerk"), QStringLiteral("alt"));
        QList<int> rows;
        const QObject listening;
        QObject::connect(m_sheet.get(), &TDataGrid::OnAfterCellWrite, &listening, [&](TDataGrid *, int, int row) {
            QVERIFY(rows.contains(row)); // told before the row's first write
        });
        QCOMPARE(RunAutoCalculation(*m_sheet, *m_db, nullptr, [&](int row) { rows << row; }), 1);
        QCOMPARE(rows, QList<int>{2});
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestAutoCalc)
#include "test_UAutoCalc.moc"
