/*
 * Turns an order's JSON parts into rows of a calculation sheet and then lays stored calculations
 * over them. Control runs from OrderSheet, which creates the document and its columns, through
 * LoadOrderSheet, which holds one edit open while LoadOrderLines fills the rows and
 * RestoreCalculations matches them to saved items. That order matters, because the matching reads
 * cells the loading has just written.
 */
#include "workflow/USheetOrder.h"

#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"
#include "sheet/USheetItems.h"
#include "sheet/USheetPrice.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "text/UTextUtil.h"

namespace {

const QString kHostTooOld = QStringLiteral("Tarvex Version zu gering!");

} // namespace

QString RowKey(const TSheetData &sheet, int row)
{
    return RowKey(sheet.Cells(sheet.FieldIndex(SheetFields::Position), row),
                  sheet.Cells(sheet.FieldIndex(SheetFields::Description1), row));
}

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
    int shown = 0;
    // Counts first so the sheet is sized once. With five parts, two of them hidden, shown is 3 and
    // the row count 4: row 0 is left alone and the lines fill rows 1 to 3.
    for (qsizetype i = 0; i < partCount; ++i)
        if (const TKXCustomJSON *part = parts.GetItem(i);
            part && !IsHiddenLineType(part->MemberText(OrderMembers::TypLine)))
            ++shown;
    sheet.SetRowCount(shown + 1);

    int r = 1;
    for (qsizetype i = 0; i < partCount; ++i) {
        const TKXCustomJSON *part = parts.GetItem(i);
        // Checked before the hidden types are skipped, so even a hidden line without a row number
        // stops the load, as does a null entry, which the count above passed over.
        if (!part || part->MemberText(OrderMembers::Row).isEmpty())
            throw EKXError(kHostTooOld);
        if (IsHiddenLineType(part->MemberText(OrderMembers::TypLine)))
            continue;
        sheet.SetCells(cPosition, r, part->MemberText(OrderMembers::Position));
        sheet.SetCells(cDescription, r, part->MemberText(OrderMembers::Description1));
        sheet.SetCells(cQuantity, r, OrderValueCell(SheetPatterns::Quantity, part->MemberText(OrderMembers::Quantity)));
        sheet.SetCells(cUnit, r, part->MemberText(OrderMembers::Unit));
        sheet.SetCells(cPrice, r, OrderValueCell(SheetPatterns::Price, part->MemberText(OrderMembers::Price)));
        // Copies the finished cell, so both prices start as the same text before a stored
        // calculation is applied.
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
    const TCalcItemIndex index(items);
    for (int r = 1; r < sheet.RowCount(); ++r)
        if (const TKXCustomJSON *item = index.Find(sheet.GetUserValue(r, kUserValueRowUID.toString()), RowKey(sheet, r)))
            ApplyCalculationItem(sheet, r, *item);
}

void LoadOrderSheet(TSheetDocument &sheet, const TKXCustomJSON &parts, const TKXCustomJSON *items)
{
    {
        // The inner block ends the edit before ClearUndo runs. If loading throws, the edit still
        // closes but the undo history is not cleared.
        const TSheetDocument::Edit edit(sheet);
        LoadOrderLines(sheet.Data(), parts);
        RestoreCalculations(sheet.Data(), items);
    }
    sheet.ClearUndo();
}

std::unique_ptr<TSheetDocument> OrderSheet(const TKXCustomJSON &order, const TKXCustomJSON *items)
{
    auto sheet = std::make_unique<TSheetDocument>(TSheetDocument::TRules::Calculation);
    // Must precede loading, which looks its columns up by field name. An order without parts
    // returns the sheet with no lines loaded.
    DefineSheetFields(sheet->Data());
    if (const TKXCustomJSON *parts = order.Member(OrderMembers::Parts))
        LoadOrderSheet(*sheet, *parts, items);
    return sheet;
}
