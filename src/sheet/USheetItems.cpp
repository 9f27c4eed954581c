/*
 * Carries stored calculations from JSON items into sheet rows. ListCalculations fills a list
 * through the same ApplyCalculationItem that serves a single row, then parks the item as the
 * object of column 0, where ListedCalculation finds it until it is released.
 */
#include "sheet/USheetItems.h"

#include "json/UKXJSON.h"
#include "sheet/SheetData.h"
#include "sheet/USheetColumns.h"

namespace {
using TListedCalculation = TSheetValue<std::unique_ptr<TKXCustomJSON>>;
} // namespace

void ApplyCalculationItem(TSheetData &sheet, int row, const TKXCustomJSON &item)
{
    for (const QString &name : SheetFields::Components) {
        const int col = sheet.FieldIndex(name);
        if (col >= 0)
            sheet.SetCells(col, row, item.MemberText(name));
    }
}

void ListCalculations(TSheetData &list, std::vector<TListedItem> items)
{
    list.ClearRows();
    list.SetRowCount(static_cast<int>(items.size()) + 1); // row 0 is the title row
    const int descriptionCol = list.FieldIndex(SheetFields::Description1);
    int r = 1;
    for (auto &[description, item] : items) {
        if (descriptionCol >= 0)
            list.SetCells(descriptionCol, r, description);
        if (item) {
            // The cells must be filled first: moving the item into the row's object leaves this
            // pointer null.
            ApplyCalculationItem(list, r, *item);
            list.SetObjects(0, r, std::make_unique<TListedCalculation>(std::move(item)));
        }
        // Items without an object take a row too, so the item at index i stands in row i + 1.
        ++r;
    }
}

void ReleaseCalculationItems(TSheetData &list)
{
    for (int r = 1; r < list.RowCount(); ++r)
        list.SetObjects(0, r, nullptr);
}

const TKXCustomJSON *ListedCalculation(const TSheetData &list, int row)
{
    const auto *listed = list.ObjectAs<TListedCalculation>(0, row);
    return listed ? listed->Value.get() : nullptr;
}
