#pragma once

// TSheetData: the data of a grid without the grid. Named columns, a row
// count, sparse text storage per row, one owned object per cell, the user
// values of a row and the case-blind lookup of a column by its field name.
// Core code (the memory store, the import document, the printout, the
// command-line tool) reads and writes a sheet through this class alone; a
// TDataGrid shows and edits one.
//
// A sheet document (USheetDocument.h) attaches itself as the data's view:
// cell writes, row-count changes and clearing then run through the
// document's rules and notices. Without a view they go straight into the
// storage.

#include "text/UErrors.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// Messages of the grid's base layer.
namespace GridMessages {
inline const char *const IndexOutOfRange = "Gitterindex außerhalb des zulässigen Bereichs";
inline const char *const FixedColsTooBig = "Die Anzahl fester Spalten muß kleiner sein als die Spaltenanzahl";
inline const char *const FixedRowsTooBig = "Die Anzahl fester Zeilen muß kleiner sein als die Zeilenanzahl";
inline const char *const TooManyDeleted = "Zu viele Zeilen oder Spalten gelöscht";
inline const char *const GridTooLarge = "Gitter zu groß für Operation";
inline const char *const ListIndexMax = "Der Index der Liste überschreitet das Maximum (%1)";
inline const char *const PutObjectUndefined = "PutObject auf undefiniertes Element";
} // namespace GridMessages

// Raised for grid indices out of range and the other base-layer faults.
class EInvalidGridOperation : public EKXError {
public:
    using EKXError::EKXError;
};

// What a cell's object slot holds; the sheet owns it and deletes it with its
// row, its column or when another object takes the slot.
class TSheetObject {
public:
    virtual ~TSheetObject() = default;
};

// The second line of a row, kept in the row's column-0 object slot.
struct TLongTextObject2 final : TSheetObject {
    QStringList Lines;
};

// An object slot holding a value of any movable type.
template <class T>
class TSheetValue final : public TSheetObject {
public:
    explicit TSheetValue(T value) : Value(std::move(value)) {}
    T Value;
};

// What runs the data's writes through its rules.
class TSheetView {
public:
    virtual void WriteCell(int ACol, int ARow, const QString &text) = 0;
    virtual void ResizeRows(int count) = 0;
    virtual void ClearAllRows() = 0;

protected:
    ~TSheetView() = default;
};

class TSheetData {
public:
    static constexpr int kMinRowCount = 2; // the title row and one data row
    // The column whose cell holds a row's user values.
    static inline const QString UserValuesField = QStringLiteral("benutzer");

    TSheetData() = default;
    TSheetData(const TSheetData &) = delete;
    TSheetData &operator=(const TSheetData &) = delete;

    // --- columns ---------------------------------------------------------
    int ColCount() const { return static_cast<int>(m_fieldNames.size()); }
    const QString &FieldName(int ACol) const; // throws for an index out of range
    void SetFieldName(int ACol, const QString &name);
    int FieldIndex(const QString &FieldName) const; // ignores case, -1 when none
    void AppendColumn(const QString &fieldName);
    void RemoveColumn(int index); // with its cells and objects
    void MoveColumn(int FromIndex, int ToIndex); // indices checked by the caller

    // --- rows and cells --------------------------------------------------
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int value); // below kMinRowCount gives kMinRowCount
    // Empties every row below the title row and leaves one data row.
    void ClearRows();
    QString Cells(int ACol, int ARow) const; // -1 gives "", -2 the second line
    void SetCells(int ACol, int ARow, const QString &text);
    TSheetObject *Objects(int ACol, int ARow) const;
    void SetObjects(int ACol, int ARow, std::unique_ptr<TSheetObject> object);
    template <class T>
    T *ObjectAs(int ACol, int ARow) const { return dynamic_cast<T *>(Objects(ACol, ARow)); }

    // User values: "Name=Value" lines of the row's "benutzer" cell, names
    // compared ignoring case; an empty value removes the line.
    QString GetUserValue(int ARow, const QString &Name) const;
    void SetUserValue(int ARow, const QString &Name, const QString &Value);
    QChar RowMarker(int ARow) const; // first character of the trimmed column-0 text, or null

    // --- for the view: the storage itself, no rules run ------------------
    void AttachView(TSheetView *view) { m_view = view; }
    void StoreRowCount(int value); // drops the rows from value on
    void StoreCell(int ACol, int ARow, const QString &text);
    QString &CellSlot(int ACol, int ARow); // creates the row; checks the sparse limit
    TLongTextObject2 *LongText(int ARow) const;  // the row's second line, or null
    TLongTextObject2 &EnsureLongText(int ARow);
    void ClearRow(int ARow, int fromCol);        // texts and objects from fromCol on
    void CopyRow(int from, int to);              // texts and second line; other objects stay
    void EmptyRowTexts(int ARow);                // texts and second line, objects stay
    void MoveRow(int FromIndex, int ToIndex);    // indices checked by the caller

private:
    struct Row {
        std::vector<QString> texts;
        std::vector<std::unique_ptr<TSheetObject>> objects;
    };

    Row *RowData(int r) const;
    Row &EnsureRow(int r, int c);

    std::vector<QString> m_fieldNames;
    std::map<int, std::unique_ptr<Row>> m_rows;
    int m_rowCount = kMinRowCount;
    TSheetView *m_view = nullptr;
};
