// libFuzzer target for the pipe reply reader: the bytes a peer sends are fed
// to the frame reader in chunks of varying size, and every storage that comes
// out (and the raw bytes as a storage) is read by every name the exchange
// uses. Nothing may crash, hang or allocate what the announced lengths ask
// for beyond the frame limit.
#include "host/UIPCMessage.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kNames[] = {QStringLiteral("COMMAND"), QStringLiteral("INDEX"), QStringLiteral("DATA"),
                          QStringLiteral("SYNC"), QStringLiteral("RESULT"), QString()};

void readAll(TStreamStorage &storage)
{
    for (const QString &name : kNames) {
        (void)storage.ReadString(name);
        (void)storage.ReadInteger(name);
        (void)storage.ReadBoolean(name);
    }
    // Reading again goes through the index built by the first pass.
    (void)storage.ReadString(kNames[2]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so frames split at every place.
    const std::size_t chunk = std::size_t(data[0]) + 1;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t count = size - 1;

    TStreamStorage whole;
    whole.SetData(QByteArray(bytes, static_cast<qsizetype>(count)));
    readAll(whole);

    // Appending in pieces must read the same as the whole.
    TStreamStorage pieces;
    for (std::size_t at = 0; at < count; at += chunk)
        pieces.Append(bytes + at, static_cast<qint64>(std::min(chunk, count - at)));
    if (pieces.Data() != whole.Data())
        std::abort();
    if (pieces.ReadString(kNames[2]) != whole.ReadString(kNames[2]))
        std::abort();

    kxipc::TFrameReader reader;
    QByteArray buffer;
    for (std::size_t at = 0; at < count; at += chunk) {
        buffer.append(bytes + at, static_cast<qsizetype>(std::min(chunk, count - at)));
        for (;;) {
            const auto state = reader.Feed(buffer);
            if (state == kxipc::TFrameReader::State::Message) {
                IMessageDataPtr message = reader.TakeMessage();
                (void)message->GetID();
                readAll(message->GetData());
                continue;
            }
            if (state == kxipc::TFrameReader::State::Invalid || state == kxipc::TFrameReader::State::EndMarker)
                return 0;
            break; // NeedMore
        }
    }
    return 0;
}
