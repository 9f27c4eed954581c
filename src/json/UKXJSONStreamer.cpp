/*
 * Passes whole documents as byte buffers between files or streams and the inherited parser and
 * generator, so nothing is parsed or written piecemeal.
 */
#include "json/UKXJSONStreamer.h"

#include "files/AFileUtil.h"
#include "files/UPaths.h"
#include "text/UErrors.h"

#include <QThread>

std::unique_ptr<TKXCustomJSON> TKXJSONStreamer::LoadDocument(const QString &path)
{
    // Tested first, so a missing file returns at once instead of entering the retrying read.
    if (!FileExistsEx(path))
        return nullptr;
    QByteArray bytes;
    LoadStreamRetry(bytes, path);
    return ParseDocument(bytes);
}

std::unique_ptr<TKXCustomJSON> TKXJSONStreamer::LoadDocumentStream(QIODevice &stream)
{
    return ParseDocument(stream.readAll());
}

void TKXJSONStreamer::SaveDocument(const TKXCustomJSON &value, const QString &path)
{
    const QByteArray bytes = GenerateDocument(&value);
    for (int attempt = 1;; ++attempt) {
        try {
            SaveBytesAtomic(bytes, path);
            return;
        } catch (const EKXError &) {
            // The fifth failure is rethrown without a pause, so the sleeps add at most 4 * 100 ms;
            // other exception types leave on the first attempt.
            if (attempt == kSaveAttempts)
                throw;
        }
        // The host or a virus scanner may hold the file for a moment.
        QThread::msleep(kSaveRetrySleepMs);
    }
}

bool TKXJSONStreamer::SaveDocumentStream(const TKXCustomJSON *value, QIODevice &stream)
{
    if (!value)
        return false;
    const QByteArray bytes = GenerateDocument(value);
    // A short write or an error (-1) gives false, and bytes already accepted stay in the stream.
    return stream.write(bytes) == bytes.size();
}
