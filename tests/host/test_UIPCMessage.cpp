/*
 * Checks the message format in memory, without a socket: how TStreamStorage writes and finds named
 * values, and how TFrameReader cuts a byte stream into messages. Storages are written through the
 * class where the exact bytes matter and assembled by hand where a peer might send something
 * damaged. Reading walks forward through the records and remembers the names it passes, so the
 * order of reads must not change the results. The frame reader consumes bytes from the caller's
 * buffer and reports a state after each feed; a finished message is then fetched with
 * TakeMessage().
 */
#include "host/UIPCMessage.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Negative values come out in two's complement: -2 gives FE FF FF FF, which the malformed rows use
// as a name length.
QByteArray int32LE(qint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray int64LE(qint64 v)
{
    return kxipc::EncodeInt64(v);
}

// Low byte first, so € (U+20AC) becomes AC 20.
QByteArray utf16LE(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// One raw record, for storages a peer might send.
QByteArray record(const QString &name, const QByteArray &value)
{
    return int32LE(qint32(name.size() * 2)) + utf16LE(name) + int64LE(value.size()) + value;
}

// The storage of the "GETJSON" read command, as the host expects it.
const QByteArray kGetJsonStorage = QByteArray::fromHex(
    "0e000000" "43004f004d004d0041004e004400" "0e00000000000000" "4700450054004a0053004f004e00"
    "0a000000" "49004e00440045005800" "0400000000000000" "ffffffff"
    "08000000" "530059004e004300" "0100000000000000" "01");

} // namespace

class TestIPCMessage : public QObject {
    Q_OBJECT

private slots:
    void getJsonRequestBytes()
    {
        IMessageDataPtr request = AcquireMessage();
        QVERIFY(request->GetID().isEmpty());
        QCOMPARE(request->GetData().Size(), 0);
        TStreamStorage &s = request->GetData();
        s.WriteString("COMMAND", "GETJSON");
        s.WriteInteger("INDEX", -1);
        // Writes nothing, because empty texts are skipped. The storage is the same 40 + 26 + 21 =
        // 87 bytes as if this call were missing.
        s.WriteString("DATA", QString());
        s.WriteBoolean("SYNC", true);

        QCOMPARE(s.Size(), 87);
        QCOMPARE(s.Data(), kGetJsonStorage);
        const QByteArray frame = kxipc::EncodeFrame(*request);
        // The frame header: identifier length 0, then storage length 0x57 = 87, 8 bytes each.
        QCOMPARE(frame.left(16), QByteArray::fromHex("0000000000000000" "5700000000000000"));
        QCOMPARE(frame.mid(16), kGetJsonStorage);
    }

    // A record holds a name, a length and bytes but no type, so the reading method decides how the
    // bytes are taken.
    void valuesReadBackByKind()
    {
        TStreamStorage s;
        s.WriteString("DATA", QStringLiteral("Preis 12,50 € – ÄÖÜ"));
        s.WriteInteger("INDEX", 11);
        // False is stored as a record of its own, so it reads back as false and not as missing.
        s.WriteBoolean("SYNC", false);
        QCOMPARE(s.ReadString("DATA"), QStringLiteral("Preis 12,50 € – ÄÖÜ"));
        QCOMPARE(s.ReadInteger("INDEX"), std::optional<qint32>(11));
        QCOMPARE(s.ReadBoolean("SYNC"), std::optional<bool>(false));
        QCOMPARE(s.ReadString("MISSING"), QString());
        // The text takes 19 * 2 = 38 bytes where an integer needs 4. The mismatch gives an empty
        // optional and no exception.
        QVERIFY(!s.ReadInteger("DATA").has_value()); // wrong width is not an integer
        QCOMPARE(s.ReadString("data"), QString());   // names are case-sensitive
    }

    // Such calls return silently and leave the storage unchanged; only a name already in use
    // raises an error.
    void emptyTextsAndNamesAreNotWritten()
    {
        TStreamStorage s;
        s.WriteString("DATA", QString());
        s.WriteInteger(QString(), 5);
        s.WriteBoolean(QString(), true);
        QCOMPARE(s.Size(), 0);
        s.WriteString("DATA", "x");
        s.WriteString("DATA", QString()); // empty text: no write, so no duplicate either
        QCOMPARE(s.ReadString("DATA"), QStringLiteral("x"));
    }

    void duplicateNameRaises()
    {
        TStreamStorage s;
        s.WriteString("COMMAND", "GETJSON");
        try {
            // Names are unique across kinds: the integer collides with the text stored before it.
            s.WriteInteger("COMMAND", 1);
            QFAIL("no exception");
        } catch (const EStreamStorageError &e) {
            QCOMPARE(e.message(), QStringLiteral("Value with name \"COMMAND\" already exists"));
        }
        // Also for a name that arrived in a received stream and was never scanned.
        TStreamStorage received;
        // SetData() takes bytes as received, so the duplicate check in the next write has to
        // search records that no read has visited yet.
        received.SetData(record("A", "\x01") + record("DATA", utf16LE("x")));
        QVERIFY_THROWS_EXCEPTION(EStreamStorageError, received.WriteString("DATA", "y"));
        // The refused write adds no byte: the size is still 15 for A plus 22 for DATA, 37 in all.
        QCOMPARE(received.Size(), record("A", "\x01").size() + record("DATA", utf16LE("x")).size());
    }

    void readerScansPastOtherValues()
    {
        TStreamStorage s;
        s.SetData(record("ID", int32LE(7)) + record("Note", utf16LE("vorher")) + record("Flag", "\x01")
                  + record("DATA", utf16LE("/tmp/auftrag.json")) + record("After", utf16LE("nachher")));
        QCOMPARE(s.ReadString("DATA"), QStringLiteral("/tmp/auftrag.json"));
        // Names passed by the scan are found behind the read cursor through the index.
        QCOMPARE(s.ReadString("Note"), QStringLiteral("vorher"));
        QCOMPARE(s.ReadInteger("ID"), std::optional<qint32>(7));
        // Lies beyond everything read so far, so the forward scan resumes from where DATA was
        // found.
        QCOMPARE(s.ReadString("After"), QStringLiteral("nachher"));
        // Reading does not use a value up; a second read gives the same text.
        QCOMPARE(s.ReadString("DATA"), QStringLiteral("/tmp/auftrag.json"));
        // A miss runs the scan to the end of the stream and gives an empty text.
        QCOMPARE(s.ReadString("Nothing"), QString());
    }

    void malformedStorages_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("expected");
        // 26 bytes: 4 for the name length, 8 for the name, 8 for the value length and 6 for the
        // text.
        const QByteArray full = record("DATA", utf16LE("abc"));
        QTest::newRow("empty") << QByteArray() << QString();
        // Seven bytes give three UTF-16 units and one byte left over.
        QTest::newRow("odd length drops last byte") << record("DATA", utf16LE("abc") + "\x41") << "abc";
        QTest::newRow("one byte text") << record("DATA", "\x41") << QString();
        // Six bytes are announced and five are there. The text is given up as a whole, not
        // returned as "ab".
        QTest::newRow("truncated value") << full.left(full.size() - 1) << QString();
        // Ends three bytes into the eight of the value length.
        QTest::newRow("truncated length") << full.left(4 + 8 + 3) << QString();
        QTest::newRow("truncated name") << full.left(6) << QString();
        // An intact DATA record follows in this row and in the other bad-length rows, yet it must
        // not be found: after a bad length there is no telling where the next record starts.
        QTest::newRow("negative name length") << int32LE(-2) + full << QString();
        QTest::newRow("huge name length") << int32LE(0x7FFFFFFF) + full << QString();
        QTest::newRow("negative value length")
            << int32LE(2) + utf16LE("A") + int64LE(-5) + full << QString();
        // 2^40 does not fit in 32 bits. Cut down to its low half it would be 0, and the scan would
        // wrongly go on to the DATA record.
        QTest::newRow("value length beyond stream")
            << int32LE(2) + utf16LE("A") + int64LE(qint64(1) << 40) + full << QString();
        // Counterpart to the rows above: a sound record in front does not hide DATA.
        QTest::newRow("after a valid record") << record("X", "\x01") + full << "abc";
    }

    void malformedStorages()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, expected);
        TStreamStorage s;
        s.SetData(stream);
        QCOMPARE(s.ReadString("DATA"), expected);
    }

    void frameReaderReassemblesByteByByte()
    {
        IMessageDataPtr m = AcquireMessage();
        m->SetID("REPLY-ID");
        m->GetData().WriteString("DATA", "Antwort");
        // The message takes 8 + 8 + 8 + 34 = 58 bytes and the marker 8 more, so the two states are
        // due at bytes 58 and 66.
        const QByteArray wire = kxipc::EncodeFrame(*m) + int64LE(kxipc::kEndMarker);

        kxipc::TFrameReader reader;
        QByteArray buffer;
        QList<kxipc::TFrameReader::State> states;
        for (char c : wire) {
            buffer.append(c);
            // Feeding single bytes covers every possible split, including those inside a length.
            // The reader removes from the buffer what it has used, which is why the buffer is
            // empty at the end.
            const auto st = reader.Feed(buffer);
            if (st != kxipc::TFrameReader::State::NeedMore)
                states.append(st);
            if (st == kxipc::TFrameReader::State::Message) {
                // Fetched as soon as it is reported, before the next byte is fed.
                IMessageDataPtr got = reader.TakeMessage();
                QCOMPARE(got->GetID(), QByteArray("REPLY-ID"));
                QCOMPARE(got->GetData().ReadString("DATA"), QStringLiteral("Antwort"));
            }
        }
        QCOMPARE(states, (QList<kxipc::TFrameReader::State>{kxipc::TFrameReader::State::Message,
                                                             kxipc::TFrameReader::State::EndMarker}));
        QVERIFY(buffer.isEmpty());
    }

    void frameReaderEmptyStorage()
    {
        // Two zero lengths already make a complete message; the reader must not wait for a storage
        // byte that will not come.
        QByteArray buffer = int64LE(0) + int64LE(0);
        kxipc::TFrameReader reader;
        QCOMPARE(reader.Feed(buffer), kxipc::TFrameReader::State::Message);
        QCOMPARE(reader.TakeMessage()->GetData().Size(), 0);
    }

    void frameReaderRejectsBadLengths_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("identifier over limit") << int64LE(kxipc::kMaxFrameLength + 1);
        // -2 and not -1, because -1 in this place is the end marker. As a storage length, -1 is as
        // invalid as any other negative number.
        QTest::newRow("negative identifier") << int64LE(-2);
        QTest::newRow("storage over limit") << int64LE(0) + int64LE(kxipc::kMaxFrameLength + 1);
        QTest::newRow("negative storage") << int64LE(0) + int64LE(-1);
    }

    void frameReaderRejectsBadLengths()
    {
        QFETCH(QByteArray, wire);
        kxipc::TFrameReader reader;
        // The input stops right after the bad length, so the refusal has to come from the number
        // alone and not as NeedMore.
        QCOMPARE(reader.Feed(wire), kxipc::TFrameReader::State::Invalid);
    }
};

QTEST_GUILESS_MAIN(TestIPCMessage)
#include "test_UIPCMessage.moc"
