#pragma once

#include "json/UJSONImport.h"

#include <QString>

#include <memory>

class TSheetData;
class TKXCustomJSON;

// Output parsers: each fills the host import document from its own source
// and hands the finished text over.
class TCustomTextParser {
public:
    static constexpr int kHandOverIndex = 11;

    TCustomTextParser();
    virtual ~TCustomTextParser();
    TCustomTextParser(const TCustomTextParser &) = delete;
    TCustomTextParser &operator=(const TCustomTextParser &) = delete;

    // Fills the import document.
    virtual void Parse() = 0;
    // Turns the document into text (kept in DocumentText) and, when the flags
    // ask for it, sends it to the host. True when the host answered, or when
    // sending was not asked for.
    virtual bool HandOver(TImportFlags flags);
    virtual int HandOverIndex() const { return kHandOverIndex; }
    virtual QString HandOverCommand() const { return QStringLiteral("OUTDATA"); }

    // Parse, then HandOver unless Abort was called meanwhile (the document is
    // then discarded and the result is false). An exception discards the
    // document and is passed on.
    bool Execute(TImportFlags flags);
    void Abort() { FAborted = true; }

    // The text of the last document handed over.
    const QString &DocumentText() const { return FText; }

protected:
    // Created on first use, freed with the parser.
    TJSONImport &Import();

    std::unique_ptr<TJSONImport> FImport;
    bool FAborted = false;
    QString FText;
};

// Turns the order's lines and the calculation sheet's rows into the import
// document: every line of the order in its order; a line shown in the sheet
// carries the row's calculated price and its user values with the row's
// unique number "VOBROWUID" (drawn now when the row has none), every other
// line its own price and user values.
class TSavParser : public TCustomTextParser {
public:
    TSavParser() = default;

    void Parse() override;

    // Borrowed: the order's "Parts" list and the calculation sheet.
    const TKXCustomJSON *FParts = nullptr;
    TSheetData *FGrid = nullptr;
};
