// Storages from a peer that breaks the format: what a name reads must not
// depend on what was read before.
#include "host/UIPCMessage.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Builds one record: the name length in bytes as 4 little-endian bytes, the name with its low
// bytes first, the value length as 8 bytes, then the value. "DATA" has a name length of 8.
QByteArray record(const QString &name, const QByteArray &value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(qint32(name.size() * 2), out.data());
    for (QChar c : name) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    QByteArray length(8, '\0');
    qToLittleEndian<qint64>(value.size(), length.data());
    return out + length + value;
}

QByteArray utf16(const QString &text)
{
    // size() counts 16-bit units, so the byte count is twice that.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

class TestFaultsIPC : public QObject {
    Q_OBJECT

private slots:
    void repeatedNameReadsItsFirstRecord_data()
    {
        QTest::addColumn<QStringList>("readFirst");
        // The rows differ in what is read before DATA: nothing, a record behind both DATA records,
        // or a name that does not occur. A search that went on from its last position could return
        // "zweiter".
        QTest::newRow("direkt") << QStringList();
        QTest::newRow("nach einem späteren Namen") << QStringList{"COMMAND"};
        QTest::newRow("nach einem fehlenden Namen") << QStringList{"RESULT"};
    }

    void repeatedNameReadsItsFirstRecord()
    {
        QFETCH(QStringList, readFirst);
        TStreamStorage storage;
        storage.SetData(record("DATA", utf16("erster")) + record("DATA", utf16("zweiter")) +
                        record("COMMAND", utf16("OUTDATA")));
        for (const QString &name : readFirst)
            (void)storage.ReadString(name);
        QCOMPARE(storage.ReadString("DATA"), QStringLiteral("erster"));
    }
};

QTEST_GUILESS_MAIN(TestFaultsIPC)
#include "test_FaultsIPC.moc"
