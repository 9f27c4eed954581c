/*
 * Carries out the accept action: it builds the import document, writes the calculation file,
 * stores the rows in the memory and sends the document to the host. SaveAndHandBack runs these
 * steps in that order and collects their outcome in a THandBackResult, which HandBackProblemText
 * turns into the message for the user. File and memory get the same TCalcItem list, read from the
 * sheet after the document was built. Failures of the file or the memory that arrive as EKXError
 * become texts in the result, so the steps after them still run.
 */
#include "workflow/UHandBack.h"

#include "sheet/USheetColumns.h"
#include "files/UFileReasons.h"
#include "host/UClientCommon.h"
#include "json/UCustomTextParser.h"
#include "json/UKXJSONStreamer.h"
#include "memory/UDBBind.h"
#include "memory/UKeys.h"
#include "text/UErrors.h"
#include "sheet/SheetData.h"
#include "workflow/USheetOrder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Sheet columns of a calculation item, looked up once per sheet.
struct TItemColumns {
    // Index i is the column of CalcMembers::kCalcValues[i]; calcItem relies on the same order when
    // it fills Values.
    std::array<int, CalcMembers::kCalcValueCount> values{};
    int description = -1;

    explicit TItemColumns(const TSheetData &sheet)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = sheet.FieldIndex(CalcMembers::kCalcValues[i].toString());
        description = sheet.FieldIndex(SheetFields::Description1);
    }
};

TCalcItem calcItem(const TSheetData &sheet, int row, const TItemColumns &cols)
{
    TCalcItem item;
    for (std::size_t i = 0; i < cols.values.size(); ++i)
        item.Values[i] = sheet.Cells(cols.values[i], row);
    item.Hash = RowKey(sheet, row);
    item.RowUID = sheet.GetUserValue(row, kUserValueRowUID.toString());
    item.InfoText = sheet.Cells(cols.description, row);
    return item;
}

} // namespace

QList<TCalcItem> SheetCalcItems(const TSheetData &sheet)
{
    const TItemColumns cols(sheet);
    QList<TCalcItem> items;
    items.reserve(sheet.RowCount() - 1);
    // Row 0 is not a data row, so a sheet with RowCount 5 gives 4 items and item i belongs to row
    // i + 1.
    for (int r = 1; r < sheet.RowCount(); ++r)
        items.append(calcItem(sheet, r, cols));
    return items;
}

// The parser works directly on the caller's sheet and parts, so both must outlive the call. The
// text is taken after Execute, whatever Execute returned, which lets SaveAndHandBack build the
// document with empty flags and send it later.
bool HandBackPrices(TSheetData &sheet, const TKXCustomJSON *parts, TImportFlags flags, QString *text)
{
    TSavParser parser;
    parser.FGrid = &sheet;
    parser.FParts = parts;
    const bool received = parser.Execute(flags);
    if (text)
        *text = parser.DocumentText();
    return received;
}

QString KeepAsBackup(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QString();
    // A limit only against a folder full of earlier copies.
    constexpr int kMaxBackups = 1000;
    // With ".bak" and ".2.bak" taken, n reaches 3 and the file becomes path + ".3.bak".
    for (int n = 1; n <= kMaxBackups; ++n) {
        const QString name = n == 1 ? path + QStringLiteral(".bak") : QStringLiteral("%1.%2.bak").arg(path).arg(n);
        if (QFileInfo::exists(name))
            continue;
        // QFile::rename does not overwrite an existing file, so a name taken since the check above
        // makes it fail. The failure throws at once instead of trying the next number.
        QFile file(path);
        if (file.rename(name))
            return name;
        throw EFCreateError(QStringLiteral("Die frühere Kalkulationsdatei lässt sich nicht beiseitelegen: %1")
                                .arg(FileFailureReason(name, TFileAccess::Write, file.error())));
    }
    throw EFCreateError(QStringLiteral("Für die frühere Kalkulationsdatei ist kein freier Name mehr da."));
}

bool SendImportDocument(const QString &documentText)
{
    return WriteIPCValueASync(documentText, TCustomTextParser::kHandOverIndex, TSavParser().HandOverCommand());
}

