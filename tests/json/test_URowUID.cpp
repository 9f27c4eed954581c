#include "json/URowUID.h"

#include <QSet>
#include <QUuid>
#include <QtTest>

class TestRowUID : public QObject {
    Q_OBJECT

private slots:
    void elfHash_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("hash");
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("a") << QByteArray("a") << 97u;
        QTest::newRow("ab") << QByteArray("ab") << 1650u;
        QTest::newRow("high bytes unsigned") << QByteArray("\xE4\xD6") << 3862u;
        QTest::newRow("guid text") << QByteArray("6F9619FF-8B86-D011-B42D-00C04FC964FF") << 232668006u;
    }

    void elfHash()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(uint, hash);
        QCOMPARE(ElfHash(bytes), hash);
    }

    void newRowUIDsAreSmallAndVaried()
    {
        constexpr std::uint32_t kLimit = 1u << 28;
        QSet<std::uint32_t> seen;
        for (int i = 0; i < 1000; ++i) {
            const std::uint32_t uid = NewRowUID();
            QVERIFY(uid < kLimit);
            seen.insert(uid);
        }
        QVERIFY(seen.size() > 990);
    }
};

QTEST_GUILESS_MAIN(TestRowUID)
#include "test_URowUID.moc"
