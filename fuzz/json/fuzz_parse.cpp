// libFuzzer target for the JSON parser: any bytes must parse or give nullptr
// without a crash, leak or undefined behaviour, and what the generator writes
// for a parsed document must parse again.
#include "json/UKXJSONText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto doc = TKXJSONText::ParseDocument(QByteArrayView(reinterpret_cast<const char *>(data),
                                                               static_cast<qsizetype>(size)));
    if (!doc)
        return 0;
    const QByteArray text = TKXJSONText::GenerateDocument(doc.get());
    const auto again = TKXJSONText::ParseDocument(text);
    if (!again)
        std::abort();
    // Lookups and member reads on whatever came out.
    for (qsizetype i = 0; i < doc->ItemCount(); ++i) {
        TKXCustomJSON *item = doc->GetItem(i);
        if (item)
            (void)doc->MemberText(u"Items");
    }
    (void)TKXJSONText::GenerateDocument(again.get());
    return 0;
}
