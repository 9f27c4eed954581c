/*
 * Keeps the order document, the calculation file and the sheet of one order together.
 * TakeOrderDocument comes first, then SetDBPath derives the file name from the order's LUID, and
 * LockOrder and OpenCalculationFile work on that name. LoadSheet finally joins the parts with the
 * items read. FOrder, FParts and FItems point into documents owned here and are cleared whenever
 * their document goes.
 */
#include "workflow/UOrderSession.h"

#include "workflow/USheetOrder.h"

#include "files/UFolders.h"
#include "files/UPaths.h"
#include "json/UCalcDocument.h"
#include "json/UKXJSON.h"
#include "text/UErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The file's bytes as a digest; empty when there is no file to read.
QByteArray fileDigest(const QString &path)
{
    // An existing empty file still gives a digest of 32 bytes, so it differs from no file.
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

} // namespace

TOrderSession::TOrderSession() = default;

TOrderSession::~TOrderSession()
{
    // The borrowed fields die with their documents.
    FItems = nullptr;
    FParts = nullptr;
    FOrder = nullptr;
}

void TOrderSession::TakeOrderDocument(std::unique_ptr<TKXCustomJSON> orderDoc)
{
    // These point into the document that the assignment below destroys.
    FOrder = nullptr;
    FParts = nullptr;
    FOrderDoc = std::move(orderDoc);
    const TKXCustomJSON *orders = FOrderDoc ? FOrderDoc->Member(OrderMembers::Order) : nullptr;
    FOrder = orders && orders->ItemCount() > 0 ? orders->GetItem(0) : nullptr;
    FParts = FOrder ? FOrder->Member(OrderMembers::Parts) : nullptr;
}

void TOrderSession::ForgetOrder()
{
    FLock.Release();
    FParts = nullptr;
    FOrder = nullptr;
    FOrderDoc.reset();
    FCalcFileName.clear();
}

void TOrderSession::ForgetCalculation()
{
    FItems = nullptr;
    FCalcDoc.reset();
    FCalcFileUnreadable = false;
}

QString TOrderSession::LUID() const
{
    return FOrder ? FOrder->MemberText(OrderMembers::LUID) : QString();
}

bool TOrderSession::UsableLUID() const
{
    const QString luid = LUID();
    return !luid.isEmpty() && IsSafeLUID(luid);
}

void TOrderSession::SetDBPath(const QString &dbPath)
{
    // The name is worked out only here, so a new order document needs another call before its file
    // can be used.
    FDBPath = dbPath;
    // Without the host's data folder nothing is kept: a relative folder
    // would land wherever the program was started.
    FCalcFileName = UsableLUID() && HasDataFolder() ? CalcFilePath(FDBPath, LUID()) : QString();
}

bool TOrderSession::HasDataFolder() const
{
    // The leading :: picks the free function; the plain name would find this member.
    return ::HasDataFolder(FDBPath);
}

void TOrderSession::RememberCalcFileState()
{
    FCalcFileDigest = fileDigest(FCalcFileName);
}

bool TOrderSession::CalcFileChangedOnDisk() const
{
    // A file that appeared or vanished since the last digest counts as changed too, since one side
    // is then empty.
    return !FCalcFileName.isEmpty() && fileDigest(FCalcFileName) != FCalcFileDigest;
}

TOrderLock::TResult TOrderSession::LockOrder(TLockHolder *holder)
{
    if (FCalcFileName.isEmpty())
        return TOrderLock::TResult::Failed;
    // The calculation files' folder is made by the first hand-back; the mark
    // needs it before.
    QDir().mkpath(QFileInfo(FCalcFileName).absolutePath());
    return FLock.Acquire(FCalcFileName, holder);
}

QString TOrderSession::OpenCalculationFile()
{
    // Taken before loading, so a change made while the file is being read still shows up later as
    // a change on disk.
    RememberCalcFileState();
    if (FCalcFileName.isEmpty() || !FileExistsEx(FCalcFileName))
        return QString();
    QString error;
    try {
        FCalcDoc = LoadCalcFile(FCalcFileName);
    } catch (const EKXError &e) {
        FCalcDoc.reset();
        error = e.message();
    }
    FItems = CalcItems(FCalcDoc.get());
    // A file that loads but yields no items is treated like one that fails to load, with a reason
    // of its own.
    if (!FItems) {
        FCalcDoc.reset();
        FCalcFileUnreadable = true;
        if (error.isEmpty())
            error = QStringLiteral("Der Inhalt ist keine Kalkulation.");
    }
    return error;
}

void TOrderSession::SetCanPost(bool canPost)
{
    FCanPost = canPost;
    FSheet.SetReadOnly(!canPost);
}

void TOrderSession::LoadSheet()
{
    // FItems may be null here, which means there is no earlier calculation.
    if (FParts)
        LoadOrderSheet(FSheet, *FParts, FItems);
}
