// The grid's data without a grid: columns by field name, sparse rows, owned
// objects, the user values of a row and the routing of writes through a view.

#include "sheet/SheetData.h"

#include <QtTest>

namespace {

// Counts its own destruction, so a test sees when the sheet frees an object.
class TCounted final : public TSheetObject {
public:
    // The counter is held by reference, so it has to outlive each object built on it. The tests
    // declare it ahead of the sheet, which is therefore destroyed first.
    explicit TCounted(int &deaths) : m_deaths(deaths) {}
    ~TCounted() override { ++m_deaths; }

private:
    int &m_deaths;
};

// Columns are appended in list order and the list starts at column 0, so a name's place in the
// list is its column index in the tests below. The row count includes row 0; data starts at row 1.
std::unique_ptr<TSheetData> sheetOf(const QStringList &fields, int rows)
{
    auto sheet = std::make_unique<TSheetData>();
    for (const QString &f : fields)
        sheet->AppendColumn(f);
    sheet->SetRowCount(rows);
    return sheet;
}

// A view that records what reaches it and then stores it, as a grid does.
class TRecordingView final : public TSheetView {
public:
    // From here on the sheet's public writes arrive at this view. Declare the view after the
    // sheet, so that it goes first and can still detach itself.
    explicit TRecordingView(TSheetData &data) : m_data(data) { m_data.AttachView(this); }
    ~TRecordingView() { m_data.AttachView(nullptr); }
    void WriteCell(int ACol, int ARow, const QString &text) override
    {
        log << QStringLiteral("write %1,%2 '%3'").arg(ACol).arg(ARow).arg(text);
        // Stores through CellSlot because SetCells on an attached sheet leads back to WriteCell
        // and would recurse without end. StoreRowCount stands in for SetRowCount below for the
        // same reason.
        m_data.CellSlot(ACol, ARow) = text;
    }
    void ResizeRows(int count) override
    {
        log << QStringLiteral("rows %1").arg(count);
        m_data.StoreRowCount(count);
    }
    // Logs without clearing anything, so the rows keep their contents after ClearRows. The last
    // check of writesRunThroughTheView relies on that.
    void ClearAllRows() override { log << QStringLiteral("clear"); }
    QStringList log;

private:
    TSheetData &m_data;
};

} // namespace