// The memory is opened before the items are filtered, so a memory that cannot be opened is
// reported even when no row is worth storing.
TStoredRows StoreCalculations(TDBBind &memory, const QString &dbPath, const QString &luid,
                              const QList<TCalcItem> &items)
{
    memory.OpenMemory(dbPath);
    // Only time, wages, materials and equipment make a row worth
    // remembering; other costs alone do not.
    QList<TStoreRow> worth;
    for (const TCalcItem &item : items)
        if (item.HasCalculation())
            worth.append({item.InfoText, CalcItemText(item)});
    // A memory that fails as a whole (full, read-only, damaged, gone, held
    // by another workstation) throws: nothing counts as stored. A row it
    // refuses costs the others nothing and is named.
    const TStoreResult stored = memory.StoreCalculations(luid, worth);
    TStoredRows rows;
    rows.Stored = stored.Stored;
    rows.Reason = stored.Reason;
    // Refused holds indexes into worth, not into items. If the second of three items has no
    // calculation, worth holds the first and third, and index 1 names the third.
    for (const qsizetype i : stored.Refused)
        rows.NotStored << worth[i].Description;
    return rows;
}

QString NotStoredRowsText(const TStoredRows &rows)
{
    // More names would make the message longer than the screen.
    constexpr qsizetype kMaxNamedRows = 10;
    QStringList names;
    for (qsizetype i = 0; i < std::min(rows.NotStored.size(), kMaxNamedRows); ++i)
        names << (rows.NotStored[i].trimmed().isEmpty() ? QStringLiteral("(ohne Beschreibung)")
                                                        : QStringLiteral("\"%1\"").arg(rows.NotStored[i]));
    // Twelve refused rows give ten names and "und 2 weitere".
    if (rows.NotStored.size() > kMaxNamedRows)
        names << QStringLiteral("und %1 weitere").arg(rows.NotStored.size() - kMaxNamedRows);
    const QString count = rows.NotStored.size() == 1
                              ? QStringLiteral("1 Zeile wurde")
                              : QStringLiteral("%1 Zeilen wurden").arg(rows.NotStored.size());
    // The three texts go in with one arg call, so a "%1" inside a description is not taken for a
    // placeholder. HandBackProblemText later turns the line break before the reason into "<br>".
    return QStringLiteral("%1 nicht gespeichert: %2\n%3").arg(count, names.join(QStringLiteral(", ")), rows.Reason);
}

THandBackResult SaveAndHandBack(TSheetData &sheet, const TKXCustomJSON *parts, const QString &luid,
                                const QString &calcFileName, const QString &dbPath, TDBBind *memory,
                                TImportFlags flags, const THandOver &handOver, TPreviousCalcFile previous)
{
    THandBackResult result;
    if (!parts) {
        // Without parts there is nothing to do, and all three flags are set so that Ok() holds.
        result.HandedBack = result.FileWritten = result.MemoryStored = true;
        return result;
    }
    // The document first: it gives the rows their "VOBROWUID", which the
    // file and the memory carry too. It is sent last.
    QString document;
    // Empty flags only build the document; sending is decided at the end of this function.
    // SheetCalcItems must run after this call, or new rows would go to the file and the memory
    // without their "VOBROWUID".
    HandBackPrices(sheet, parts, {}, &document);

    if (calcFileName.isEmpty()) {
        // Both count as done because nothing was to be kept, so Ok() depends on the hand-over
        // alone. CalcKept carries the fact that the calculation was not saved.
        result.FileWritten = result.MemoryStored = true;
        result.CalcKept = false;
    } else {
        const QList<TCalcItem> items = SheetCalcItems(sheet);
        // The file holds the user's work: it is written before the memory is
        // touched, whatever the memory does.
        try {
            // Must stay ahead of SaveCalcFile in the same try: when the earlier file cannot be
            // moved aside, the exception skips the save and that file is not overwritten.
            if (previous != TPreviousCalcFile::Replace)
                result.BackupFile = KeepAsBackup(calcFileName);
            SaveCalcFile(items, calcFileName);
            result.FileWritten = true;
        } catch (const EKXError &e) {
            result.FileError = e.message();
        }
        // Needs a backup that was really made: KeepAsBackup returns an empty name when the file
        // has gone in the meantime. The backup name stays in the result even if the save after it
        // failed.
        result.OtherVersionKept = previous == TPreviousCalcFile::KeepOtherVersion && !result.BackupFile.isEmpty();
        if (!memory) {
            result.MemoryError = QStringLiteral("Die Kalkulationsdatenbank ist nicht verfügbar.");
        } else {
            // A separate try, so a file that could not be written does not keep the rows out of
            // the memory.
            try {
                const TStoredRows rows = StoreCalculations(*memory, dbPath, luid, items);
                result.StoredRows = rows.Stored;
                result.NotStoredRows = rows.NotStored;
                // One refused row is enough to make this false, although the other rows may be
                // stored; NotStoredRows then tells this case from a memory that failed as a whole.
                result.MemoryStored = rows.NotStored.isEmpty();
                if (!result.MemoryStored)
                    result.MemoryError = NotStoredRowsText(rows);
            } catch (const EKXError &e) {
                result.MemoryError = e.message();
            }
        }
    }

    // Only now the host may keep us waiting.
    if (flags & ifSendToHost)
        result.HandedBack = handOver ? handOver(document) : SendImportDocument(document);
    else
        result.HandedBack = true;
    return result;
}

