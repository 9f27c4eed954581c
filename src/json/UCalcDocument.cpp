/*
 * Converts between the calculation texts of sheet rows and the JSON kept in calculation files,
 * memory records and hidden line-list cells, and finds the item that belongs to a row. Writing
 * goes from TCalcItem through NewCalcItem into a tree whose root owns every node; reading walks a
 * borrowed tree and copies the texts out. A row is matched by its unique number or its key, either
 * item by item or through an index built once. The index holds list positions, so it is valid
 * while the list stays as it was.
 */
#include "json/UCalcDocument.h"

#include "files/UFolders.h"
#include "json/UKXJSONStreamer.h"

#include <algorithm>
#include <limits>

namespace {

// The sheet's hidden line types.
constexpr std::array<QStringView, 5> kHiddenLineTypes = {u"t", u"d", u"a", u"-", u"\u0081"};

// Members whose filling makes a row worth remembering.
constexpr std::array<QStringView, 4> kRemembered = {CalcMembers::Time, CalcMembers::Loehne, CalcMembers::Stoffe,
                                                    CalcMembers::Geraete};

// Position of a member in kCalcValues, or -1 for other names: "LÖHNE" gives 2, "HASH" gives -1.
int calcValueIndex(QStringView member)
{
    for (int i = 0; i < CalcMembers::kCalcValueCount; ++i)
        if (CalcMembers::kCalcValues[i] == member)
            return i;
    return -1;
}

} // namespace

bool IsHiddenLineType(QStringView typLine)
{
    for (QStringView t : kHiddenLineTypes)
        if (typLine == t)
            return true;
    return false;
}

QString &TCalcItem::Value(QStringView member)
{
    const int i = calcValueIndex(member);
    Q_ASSERT(i >= 0);
    // With assertions compiled out, the clamp keeps an unknown name inside the array; it then
    // addresses slot 0, "TIME".
    return Values[static_cast<std::size_t>(i < 0 ? 0 : i)];
}

const QString &TCalcItem::Value(QStringView member) const
{
    // The cast lets both overloads share one lookup; the called overload picks a slot and writes
    // nothing.
    return const_cast<TCalcItem *>(this)->Value(member);
}

// Other members do not count: a row with nothing but "SONSTIGES" or a line list filled gives
// false.
bool TCalcItem::HasCalculation() const
{
    for (QStringView m : kRemembered)
        if (!Value(m).isEmpty())
            return true;
    return false;
}

std::unique_ptr<TKXJSON> NewCalcItem(const TCalcItem &item)
{
    auto obj = std::make_unique<TKXJSON>();
    obj->Reserve(CalcMembers::kCalcValueCount + 3);
    // Members are appended in the order of these calls, so the loop and the three calls after it
    // fix the file order.
    for (int i = 0; i < CalcMembers::kCalcValueCount; ++i)
        obj->SetMemberText(CalcMembers::kCalcValues[i], item.Values[static_cast<std::size_t>(i)]);
    obj->SetMemberText(CalcMembers::Hash, item.Hash);
    obj->SetMemberText(CalcMembers::RowUID, item.RowUID);
    obj->SetMemberText(CalcMembers::InfoText, item.InfoText);
    return obj;
}

TCalcItem ReadCalcItem(const TKXCustomJSON *item)
{
    TCalcItem result;
    // Without the kind check a scalar would answer each name with itself and fill all fields with
    // its own text.
    if (!item || item->Kind() != js_Object)
        return result;
    for (int i = 0; i < CalcMembers::kCalcValueCount; ++i)
        result.Values[static_cast<std::size_t>(i)] = item->MemberText(CalcMembers::kCalcValues[i]);
    result.Hash = item->MemberText(CalcMembers::Hash);
    result.RowUID = item->MemberText(CalcMembers::RowUID);
    result.InfoText = item->MemberText(CalcMembers::InfoText);
    return result;
}

QString CalcItemText(const TCalcItem &item)
{
    const auto obj = NewCalcItem(item);
    return TKXJSONText::GenerateText(obj.get());
}

bool ItemMatchesRow(const TKXCustomJSON *item, const QString &rowUID, const QString &rowKey)
{
    // Only objects are items: any other value would answer every member
    // with its own text.
    if (!item || item->Kind() != js_Object)
        return false;
    // A differing number does not rule the item out; the key below can still match it.
    if (!rowUID.isEmpty() && item->MemberText(CalcMembers::RowUID) == rowUID)
        return true;
    return !rowKey.isEmpty() && item->MemberText(CalcMembers::Hash) == rowKey;
}

TKXCustomJSON *FindCalcItem(const TKXCustomJSON *items, const QString &rowUID, const QString &rowKey)
{
    if (!items)
        return nullptr;
    // List position decides, not the kind of match: an item matching by key at 2 wins over one
    // matching by number at 5.
    for (qsizetype i = 0; i < items->ItemCount(); ++i) {
        TKXCustomJSON *item = items->GetItem(i);
        if (ItemMatchesRow(item, rowUID, rowKey))
            return item;
    }
    return nullptr;
}

