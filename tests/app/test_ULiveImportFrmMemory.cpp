#include "AppTestSupport.h"
#include "TestSupport.h"
#include "app/ULiveImportFrm.h"
#include "app/USheetColumns.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UAutoCalc.h"
#include "memory/UDBBind.h"
#include "memory/UFindFrm.h"
#include "ui/dialogs/UFSBBox.h"
#include "ui/dialogs/UHtmlLabel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

// The main window's two actions on the calculation memory, F4 and "Auto",
// from the user's gesture to the sheet's prices, against the real exchange
// service and a real memory file in the order's data folder.

namespace {

QJsonObject part(const QString &row, const QString &pos, const QString &desc, double qty, double price)
{
    return QJsonObject{{"Row", row},   {"TypLine", ""}, {"Position", pos}, {"Description1", desc},
                       {"Quantity", qty}, {"Unit", "m²"}, {"Price", price}, {"User", ""}, {"LongText", ""}};
}

QJsonObject order(const QJsonArray &parts)
{
    return QJsonObject{{"Order", QJsonArray{QJsonObject{{"LUID", "ORDER-4711"},
                                                        {"PrintName", "Neubau EFH"},
                                                        {"Adress", QJsonArray{QJsonObject{{"AdressSmart", "Bauherr"}}}},
                                                        {"Parts", parts}}}}};
}

using kxtest::onModal;

struct Session : kxtest::MemoryWindowSession {
    void pressF4OnRow(int row)
    {
        TDataGrid *sheet = window->DG;
        sheet->SetRow(row);
        sheet->SetCol(sheet->FieldIndex(SheetFields::Loehne));
        sheet->setFocus();
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet;
        QTest::keyClick(target, Qt::Key_F4);
    }
};

} // namespace

class TestLiveImportFrmMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kxtest::useGermanLocale();
        QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    }

    void f4TakesOverAnEarlierCalculation()
    {
        Session s;
        s.store("mauerwerk ks", "12,50", "3,20");
        QVERIFY(s.open(order({part("1", "01.10", "Innenputz", 4, 8), part("2", "01.20", "Mauerwerk KS", 2, 10)})));
        QVERIFY(s.window->FCanPost);
        QVERIFY(!s.window->FModified);
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("10,00"));

        bool listed = false;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QVERIFY(frm->FOK->isEnabled());
            QCOMPARE(frm->DG->Cells(frm->DG->FieldIndex("Description1"), 1), QStringLiteral("mauerwerk ks"));
            listed = true;
            QTest::keyClick(frm->DG, Qt::Key_Return);
        });
        s.pressF4OnRow(2);
        QVERIFY(listed);

        QCOMPARE(s.cell(SheetFields::Time, 2), QStringLiteral("30"));
        QCOMPARE(s.cell(SheetFields::Loehne, 2), QStringLiteral("12,50"));
        QCOMPARE(s.cell(SheetFields::Stoffe, 2), QStringLiteral("3,20"));
        QCOMPARE(s.cell(SheetFields::Geraete, 2), QString());
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("15,70")); // the price follows
        QCOMPARE(s.cell(SheetFields::State, 2), QStringLiteral("0"));
        QCOMPARE(s.cell(SheetFields::Description1, 2), QStringLiteral("Mauerwerk KS"));
        QCOMPARE(s.cell(SheetFields::Quantity, 2), QStringLiteral("2,000"));
        QCOMPARE(s.cell(SheetFields::Unit, 2), QStringLiteral("m²"));
        QCOMPARE(s.cell(SheetFields::OldPrice, 2), QStringLiteral("10,00"));
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString()); // the other row stays
        QVERIFY(s.window->FModified);
    }

    void cancellingF4LeavesTheSheetUnchanged()
    {
        Session s;
        s.store("Innenputz", "7,00", "");
        QVERIFY(s.open(order({part("1", "01.10", "Innenputz", 4, 8)})));
        onModal<TFindFrm>([](TFindFrm *frm) { QTest::keyClick(frm, Qt::Key_Escape); });
        s.pressF4OnRow(1);
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("8,00"));
        QVERIFY(!s.window->FModified);
    }

    void readOnlySheetTakesNothingOver()
    {
        Session s;
        s.store("Innenputz", "7,00", "");
        QVERIFY(s.open(order({part("1", "01.10", "Innenputz", 4, 8)}), false));
        QVERIFY(!s.window->FCanPost);
        QVERIFY(!s.window->FAUTO->isEnabled());
        bool listed = false;
        onModal<TFindFrm>([&](TFindFrm *frm) {
            QVERIFY(!frm->FOK->isEnabled());
            QVERIFY(frm->DG->Objects(0, 1));
            listed = true;
            QTest::keyClick(frm->DG, Qt::Key_Return);
        });
        s.pressF4OnRow(1);
        QVERIFY(listed);
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QVERIFY(!s.window->FModified);

        // "Auto" on a read-only sheet asks nothing and changes nothing.
        QTimer *answering = onModal<TFSB_BOX>([](TFSB_BOX *box) {
            box->reject();
            QFAIL("Auto fragt bei schreibgeschützter Tabelle");
        });
        s.window->FAUTOClick();
        delete answering;
        QCOMPARE(s.cell(SheetFields::Loehne, 1), QString());
        QVERIFY(!s.window->FModified);
    }

    void autoFillsEveryRowOfAStoredDescription()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(order({part("1", "01.10", "Mauerwerk KS", 2, 10), part("2", "01.20", "Innenputz", 4, 8),
                              part("3", "01.30", "mauerwerk ks", 1, 11)})));
        QStringList boxes;
        onModal<TFSB_BOX>([&](TFSB_BOX *question) {
            boxes << question->HTMLabel->html();
            QTest::mouseClick(question->BtnYes, Qt::LeftButton);
            onModal<TFSB_BOX>([&](TFSB_BOX *result) {
                boxes << result->HTMLabel->html();
                result->reject();
            });
        });
        QTest::mouseClick(s.window->FAUTO, Qt::LeftButton);
        QCOMPARE(boxes, (QStringList{kAutoCalculationQuestion, QStringLiteral("</b>Insgesamt <b>2</b> gefunden.")}));
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("15,70"));
        QCOMPARE(s.cell(SheetFields::Price, 3), QStringLiteral("15,70"));
        QCOMPARE(s.cell(SheetFields::Price, 2), QStringLiteral("8,00"));
        QCOMPARE(s.cell(SheetFields::State, 2), QStringLiteral("1"));
        QVERIFY(s.window->FModified);
    }

    void answeringNoToAutoChangesNothing()
    {
        Session s;
        s.store("Mauerwerk KS", "12,50", "3,20");
        QVERIFY(s.open(order({part("1", "01.10", "Mauerwerk KS", 2, 10)})));
        QStringList boxes;
        onModal<TFSB_BOX>([&](TFSB_BOX *question) {
            boxes << question->HTMLabel->html();
            QTest::mouseClick(question->BtnNo, Qt::LeftButton);
        });
        QTest::mouseClick(s.window->FAUTO, Qt::LeftButton);
        QCOMPARE(boxes, QStringList{kAutoCalculationQuestion});
        QCOMPARE(s.cell(SheetFields::Price, 1), QStringLiteral("10,00"));
        QVERIFY(!s.window->FModified);
    }
};

KX_TEST_MAIN_LARGE_SCREEN(TestLiveImportFrmMemory)
#include "test_ULiveImportFrmMemory.moc"
