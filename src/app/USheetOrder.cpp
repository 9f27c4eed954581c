/*
 * Turns the lines of an order into sheet rows and lays stored calculations over them. OrderSheet
 * runs the whole path without a window: it defines the fields, loads the lines, restores the
 * stored items and only then recalculates, so that each price comes from the final cells. Row 0 is
 * not written here; order lines start at row 1.
 */
#include "app/USheetOrder.h"

#include "app/USheetColumns.h"
#include "app/USheetPrice.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"

namespace {

const QString kHostTooOld = QStringLiteral("Tarvex Version zu gering!");

} // namespace

void LoadOrderLines(TSheetData &sheet, const TKXCustomJSON &parts)
{
    using namespace SheetFields;
    const int cPosition = sheet.FieldIndex(Position);
    const int cDescription = sheet.FieldIndex(Description1);
    const int cQuantity = sheet.FieldIndex(Quantity);
    const int cUnit = sheet.FieldIndex(Unit);
    const int cPrice = sheet.FieldIndex(Price);
    const int cOldPrice = sheet.FieldIndex(OldPrice);
    const int cOrgRow = sheet.FieldIndex(OrgRow);
    const int cUser = sheet.FieldIndex(Benutzer);
    const int cLongText = sheet.FieldIndex(LongText);

    sheet.ClearRows();
    const qsizetype partCount = parts.ItemCount();
    // The shown lines are counted first so that the row count is set once, before any cell is
    // written. A null part is not counted, but the second loop throws on it, so the rows never run
    // out.
    int shown = 0;
    for (qsizetype i = 0; i < partCount; ++i)
        if (const TKXCustomJSON *part = parts.GetItem(i);
            part && !IsHiddenLineType(part->MemberText(OrderMembers::TypLine)))
            ++shown;
    // One more than the shown lines because of row 0: five lines, two of them hidden, ask for 4
    // rows and fill rows 1 to 3.
    sheet.SetRowCount(shown + 1);

    int r = 1;
    for (qsizetype i = 0; i < partCount; ++i) {
        const TKXCustomJSON *part = parts.GetItem(i);
        // Tested before the line type, so a hidden line without "Row" stops the load too.
        if (!part || part->MemberText(OrderMembers::Row).isEmpty())
            throw EKXError(kHostTooOld);
        if (IsHiddenLineType(part->MemberText(OrderMembers::TypLine)))
            continue;
        sheet.SetCells(cPosition, r, part->MemberText(OrderMembers::Position));
        sheet.SetCells(cDescription, r, part->MemberText(OrderMembers::Description1));
        sheet.SetCells(cQuantity, r, OrderValueCell(SheetPatterns::Quantity, part->MemberText(OrderMembers::Quantity)));
        sheet.SetCells(cUnit, r, part->MemberText(OrderMembers::Unit));
        sheet.SetCells(cPrice, r, OrderValueCell(SheetPatterns::Price, part->MemberText(OrderMembers::Price)));
        // Taken from the price cell just written, so both columns start with the same text.
        // RecalculateRow falls back on the old price when a row has no costs.
        sheet.SetCells(cOldPrice, r, sheet.Cells(cPrice, r));
        sheet.SetCells(cOrgRow, r, part->MemberText(OrderMembers::Row));
        sheet.SetCells(cUser, r, part->MemberText(OrderMembers::User));
        sheet.SetCells(cLongText, r, part->MemberText(OrderMembers::LongText));
        ++r;
    }
}

void RestoreCalculations(TSheetData &sheet, const TKXCustomJSON *items)
{
    if (!items)
        return;
    // Built once for all rows. A row without a match keeps the values from the order.
    const TCalcItemIndex index(items);
    for (int r = 1; r < sheet.RowCount(); ++r)
        if (const TKXCustomJSON *item = index.Find(sheet.GetUserValue(r, kUserValueRowUID.toString()), RowKey(sheet, r)))
            TDBBind::ApplyCalculationItem(sheet, r, *item);
}

std::unique_ptr<TSheetData> OrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items)
{
    auto sheet = std::make_unique<TSheetData>();
    DefineSheetFields(*sheet);
    if (const TKXCustomJSON *parts = order.Member(OrderMembers::Parts))
        LoadOrderLines(*sheet, *parts);
    RestoreCalculations(*sheet, items);
    // Without a grid no write recalculates: each loaded row once, on its
    // final cells (the one empty row of an order without lines stays empty).
    const int cOrgRow = sheet->FieldIndex(SheetFields::OrgRow);
    // OrgRow is passed because RecalculateRow returns at once for Price and State.
    for (int r = 1; r < sheet->RowCount(); ++r)
        if (!sheet->Cells(cOrgRow, r).isEmpty())
            RecalculateRow(*sheet, SheetFields::OrgRow, r);
    return sheet;
}
