/*
 * Builds the import document in one process-wide tree and turns it into text. The first builder
 * call creates the skeleton, later calls add parts and set members through borrowed pointers into
 * it, and finishing or discarding removes it, so the next call starts afresh. Instances of the
 * front end hold no document themselves.
 */
#include "json/UJSONImport.h"

#include "json/UKXJSONText.h"

std::unique_ptr<TJSON> TJSON::FImport;

namespace {

// The process-wide document needs a TJSON that builds; TJSON's own
// constructor is protected so front ends stay empty.
class TImportDocument : public TJSON {
public:
    TImportDocument() { Build(); }
};

} // namespace

TJSON::~TJSON() = default;

void TJSON::Build()
{
    FRoot = std::make_unique<TKXJSON>();
    // Append order is output order: "Parts" and "Adress" come before the flags that are set on the
    // order later.
    FOrderList = FRoot->AppendMember(ImportMembers::Order, std::make_unique<TKXSONList>());
    FOrder = FOrderList->Append(std::make_unique<TKXJSON>());
    FParts = FOrder->AppendMember(ImportMembers::Parts, std::make_unique<TKXSONList>());
    FAdressList = FOrder->AppendMember(ImportMembers::Adress, std::make_unique<TKXSONList>());
    FAdress = FAdressList->Append(std::make_unique<TKXJSON>());
    // Until AddImportPart runs there is no current part, and setters for ilPart do nothing.
    FPart = nullptr;
}

TKXJSON *TJSON::Target(int level) const
{
    switch (level) {
    case ilAdress:
        return FAdress;
    case ilOrder:
        return FOrder;
    case ilPart:
        return FPart;
    default:
        return nullptr;
    }
}

TJSON &TJSON::ImportDocument()
{
    if (!FImport)
        FImport = std::make_unique<TImportDocument>();
    return *FImport;
}

bool TJSON::HasImportDocument()
{
    return FImport != nullptr;
}

void TJSON::AddImportPart()
{
    TJSON &doc = ImportDocument();
    // The new part becomes the target of ilPart; earlier parts can no longer be reached through
    // the setters.
    doc.FPart = doc.FParts->Append(std::make_unique<TKXJSON>());
}

void TJSON::SetImportText(int level, QAnyStringView name, const QString &text)
{
    if (TKXJSON *target = ImportDocument().Target(level))
        target->SetMemberText(name, text);
}

void TJSON::SetImportBool(int level, QAnyStringView name, bool value)
{
    if (TKXJSON *target = ImportDocument().Target(level))
        target->SetMemberBool(name, value);
}

QString TJSON::FinishImport()
{
    if (!FImport)
        return QString();
    // Taken out first: the document is gone however generating ends.
    const std::unique_ptr<TJSON> doc = std::move(FImport);
    return TKXJSONText::GenerateText(doc->Root());
}

void TJSON::DiscardImport()
{
    FImport.reset();
}

void TJSONImport::SetDescription(const QString &text)
{
    ImportDocument().Root()->SetMemberText(ImportMembers::Description, text);
}

QString TJSONImport::SaveImport(TImportFlags)
{
    // The flags have no influence on the text. After FinishImport has taken the document out,
    // DiscardImport finds nothing left to free and is harmless.
    try {
        return FinishImport();
    } catch (...) {
        DiscardImport();
        throw;
    }
}
