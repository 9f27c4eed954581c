/*
 * Keeps named values in one byte stream and moves messages as length-prefixed frames. Writers
 * append records and note their positions in an index; readers look there first and otherwise scan
 * on from the read cursor, indexing the names they pass. EncodeFrame puts identifier and storage
 * behind int64 lengths, and TFrameReader undoes this step by step from bytes that may arrive in
 * pieces of any size. Numbers are converted to and from little-endian explicitly, so the stream
 * does not depend on the machine.
 */
#include "host/UIPCMessage.h"

#include <QtEndian>

namespace {

constexpr qint64 kNameLengthWidth = 4;  // int32 name length in bytes
constexpr qint64 kValueLengthWidth = 8; // int64 value length in bytes
constexpr qint64 kBytesPerCodeUnit = 2; // UTF-16

void appendUtf16LE(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size() * kBytesPerCodeUnit);
    char *d = out.data() + start;
    for (const QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), d);
        d += kBytesPerCodeUnit;
    }
}

QString fromUtf16LE(QByteArrayView bytes)
{
    // An odd byte count leaves the last byte out.
    QString out(bytes.size() / kBytesPerCodeUnit, Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < out.size(); ++i)
        d[i] = QChar(qFromLittleEndian<quint16>(bytes.data() + i * kBytesPerCodeUnit));
    return out;
}

} // namespace

void TStreamStorage::WriteString(const QString &name, const QString &value)
{
    // An empty text leaves no record, so a reader cannot tell it from an absent value: ReadString
    // gives an empty string for both.
    if (value.isEmpty())
        return;
    QByteArray bytes;
    appendUtf16LE(bytes, value);
    WriteValue(name, bytes.constData(), bytes.size());
}

void TStreamStorage::WriteInteger(const QString &name, qint32 value)
{
    char bytes[sizeof(qint32)];
    qToLittleEndian<qint32>(value, bytes);
    WriteValue(name, bytes, sizeof bytes);
}

void TStreamStorage::WriteBoolean(const QString &name, bool value)
{
    const char byte = value ? 1 : 0;
    WriteValue(name, &byte, 1);
}

// On an empty stream, WriteInteger("A", 5) appends 4 bytes of name length, 2 of name, 8 of value
// length and 4 of value, 18 in all, and the index gets position 6.
void TStreamStorage::WriteValue(const QString &name, const char *bytes, qint64 count)
{
    if (name.isEmpty())
        return;
    // The lookup also scans records not read yet, so a name received from a peer counts as a
    // duplicate too.
    if (FindValue(name) >= 0)
        throw EStreamStorageError(QStringLiteral("Value with name \"%1\" already exists").arg(name));

    char length[kValueLengthWidth];
    qToLittleEndian<qint32>(qint32(name.size() * kBytesPerCodeUnit), length);
    m_stream.append(length, kNameLengthWidth);
    appendUtf16LE(m_stream, name);
    m_index.insert(name, m_stream.size());
    qToLittleEndian<qint64>(count, length);
    m_stream.append(length, kValueLengthWidth);
    m_stream.append(bytes, count);
    m_readCursor = m_stream.size();
}

// Finds a name even if its value is still cut off, so the caller has to check the rest of the
// record. The cursor stays where it is; only the index grows.
qint64 TStreamStorage::FindValue(const QString &name)
{
    if (const auto it = m_index.constFind(name); it != m_index.constEnd())
        return it.value();

    const qint64 size = m_stream.size();
    const char *data = m_stream.constData();
    qint64 pos = m_readCursor;
    while (size - pos >= kNameLengthWidth) {
        const qint64 nameBytes = qFromLittleEndian<qint32>(data + pos);
        if (nameBytes < 0 || nameBytes > size - pos - kNameLengthWidth)
            return -1; // malformed or truncated record: nothing behind it can be trusted
        const QString found = fromUtf16LE(QByteArrayView(data + pos + kNameLengthWidth, nameBytes));
        const qint64 valuePos = pos + kNameLengthWidth + nameBytes;
        // Names are unique; should a peer repeat one, its first record
        // counts, whatever was read before.
        if (!m_index.contains(found))
            m_index.insert(found, valuePos);
        if (found == name)
            return valuePos;
        if (size - valuePos < kValueLengthWidth)
            return -1;
        const qint64 valueBytes = qFromLittleEndian<qint64>(data + valuePos);
        // The length is compared with what is left instead of being added to pos, where a huge
        // value would overflow.
        if (valueBytes < 0 || valueBytes > size - valuePos - kValueLengthWidth)
            return -1;
        pos = valuePos + kValueLengthWidth + valueBytes;
    }
    return -1;
}

