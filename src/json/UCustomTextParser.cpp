#include "json/UCustomTextParser.h"

#include "host/UClientCommon.h"
#include "json/UCalcDocument.h"
#include "json/URowUID.h"
#include "text/UTextUtil.h"
#include "sheet/USheetColumns.h"

#include <QHash>
#include <QScopeGuard>

#include <array>

namespace {

// Members copied from the order line after "Price" and "User", in document
// order.
constexpr std::array<QStringView, 14> kCopiedMembers = {
    OrderMembers::TypLine,      OrderMembers::Position,      OrderMembers::Unit,   OrderMembers::Quantity,
    OrderMembers::Description1, OrderMembers::Description2,  OrderMembers::Number, OrderMembers::TaxRate,
    OrderMembers::LongText,     OrderMembers::DeliverNumber, OrderMembers::SerialNumber,
    OrderMembers::Rabatt,       OrderMembers::L2,            OrderMembers::Total,
};

// A member of an order line; lines that are not objects have none (any
// other value would answer every name with its own text).
QString lineText(const TKXCustomJSON *line, QStringView name)
{
    return line && line->Kind() == js_Object ? line->MemberText(name) : QString();
}

// The first sheet row of every "OrgRow" number. Rows whose cell is not a
// whole number belong to no line.
QHash<int, int> rowsByOrgRow(const TSheetData &grid)
{
    QHash<int, int> rows;
    const int col = grid.FieldIndex(SheetFields::OrgRow);
    if (col < 0)
        return rows;
    rows.reserve(grid.RowCount());
    for (int r = 1; r < grid.RowCount(); ++r) {
        bool ok = false;
        const int orgRow = grid.Cells(col, r).trimmed().toInt(&ok);
        if (ok && !rows.contains(orgRow))
            rows.insert(orgRow, r);
    }
    return rows;
}

} // namespace

TCustomTextParser::TCustomTextParser() = default;

TCustomTextParser::~TCustomTextParser() = default;

TJSONImport &TCustomTextParser::Import()
{
    if (!FImport)
        FImport = std::make_unique<TJSONImport>();
    return *FImport;
}

bool TCustomTextParser::HandOver(TImportFlags flags)
{
    const QString command = HandOverCommand();
    FText = Import().SaveImport(flags);
    if (!(flags & ifSendToHost))
        return true;
    // Every hand-back of this program is asynchronous: the host applies the
    // prices on its own time and only confirms the receipt.
    return WriteIPCValueASync(FText, HandOverIndex(), command);
}

bool TCustomTextParser::Execute(TImportFlags flags)
{
    FAborted = false;
    const auto clearAbort = qScopeGuard([this] { FAborted = false; });
    try {
        Parse();
        if (FAborted) {
            TJSON::DiscardImport();
            return false;
        }
        return HandOver(flags);
    } catch (...) {
        TJSON::DiscardImport();
        throw;
    }
}

void TSavParser::Parse()
{
    TJSONImport &doc = Import();
    doc.SetDescription(QString());
    doc.SetBool(ilOrder, ImportMembers::NettoPrices, true);
    doc.SetBool(ilOrder, ImportMembers::TaxImport, false);
    doc.SetBool(ilOrder, ImportMembers::UpdateParts, false);
    doc.SetBool(ilOrder, ImportMembers::AppendMode, false);
    if (!FParts)
        return;

    const QHash<int, int> sheetRows = FGrid ? rowsByOrgRow(*FGrid) : QHash<int, int>();
    const int cPrice = FGrid ? FGrid->FieldIndex(SheetFields::Price) : -1;
    const int cUser = FGrid ? FGrid->FieldIndex(SheetFields::Benutzer) : -1;
    const int cState = FGrid ? FGrid->FieldIndex(SheetFields::State) : -1;
    const QString uidName = kUserValueRowUID.toString();

    const qsizetype count = FParts->ItemCount();
    for (qsizetype i = 0; i < count; ++i) {
        const TKXCustomJSON *line = FParts->GetItem(i);
        TJSON::AddImportPart();
        const bool isLine = line && line->Kind() == js_Object;
        const int row = isLine ? sheetRows.value(line->MemberInt(OrderMembers::Row), -1) : -1;
        if (row > 0) {
            if (FGrid->GetUserValue(row, uidName).isEmpty())
                FGrid->SetUserValue(row, uidName, QString::number(NewRowUID()));
            // A price the sheet did not calculate goes back as the order gave
            // it unless the cell holds it digit for digit, which keeps
            // "12345678901234567890,12" or "NaN" from coming back changed.
            const QString orderPrice = lineText(line, OrderMembers::Price);
            const bool keepOrderPrice = FGrid->Cells(cState, row) == QLatin1String("1") &&
                                        !orderPrice.trimmed().isEmpty() &&
                                        !HoldsExactly(orderPrice, SheetPatterns::PriceDecimals);
            doc.SetText(ilPart, OrderMembers::Price,
                        keepOrderPrice ? orderPrice : StripThousandSeparators(FGrid->Cells(cPrice, row)));
            doc.SetText(ilPart, OrderMembers::User, FGrid->Cells(cUser, row));
        } else {
            doc.SetText(ilPart, OrderMembers::Price, lineText(line, OrderMembers::Price));
            doc.SetText(ilPart, OrderMembers::User, lineText(line, OrderMembers::User));
        }
        for (QStringView name : kCopiedMembers)
            doc.SetText(ilPart, name, lineText(line, name));
    }
}
