// Column layout files: the bytes written and the widths restored from
// damaged, foreign and older files.

#include "TestSupport.h"
#include "ui/grid/DataGrid.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// TColumn-1, Position, Description1, PRICE, a hidden OrgRow and LÖHNE.
void buildSheet(TDataGrid &g, bool withLoehne = false)
{
    g.Columns().Clear();
    // The order counts: roundTripAndNoEvents addresses PRICE as column 3, OrgRow as 4 and LÖHNE as
    // 5.
    const QList<QPair<QString, int>> columns = {
        {"TColumn-1", 10}, {"Position", 74}, {"Description1", 62}, {"PRICE", 93}, {"OrgRow", -1}};
    for (const auto &c : columns) {
        TColumn *col = g.Columns().Add();
        col->SetFieldName(c.first);
        col->SetWidth(c.second);
    }
    if (withLoehne) {
        TColumn *col = g.Columns().Add();
        col->SetFieldName(QStringLiteral("LÖHNE"));
        col->SetWidth(69);
    }
}

QByteArray save(const TDataGrid &g)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    g.Columns().SaveColumnLayout(buffer);
    return buffer.data();
}

void load(TDataGrid &g, const QByteArray &bytes, bool keepHidden = true)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The device is left at its end, so LoadColumnLayout has to rewind it before reading. The
    // check below also wants it back at 0 afterwards.
    buffer.seek(data.size());
    g.Columns().LoadColumnLayout(buffer, keepHidden);
    QCOMPARE(buffer.pos(), 0);
}

} // namespace

// Each test builds its own grid, so no width carries over from one to the next.
class TestColumnLayout : public QObject {
    Q_OBJECT

private slots:
    void exampleFileByteForByte()
    {
        TDataGrid g;
        buildSheet(g);
        const QByteArray golden = kxtest::readFile(kxtest::sourceDir() + "/tests/ui/grid/data/example.COL");
        // An empty file is reported here, not as a confusing difference in the comparison below.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(save(g), golden);

        // The same through a real file, as the windows write it.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("zelka01.COL")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.Columns().SaveColumnLayout(file);
        // Closing flushes QFile's buffer; read back earlier, the file could still lack bytes.
        file.close();
        QCOMPARE(kxtest::readFile(file.fileName()), golden);
    }

    void namesInWindows1252AndDuplicates()
    {
        TDataGrid g;
        buildSheet(g, true);
        // Ö has to go out as the single byte D6, where UTF-8 would give the two bytes C3 96. The
        // hex escape in the literal ends by itself, as H is not a hex digit.
        QVERIFY(save(g).endsWith(QByteArray("L\xD6HNE=69\r\n")));

        // The twin differs from Position in case only. Saving gives both one line, which keeps the
        // place and spelling of the first column but takes the width of the last: 55 instead of
        // 74.
        TColumn *twin = g.Columns().Add();
        twin->SetFieldName(QStringLiteral("position"));
        twin->SetWidth(55);
        const QByteArray bytes = save(g);
        QVERIFY(bytes.startsWith("TColumn-1=10\r\nPosition=55\r\nDescription1=62\r\n"));
        // Searching without the first letter counts "Position=" and "position=" alike.
        QCOMPARE(bytes.count("osition="), 1);
    }

    void saveErrorsAreSwallowed()
    {
        TDataGrid g;
        QBuffer closed;
        g.Columns().SaveColumnLayout(closed); // not open: nothing written, no error
        QCOMPARE(closed.data(), QByteArray());
    }

    // Each row gives the file's bytes, the keepHidden flag, the column to look at and its width
    // after loading. Before loading, Position is 74 wide, PRICE 93 and OrgRow hidden, so a row
    // expecting one of these values shows that the file left the column alone.
    void loadEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("keepHidden");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");

