/*
 * Checks how a symbol text is split into cells, how the symbol dialog lays them out in a grid, and
 * how a choice is handed over. The settings in a temporary folder supply the cell size and the
 * symbols, with defaults where these are unusable, and the dialog derives its columns, rows and
 * window size from them. A chosen symbol leaves through OnSymbolChosen, and the dialog's result
 * tells whether one was passed. Settings must be written before the dialog is constructed with
 * that folder.
 */
#include "TestSupport.h"
#include "files/uUserMode.h"
#include "text/UAnsi.h"
#include "ui/dialogs/USymbolDlg.h"

#include <QAccessible>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSquareMetres = QStringLiteral("m\u00B2");

} // namespace

class TestSymbolDlg : public QObject {
    Q_OBJECT

private slots:
    void cells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("columns");

        QTest::newRow("group and letters") << QStringLiteral("(m\u00B2)ab") << QStringList{kSquareMetres, "a", "b"} << 3;
        QTest::newRow("single characters") << "abc" << QStringList{"a", "b", "c"} << 2;
        QTest::newRow("four bytes") << "abcd" << QStringList{"a", "b", "c", "d"} << 2;
        QTest::newRow("unclosed group runs to the end") << "a(bc" << QStringList{"a", "bc"} << 2;
        QTest::newRow("closing parenthesis alone is a cell") << "a)" << QStringList{"a", ")"} << 2;
        QTest::newRow("empty") << "" << QStringList() << 1;
    }

    void cells()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, cells);
        QFETCH(int, columns);
        QCOMPARE(SymbolCells(text), cells);
        QCOMPARE(SymbolColumns(text), columns);
    }

    void builtInSet()
    {
        const QString set = BuiltInSymbols();
        const QByteArray bytes = ToAnsi(set);
        QCOMPARE(bytes.size(), 68);
        // Plain char may be signed, in which case 0x84 would compare as a negative number without
        // the cast.
        QCOMPARE(static_cast<unsigned char>(bytes[0]), 0x84);
        QVERIFY(bytes.contains("(m\xB2)(m\xB3)"));
        const QStringList cells = SymbolCells(set);
        // The two groups take four bytes each but make one cell each: 68 - 8 + 2 = 62.
        QCOMPARE(cells.size(), 62);
        QCOMPARE(cells[52], kSquareMetres);
        QCOMPARE(cells[53], QStringLiteral("m\u00B3"));
        QCOMPARE(cells[54], QString(QChar(0x8D))); // the byte without a glyph survives
        QCOMPARE(cells.last(), QString(QChar(0xD8)));
        QCOMPARE(SymbolColumns(set), 9);
    }

    void cellSizeFromSettings_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("size");

        // The size is held within 20 to 50. Text that is no number gives the default of 30, and a
        // remark after the semicolon is ignored.
        QTest::newRow("below range") << QByteArray("10") << 20;
        QTest::newRow("above range") << QByteArray("99") << 50;
        QTest::newRow("inside range") << QByteArray("35") << 35;
        QTest::newRow("no integer") << QByteArray("gross") << 30;
        QTest::newRow("with remark") << QByteArray("24 ; Zellen") << 24;
    }

    void cellSizeFromSettings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, size);
        QTemporaryDir dir;
        // The file is written as raw bytes because WriteUserModeInt could not store a word or a
        // remark. The symbols use the single byte B2 for the raised two, as the settings file is
        // not UTF-8.
        QVERIFY(kxtest::writeFile(dir.filePath("UserMode.INI"),
                                  "[MODE]\r\nTSymbolDlg.Grid.XY=" + stored + "\r\nTSymbolDlg.ASCII.Chars=\"(m\xB2)ab\"\r\n"));
        TSymbolDlg dlg(nullptr, dir.path());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.CellSize(), size);
        QCOMPARE(dlg.Grid->columnWidth(0), size);
        QCOMPARE(dlg.Grid->rowHeight(0), size);
        QCOMPARE(dlg.Grid->columnCount(), 3);
        QCOMPARE(dlg.Grid->rowCount(), 1);
        QCOMPARE(dlg.CellText(0, 0), kSquareMetres);
        // CellText takes the column first and the row second, the reverse of QTableWidget's
        // item(row, column).
        QCOMPARE(dlg.CellText(1, 0), QStringLiteral("a"));
        QCOMPARE(dlg.CellText(2, 0), QStringLiteral("b"));
        // The window has room for one column and one row more than the grid holds, each a pixel
        // larger than the cell, but never less than 180 by 100. Size 50 gives 51 * 4 + 10 = 214 by
        // 51 * 2 + 56 = 158; size 20 gives 94 by 98, so both minimums apply.
        const int step = size + 1;
        QCOMPARE(dlg.width(), std::max(180, step * 4 + 10));
        QCOMPARE(dlg.height(), std::max(100, step * 2 + 41 + 15));
    }

    void defaultsWrittenBack()
    {
        QTemporaryDir dir;
        {
            // The inner block destroys the dialog before the settings are read, so the test does
            // not depend on the moment at which they are written.
            TSymbolDlg dlg(nullptr, dir.path());
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QCOMPARE(dlg.CellSize(), 30);
            QCOMPARE(dlg.Grid->columnCount(), 9);
            QCOMPARE(dlg.Grid->rowCount(), 7);
            QCOMPARE(dlg.CellText(7, 6), QString(QChar(0xD8))); // the last row holds 8 cells
            QCOMPARE(dlg.CellText(8, 6), QString());
            // Cells fill the grid row by row: index 52 in nine columns is row 5, column 7, since 5
            // * 9 + 7 = 52. The last index, 61, is row 6, column 7.
            QCOMPARE(dlg.CellText(7, 5), kSquareMetres);
            QCOMPARE(dlg.CellText(8, 5), QStringLiteral("m\u00B3"));
            QCOMPARE(dlg.width(), 31 * 10 + 10);
            QCOMPARE(dlg.height(), 31 * 8 + 41 + 15);
        }
        // The fallback of 0 differs from the default, so reading 30 proves that the key was
        // written.
        QCOMPARE(ReadUserModeInt(kSymbolGridXYKey, 0, dir.path()), 30);
        QCOMPARE(ReadUserModeText(kSymbolCharsKey, QString(), dir.path()), BuiltInSymbols());
        const QByteArray file = kxtest::readFile(dir.filePath("UserMode.INI"));
        QVERIFY(file.contains("TSymbolDlg.Grid.XY=30"));
        QVERIFY(file.contains("TSymbolDlg.ASCII.Chars=\"" + ToAnsi(BuiltInSymbols()) + "\""));
    }

    void emptyStoredTextFallsBack()
    {
        QTemporaryDir dir;
        WriteUserModeText(kSymbolCharsKey, QString(), dir.path());
        TSymbolDlg dlg(nullptr, dir.path());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.Grid->columnCount(), 9);
        QCOMPARE(dlg.CellText(0, 0), QString(QChar(0x201E))); // byte 84: the low double quote
    }

    void shrinkingFont()
    {
        QFont font(QStringLiteral("Verdana"), 14);
        font.setBold(true);
        // A text that already fits keeps its size; the font is only ever made smaller here.
        QCOMPARE(FitSymbolFont(font, QStringLiteral("a"), 50).pointSize(), 14);
        const QFont smaller = FitSymbolFont(font, QStringLiteral("m\u00B3 m\u00B3"), 30);
        QVERIFY(smaller.pointSize() < 14);
        QVERIFY(smaller.pointSize() >= 4);
        // Glyph widths depend on the fonts installed, so the test accepts either a text that fits
        // or the lower limit of 4 points, where shrinking stops even if the text is still too
        // wide.
        QVERIFY(QFontMetrics(smaller).horizontalAdvance(QStringLiteral("m\u00B3 m\u00B3")) <= 30
                || smaller.pointSize() == 4);
        QCOMPARE(FitSymbolFont(font, QStringLiteral("WWWWWWWWWW"), 5).pointSize(), 4);
    }

    // A screen reader reads the symbols as a table; each symbol also tells
    // its code points, for symbols a speech synthesiser has no word for.
    void symbolsAreAnAccessibleTable()
    {
        QTemporaryDir dir;
        WriteUserModeText(kSymbolCharsKey, QStringLiteral("(m\u00B2)ab"), dir.path());
        TSymbolDlg dlg(nullptr, dir.path());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(dlg.Grid);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Symbole"));
        QAccessibleInterface *first = table->tableInterface()->cellAt(0, 0);
        QCOMPARE(first->text(QAccessible::Name), kSquareMetres);
        QCOMPARE(first->text(QAccessible::Description), QStringLiteral("U+006D U+00B2"));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("accepted");

        // The first cell is current when the dialog opens, so Enter alone passes the square
        // metres.
        QTest::newRow("Enter") << "enter" << kSquareMetres << true;
        QTest::newRow("Right, Enter") << "right enter" << "a" << true;
        QTest::newRow("Right, Right, F3") << "right right f3" << "b" << true;
        // F3 must choose the current symbol even when the key goes to the cancel button instead of
        // the grid.
        QTest::newRow("F3 on a button") << "f3button" << kSquareMetres << true;
        QTest::newRow("double click") << "dblclick" << "a" << true;
        QTest::newRow("Fertig") << "done" << kSquareMetres << true;
        QTest::newRow("Abbruch") << "cancel" << "" << false;
        QTest::newRow("Escape") << "escape" << "" << false;
        QTest::newRow("empty cell passes nothing") << "down enter" << "" << false;
    }

    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, chosen);
        QFETCH(bool, accepted);

        QTemporaryDir dir;
        // Five cells in three columns: the second row has two empty cells.
        WriteUserModeText(kSymbolCharsKey, QStringLiteral("(m\u00B2)abcd"), dir.path());
        TSymbolDlg dlg(nullptr, dir.path());
        QStringList received;
        dlg.OnSymbolChosen = [&received](const QString &s) { received << s; };
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.Grid->columnCount(), 3);
        QCOMPARE(dlg.Grid->rowCount(), 2);
        // The step "down" matches no branch in the loop below; the cell is set here, and only
        // "enter" acts on it.
        if (action == "down enter")
            dlg.Grid->setCurrentCell(1, 2); // the second row holds c and d, its third cell nothing

        for (const QString &step : action.split(' ')) {
            if (step == "enter")
                QTest::keyClick(dlg.Grid, Qt::Key_Return);
            else if (step == "right")
                QTest::keyClick(dlg.Grid, Qt::Key_Right);
            else if (step == "f3")
                QTest::keyClick(dlg.Grid, Qt::Key_F3);
            else if (step == "f3button")
                QTest::keyClick(dlg.BtnCancel, Qt::Key_F3);
            else if (step == "escape")
                QTest::keyClick(dlg.Grid, Qt::Key_Escape);
            else if (step == "done")
                QTest::mouseClick(dlg.BtnDone, Qt::LeftButton);
            else if (step == "cancel")
                QTest::mouseClick(dlg.BtnCancel, Qt::LeftButton);
            else if (step == "dblclick") {
                // visualItemRect gives viewport coordinates, so the clicks go to the viewport. Row
                // 0, column 1 holds "a".
                const QRect cell = dlg.Grid->visualItemRect(dlg.Grid->item(0, 1));
                QTest::mouseClick(dlg.Grid->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(dlg.Grid->viewport(), Qt::LeftButton, {}, cell.center());
            }
        }
        // Comparing whole lists also catches a symbol that is passed twice. An empty cell closes
        // the dialog as well, but without a call and without Accepted.
        QCOMPARE(received, chosen.isEmpty() ? QStringList() : QStringList{chosen});
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    }
};

QTEST_MAIN(TestSymbolDlg)
#include "test_USymbolDlg.moc"
