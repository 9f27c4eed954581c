/*
 * Turns a calculated order sheet into a bid for its tender. BidForTender runs the whole path
 * without a window: it builds the order from the tender, loads the sheet with the stored
 * calculation, optionally fills open rows from the memory and passes the sheet on to
 * TenderBidFromSheet. That step collects the prices through TenderPrices and hands them with the
 * bidder's data to WriteGaebBid. A row's State cell decides on both sides: only calculated rows
 * are priced, and only the others are filled.
 */
#include "workflow/UTenderBid.h"

#include "files/UFolders.h"
#include "gaeb/UGaebOrder.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "sheet/SheetData.h"
#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"
#include "sheet/USheetPrice.h"
#include "text/UTextUtil.h"
#include "workflow/UAutoFill.h"
#include "workflow/USheetOrder.h"

#include <QDate>
#include <QDir>

#include <cmath>

namespace {

constexpr double kCents = 100.0;
constexpr double kMilli = 1000.0;
const QString kCalculated = QStringLiteral("0");

// Rounds to the nearest whole unit instead of truncating: 0.29 * 100 is slightly below 29 in
// binary, and a plain cast would give 28.
qint64 Scaled(double value, double scale)
{
    return std::llround(value * scale);
}

} // namespace

QHash<int, TGaebItemPrice> TenderPrices(const TGaebTender &tender, const TSheetData &sheet, QStringList *report)
{
    using namespace SheetFields;
    const int cOrgRow = sheet.FieldIndex(OrgRow);
    const int cPrice = sheet.FieldIndex(Price);
    const int cState = sheet.FieldIndex(State);
    const int cTime = sheet.FieldIndex(Time);
    const std::array<int, kBidComponents> costs = {sheet.FieldIndex(Loehne), sheet.FieldIndex(Stoffe),
                                                   sheet.FieldIndex(Geraete), sheet.FieldIndex(Sonstiges)};
    QHash<int, TGaebItemPrice> prices;
    for (int r = 1; r < sheet.RowCount(); ++r) {
        bool ok = false;
        // OrgRow counts from 1 and tender.Lines from 0, so "3" means index 2. Empty or non-numeric
        // text clears ok, and "0" gives -1; both skip the row.
        const int line = sheet.Cells(cOrgRow, r).toInt(&ok) - 1;
        if (!ok || line < 0 || line >= tender.Lines.size() || !tender.Lines[line].Calculable())
            continue;
        if (sheet.Cells(cState, r) != kCalculated)
            continue;
        // Checked after the state, so a row that is not calculated is skipped without a report
        // entry.
        const bool unreadable = std::any_of(costs.begin(), costs.end(), [&](int c) { return SheetCellUnreadable(sheet, c, r); });
        if (unreadable) {
            if (report)
                report->append(QStringLiteral("Position %1: Ein Kostenwert ist keine Zahl; die Position wird ohne "
                                              "Preis angeboten.")
                                   .arg(tender.Lines[line].Number));
            continue;
        }
        TGaebItemPrice price;
        price.UnitCents = Scaled(SheetCellNumber(sheet, cPrice, r), kCents);
        // Tested after rounding: a price of 0.004 becomes 0 cents and the item gets no entry.
        if (price.UnitCents == 0)
            continue;
        for (int c = 0; c < kBidComponents; ++c)
            price.ComponentsMilli[static_cast<std::size_t>(c)] =
                Scaled(SheetCellNumber(sheet, costs[static_cast<std::size_t>(c)], r), kMilli);
        const double minutes = SheetCellNumber(sheet, cTime, r);
        price.HasTime = minutes != 0;
        price.TimeMinutesCents = Scaled(minutes, kCents);
        // Keyed by the index in tender.Lines; if two rows name the same line, the later one
        // replaces the earlier.
        prices.insert(line, price);
    }
    return prices;
}

QString GaebBidderFile(const QString &dataFolder)
{
    return QDir(GetDataDir(dataFolder)).filePath(QStringLiteral("Bieter.ini"));
}

TGaebBid TenderBidFromSheet(const TGaebTender &tender, const TSheetData &sheet, const QString &dataFolder)
{
    QStringList report;
    const QHash<int, TGaebItemPrice> prices = TenderPrices(tender, sheet, &report);
    TGaebBid bid = WriteGaebBid(tender, prices, ReadGaebBidder(GaebBidderFile(dataFolder)),
                                {QDate::currentDate(), QStringLiteral(KX_VERSION)});
    // The sheet's notes come before those of the bid writer.
    bid.Report = report + bid.Report;
    return bid;
}

QString BidTotalText(const TGaebTender &tender, const TGaebBid &bid)
{
    const QString amount = FormatNumber(SheetPatterns::Price, static_cast<double>(bid.TotalCents) / kCents);
    return tender.Currency.isEmpty() ? amount : amount + u' ' + tender.Currency;
}

TTenderBidRun BidForTender(const TGaebTender &tender, const QString &dataFolder, TDBBind *memory)
{
    TTenderBidRun run;
    const std::unique_ptr<TKXJSON> document = TenderOrderDocument(tender);
    // Points into document, which must stay alive while order is used.
    const TKXCustomJSON *order = document->Member(OrderMembers::Order)->GetItem(0);
    run.CalcFile = CalcFilePath(dataFolder, order->MemberText(OrderMembers::LUID));
    const std::unique_ptr<TKXCustomJSON> calculation = LoadCalcFile(run.CalcFile);
    run.CalcFileFound = calculation != nullptr;
    const std::unique_ptr<TSheetDocument> sheet = OrderSheet(*order, CalcItems(calculation.get()));
    if (memory) {
        memory->OpenMemory(dataFolder);
        const TSheetData &data = sheet->Data();
        const int cState = data.FieldIndex(SheetFields::State);
        // Must run after the stored calculations are restored, so that those rows are kept, and
        // before the bid reads the states.
        run.AutoFilled = FillFromMemory(*sheet, *memory, {}, {}, [&](int row) { return data.Cells(cState, row) != kCalculated; });
    }
    run.Bid = TenderBidFromSheet(tender, sheet->Data(), dataFolder);
    return run;
}