        QTest::newRow("plain") << QByteArray("Position=120\r\n") << true << "Position" << 120;
        // Text that is no number falls back to 20, while real numbers that are too small, such as
        // 5, 0 and -7, are raised to 10. The value -1 is exempt, as it means hidden.
        QTest::newRow("letters give 20") << QByteArray("Position=abc\r\n") << true << "Position" << 20;
        QTest::newRow("empty value gives 20") << QByteArray("Position=\r\n") << true << "Position" << 20;
        QTest::newRow("5 gives 10") << QByteArray("Position=5\r\n") << true << "Position" << 10;
        QTest::newRow("0 gives 10") << QByteArray("Position=0\r\n") << true << "Position" << 10;
        QTest::newRow("-7 gives 10") << QByteArray("Position=-7\r\n") << true << "Position" << 10;
        QTest::newRow("-1 hides a visible column") << QByteArray("Position=-1\r\n") << true << "Position" << -1;
        // keepHidden protects columns that are hidden in the grid. It does not stop the file from
        // hiding a visible one, as the row before shows.
        QTest::newRow("hidden stays hidden") << QByteArray("OrgRow=80\r\n") << true << "OrgRow" << -1;
        QTest::newRow("hidden restored without KeepHidden") << QByteArray("OrgRow=80\r\n") << false << "OrgRow" << 80;
        QTest::newRow("lower-case name matches") << QByteArray("price=120\r\n") << true << "PRICE" << 120;
        QTest::newRow("column 0 never restored") << QByteArray("TColumn-1=50\r\n") << true << "TColumn-1" << 10;
        QTest::newRow("line without =") << QByteArray("Position\r\nPosition120\r\n") << true << "Position" << 74;
        QTest::newRow("unknown names") << QByteArray("Nothing=5\r\nOther=7\r\n") << true << "Position" << 74;
        // Duplicates are settled the other way round than in saving: here the first line's 40
        // stays.
        QTest::newRow("first of two lines wins") << QByteArray("Position=40\r\nPOSITION=50\r\n") << true << "Position"
                                                 << 40;
        QTest::newRow("text after NUL ignored") << QByteArray("Position=40\r\n\0PRICE=50\r\n", 25) << true << "PRICE"
                                                << 93;
        QTest::newRow("CR alone ends a line") << QByteArray("Position=41\rPRICE=51") << true << "PRICE" << 51;
        QTest::newRow("LF alone ends a line") << QByteArray("Position=41\nPRICE=52\n") << true << "PRICE" << 52;
        QTest::newRow("Windows-1252 name") << QByteArray("L\xD6HNE=77\r\n") << true << QStringLiteral("LÖHNE") << 77;
        QTest::newRow("blank before value") << QByteArray("Position= 88\r\n") << true << "Position" << 88;
        // 99999999999 does not fit into a 32-bit int and is treated like letters, not capped.
        // 50000 in the next row fits and is cut to 32767.
        QTest::newRow("overflow gives 20") << QByteArray("Position=99999999999\r\n") << true << "Position" << 20;
        QTest::newRow("very wide is capped") << QByteArray("Position=50000\r\n") << true << "Position" << 32767;
        QTest::newRow("empty file") << QByteArray() << true << "Position" << 74;
    }

    void loadEdgeCases()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, keepHidden);
        QFETCH(QString, field);
        QFETCH(int, expected);
        TDataGrid g;
        // LÖHNE is included for the row with the Windows-1252 name.
        buildSheet(g, true);
        load(g, file, keepHidden);
        QCOMPARE(g.ColWidths(g.FieldIndex(field)), expected);
        // A bracket left open by the load would keep later cell writes silent.
        QVERIFY(!g.IsUpdating());
    }

    void onlyColumnZeroChangesNothing()
    {
        TDataGrid g;
        buildSheet(g);
        const QByteArray before = save(g);
        // The line names column 0, whose width is not restored, so the saved bytes must still hold
        // the old 10.
        load(g, "TColumn-1=300\r\n");
        QCOMPARE(save(g), before);
    }

    void roundTripAndNoEvents()
    {
        TDataGrid g;
        buildSheet(g, true);
        g.SetColWidth(1, 140);
        g.SetColWidth(3, 12);
        const QByteArray saved = save(g);
        // All three widths are moved away from the saved 140, 12 and 69, so that the checks below
        // can pass only if the load brings them back.
        g.SetColWidth(1, 20);
        g.SetColWidth(3, 200);
        g.SetColWidth(5, 33);
        // Done before the handlers are attached, so this move is not counted.
        g.SetRow(3);
        int events = 0;
        g.OnSelectCell.Set(&g, [&](TDataGrid *, int, int, bool &) { ++events; });
        QObject::connect(&g, &TDataGrid::OnClick, &g, [&] { ++events; });
        load(g, saved);
        QCOMPARE(events, 0);
        QCOMPARE(g.Row(), 3); // the bracket closes without moving the current cell
        QCOMPARE(g.ColWidths(1), 140);
        QCOMPARE(g.ColWidths(3), 12);
        QCOMPARE(g.ColWidths(4), -1);
        QCOMPARE(g.ColWidths(5), 69);
        QCOMPARE(save(g), saved);
    }
};

QTEST_MAIN(TestColumnLayout)
#include "test_ColumnLayout.moc"
