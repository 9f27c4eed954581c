#include "json/UKXJSONStreamer.h"

#include "files/AFileUtil.h"
#include "files/UPaths.h"

#include <QThread>

std::unique_ptr<TKXCustomJSON> TKXJSONStreamer::LoadDocument(const QString &path)
{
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

bool TKXJSONStreamer::SaveDocument(const TKXCustomJSON *value, const QString &path)
{
    if (!value)
        return false;
    QByteArray bytes;
    try {
        bytes = GenerateDocument(value);
    } catch (...) {
        return false;
    }
    for (int attempt = 1; attempt <= kSaveAttempts; ++attempt) {
        try {
            if (SaveBytesAtomic(bytes, path))
                return true;
        } catch (...) {
            // Another process may hold the file for a moment: try again.
        }
        QThread::msleep(kSaveRetrySleepMs);
    }
    return false;
}

bool TKXJSONStreamer::SaveDocumentStream(const TKXCustomJSON *value, QIODevice &stream)
{
    if (!value)
        return false;
    const QByteArray bytes = GenerateDocument(value);
    return stream.write(bytes) == bytes.size();
}
