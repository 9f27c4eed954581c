/*
 * Reads, writes, copies and deletes files, repeating most operations when they fail. withRetries
 * takes an exception as the sign to try again, so the code passed to it must throw on failure.
 * CopyFileRetry has its own loop with growing waits and ends with false instead, while
 * SaveBytesAtomic and DeleteIfExists try once. Lists pass through FromAnsi and ToAnsi on their way
 * from and to disk.
 */
#include "files/AFileUtil.h"

#include "files/UFileReasons.h"
#include "files/UPaths.h"
#include "text/UAnsi.h"
#include "text/UErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <exception>

namespace {

const QByteArray kLineBreak = QByteArrayLiteral("\r\n");

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Runs op until it does not throw; the last failure propagates.
template<typename Op>
auto withRetries(const TRetryPolicy &policy, Op op)
{
    // The operation runs at least once, even with a policy of 0 attempts. The default 100 attempts
    // have 99 waits of 100 ms between them, so a lasting failure blocks the calling thread for
    // about 9.9 seconds plus the attempts themselves.
    for (int attempt = 1;; ++attempt) {
        try {
            return op();
        } catch (const std::exception &) {
            if (attempt >= policy.attempts)
                throw;
        }
        QThread::msleep(static_cast<unsigned long>(policy.sleepMs));
    }
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
                              .arg(QDir::toNativeSeparators(path),
                                   FileFailureReason(path, TFileAccess::Read, file.error())));
    // readAll returns what it got when reading fails midway, so only the error check below tells a
    // cut-off file from a whole one.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht gelesen werden. %2")
                              .arg(QDir::toNativeSeparators(path),
                                   FileFailureReason(path, TFileAccess::Read, file.error())));
    return bytes;
}

