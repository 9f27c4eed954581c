#pragma once

#include "json/UKXJSON.h"

#include <QAnyStringView>
#include <QFlags>
#include <QString>

#include <memory>

// The host import document: the prices that go back to the host with
// "OUTDATA". Its shape, in member order:
//   {"Order":[{"Parts":[{...},...],"Adress":[{}],"NettoPrices":true,
//              "TaxImport":false,"UpdateParts":false,"AppendMode":false}],
//    "Description":""}
//
// One document is under construction at a time, process-wide: it is made on
// the first builder call of a hand-back and gone once it has been turned into
// text or something went wrong. Everything runs on the UI thread.

// Which object SetImportText and SetImportBool address.
enum TImportLevel : int {
    ilAdress = 0, // the address object, "Adress"[0]
    ilOrder = 1,  // the order object, "Order"[0]
    ilPart = 2,   // the current part; ignored while there is none
};

// What to do with a finished import document.
enum TImportFlag : unsigned {
    ifSendToHost = 0x1, // hand it to the host's exchange service
};
Q_DECLARE_FLAGS(TImportFlags, TImportFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TImportFlags)

namespace ImportMembers {
inline constexpr QStringView Order = u"Order";
inline constexpr QStringView Parts = u"Parts";
inline constexpr QStringView Adress = u"Adress";
inline constexpr QStringView Description = u"Description";
inline constexpr QStringView NettoPrices = u"NettoPrices";
inline constexpr QStringView TaxImport = u"TaxImport";
inline constexpr QStringView UpdateParts = u"UpdateParts";
inline constexpr QStringView AppendMode = u"AppendMode";
} // namespace ImportMembers

// The document builder. An instance holds one document and borrowed pointers
// to its containers; the class-level operations work on the process-wide
// import document.
class TJSON {
public:
    virtual ~TJSON();
    TJSON(const TJSON &) = delete;
    TJSON &operator=(const TJSON &) = delete;

    // The process-wide import document, created on first use with an empty
    // "Parts" list and one empty address.
    static TJSON &ImportDocument();
    static bool HasImportDocument();
    // Appends an empty object to "Parts" and makes it the current part.
    static void AddImportPart();
    // Adds the member on the object of that level or replaces its value.
    static void SetImportText(int level, QAnyStringView name, const QString &text);
    static void SetImportBool(int level, QAnyStringView name, bool value);
    // The compact document text (code-page text, as it goes on the pipe);
    // the document is discarded afterwards, also when generating throws.
    // Empty text when no document was under construction.
    static QString FinishImport();
    static void DiscardImport();

    TKXJSON *Root() const { return FRoot.get(); }

protected:
    // Builds nothing: the front end of TJSONImport holds no document.
    TJSON() = default;
    // Makes the document's skeleton.
    void Build();
    // The object of a level, or nullptr.
    TKXJSON *Target(int level) const;

    std::unique_ptr<TKXJSON> FRoot;
    TKXSONList *FOrderList = nullptr;
    TKXJSON *FOrder = nullptr;
    TKXSONList *FParts = nullptr;
    TKXSONList *FAdressList = nullptr;
    TKXJSON *FAdress = nullptr;
    TKXJSON *FPart = nullptr;

private:
    static std::unique_ptr<TJSON> FImport;
};

// The front end the output parsers use; every call goes to the process-wide
// import document.
class TJSONImport : public TJSON {
public:
    TJSONImport() = default;

    void SetText(int level, QAnyStringView name, const QString &text) { SetImportText(level, name, text); }
    void SetBool(int level, QAnyStringView name, bool value) { SetImportBool(level, name, value); }
    // Adds or sets the root's "Description".
    void SetDescription(const QString &text);
    // FinishImport's text; on an exception the document is discarded and the
    // exception passed on.
    QString SaveImport(TImportFlags flags);
};
