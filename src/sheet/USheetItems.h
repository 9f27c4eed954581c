#pragma once

// Calculation items (the JSON objects the calculation file and the memory
// keep for a row) in sheet rows.

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class TKXCustomJSON;
class TSheetData;

// Writes each component member's text (empty when missing) into the cell of
// the column with that field name; columns the sheet lacks are skipped.
// Ordinary writes: a document's rules run for them.
void ApplyCalculationItem(TSheetData &sheet, int row, const TKXCustomJSON &item);

// A stored calculation as a list shows it: its description and its parsed
// item (null when the stored text is no JSON object).
using TListedItem = std::pair<QString, std::unique_ptr<TKXCustomJSON>>;

// Fills a list: row 0 stays the title row, then one row per item with its
// Description1 cell, the component cells and the item as the object of
// column 0 (ListedCalculation reads it back). The list owns the items;
// ReleaseCalculationItems frees them early.
void ListCalculations(TSheetData &list, std::vector<TListedItem> items);
void ReleaseCalculationItems(TSheetData &list);
// The item ListCalculations put into a row; null when none.
const TKXCustomJSON *ListedCalculation(const TSheetData &list, int row);
