/*
 * Walks the sheet's data rows once from the top, alternating lookup and writing. When the walk
 * passes the last row looked up, the next batch is fetched and parsed into a map keyed by StemKey;
 * rows are then filled from that map alone.
 */
#include "workflow/UAutoFill.h"

#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"
#include "sheet/USheetItems.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

// Rows whose descriptions are looked up in one call.
constexpr int kLookupRows = 1000;

} // namespace

int FillFromMemory(TSheetDocument &sheet, TDBBind &memory, const std::function<bool(int row)> &progress,
                   const std::function<void(int row)> &onFilled, const std::function<bool(int row)> &wanted)
{
    TSheetData &data = sheet.Data();
    const int descriptionCol = data.FieldIndex(SheetFields::Description1);
    const int lastRow = data.RowCount() - 1;

    // Rows are looked up ahead in batches, each description once (an order
    // repeats them, and every row of one takes the same first stored item):
    // on the server one query answers a batch.
    std::unordered_map<QString, std::unique_ptr<TKXCustomJSON>> items;
    int lookedUpTo = 0;
    const auto lookUpFrom = [&](int first) {
        // Both ends are inclusive: with lastRow 1500 the batches are 1 to 1000 and 1001 to 1500.
        const int last = std::min(lastRow, first + kLookupRows - 1);
        QStringList descriptions;
        QStringList ids;
        QSet<QString> asked;
        for (int r = first; r <= last; ++r) {
            if (wanted && !wanted(r))
                continue;
            const QString description = data.Cells(descriptionCol, r);
            QString id = DescriptionId(description).StemKey;
            // Needs both sets, because items gains this batch's keys only after the loop.
            if (items.contains(id) || asked.contains(id))
                continue;
            asked.insert(id);
            descriptions << description;
            ids << std::move(id);
        }
        const QList<std::optional<QString>> texts = memory.FindCalculationTexts(descriptions);
        // A key without a stored text gets a null entry, so later batches don't ask for it again.
        for (qsizetype i = 0; i < ids.size(); ++i)
            items.emplace(ids[i], texts[i] ? TDBBind::ParseCalculationItem(*texts[i]) : nullptr);
        lookedUpTo = last;
    };

    const TMemoryReadScope reading(memory);
    // Declared after the read scope and so destroyed first: the edit ends while the read is still
    // open.
    const TSheetDocument::Edit edit(sheet);
    int found = 0;
    for (int row = 1; row <= lastRow; ++row) {
        // Counts refused rows too: calls come at rows 64, 128 and so on.
        if (progress && row % kFillProgressStep == 0 && !progress(row))
            break;
        if (wanted && !wanted(row))
            continue;
        if (row > lookedUpTo)
            lookUpFrom(row);
        const auto it = items.find(DescriptionId(data.Cells(descriptionCol, row)).StemKey);
        // An entry is absent if wanted refused the row during the lookup but accepts it now.
        if (it == items.end() || !it->second)
            continue;
        if (onFilled)
            onFilled(row);
        ApplyCalculationItem(data, row, *it->second);
        ++found;
    }
    return found;
}
