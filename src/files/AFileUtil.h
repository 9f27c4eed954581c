#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// Retrying file routines. The host, a second instance or a virus scanner may
// hold a file for a moment, so every routine tries again before it gives up.

// How often and how long to wait between attempts. The defaults are the
// program's; tests pass short policies so failures come back quickly.
struct TRetryPolicy {
    int attempts;
    int sleepMs; // fixed wait, or the growth of each further wait for copies
};

inline constexpr int kFileRetryAttempts = 100;
inline constexpr int kFileRetrySleepMs = 100;
inline constexpr int kCopyRetryAttempts = 10;
inline constexpr int kCopyRetrySleepStepMs = 100; // 100 ms, 200 ms, 300 ms, ...
inline constexpr qint64 kCopyChunkSize = 61440;

inline constexpr TRetryPolicy kFileRetry{kFileRetryAttempts, kFileRetrySleepMs};
inline constexpr TRetryPolicy kCopyRetry{kCopyRetryAttempts, kCopyRetrySleepStepMs};

enum class TFileCreateMode {
    OpenAlways = 0,   // open the file, create it when missing
    CreateAlways = 1, // create the file or truncate it
};

// A read-write file stream. With clearReadOnly set, an existing file without
// write permission gets it for the time the stream is open and loses it again
// on close. Failure to open throws EFCreateError("Datei %s kann nicht erstellt
// werden").
class TBetterFileStream : public QFile {
public:
    TBetterFileStream(const QString &path, TFileCreateMode mode, bool clearReadOnly = false);
    ~TBetterFileStream() override;

    void close() override;

private:
    void restorePermissions();

    bool m_restore = false;
    QFileDevice::Permissions m_permissions;
};

// Lines of a Windows-1252 text file, split at CR LF, LF or CR. A missing file
// leaves the list unchanged; an unreadable one is retried, the last failure
// throws EFOpenError.
void LoadListRetry(QStringList &list, const QString &path, const TRetryPolicy &policy = kFileRetry);

// Writes each line + CR LF as Windows-1252 bytes, creating the folder first.
// A read-only file is written and stays read-only. The last failure throws.
void SaveListRetry(const QStringList &list, const QString &path, const TRetryPolicy &policy = kFileRetry);

// The whole file. A missing file leaves the bytes unchanged.
void LoadStreamRetry(QByteArray &stream, const QString &path, const TRetryPolicy &policy = kFileRetry);

// Opens a read-write stream; CreateAlways forces the folder first.
std::unique_ptr<TBetterFileStream> OpenFileRetry(const QString &path, TFileCreateMode mode,
                                                 const TRetryPolicy &policy = kFileRetry);

// True when the file is gone afterwards.
bool DeleteIfExists(const QString &path);

// Copies source to destination, creating the destination's folder. A source
// that cannot be opened throws EFOpenError. The destination is replaced whole
// or not at all; false after every attempt failed.
bool CopyFileRetry(const QString &source, const QString &destination, const TRetryPolicy &policy = kCopyRetry);

// Replaces the file with the bytes in one step (write to a temporary file
// beside it, then rename), creating the folder first. An existing file keeps
// its permissions. On failure the old file is untouched and EFCreateError
// names the file and the reason (Reason() the reason alone).
void SaveBytesAtomic(const QByteArray &bytes, const QString &path);
