#pragma once

#include "json/UKXJSON.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>

// The program's own documents member by member: the order document from the
// host, the calculation file with its calculation items (also the records of
// the calculation memory) and the line lists of the sheet's hidden cells.
// The member names are the interface with the host and with earlier files.

namespace OrderMembers {
inline constexpr QStringView Order = u"Order";
inline constexpr QStringView LUID = u"LUID";
inline constexpr QStringView PrintName = u"PrintName";
inline constexpr QStringView Adress = u"Adress";
inline constexpr QStringView AdressSmart = u"AdressSmart";
inline constexpr QStringView Parts = u"Parts";
// Members of one element of "Parts".
inline constexpr QStringView Row = u"Row";
inline constexpr QStringView TypLine = u"TypLine";
inline constexpr QStringView Position = u"Position";
inline constexpr QStringView Description1 = u"Description1";
inline constexpr QStringView Description2 = u"Description2";
inline constexpr QStringView Quantity = u"Quantity";
inline constexpr QStringView Unit = u"Unit";
inline constexpr QStringView Price = u"Price";
inline constexpr QStringView User = u"User";
inline constexpr QStringView LongText = u"LongText";
inline constexpr QStringView Number = u"Number";
inline constexpr QStringView TaxRate = u"TaxRate";
inline constexpr QStringView DeliverNumber = u"DeliverNumber";
inline constexpr QStringView SerialNumber = u"SerialNumber";
inline constexpr QStringView Rabatt = u"Rabatt";
inline constexpr QStringView L2 = u"L2";
inline constexpr QStringView Total = u"Total";
} // namespace OrderMembers

// Line types that the sheet does not show: "t", "d", "a", "-" and the single
// character 0x81.
bool IsHiddenLineType(QStringView typLine);

// The program's own entry among the name=value lines of a line's "User".
inline constexpr QStringView kUserValueRowUID = u"VOBROWUID";

namespace CalcMembers {
inline constexpr QStringView Items = u"Items";
inline constexpr QStringView Time = u"TIME";
inline constexpr QStringView IntTime = u"INT_TIME";
inline constexpr QStringView Loehne = u"LÖHNE";
inline constexpr QStringView IntLoehne = u"INT_LÖHNE";
inline constexpr QStringView Stoffe = u"STOFFE";
inline constexpr QStringView IntStoffe = u"INT_STOFFE";
inline constexpr QStringView Geraete = u"GERÄTE";
inline constexpr QStringView IntGeraete = u"INT_GERÄTE";
inline constexpr QStringView Sonstiges = u"SONSTIGES";
inline constexpr QStringView IntSonstiges = u"INT_SONSTIGES";
inline constexpr QStringView Hash = u"HASH";
inline constexpr QStringView RowUID = u"ROWUID";
inline constexpr QStringView InfoText = u"INFOTEXT";

// The ten calculation members, in file order; they are also the field names
// of the sheet columns they come from and go back to.
inline constexpr int kCalcValueCount = 10;
inline constexpr std::array<QStringView, kCalcValueCount> kCalcValues = {
    Time, IntTime, Loehne, IntLoehne, Stoffe, IntStoffe, Geraete, IntGeraete, Sonstiges, IntSonstiges,
};
// The five line-list members among them.
inline constexpr std::array<QStringView, 5> kLineLists = {IntTime, IntLoehne, IntStoffe, IntGeraete, IntSonstiges};
} // namespace CalcMembers

namespace LineListMembers {
inline constexpr QStringView Items = u"Items";
inline constexpr QStringView Quantity = u"Quantity";
inline constexpr QStringView Description1 = u"Description1";
inline constexpr QStringView Factor = u"Factor";
inline constexpr QStringView Price = u"Price";
inline constexpr QStringView Time = u"Time";
} // namespace LineListMembers

// One row's calculation: what a calculation item holds, all text.
struct TCalcItem {
    std::array<QString, CalcMembers::kCalcValueCount> Values; // in kCalcValues order
    QString Hash;     // the row's RowKey
    QString RowUID;   // the row's "VOBROWUID", empty when none
    QString InfoText; // the row's "Description1"

    QString &Value(QStringView member);
    const QString &Value(QStringView member) const;
    // Whether time, wages, materials or equipment is filled (the rows the
    // calculation memory stores).
    bool HasCalculation() const;
    bool operator==(const TCalcItem &) const = default;
};

// A calculation item object with its thirteen members in file order.
std::unique_ptr<TKXJSON> NewCalcItem(const TCalcItem &item);
// Every member read with MemberText; missing ones are empty.
TCalcItem ReadCalcItem(const TKXCustomJSON *item);
// The compact text of a calculation item: the record of the memory store.
QString CalcItemText(const TCalcItem &item);

// An item matches a row when the row's unique number is non-empty and equals
// its "ROWUID", or the row's key is non-empty and equals its "HASH".
bool ItemMatchesRow(const TKXCustomJSON *item, const QString &rowUID, const QString &rowKey);
// The first item of the list that matches, or nullptr.
TKXCustomJSON *FindCalcItem(const TKXCustomJSON *items, const QString &rowUID, const QString &rowKey);

// FindCalcItem for many rows: the items' "ROWUID" and "HASH" texts indexed
// once, so a sheet is matched without comparing every row with every item.
// Finds exactly the item ItemMatchesRow would find first. The list must
// outlive the index and stay unchanged.
class TCalcItemIndex {
public:
    explicit TCalcItemIndex(const TKXCustomJSON *items);
    TKXCustomJSON *Find(const QString &rowUID, const QString &rowKey) const;

private:
    const TKXCustomJSON *m_items = nullptr;
    QHash<QString, qsizetype> m_byRowUID; // first item of each "ROWUID"
    QHash<QString, qsizetype> m_byHash;   // first item of each "HASH"
};

// A LUID that names a file inside the calculation files folder and nowhere
// else: not empty, no folder separator, drive colon, ".." or control character.
bool IsSafeLUID(const QString &luid);

// The calculation file of an order: the calculation files folder + LUID + ".json".
QString CalcFilePath(const QString &dbPath, const QString &luid);
// The calculation file's root, or nullptr when the file is missing or not a
// document (no earlier calculation). A locked file throws like LoadDocument.
std::unique_ptr<TKXCustomJSON> LoadCalcFile(const QString &path);
// The "Items" list of a calculation file, or nullptr.
TlkJSONcustomlist *CalcItems(const TKXCustomJSON *calcDoc);
// A calculation file with one item per row, in row order.
std::unique_ptr<TKXJSON> NewCalcDocument(const QList<TCalcItem> &rows);
// Writes the calculation file (folder created, replaced in one step, five
// attempts). False when it could not be written; error, when given, gets the
// reason.
void SaveCalcFile(const QList<TCalcItem> &rows, const QString &path);

// One editor row of a line list; members the editor lacks stay empty.
struct TLineListRow {
    QString Quantity;
    QString Description1;
    QString Factor;
    QString Price;
    QString Time;
    bool operator==(const TLineListRow &) const = default;
};

// The compact JSON text kept in a hidden line-list cell.
QString LineListText(const QList<TLineListRow> &rows);
// The rows of a line-list cell; none for empty or unreadable text.
QList<TLineListRow> ReadLineList(const QString &text);
