#pragma once

#include <memory>

class TKXCustomJSON;
class TSheetData;

// The order's shown lines as sheet rows: the sheet is cleared, then every
// line of parts but the hidden line types gets a row with its position,
// description, quantity, unit, price (also kept as the old price), line
// number, user values and long text. A line without "Row" throws EKXError
// ("Tarvex Version zu gering!"); the rows written so far stay.
// On a shown sheet, clearing ends an open update bracket of the grid, so
// every later write runs the grid's after-write rules.
void LoadOrderLines(TSheetData &sheet, const TKXCustomJSON &parts);

// Writes each row's stored calculation back, found by its row UID or else its
// row key in the calculation file's "Items" list; nothing without items.
void RestoreCalculations(TSheetData &sheet, const TKXCustomJSON *items);

// The calculation sheet of an order without a window, as the program shows
// it after loading: order is the order document's "Order"[0], items the
// calculation file's "Items" list or nullptr; every row's price calculated.
std::unique_ptr<TSheetData> OrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items);
