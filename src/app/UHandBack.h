#pragma once

#include "json/UCalcDocument.h"
#include "json/UJSONImport.h"

#include <QList>
#include <QString>

class TDataGrid;
class TDBBind;
class TKXCustomJSON;

// "Übernehmen" without the window: hand the sheet's prices back to the host,
// write the order's calculation file, remember the calculated rows in the
// calculation memory. Every step runs even when an earlier one failed, so no
// work is lost; the result says what failed and why.

// A sheet row as calculation item: the ten component cells, the row key, the
// row's "VOBROWUID" and its description.
TCalcItem SheetCalcItem(const TDataGrid &sheet, int row);
// Items of sheet rows 1 to the last, in row order.
QList<TCalcItem> SheetCalcItems(const TDataGrid &sheet);

// Fills the host import document from the order's lines and the sheet (rows
// without "VOBROWUID" get one) and hands it over; with ifSendToHost it is
// sent with "OUTDATA". True when the host received it (always true without
// sending). text, when given, receives the document's text.
bool HandBackPrices(TDataGrid &sheet, TKXCustomJSON *parts, TImportFlags flags, QString *text = nullptr);

// Writes the calculation file (folder created, replaced in one step, five
// attempts). On failure error gets the reason.
bool WriteCalcFile(const QList<TCalcItem> &items, const QString &path, QString *error);

// Stores every item with a time, wages, materials or equipment value under
// its description in one transaction; a row that fails is skipped. Opening
// the memory on dbPath or committing may throw EKXError. Returns how many
// rows were stored.
int StoreCalculations(TDBBind &memory, const QString &dbPath, const QString &luid, const QList<TCalcItem> &items);

struct THandBackResult {
    bool HandedBack = false;  // the host received the prices
    bool FileWritten = false; // the calculation file is written
    bool MemoryStored = false;
    int StoredRows = 0;
    QString FileError;   // reason when the file could not be written
    QString MemoryError; // reason when the memory failed
    bool Ok() const { return HandedBack && FileWritten && MemoryStored; }
};

// The whole accept action. Without parts nothing happens; without a
// calculation file name only the prices go back. memory nullptr skips the
// calculation memory (reported as a memory error).
THandBackResult SaveAndHandBack(TDataGrid &sheet, TKXCustomJSON *parts, const QString &luid,
                                const QString &calcFileName, const QString &dbPath, TDBBind *memory,
                                TImportFlags flags = ifSendToHost);

// The German message for the user about what went wrong; empty when all
// went well.
QString HandBackProblemText(const THandBackResult &result, const QString &calcFileName);
