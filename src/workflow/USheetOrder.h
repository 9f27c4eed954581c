#pragma once

#include <memory>

#include <QString>

class TKXCustomJSON;
class TSheetData;
class TSheetDocument;

// RowKey of a sheet row: its "Position" and "Description1" cells (a missing
// column reads as empty text).
QString RowKey(const TSheetData &sheet, int row);

// The order's shown lines as sheet rows: the sheet is cleared, then every
// line of parts but the hidden line types gets a row with its position,
// description, quantity, unit, price (also kept as the old price), line
// number, user values and long text. A line without "Row" throws EKXError
// ("Tarvex Version zu gering!"); the rows written so far stay.
// Load inside the document's edit: each row's price follows once, at its end.
void LoadOrderLines(TSheetData &sheet, const TKXCustomJSON &parts);

// Writes each row's stored calculation back, found by its row UID or else its
// row key in the calculation file's "Items" list; nothing without items.
void RestoreCalculations(TSheetData &sheet, const TKXCustomJSON *items);

// The lines and calculations of an order in a sheet, in one edit of the
// document: every loaded row's price calculated once, no undo step.
void LoadOrderSheet(TSheetDocument &sheet, const TKXCustomJSON &parts, const TKXCustomJSON *items);

// The calculation sheet of an order without a window, as the program shows
// it after loading: order is the order document's "Order"[0], items the
// calculation file's "Items" list or nullptr; every row's price calculated.
std::unique_ptr<TSheetDocument> OrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items);