QStringList splitLines(const QString &text)
{
    // A final line break adds no empty line, but empty lines in between are kept: "a\r\nb\n" gives
    // "a" and "b", while "a\n\nb" gives three lines.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// The file's own mode bits. Qt's "User" flags describe what the current user
// may do (root may write anything) and setting them sets the owner's bits, so
// they must not be carried into a restore.
QFileDevice::Permissions modeBits(const QString &path)
{
    return QFile::permissions(path)
           & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

TBetterFileStream::TBetterFileStream(const QString &path, TFileCreateMode mode, bool clearReadOnly)
    : QFile(path)
{
    if (clearReadOnly && FileExistsEx(path)) {
        const QFileDevice::Permissions found = modeBits(path);
        // The old bits are remembered only when the write bit was missing and could be set, so
        // closing restores nothing that was not changed here.
        if (!(found & QFileDevice::WriteOwner)) {
            if (QFile::setPermissions(path, found | QFileDevice::WriteOwner)) {
                m_permissions = found;
                m_restore = true;
            }
        }
    }
    // ReadWrite alone creates a missing file and keeps the content of an existing one, which is
    // what OpenAlways asks for.
    QIODevice::OpenMode openMode = QIODevice::ReadWrite;
    if (mode == TFileCreateMode::CreateAlways)
        openMode |= QIODevice::Truncate;
    if (!open(openMode)) {
        // The destructor does not run when a constructor throws, so the bits have to be put back
        // here.
        restorePermissions();
        throw EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(QDir::toNativeSeparators(path)));
    }
}

TBetterFileStream::~TBetterFileStream()
{
    // QFile's own destructor would no longer reach this class's close(), and the file would stay
    // writable.
    TBetterFileStream::close();
}

void TBetterFileStream::close()
{
    if (isOpen())
        QFile::close();
    restorePermissions();
}

void TBetterFileStream::restorePermissions()
{
    if (!m_restore)
        return;
    // Cleared first, so the destructor after an explicit close() does not set the bits a second
    // time.
    m_restore = false;
    QFile::setPermissions(fileName(), m_permissions);
}

void LoadListRetry(QStringList &list, const QString &path, const TRetryPolicy &policy)
{
    // The file is looked up anew on each attempt, and the list is replaced only after a complete
    // read, so a failure leaves the caller's lines as they were.
    withRetries(policy, [&] {
        if (FileExistsEx(path))
            list = splitLines(FromAnsi(readWhole(path)));
    });
}

void SaveListRetry(const QStringList &list, const QString &path, const TRetryPolicy &policy)
{
    QByteArray bytes;
    for (const QString &line : list) {
        bytes += ToAnsi(line);
        bytes += kLineBreak;
    }
    // Each attempt truncates the file and writes all bytes again. The stream is destroyed when the
    // attempt ends, even by an exception, so the read-only state is back before the next one.
    withRetries(policy, [&] {
        const QString folder = folderOf(path);
        if (!FolderExists(folder))
            ForceFolder(folder);
        TBetterFileStream stream(path, TFileCreateMode::CreateAlways, true);
        if (stream.write(bytes) != bytes.size())
            throw EInOutError(static_cast<int>(stream.error()),
                              QStringLiteral("Datei %1 kann nicht geschrieben werden. %2")
                                  .arg(QDir::toNativeSeparators(path),
                                       FileFailureReason(path, TFileAccess::Write, stream.error())));
        // write may only fill the buffer; an error such as a full disk can show up first in the
        // flush, and unchecked it would pass as success.
        if (!stream.flush())
            throw EInOutError(static_cast<int>(stream.error()),
                              QStringLiteral("Datei %1 kann nicht geschrieben werden. %2")
                                  .arg(QDir::toNativeSeparators(path),
                                       FileFailureReason(path, TFileAccess::Write, stream.error())));
    });
}

void LoadStreamRetry(QByteArray &stream, const QString &path, const TRetryPolicy &policy)
{
    withRetries(policy, [&] {
        if (FileExistsEx(path))
            stream = readWhole(path);
    });
}

std::unique_ptr<TBetterFileStream> OpenFileRetry(const QString &path, TFileCreateMode mode,
                                                 const TRetryPolicy &policy)
{
    return withRetries(policy, [&] {
        // With OpenAlways a missing folder is not created, so opening fails on every attempt and
        // EFCreateError reaches the caller. Write protection is not lifted here either, as
        // clearReadOnly stays false.
        if (mode == TFileCreateMode::CreateAlways)
            ForceFolder(folderOf(path));
        return std::make_unique<TBetterFileStream>(path, mode);
    });
}

bool DeleteIfExists(const QString &path)
{
    if (!FileExistsEx(path))
        return true;
    return QFile::remove(path);
}

bool CopyFileRetry(const QString &source, const QString &destination, const TRetryPolicy &policy)
{
    ForceFolder(folderOf(destination));
    // Opened once, outside the loop: a source that cannot be opened throws at once, without
    // retries.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2")
                              .arg(QDir::toNativeSeparators(source),
                                   FileFailureReason(source, TFileAccess::Read, in.error())));
    for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
        // Written beside the destination and renamed at the end, so a failed
        // copy never leaves a half data file that would later count as present.
        QSaveFile out(destination);
        // An earlier attempt may have stopped in the middle of the source, so each one starts
        // again at its beginning.
        bool ok = in.seek(0) && out.open(QIODevice::WriteOnly);
        while (ok && !in.atEnd()) {
            // A file of 150000 bytes goes over in chunks of 61440, 61440 and 27120 bytes. A short
            // write counts as a failure; an empty source skips the loop and commits an empty file.
            const QByteArray chunk = in.read(kCopyChunkSize);
            ok = in.error() == QFileDevice::NoError && out.write(chunk) == chunk.size();
        }
        if (ok && out.commit())
            return true;
        out.cancelWriting();
        // No wait follows the last attempt. The default ten attempts wait 100 ms up to 900 ms, 4.5
        // seconds in all.
        if (attempt < policy.attempts)
            QThread::msleep(static_cast<unsigned long>(policy.sleepMs) * static_cast<unsigned long>(attempt));
    }
    return false;
}

void SaveBytesAtomic(const QByteArray &bytes, const QString &path)
{
    const QString folder = folderOf(path);
    if (!FolderExists(folder) && !ForceFolder(folder)) {
        // The reason is handed over twice, inside the message and by itself for Reason().
        const QString why = FileFailureReason(path, TFileAccess::Write);
        throw EFCreateError(
            QStringLiteral("Verzeichnis %1 kann nicht erstellt werden. %2").arg(QDir::toNativeSeparators(folder), why),
            why);
    }
    QSaveFile file(path);
    // Unbuffered, and the flush checked before the commit: on a full disk the
    // buffered bytes fail only at commit, which Qt 6.4 does not report, and
    // the previous file would be replaced by an empty one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.flush() || file.error() != QFileDevice::NoError || !file.commit()) {
        // Has to be fetched before cancelWriting, which sets an error of its own and would hide
        // the real one.
        const QString why = FileFailureReason(path, TFileAccess::Write, file.error());
        file.cancelWriting();
        throw EFCreateError(
            QStringLiteral("Datei %1 kann nicht geschrieben werden. %2").arg(QDir::toNativeSeparators(path), why), why);
    }
}