// Collects one paragraph per finding and joins them, so no finding gives an empty text. The text
// can be filled although Ok() is true, for instance when a backup was made or CalcKept is false.
// File names and error texts are escaped because the message is HTML.
QString HandBackProblemText(const THandBackResult &result, const QString &calcFileName)
{
    QStringList lines;
    // Tested first because HandedBack is false in both cases, and only this one means the prices
    // may have arrived.
    if (!result.HandedBack && result.DeliveredUnconfirmed)
        lines << QStringLiteral("<b>Tarvex hat den Empfang der Preise nicht bestätigt.</b><br>Sie wurden an Tarvex "
                                "gesendet und sind vielleicht angekommen. Bitte prüfen Sie die Preise im Auftrag in "
                                "Tarvex; fehlen sie, klicken Sie erneut auf \"Übernehmen\".");
    else if (!result.HandedBack)
        lines << QStringLiteral("<b>Die Preise sind nicht bei Tarvex angekommen.</b><br>Der Austauschdienst von "
                                "Tarvex hat nicht geantwortet. Bitte prüfen Sie, ob der Auftrag in Tarvex noch "
                                "geöffnet ist, und klicken Sie dann erneut auf \"Übernehmen\".");
    // Has to come before the test of FileWritten, which SaveAndHandBack sets to true when there is
    // no file name.
    if (!result.CalcKept)
        lines << QStringLiteral("<b>Die Kalkulation selbst wurde nicht gespeichert:</b><br>Tarvex hat keinen "
                                "Datenordner genannt. %1")
                     .arg(result.HandedBack ? QStringLiteral("Die Preise sind bei Tarvex angekommen.") : QString());
    else if (!result.FileWritten)
        lines << QStringLiteral("<b>Die Kalkulationsdatei konnte nicht geschrieben werden:</b><br>%1<br>%2")
                     .arg(calcFileName.toHtmlEscaped(), result.FileError.toHtmlEscaped());
    else if (!result.HandedBack || !result.MemoryStored)
        lines << QStringLiteral("Die Kalkulation selbst ist gespeichert.");
    if (result.OtherVersionKept)
        lines << QStringLiteral("Die Fassung der Kalkulationsdatei, die inzwischen an einem anderen Arbeitsplatz "
                                "gespeichert worden war, ist als<br>%1<br>aufbewahrt.")
                     .arg(result.BackupFile.toHtmlEscaped());
    else if (!result.BackupFile.isEmpty())
        lines << QStringLiteral("Die frühere Kalkulationsdatei dieses Auftrags war nicht lesbar; sie ist als<br>%1<br>"
                                "aufbewahrt.")
                     .arg(result.BackupFile.toHtmlEscaped());
    // The line breaks are replaced after escaping; the other way round the "<br>" would be escaped
    // too and show as text.
    if (!result.MemoryStored && !result.NotStoredRows.isEmpty())
        lines << QStringLiteral("<b>Nicht alle Zeilen sind in der Kalkulationsdatenbank gespeichert:</b><br>%1")
                     .arg(result.MemoryError.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
    else if (!result.MemoryStored)
        lines << QStringLiteral("<b>Die Kalkulation konnte nicht in der Kalkulationsdatenbank gespeichert "
                                "werden:</b><br>%1")
                     .arg(result.MemoryError.toHtmlEscaped());
    return lines.join(QStringLiteral("<br><br>"));
}
