#pragma once

#include "json/UKXJSONText.h"

#include <QIODevice>
#include <QString>

// Documents in files and streams. Holds no state.
class TKXJSONStreamer : public TKXJSONText {
public:
    // Attempts and pause of SaveDocument.
    static constexpr int kSaveAttempts = 5;
    static constexpr int kSaveRetrySleepMs = 100;

    // nullptr for a missing file or text that is not a document. A file that
    // stays locked is retried for about 10 s; then EFOpenError is thrown.
    static std::unique_ptr<TKXCustomJSON> LoadDocument(const QString &path);
    // From the stream's current position to its end.
    static std::unique_ptr<TKXCustomJSON> LoadDocumentStream(QIODevice &stream);

    // Writes the generated text, without byte-order mark, creating the folder.
    // The file is replaced in one step (written beside it, then renamed), so
    // a failed save leaves the previous file whole. Up to kSaveAttempts
    // attempts; when all failed, EKXError gives the last reason.
    static void SaveDocument(const TKXCustomJSON &value, const QString &path);
    static bool SaveDocumentStream(const TKXCustomJSON *value, QIODevice &stream);
};
