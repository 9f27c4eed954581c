/*
 * Stores the texts and objects of a sheet in a map that holds only rows that have been written to.
 * Reading a missing row or column gives an empty result, while writing goes through EnsureRow,
 * which creates the row and widens it. SetCells, SetRowCount and ClearRows hand the call to the
 * attached view, if there is one; the Store methods and the row helpers work directly on the
 * storage. A row may be narrower than the column count, but its object list is at least as long as
 * its text list, which the loops over both rely on. The second line of a row lives in its column-0
 * object slot.
 */
#include "sheet/SheetData.h"

#include "text/UTextUtil.h"

#include <algorithm>

namespace {

constexpr int kMaxSparseRow = 134217727; // the sparse storage's largest row index

// Moves the element at from to to, shifting those between by one.
template <class V>
void RotateOne(V &v, int from, int to)
{
    // In A B C D, moving 0 to 2 gives B C A D, and moving 2 to 0 gives C A B D. Equal indices take
    // the else branch, which then changes nothing.
    if (from < to)
        std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    else
        std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
}

} // namespace

// --- columns -------------------------------------------------------------

const QString &TSheetData::FieldName(int ACol) const
{
    // The message names the highest valid index: 2 for three columns, -1 when there are none. The
    // returned reference holds only until the columns change.
    if (ACol < 0 || ACol >= ColCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::ListIndexMax).arg(ColCount() - 1));
    return m_fieldNames[static_cast<size_t>(ACol)];
}

void TSheetData::SetFieldName(int ACol, const QString &name)
{
    if (ACol < 0 || ACol >= ColCount())
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::ListIndexMax).arg(ColCount() - 1));
    m_fieldNames[static_cast<size_t>(ACol)] = name;
}

