#pragma once

// Shared by the window tests of the memory: a sheet with the calculation
// sheet's columns, calculation items, and answering modal windows.

#include "ModalSupport.h"
#include "json/UKXJSON.h"
#include "json/UKXJSONText.h"
#include "memory/UDBBind.h"
#include "sheet/USheetColumns.h"
#include "ui/grid/DataGrid.h"

#include <memory>

namespace memtest {

inline const QStringList &componentFields()
{
    return SheetFields::Components;
}

// The calculation sheet's columns that the memory reads and writes; shown
// from document when one is given (it must have no columns yet).
inline std::unique_ptr<TDataGrid> makeSheet(int rows, TSheetDocument *document = nullptr)
{
    auto sheet = std::make_unique<TDataGrid>();
    sheet->SetDocument(document);
    TDataGridColumns &columns = sheet->Columns();
    columns.Clear();
    for (const char *f : {"TColumn-1", "Position", "Description1", "Quantity", "Unit"})
        columns.Add()->SetFieldName(QString::fromUtf8(f));
    for (const QString &f : componentFields()) {
        TColumn *c = columns.Add();
        c->SetFieldName(f);
        c->SetWidth(f.startsWith(QLatin1String("INT_")) ? -1 : 60);
    }
    columns.Add()->SetFieldName(QStringLiteral("PRICE"));
    sheet->SetRowCount(rows + 1);
    return sheet;
}

// A calculation item whose component members are name=value pairs; members
// not named are missing.
inline QString itemText(const QList<std::pair<QString, QString>> &members)
{
    TKXJSON item;
    for (const auto &[name, value] : members)
        item.SetMemberText(name, value);
    return TKXJSONText::GenerateText(&item);
}

using kxtest::onModal;

} // namespace memtest
