#pragma once

#include "text/UErrors.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The message format of the host's exchange service. Every width and byte
// order here is shared with the host and must not change.

// Writing a value name that the storage already holds.
class EStreamStorageError : public EKXError {
public:
    using EKXError::EKXError;
};

// Named-value storage: records of (int32 name length in bytes, UTF-16LE name,
// int64 value length, value bytes), appended without header or padding.
class TStreamStorage {
public:
    // Writers. An empty name, or an empty text, writes nothing; a name that is
    // already present raises EStreamStorageError.
    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBoolean(const QString &name, bool value);

    // Readers; an absent, truncated or malformed value reads as nothing. A
    // text of odd byte length loses its last byte.
    QString ReadString(const QString &name);
    std::optional<qint32> ReadInteger(const QString &name);
    std::optional<bool> ReadBoolean(const QString &name);

    // The byte stream as it goes on the wire.
    const QByteArray &Data() const { return m_stream; }
    qint64 Size() const { return m_stream.size(); }
    // Replaces the whole stream (a received storage); the index starts empty.
    void SetData(QByteArray bytes);
    // Appends received bytes without disturbing names already indexed.
    void Append(const char *bytes, qint64 count);
    void Clear();

private:
    // Position of the value length behind a name, scanning forward from the
    // read cursor; -1 when absent.
    qint64 FindValue(const QString &name);
    void WriteValue(const QString &name, const char *bytes, qint64 count);
    // The value bytes behind a name; nothing when absent or truncated.
    std::optional<QByteArrayView> ValueOf(const QString &name);

    QByteArray m_stream;
    QHash<QString, qint64> m_index; // name -> position of its value length
    qint64 m_readCursor = 0;
};

// A message: an 8-bit identifier and one storage. Shared by reference, gone
// with its last holder.
class IMessageData {
public:
    virtual ~IMessageData() = default;
    virtual QByteArray GetID() const = 0;
    virtual TStreamStorage &GetData() = 0;
    virtual void SetID(const QByteArray &id) = 0;
};

using IMessageDataPtr = std::shared_ptr<IMessageData>;

class TMessageData final : public IMessageData {
public:
    QByteArray GetID() const override { return m_id; }
    TStreamStorage &GetData() override { return m_data; }
    void SetID(const QByteArray &id) override { m_id = id; }

private:
    QByteArray m_id;
    TStreamStorage m_data;
};

// A fresh message with empty identifier and storage.
IMessageDataPtr AcquireMessage();

namespace kxipc {

// Bytes per chunk when a storage is written to the pipe.
constexpr qint64 kChunkSize = 65536;
// Largest identifier or storage length accepted from a peer; a larger
// announcement ends the conversation before anything is allocated.
constexpr qint64 kMaxFrameLength = qint64(256) * 1024 * 1024;
// Length field value that tells the server the client is done.
constexpr qint64 kEndMarker = -1;

// The whole frame of a message: int64 L, identifier, int64 N, storage.
QByteArray EncodeFrame(IMessageData &message);
QByteArray EncodeInt64(qint64 value);
qint64 DecodeInt64(const char *bytes);

// Incremental reader of frames from a stream of received bytes (the server
// side). Feed bytes as they arrive; it reports a complete message, the
// client's end marker, or a malformed/oversized announcement.
class TFrameReader {
public:
    enum class State { NeedMore, Message, EndMarker, Invalid };

    // Consumes bytes from the front of buffer, as many as the current frame
    // needs. After Message, TakeMessage() gives it and the reader starts over.
    State Feed(QByteArray &buffer);
    IMessageDataPtr TakeMessage();

private:
    enum class Step { IdLength, Id, StorageLength, Storage };
    Step m_step = Step::IdLength;
    qint64 m_need = 0;
    IMessageDataPtr m_message;
    QByteArray m_id;
};

} // namespace kxipc