// With duplicate names the leftmost column wins.
int TSheetData::FieldIndex(const QString &FieldName) const
{
    for (size_t i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(FieldName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Existing rows are not widened here. Cells returns an empty text for the missing column until
// EnsureRow extends the row at a later write.
void TSheetData::AppendColumn(const QString &fieldName)
{
    m_fieldNames.push_back(fieldName);
}

void TSheetData::RemoveColumn(int index)
{
    if (index < 0 || index >= ColCount())
        return;
    m_fieldNames.erase(m_fieldNames.begin() + index);
    for (auto &entry : m_rows) {
        Row &row = *entry.second;
        // Rows too short to reach this column have nothing to remove. Erasing the object slot
        // deletes its object, so removing column 0 also drops the second line of the row.
        if (static_cast<size_t>(index) < row.texts.size()) {
            row.texts.erase(row.texts.begin() + index);
            row.objects.erase(row.objects.begin() + index);
        }
    }
}

void TSheetData::MoveColumn(int FromIndex, int ToIndex)
{
    const int n = ColCount();
    RotateOne(m_fieldNames, FromIndex, ToIndex);
    for (auto &entry : m_rows) {
        Row &row = *entry.second;
        // Rows may be shorter than the column count; the rotation needs both indices to exist.
        row.texts.resize(static_cast<size_t>(n));
        row.objects.resize(static_cast<size_t>(n));
        RotateOne(row.texts, FromIndex, ToIndex);
        RotateOne(row.objects, FromIndex, ToIndex);
    }
}

// --- rows and cells ------------------------------------------------------

void TSheetData::SetRowCount(int value)
{
    // The view gets the value unchanged. The lower limit is applied only on the direct path.
    if (m_view)
        m_view->ResizeRows(value);
    else
        StoreRowCount(std::max(kMinRowCount, value));
}

void TSheetData::StoreRowCount(int value)
{
    // Rows from value on are deleted with their objects: a count of 5 keeps rows 0 to 4. Growing
    // creates no rows, and kMinRowCount is not checked here.
    if (value < m_rowCount)
        m_rows.erase(m_rows.lower_bound(value), m_rows.end());
    m_rowCount = value;
}

void TSheetData::ClearRows()
{
    if (m_view) {
        m_view->ClearAllRows();
        return;
    }
    // Row 0 is the title row and stays. Row 1 is emptied but kept, and StoreRowCount then drops
    // the rows from 2 on.
    for (int r = 1; r < m_rowCount; ++r)
        ClearRow(r, 0);
    StoreRowCount(kMinRowCount);
}

TSheetData::Row *TSheetData::RowData(int r) const
{
    // Uses find and not the index operator, which would add an entry for each row that is merely
    // read.
    const auto it = m_rows.find(r);
    return it == m_rows.end() ? nullptr : it->second.get();
}

TSheetData::Row &TSheetData::EnsureRow(int r, int c)
{
    // Checked before the map is touched, so a refused row leaves no empty entry behind.
    if (r > kMaxSparseRow)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::ListIndexMax).arg(kMaxSparseRow));
    auto &slot = m_rows[r];
    if (!slot)
        slot = std::make_unique<Row>();
    // Wide enough for all columns and for c: with three columns, c = 0 gives 3 and c = 5 gives 6.
    // A row that is already wider is not cut.
    const size_t need = static_cast<size_t>(std::max(c + 1, ColCount()));
    if (slot->texts.size() < need) {
        slot->texts.resize(need);
        slot->objects.resize(need);
    }
    return *slot;
}

// ACol must not be negative, and it is not checked against the column count. The reference becomes
// invalid when the row is widened or dropped.
QString &TSheetData::CellSlot(int ACol, int ARow)
{
    return EnsureRow(ARow, ACol).texts[static_cast<size_t>(ACol)];
}

TLongTextObject2 *TSheetData::LongText(int ARow) const
{
    const Row *row = RowData(ARow);
    if (!row || row->objects.empty())
        return nullptr;
    // Gives null as well when column 0 holds an object of another type.
    return dynamic_cast<TLongTextObject2 *>(row->objects[0].get());
}

TLongTextObject2 &TSheetData::EnsureLongText(int ARow)
{
    // Passing column 0 guarantees one object slot even in a sheet without columns.
    Row &row = EnsureRow(ARow, 0);
    auto *longText = dynamic_cast<TLongTextObject2 *>(row.objects[0].get());
    if (!longText) {
        auto made = std::make_unique<TLongTextObject2>();
        longText = made.get();
        // An object of another type in this slot is deleted here, so pointers to it must no longer
        // be used.
        row.objects[0] = std::move(made);
    }
    return *longText;
}

QString TSheetData::Cells(int ACol, int ARow) const
{
    // Tested before the check for negative columns, which would otherwise turn the second line
    // into an empty text.
    if (ACol == -2) {
        const TLongTextObject2 *longText = LongText(ARow);
        return longText ? longText->Lines.join(QLatin1String("\r\n")) : QString();
    }
    if (ACol < 0 || ARow < 0)
        return QString();
    const Row *row = RowData(ARow);
    if (!row || static_cast<size_t>(ACol) >= row->texts.size())
        return QString();
    return row->texts[static_cast<size_t>(ACol)];
}

void TSheetData::SetCells(int ACol, int ARow, const QString &text)
{
    // A view must write with StoreCell or CellSlot; calling SetCells from WriteCell would come
    // straight back to the view.
    if (m_view)
        m_view->WriteCell(ACol, ARow, text);
    else
        StoreCell(ACol, ARow, text);
}

void TSheetData::StoreCell(int ACol, int ARow, const QString &text)
{
    // Column -1 reads as empty, and writing to it is silently ignored. Other invalid columns throw
    // below.
    if (ACol == -1)
        return;
    if (ACol == -2) {
        if (ARow < 0)
            throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
        EnsureLongText(ARow).Lines = SplitLines(text);
        return;
    }
    // Stricter than Cells, which returns an empty text for such indices. The row is not compared
    // with RowCount; its upper limit is the one in EnsureRow.
    if (ACol < 0 || ACol >= ColCount() || ARow < 0)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::IndexOutOfRange));
    CellSlot(ACol, ARow) = text;
}

// The pointer is only lent; the sheet still owns the object.
TSheetObject *TSheetData::Objects(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0)
        return nullptr;
    const Row *row = RowData(ARow);
    if (!row || static_cast<size_t>(ACol) >= row->objects.size())
        return nullptr;
    return row->objects[static_cast<size_t>(ACol)].get();
}

void TSheetData::SetObjects(int ACol, int ARow, std::unique_ptr<TSheetObject> object)
{
    // The object was passed by value, so it is deleted on return here. Unlike StoreCell, this
    // method rejects column -2.
    if (ACol == -1)
        return;
    if (ACol < 0 || ACol >= ColCount() || ARow < 0)
        throw EInvalidGridOperation(QString::fromUtf8(GridMessages::PutObjectUndefined));
    // Deletes the former object of the slot; a null object just empties it. In column 0 this also
    // replaces the second line. The view is not told.
    EnsureRow(ARow, ACol).objects[static_cast<size_t>(ACol)] = std::move(object);
}

