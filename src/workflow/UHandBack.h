#pragma once

#include "json/UCalcDocument.h"
#include "json/UJSONImport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TSheetData;
class TDBBind;
class TKXCustomJSON;

// "Übernehmen" without the window: hand the sheet's prices back to the host,
// write the order's calculation file, remember the calculated rows in the
// calculation memory. Every step runs even when an earlier one failed, so no
// work is lost; the result says what failed and why.

// Sheet rows 1 to the last as calculation items, in row order: the ten
// component cells, the row key, the row's "VOBROWUID" and its description.
QList<TCalcItem> SheetCalcItems(const TSheetData &sheet);

// Fills the host import document from the order's lines and the sheet (rows
// without "VOBROWUID" get one) and hands it over; with ifSendToHost it is
// sent with "OUTDATA". True when the host received it (always true without
// sending). text, when given, receives the document's text.
bool HandBackPrices(TSheetData &sheet, const TKXCustomJSON *parts, TImportFlags flags, QString *text = nullptr);

// Moves a calculation file that is not to be replaced aside, to the first free
// name of path + ".bak", path + ".2.bak", ...; returns that name, or an empty
// one when there is no file. A file that cannot be moved throws EKXError.
QString KeepAsBackup(const QString &path);

// Hands the import document's text to the host; true when it arrived.
using THandOver = std::function<bool(const QString &documentText)>;
// The exchange client's hand-over: "OUTDATA" with index 11, blocking.
bool SendImportDocument(const QString &documentText);

// What happens to the calculation file found on disk.
enum class TPreviousCalcFile {
    Replace,          // it held the calculation the sheet started with
    KeepAsBackup,     // it could not be read at start: never overwritten
    KeepOtherVersion, // it changed on disk since it was read (another workstation)
};

// Rows of a StoreCalculations run.
struct TStoredRows {
    int Stored = 0;
    QStringList NotStored; // descriptions of the rows that failed, in order
    QString Reason;        // why the first of them failed
};

// Stores every item with a time, wages, materials or equipment value under
// its description in one transaction; a row that fails does not cost the
// others and is named in the result. Opening the memory on dbPath or
// committing may throw EKXError.
TStoredRows StoreCalculations(TDBBind &memory, const QString &dbPath, const QString &luid,
                              const QList<TCalcItem> &items);

// The German text naming the rows that were not stored, and why.
QString NotStoredRowsText(const TStoredRows &rows);

struct THandBackResult {
    bool HandedBack = false;  // the host received the prices
    bool DeliveredUnconfirmed = false; // not confirmed, but the document reached the host whole
    bool FileWritten = false; // the calculation file is written (or not to be kept)
    bool MemoryStored = false; // every row worth remembering is in the memory
    bool CalcKept = true;     // false: no data folder, the calculation was not kept
    int StoredRows = 0;
    QStringList NotStoredRows; // descriptions of rows the memory refused
    QString FileError;   // reason when the file could not be written
    QString MemoryError; // reason when the memory or one of its rows failed
    QString BackupFile;  // where the earlier file was kept
    bool OtherVersionKept = false; // that file was another workstation's version, not an unreadable one
    bool Ok() const { return HandedBack && FileWritten && MemoryStored; }
};

// The whole accept action. Without parts nothing happens; without a
// calculation file name only the prices go back. memory nullptr skips the
// calculation memory (reported as a memory error). The rows get their
// "VOBROWUID" first, so file, memory and host agree on them; the file and the
// memory are written before the host is waited for, so a host that never
// answers cannot hold the user's work. handOver empty: SendImportDocument.
THandBackResult SaveAndHandBack(TSheetData &sheet, const TKXCustomJSON *parts, const QString &luid,
                                const QString &calcFileName, const QString &dbPath, TDBBind *memory,
                                TImportFlags flags = ifSendToHost, const THandOver &handOver = {},
                                TPreviousCalcFile previous = TPreviousCalcFile::Replace);

// The German message for the user about what went wrong or needs saying;
// empty when all went well.
QString HandBackProblemText(const THandBackResult &result, const QString &calcFileName);
