/*
 * Rebuilds an order's calculation sheet as rows of text cells. For each shown position the
 * constructor fills a row from the order, restore lays the saved calculation values over it, and
 * calculatePrice derives the unit price from them. That order matters: restore looks up the item
 * by cells just filled, and calculatePrice sums cells that restore wrote. Cell then serves the
 * rows to the printout.
 */
#include "UOrderSheet.h"

#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"

#include <QRegularExpression>

namespace {

const QString kHostTooOld = QStringLiteral("Tarvex Version zu gering!");
const QString kPricePattern = QStringLiteral("#,0.00");    // prices, as the sheet shows them
// The comma switches on grouping wherever it stands, so this pattern means three fixed decimals
// and no forced integer digit: in German 1234.5 is written "1.234,500" and 0.5 as ",500".
const QString kQuantityPattern = QStringLiteral("#.0,00"); // quantities

// Field names are stored in upper case, and Cell converts its argument the same way. A row filled
// without this would have cells no lookup finds.
QString Key(QStringView field)
{
    return field.toString().toUpper();
}

// The value of a name=value line of a position's "User" text; names are
// matched without regard to case, as the sheet's user values are.
QString UserValue(const QString &userText, QStringView name)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : userText.split(breaks)) {
        const qsizetype eq = line.indexOf(u'=');
        // The first line with the name wins, and its value may itself contain "=". A missing name
        // and an empty value both give an empty text.
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

} // namespace

TOrderSheet::TOrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items)
{
    const TKXCustomJSON *parts = order.Member(OrderMembers::Parts);
    const qsizetype count = parts ? parts->ItemCount() : 0;
    const TCalcItemIndex index(items);
    for (qsizetype i = 0; i < count; ++i) {
        const TKXCustomJSON *part = parts->GetItem(i);
        // Checked before the hidden line types are skipped, so a hidden position without "Row"
        // also refuses the whole order.
        if (!part || part->MemberText(OrderMembers::Row).isEmpty())
            throw EKXError(kHostTooOld);
        if (IsHiddenLineType(part->MemberText(OrderMembers::TypLine)))
            continue;
        TRow row;
        row[Key(u"Position")] = part->MemberText(OrderMembers::Position);
        row[Key(u"Description1")] = part->MemberText(OrderMembers::Description1);
        // Text that does not convert counts as 0 and is shown as a formatted zero, not as an empty
        // cell.
        row[Key(u"Quantity")] = FormatNumber(kQuantityPattern, TextToNumber(part->MemberText(OrderMembers::Quantity)));
        row[Key(u"Unit")] = part->MemberText(OrderMembers::Unit);
        row[Key(u"OldPrice")] = FormatNumber(kPricePattern, TextToNumber(part->MemberText(OrderMembers::Price)));
        // Both prices start equal. calculatePrice may replace Price, while OldPrice keeps what the
        // order had.
        row[Key(u"Price")] = row[Key(u"OldPrice")];
        row[Key(u"benutzer")] = part->MemberText(OrderMembers::User);
        restore(row, index);
        calculatePrice(row);
        m_rows.append(row);
    }
}

QString TOrderSheet::Cell(const QString &fieldName, int row) const
{
    // Rows count from 1; a row outside the range or an unknown field gives an empty text.
    return row >= 1 && row <= m_rows.size() ? m_rows[row - 1].value(fieldName.toUpper()) : QString();
}

void TOrderSheet::restore(TRow &row, const TCalcItemIndex &items)
{
    const QString rowUID = UserValue(row.value(Key(u"benutzer")), kUserValueRowUID);
    const QString rowKey = RowKey(row.value(Key(u"Position")), row.value(Key(u"Description1")));
    const TKXCustomJSON *item = items.Find(rowUID, rowKey);
    // A position without a saved calculation keeps the order's values and has no cost cells.
    if (!item)
        return;
    for (QStringView member : CalcMembers::kCalcValues)
        row[Key(member)] = item->MemberText(member);
}

void TOrderSheet::calculatePrice(TRow &row)
{
    // The unit price is the sum of the four cost groups; a row without costs
    // keeps the price the order had.
    const long double sum = static_cast<long double>(SheetNumber(row.value(Key(CalcMembers::Loehne))))
                            + SheetNumber(row.value(Key(CalcMembers::Stoffe)))
                            + SheetNumber(row.value(Key(CalcMembers::Geraete)))
                            + SheetNumber(row.value(Key(CalcMembers::Sonstiges)));
    // Costs that cancel out, such as 5 and -5, also count as none and leave the order's price.
    if (sum != 0)
        row[Key(u"Price")] = FormatNumber(kPricePattern, static_cast<double>(sum));
}