TCalcItemIndex::TCalcItemIndex(const TKXCustomJSON *items) : m_items(items)
{
    const qsizetype count = items ? items->ItemCount() : 0;
    m_byRowUID.reserve(count);
    m_byHash.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const TKXCustomJSON *item = items->GetItem(i);
        if (!item || item->Kind() != js_Object) // what ItemMatchesRow never matches
            continue;
        // The smaller position stays, so duplicates resolve to the first item: for a number at 1
        // and 4, the second insert stores min(4, 1) = 1.
        if (const QString uid = item->MemberText(CalcMembers::RowUID); !uid.isEmpty())
            m_byRowUID.insert(uid, std::min(i, m_byRowUID.value(uid, i)));
        if (const QString hash = item->MemberText(CalcMembers::Hash); !hash.isEmpty())
            m_byHash.insert(hash, std::min(i, m_byHash.value(hash, i)));
    }
}

TKXCustomJSON *TCalcItemIndex::Find(const QString &rowUID, const QString &rowKey) const
{
    // Larger than any list position, so std::min below prefers a real hit and a missing key
    // changes nothing.
    constexpr qsizetype kNone = std::numeric_limits<qsizetype>::max();
    qsizetype first = kNone;
    if (!rowUID.isEmpty())
        first = m_byRowUID.value(rowUID, kNone);
    if (!rowKey.isEmpty())
        first = std::min(first, m_byHash.value(rowKey, kNone));
    if (first == kNone)
        return nullptr;
    // A position was found, so the constructor had a list and m_items is not null.
    TKXCustomJSON *item = m_items->GetItem(first);
    Q_ASSERT(ItemMatchesRow(item, rowUID, rowKey));
    return item;
}

bool IsSafeLUID(const QString &luid)
{
    // ".." is refused anywhere in the name: "12..3" fails, "12.3" passes.
    if (luid.isEmpty() || luid.contains(u'/') || luid.contains(u'\\') || luid.contains(u':')
        || luid.contains(QLatin1String("..")))
        return false;
    return std::none_of(luid.begin(), luid.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString CalcFilePath(const QString &dbPath, const QString &luid)
{
    // The parts are joined as they are, so the folder text has to bring its own trailing
    // separator.
    return GetCalcFilesDir(dbPath) + luid + QStringLiteral(".json");
}

std::unique_ptr<TKXCustomJSON> LoadCalcFile(const QString &path)
{
    return TKXJSONStreamer::LoadDocument(path);
}

TlkJSONcustomlist *CalcItems(const TKXCustomJSON *calcDoc)
{
    // The root must be an object because other kinds can answer a name with themselves; a bare
    // array would then pass as the "Items" list.
    if (!calcDoc || calcDoc->Kind() != js_Object)
        return nullptr;
    TKXCustomJSON *items = calcDoc->Member(CalcMembers::Items);
    return items && items->Kind() == js_List ? static_cast<TlkJSONcustomlist *>(items) : nullptr;
}

std::unique_ptr<TKXJSON> NewCalcDocument(const QList<TCalcItem> &rows)
{
    auto root = std::make_unique<TKXJSON>();
    // The returned list pointer is borrowed; root owns the list. No rows give an empty "Items"
    // list, not a missing one.
    auto *items = root->AppendMember(CalcMembers::Items, std::make_unique<TKXSONList>());
    items->Reserve(rows.size());
    for (const TCalcItem &row : rows)
        items->Append(NewCalcItem(row));
    return root;
}

void SaveCalcFile(const QList<TCalcItem> &rows, const QString &path)
{
    TKXJSONStreamer::SaveDocument(*NewCalcDocument(rows), path);
}

QString LineListText(const QList<TLineListRow> &rows)
{
    TKXJSON root;
    auto *items = root.AppendMember(LineListMembers::Items, std::make_unique<TKXSONList>());
    for (const TLineListRow &row : rows) {
        // The object joins the list first and is filled through the borrowed pointer. Its five
        // members are written even when empty.
        auto *obj = items->Append(std::make_unique<TKXJSON>());
        obj->SetMemberText(LineListMembers::Quantity, row.Quantity);
        obj->SetMemberText(LineListMembers::Description1, row.Description1);
        obj->SetMemberText(LineListMembers::Factor, row.Factor);
        obj->SetMemberText(LineListMembers::Price, row.Price);
        obj->SetMemberText(LineListMembers::Time, row.Time);
    }
    return TKXJSONText::GenerateText(&root);
}

QList<TLineListRow> ReadLineList(const QString &text)
{
    QList<TLineListRow> rows;
    if (text.isEmpty())
        return rows;
    const auto doc = TKXJSONText::ParseText(text);
    // CalcItems fits here because line lists also keep their rows under "Items"; it also turns a
    // null document into a null list.
    const TlkJSONcustomlist *items = CalcItems(doc.get());
    if (!items)
        return rows;
    for (qsizetype i = 0; i < items->ItemCount(); ++i) {
        const TKXCustomJSON *obj = items->GetItem(i);
        if (obj->Kind() != js_Object)
            continue;
        rows.append(TLineListRow{obj->MemberText(LineListMembers::Quantity),
                                 obj->MemberText(LineListMembers::Description1),
                                 obj->MemberText(LineListMembers::Factor), obj->MemberText(LineListMembers::Price),
                                 obj->MemberText(LineListMembers::Time)});
    }
    return rows;
}