void TSheetData::ClearRow(int ARow, int fromCol)
{
    Row *row = RowData(ARow);
    if (!row)
        return;
    for (size_t c = static_cast<size_t>(std::max(0, fromCol)); c < row->texts.size(); ++c) {
        row->texts[c].clear();
        row->objects[c].reset();
    }
    // Matters when fromCol is above 0: column 0 then keeps its text and object, but the second
    // line is emptied. From column 0 on, the loop has already deleted that object.
    if (TLongTextObject2 *longText = LongText(ARow))
        longText->Lines.clear();
}

void TSheetData::EmptyRowTexts(int ARow)
{
    if (Row *row = RowData(ARow)) {
        for (QString &t : row->texts)
            t.clear();
        if (TLongTextObject2 *longText = LongText(ARow))
            longText->Lines.clear();
    }
}

void TSheetData::CopyRow(int from, int to)
{
    const Row *src = RowData(from);
    // A missing source counts as an empty row. The target's texts are emptied, but no row is
    // created for it.
    if (!src) {
        EmptyRowTexts(to);
        return;
    }
    const TLongTextObject2 *srcLongText = LongText(from);
    Row &dst = EnsureRow(to, ColCount() - 1);
    src = RowData(from);
    dst.texts = src->texts;
    // Only grows the list, because shortening it would delete objects that belong to the target
    // row.
    if (dst.objects.size() < dst.texts.size())
        dst.objects.resize(dst.texts.size());
    // Copies the lines and not the object, so the two rows can be edited independently. If the
    // source has no second line, an existing one in the target is emptied.
    if (srcLongText)
        EnsureLongText(to).Lines = srcLongText->Lines;
    else if (TLongTextObject2 *dstLongText = LongText(to))
        dstLongText->Lines.clear();
}

void TSheetData::MoveRow(int FromIndex, int ToIndex)
{
    const int lo = std::min(FromIndex, ToIndex);
    const int hi = std::max(FromIndex, ToIndex);
    // Takes the affected rows out of the map, with null for a missing one, so gaps move along like
    // rows. Only ownership changes hands; the row contents are not copied.
    std::vector<std::unique_ptr<Row>> span;
    for (int r = lo; r <= hi; ++r) {
        auto it = m_rows.find(r);
        if (it != m_rows.end()) {
            span.push_back(std::move(it->second));
            m_rows.erase(it);
        } else {
            span.push_back(nullptr);
        }
    }
    // Indices are relative to lo. Moving row 5 to 3 rotates 2 to 0, after which the old rows 3 and
    // 4 are rows 4 and 5.
    RotateOne(span, FromIndex - lo, ToIndex - lo);
    for (int r = lo; r <= hi; ++r)
        if (span[static_cast<size_t>(r - lo)])
            m_rows[r] = std::move(span[static_cast<size_t>(r - lo)]);
}

// --- user values ---------------------------------------------------------

QString TSheetData::GetUserValue(int ARow, const QString &Name) const
{
    const int c = FieldIndex(UserValuesField);
    if (c < 0)
        return QString();
    for (const QString &line : SplitLines(Cells(c, ARow)))
        if (NameOf(line).compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return QString();
}

void TSheetData::SetUserValue(int ARow, const QString &Name, const QString &Value)
{
    // Without the user-values column the value is dropped silently.
    const int c = FieldIndex(UserValuesField);
    if (c < 0)
        return;
    QStringList lines = SplitLines(Cells(c, ARow));
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first line with this name is changed or removed; further ones with the same
        // name stay.
        if (NameOf(lines[i]).compare(Name, Qt::CaseInsensitive) == 0) {
            at = i;
            break;
        }
    }
    if (Value.isEmpty()) {
        if (at >= 0)
            lines.removeAt(at);
    } else if (at >= 0) {
        // The line takes over the caller's spelling of the name, which may differ in case from the
        // old one.
        lines[at] = Name + QLatin1Char('=') + Value;
    } else {
        lines.append(Name + QLatin1Char('=') + Value);
    }
    lines.removeAll(QString());
    // Goes through SetCells and not StoreCell, so an attached view sees the change as an ordinary
    // cell write.
    SetCells(c, ARow, JoinLines(lines));
}

QChar TSheetData::RowMarker(int ARow) const
{
    // Leading blanks do not count: "  *x" gives "*". The test for empty text must come before
    // at(0), which needs at least one character.
    const QString t = Cells(0, ARow).trimmed();
    return t.isEmpty() ? QChar() : t.at(0);
}
