#include "json/UKXJSONStreamer.h"

#include "files/AFileUtil.h"
#include "files/UPaths.h"
#include "text/UErrors.h"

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

bool TKXJSONStreamer::SaveDocument(const TKXCustomJSON *value, const QString &path, QString *error)
{
    if (!value)
        return false;
    QByteArray bytes;
    QString why;
    try {
        bytes = GenerateDocument(value);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    for (int attempt = 1; attempt <= kSaveAttempts; ++attempt) {
        try {
            if (SaveBytesAtomic(bytes, path, &why))
                return true;
        } catch (const EKXError &e) {
            why = e.message();
        }
        // The host or a virus scanner may hold the file for a moment.
        if (attempt < kSaveAttempts)
            QThread::msleep(kSaveRetrySleepMs);
    }
    if (error)
        *error = why;
    return false;
}

bool TKXJSONStreamer::SaveDocumentStream(const TKXCustomJSON *value, QIODevice &stream)
{
    if (!value)
        return false;
    const QByteArray bytes = GenerateDocument(value);
    return stream.write(bytes) == bytes.size();
}