std::optional<QByteArrayView> TStreamStorage::ValueOf(const QString &name)
{
    const qint64 pos = FindValue(name);
    if (pos < 0 || m_stream.size() - pos < kValueLengthWidth)
        return std::nullopt;
    const qint64 valueBytes = qFromLittleEndian<qint64>(m_stream.constData() + pos);
    if (valueBytes < 0 || valueBytes > m_stream.size() - pos - kValueLengthWidth)
        return std::nullopt;
    const qint64 start = pos + kValueLengthWidth;
    // The cursor only moves forward here: reading an earlier value again must not send later scans
    // back over records already indexed.
    m_readCursor = std::max(m_readCursor, start + valueBytes);
    // The view points into m_stream and holds only until the stream changes.
    return QByteArrayView(m_stream.constData() + start, valueBytes);
}

QString TStreamStorage::ReadString(const QString &name)
{
    const auto value = ValueOf(name);
    return value ? fromUtf16LE(*value) : QString();
}

std::optional<qint32> TStreamStorage::ReadInteger(const QString &name)
{
    const auto value = ValueOf(name);
    if (!value || value->size() != qsizetype(sizeof(qint32)))
        return std::nullopt;
    return qFromLittleEndian<qint32>(value->data());
}

std::optional<bool> TStreamStorage::ReadBoolean(const QString &name)
{
    const auto value = ValueOf(name);
    if (!value || value->size() != 1)
        return std::nullopt;
    return value->at(0) != 0;
}

void TStreamStorage::SetData(QByteArray bytes)
{
    // Index positions refer to the old bytes, so index and cursor are reset together with the
    // stream.
    m_stream = std::move(bytes);
    m_index.clear();
    m_readCursor = 0;
}

void TStreamStorage::Append(const char *bytes, qint64 count)
{
    m_stream.append(bytes, count);
}

void TStreamStorage::Clear()
{
    SetData({});
}

IMessageDataPtr AcquireMessage()
{
    return std::make_shared<TMessageData>();
}

namespace kxipc {

QByteArray EncodeInt64(qint64 value)
{
    QByteArray bytes(sizeof(qint64), Qt::Uninitialized);
    qToLittleEndian<qint64>(value, bytes.data());
    return bytes;
}

qint64 DecodeInt64(const char *bytes)
{
    return qFromLittleEndian<qint64>(bytes);
}

QByteArray EncodeFrame(IMessageData &message)
{
    const QByteArray id = message.GetID();
    const QByteArray &storage = message.GetData().Data();
    QByteArray frame;
    frame.reserve(2 * sizeof(qint64) + id.size() + storage.size());
    frame += EncodeInt64(id.size());
    frame += id;
    frame += EncodeInt64(storage.size());
    frame += storage;
    return frame;
}

// Runs through as many steps as the buffer allows and keeps the step, the missing byte count and
// the partial message between calls, so a frame may be cut anywhere. It stops after each complete
// message and leaves the bytes behind it in buffer, so one arrival can need several calls.
TFrameReader::State TFrameReader::Feed(QByteArray &buffer)
{
    constexpr qsizetype kLengthWidth = sizeof(qint64);
    for (;;) {
        switch (m_step) {
        case Step::IdLength: {
            // A length field is taken only whole; with 5 of its 8 bytes present nothing is
            // consumed.
            if (buffer.size() < kLengthWidth)
                return State::NeedMore;
            const qint64 length = DecodeInt64(buffer.constData());
            buffer.remove(0, kLengthWidth);
            // Tested before the range check, because the marker is itself negative and would count
            // as invalid.
            if (length == kEndMarker)
                return State::EndMarker;
            if (length < 0 || length > kMaxFrameLength)
                return State::Invalid;
            m_message = AcquireMessage();
            m_id.clear();
            m_need = length;
            m_step = length > 0 ? Step::Id : Step::StorageLength;
            break;
        }
        case Step::Id: {
            const qint64 take = std::min<qint64>(m_need, buffer.size());
            m_id.append(buffer.constData(), take);
            buffer.remove(0, take);
            m_need -= take;
            if (m_need > 0)
                return State::NeedMore;
            m_message->SetID(m_id);
            m_step = Step::StorageLength;
            break;
        }
        case Step::StorageLength: {
            if (buffer.size() < kLengthWidth)
                return State::NeedMore;
            const qint64 length = DecodeInt64(buffer.constData());
            buffer.remove(0, kLengthWidth);
            if (length < 0 || length > kMaxFrameLength)
                return State::Invalid;
            m_need = length;
            m_step = Step::Storage;
            break;
        }
        case Step::Storage: {
            const qint64 take = std::min<qint64>(m_need, buffer.size());
            if (take > 0) {
                m_message->GetData().Append(buffer.constData(), take);
                buffer.remove(0, take);
                m_need -= take;
            }
            // A storage of length 0 passes straight through, so its message is complete without
            // further bytes.
            if (m_need > 0)
                return State::NeedMore;
            m_step = Step::IdLength;
            return State::Message;
        }
        }
    }
}

// To be called only after Message: taken earlier, the pointer would be null when Feed goes on
// filling it. A message left here is dropped once the next frame's identifier length is accepted.
IMessageDataPtr TFrameReader::TakeMessage()
{
    return std::exchange(m_message, nullptr);
}

} // namespace kxipc
