#pragma once

#include "files/UOrderLock.h"
#include "sheet/USheetDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TKXCustomJSON;
class TlkJSONcustomlist;

// The order the main window works on: the order document the host handed
// over, the order's calculation file, and what the window keeps about them
// between the bootstrap and the close. Without widgets, so it is read the
// same way by the window and by tests.
class TOrderSession {
public:
    TOrderSession();
    ~TOrderSession();
    TOrderSession(const TOrderSession &) = delete;
    TOrderSession &operator=(const TOrderSession &) = delete;

    // Takes the order document the host handed over (nullptr: none). The
    // order is element 0 of its "Order" list, the parts that order's "Parts";
    // both stay nullptr when the document does not hold them.
    void TakeOrderDocument(std::unique_ptr<TKXCustomJSON> orderDoc);
    // No order: the document, the order and the calculation file name go.
    void ForgetOrder();
    // The earlier calculation goes: document, items and its unreadable mark.
    void ForgetCalculation();

    // The order's "LUID".
    QString LUID() const;
    // A LUID that names a calculation file.
    bool UsableLUID() const;

    // The host's data folder, exactly as answered; the calculation file name
    // follows from it and the LUID. Without a data folder or a usable LUID
    // there is no calculation file to keep.
    void SetDBPath(const QString &dbPath);
    bool HasDataFolder() const;

    // Reads the calculation file. A missing file means no earlier
    // calculation; one that is there but cannot be read is marked
    // unreadable, and the reason is returned. Empty when nothing went wrong.
    QString OpenCalculationFile();
    // The unreadable file was kept aside: later saves replace the new one.
    void CalcFileKeptAside() { FCalcFileUnreadable = false; }

    // The calculation file as this session last read or wrote it. A file
    // that changed on disk since then (another workstation handed back the
    // same order) is never replaced silently.
    void RememberCalcFileState();
    bool CalcFileChangedOnDisk() const;

    // The order's mark in the shared data folder while this session may
    // edit it; another workstation then opens the order read-only.
    TOrderLock::TResult LockOrder(TLockHolder *holder);
    void UnlockOrder() { FLock.Release(); }

    const TKXCustomJSON *Order() const { return FOrder; }
    const TKXCustomJSON *Parts() const { return FParts; }
    const QString &DBPath() const { return FDBPath; }
    const QString &CalcFileName() const { return FCalcFileName; }
    const TlkJSONcustomlist *Items() const { return FItems; }
    // The calculation file exists but could not be read at start: the next
    // save keeps it aside instead of replacing it.
    bool CalcFileUnreadable() const { return FCalcFileUnreadable; }

    // The window was placed from the host's metrics; that happens once.
    bool Placed() const { return FPlaced; }
    void SetPlaced() { FPlaced = true; }
    // The calculation sheet of the order, with its rules and history.
    TSheetDocument &Sheet() { return FSheet; }
    const TSheetDocument &Sheet() const { return FSheet; }
    // The order's lines and their calculations into the sheet: each row's
    // price once, no undo step. Nothing without parts.
    void LoadSheet();
    // Unsaved changes of the calculation: the sheet's.
    bool Modified() const { return FSheet.Modified(); }
    void SetModified(bool modified) { FSheet.SetModified(modified); }
    // The host accepts a hand-back; a sheet it would not take is read-only.
    bool CanPost() const { return FCanPost; }
    void SetCanPost(bool canPost);
    // The printout's working list.
    const QStringList &PrintLines() const { return FPrintLines; }
    QStringList &PrintLines() { return FPrintLines; }

private:
    std::unique_ptr<TKXCustomJSON> FOrderDoc;
    const TKXCustomJSON *FOrder = nullptr; // borrowed from FOrderDoc
    const TKXCustomJSON *FParts = nullptr; // borrowed from FOrderDoc
    QString FDBPath;
    QString FCalcFileName;
    std::unique_ptr<TKXCustomJSON> FCalcDoc;
    const TlkJSONcustomlist *FItems = nullptr; // borrowed from FCalcDoc
    bool FCalcFileUnreadable = false;
    QByteArray FCalcFileDigest; // empty: no file
    TOrderLock FLock;
    bool FPlaced = false;
    bool FCanPost = false;
    QStringList FPrintLines;
    TSheetDocument FSheet{TSheetDocument::TRules::Calculation};
};
