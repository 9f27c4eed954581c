#include "workflow/UAutoFill.h"

#include "json/UKXJSON.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"
#include "sheet/USheetItems.h"

#include <memory>
#include <unordered_map>

int FillFromMemory(TSheetDocument &sheet, TDBBind &memory, const std::function<bool(int row)> &progress,
                   const std::function<void(int row)> &onFilled)
{
    TSheetData &data = sheet.Data();
    const int descriptionCol = data.FieldIndex(SheetFields::Description1);
    const int lastRow = data.RowCount() - 1;

    // One lookup per description key: an order repeats its descriptions,
    // and every row of a key takes the same first stored item.
    std::unordered_map<quint32, std::unique_ptr<TKXCustomJSON>> items;
    const TMemoryReadScope reading(memory);
    const TSheetDocument::Edit edit(sheet);
    int found = 0;
    for (int row = 1; row <= lastRow; ++row) {
        if (progress && row % kFillProgressStep == 0 && !progress(row))
            break;
        const QString description = data.Cells(descriptionCol, row);
        const quint32 key = DescriptionKey(description);
        auto it = items.find(key);
        if (it == items.end())
            it = items.emplace(key, memory.FindCalculation(description)).first;
        if (!it->second)
            continue;
        if (onFilled)
            onFilled(row);
        ApplyCalculationItem(data, row, *it->second);
        ++found;
    }
    return found;
}
