// libFuzzer target for the tender reader: any bytes must give a tender or
// the reader's German error, never a crash, hang or undefined behaviour; a
// tender that was read must become an order document and a bid whose totals
// add up.
#include "gaeb/UGaebBid.h"
#include "gaeb/UGaebOrder.h"
#include "gaeb/UGaebTender.h"
#include "json/UKXJSON.h"
#include "text/UErrors.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kFuzzPriceCents = 1234;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TGaebTender tender;
    try {
        tender = ParseGaebTender(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
                                 QStringLiteral("LV.X83"));
    } catch (const EKXError &e) {
        if (e.message().isEmpty())
            std::abort();
        return 0;
    }
    (void)TenderOrderDocument(tender);
    // Every calculable item priced alike: the bill's total is the sum of the
    // items that count (items beside categories are not in the bid).
    QSet<int> withCategories;
    for (const TGaebLine &line : tender.Lines)
        if (line.Kind == TGaebLineKind::Category)
            withCategories.insert(line.Parent);
    QHash<int, TGaebItemPrice> prices;
    qint64 expected = 0;
    for (qsizetype i = 0; i < tender.Lines.size(); ++i) {
        const TGaebLine &line = tender.Lines[i];
        if (!line.Calculable())
            continue;
        TGaebItemPrice price;
        price.UnitCents = kFuzzPriceCents;
        price.ComponentsMilli[0] = kFuzzPriceCents * 10;
        prices.insert(static_cast<int>(i), price);
        if (line.CountsInTotals() && line.HasQty && !withCategories.contains(line.Parent))
            expected += GaebItemTotalCents(line.QtyMilli, kFuzzPriceCents);
    }
    const TGaebBid bid = WriteGaebBid(tender, prices, {}, {QDate(2027, 1, 5), QStringLiteral("fuzz")});
    if (bid.Xml.isEmpty() || bid.TotalCents != expected)
        std::abort();
    return 0;
}