class TestSheetData : public QObject {
    Q_OBJECT

private slots:
    void fieldIndexIgnoresCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("exact") << "PRICE" << 2;
        QTest::newRow("lower") << "price" << 2;
        // Needs case folding beyond ASCII: ö has to match the Ö of the column name.
        QTest::newRow("umlaut lower") << "löhne" << 3;
        // Matches both "Benutzer" at 4 and "BENUTZER" at 5; the lower index wins.
        QTest::newRow("first of two alike") << "benutzer" << 4;
        QTest::newRow("missing") << "Nothing" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void fieldIndexIgnoresCase()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        const auto sheet = sheetOf({"TColumn-1", "Position", "PRICE", "LÖHNE", "Benutzer", "BENUTZER"}, 2);
        QCOMPARE(sheet->FieldIndex(name), index);
    }

    // Reading outside the columns gives an empty string, while writing there throws. Column -1,
    // which FieldIndex returns for an unknown name, is the exception: a write to it is dropped
    // silently.
    void cellsAreSparseAndChecked()
    {
        const auto sheet = sheetOf({"A", "B"}, 3);
        QCOMPARE(sheet->RowCount(), 3);
        sheet->SetCells(1, 500, QStringLiteral("far")); // rows beyond RowCount are kept
        QCOMPARE(sheet->Cells(1, 500), QStringLiteral("far"));
        QCOMPARE(sheet->Cells(0, 500), QString());
        QCOMPARE(sheet->Cells(-1, 1), QString());
        QCOMPARE(sheet->Cells(7, 1), QString());
        sheet->SetCells(-1, 1, QStringLiteral("ignored"));
        // Two columns have the indexes 0 and 1, so 2 is the first one out of range.
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, sheet->SetCells(2, 1, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, sheet->SetCells(0, -3, QStringLiteral("x")));
        // A count below the minimum is raised to kMinRowCount, not refused.
        sheet->SetRowCount(0);
        QCOMPARE(sheet->RowCount(), TSheetData::kMinRowCount);
        QCOMPARE(sheet->Cells(1, 500), QString()); // dropped with its row
    }

    // A row's user values share one cell as name=value lines. A write normalises the whole cell:
    // every line ends in CRLF afterwards, whatever ended it before.
    void userValues_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("into empty") << "" << "VOBROWUID" << "12" << "VOBROWUID=12\r\n";
        QTest::newRow("appended") << "Notiz=Hof\r\n" << "VOBROWUID" << "5" << "Notiz=Hof\r\nVOBROWUID=5\r\n";
        QTest::newRow("replaced in place, new spelling") << "VOBROWUID=1\r\nNotiz=Hof\r\n" << "vobrowuid" << "2"
                                                         << "vobrowuid=2\r\nNotiz=Hof\r\n";
        // An empty value deletes the line, so "a" takes out A=1. The blank line goes too, and B=2
        // gains the line end it lacked.
        QTest::newRow("empty removes, blank lines go") << "A=1\r\n\r\nB=2" << "a" << "" << "B=2\r\n";
        QTest::newRow("LF and CR lines") << "A=1\nB=2\rC=3" << "B" << "9" << "A=1\r\nB=9\r\nC=3\r\n";
        // Only the first equals sign separates name from value, so reading X returns a=b.
        QTest::newRow("value with equals sign") << "" << "X" << "a=b" << "X=a=b\r\n";
    }
    void userValues()
    {
        QFETCH(QString, cell);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, written);
        const auto sheet = sheetOf({"TColumn-1", "benutzer"}, 2);
        sheet->SetCells(1, 1, cell);
        sheet->SetUserValue(1, name, value);
        QCOMPARE(sheet->Cells(1, 1), written);
        // Reads back with the name in upper case, so the lookup must ignore case as the write
        // does. After a removal the expected value is empty.
        QCOMPARE(sheet->GetUserValue(1, name.toUpper()), value);
    }

    // With no "benutzer" column there is nowhere to keep the value: the write is dropped without
    // an exception and no other cell receives it.
    void userValuesWithoutTheirColumn()
    {
        const auto sheet = sheetOf({"TColumn-1", "Position"}, 2);
        sheet->SetUserValue(1, QStringLiteral("A"), QStringLiteral("1"));
        QCOMPARE(sheet->GetUserValue(1, QStringLiteral("A")), QString());
        QCOMPARE(sheet->Cells(1, 1), QString());
    }

    // Seven objects are created in all, and deaths is followed up to 7, so each is freed exactly
    // once and at the moment its slot is lost.
    void objectsAreOwned()
    {
        int deaths = 0;
        const auto sheet = sheetOf({"M", "A", "B"}, 6);
        for (int r = 1; r <= 5; ++r)
            sheet->SetObjects(0, r, std::make_unique<TCounted>(deaths));
        sheet->SetObjects(2, 1, std::make_unique<TCounted>(deaths));

        sheet->SetObjects(0, 1, std::make_unique<TCounted>(deaths)); // replaced
        QCOMPARE(deaths, 1);
        sheet->SetObjects(0, 1, nullptr);
        QCOMPARE(deaths, 2);
        sheet->RemoveColumn(2);
        QCOMPARE(deaths, 3);
        const TSheetObject *third = sheet->Objects(0, 3);
        // Rows 4 and 5 move up by one to fill the gap, so rows 2 to 5 still hold four objects and
        // none is freed.
        sheet->MoveRow(3, 5); // travels with its row
        QCOMPARE(sheet->Objects(0, 5), third);
        QCOMPARE(deaths, 3);
        sheet->ClearRow(2, 1); // from column 1 on: the marker's object stays
        QVERIFY(sheet->Objects(0, 2));
        sheet->ClearRow(2, 0);
        QCOMPARE(deaths, 4);
        // Rows 0 to 3 remain, which leaves a single object, in row 3, for ClearRows to free.
        sheet->SetRowCount(4); // rows 4 and 5 go
        QCOMPARE(deaths, 6);
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, sheet->SetObjects(3, 1, nullptr));
        sheet->ClearRows();
        QCOMPARE(deaths, 7);
        QCOMPARE(sheet->RowCount(), TSheetData::kMinRowCount);
    }

    // Column -2 addresses a row's two-line text. Its second line is kept as a TLongTextObject2 in
    // the object slot of column 0, so it displaces whatever object was there, and the line end
    // after the last line is not kept.
    void secondLineLivesInTheMarkerSlot()
    {
        int deaths = 0;
        const auto sheet = sheetOf({"M", "A"}, 3);
        sheet->SetObjects(0, 1, std::make_unique<TCounted>(deaths));
        sheet->SetCells(-2, 1, QStringLiteral("eins\r\nzwei\r\n"));
        QCOMPARE(deaths, 1); // the second line takes the slot
        QCOMPARE(sheet->Cells(-2, 1), QStringLiteral("eins\r\nzwei"));
        QVERIFY(sheet->ObjectAs<TLongTextObject2>(0, 1));
        sheet->CopyRow(1, 2);
        QCOMPARE(sheet->Cells(-2, 2), QStringLiteral("eins\r\nzwei"));
        // Without that object column -2 reads as empty altogether, the first line included. Row 2
        // got its text from CopyRow.
        sheet->SetObjects(0, 1, nullptr);
        QCOMPARE(sheet->Cells(-2, 1), QString());
    }

    void columnsMoveWithTheirCells()
    {
        const auto sheet = sheetOf({"M", "A", "B", "C"}, 2);
        sheet->SetCells(1, 1, QStringLiteral("a"));
        sheet->SetCells(3, 1, QStringLiteral("c"));
        // The second argument is the final index: M,A,B,C becomes M,B,C,A, so the text "c" slides
        // from column 3 to 2. The move back restores the first order.
        sheet->MoveColumn(1, 3);
        QCOMPARE(sheet->FieldIndex(QStringLiteral("A")), 3);
        QCOMPARE(sheet->Cells(3, 1), QStringLiteral("a"));
        QCOMPARE(sheet->Cells(2, 1), QStringLiteral("c"));
        sheet->MoveColumn(3, 1);
        QCOMPARE(sheet->FieldName(1), QStringLiteral("A"));
        QCOMPARE(sheet->Cells(1, 1), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(EInvalidGridOperation, sheet->FieldName(4));
    }

    // A shown sheet: writes made through the data reach the view's rules.
    void writesRunThroughTheView()
    {
        const auto sheet = sheetOf({"M", "benutzer"}, 2);
        TRecordingView view(*sheet);
        sheet->SetCells(1, 1, QStringLiteral("x"));
        // The user value reaches the view as one write of the complete cell text. The existing "x"
        // has no equals sign and is still kept as a line of its own.
        sheet->SetUserValue(1, QStringLiteral("U"), QStringLiteral("7"));
        sheet->SetRowCount(4);
        sheet->ClearRows();
        QCOMPARE(view.log, QStringList({"write 1,1 'x'", "write 1,1 'x\r\nU=7\r\n'", "rows 4", "clear"}));
        QCOMPARE(sheet->GetUserValue(1, QStringLiteral("u")), QStringLiteral("7"));
    }
};

QTEST_GUILESS_MAIN(TestSheetData)
#include "test_SheetData.moc"
