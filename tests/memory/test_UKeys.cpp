#include "memory/UKeys.h"
#include "text/UAnsi.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QtTest>

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void zeroKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one blank") << QStringLiteral(" ");
        QTest::newRow("blanks") << QStringLiteral("     ");
    }

    void zeroKeys()
    {
        QFETCH(QString, text);
        QCOMPARE(DescriptionKey(text), 0u);
    }

    void sameKey_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("case") << QStringLiteral("Mauerwerk") << QStringLiteral("MAUERWERK");
        QTest::newRow("case small") << QStringLiteral("Mauerwerk") << QStringLiteral("mauerwerk");
        QTest::newRow("several blanks") << QStringLiteral("Putz innen") << QStringLiteral("Putz    innen");
        QTest::newRow("leading and trailing blanks") << QStringLiteral("Putz innen") << QStringLiteral("  Putz innen  ");
        QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("Strasse");
        QTest::newRow("umlaut written out") << QStringLiteral("Wände") << QStringLiteral("Waende");
        QTest::newRow("capital umlaut") << QStringLiteral("ÄUSSERE WÄNDE") << QStringLiteral("äußere Wände");
        QTest::newRow("endings") << QStringLiteral("Wände streichen") << QStringLiteral("Wand streiche");
        QTest::newRow("word boundaries") << QStringLiteral("Putz innen") << QStringLiteral("Putzinnen");
    }

    void sameKey()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QCOMPARE(DescriptionKey(a), DescriptionKey(b));
        // The same description to the memory, too.
        QVERIFY(SameStems(a, b));
        QCOMPARE(DescriptionId(a), DescriptionId(b));
    }

    void collidingKeysAreToldApartByTheirStems()
    {
        // Two descriptions the 28-bit key does not tell apart (kalk-tool key).
        const QString a = QStringLiteral("Lastposition 100 Lage 20");
        const QString b = QStringLiteral("Lastposition 200 Lage 10");
        QCOMPARE(DescriptionKey(a), 192367312u);
        QCOMPARE(DescriptionKey(b), DescriptionKey(a));
        QVERIFY(!SameStems(a, b));
        QCOMPARE(DescriptionId(a).Key, DescriptionKey(a));
        QVERIFY(DescriptionId(a).StemKey != DescriptionId(b).StemKey);
        QCOMPARE(DescriptionId(a).StemKey,
                 QString::fromLatin1(QCryptographicHash::hash(DescriptionStems(a), QCryptographicHash::Md5).toHex()));
    }

    void differentKey_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("comma attached") << QStringLiteral("Putz, innen") << QStringLiteral("Putz innen");
        QTest::newRow("tab is no blank") << QStringLiteral("Putz\tinnen") << QStringLiteral("Putz innen");
        QTest::newRow("other word") << QStringLiteral("Mauerwerk") << QStringLiteral("Mauerwerke abbrechen");
    }

    void differentKey()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(DescriptionKey(a) != DescriptionKey(b));
    }

    void functionWordsHaveAKey()
    {
        QCOMPARE(DescriptionStems(QStringLiteral("und mit für")), QByteArray("undmitfur"));
        QVERIFY(DescriptionKey(QStringLiteral("und mit für")) != 0u);
    }

    // Keys already stored in memories and calculation files: a change of any
    // step of the key shows here first.
    void storedDescriptionKeys_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<quint32>("key");
        QTest::newRow("Mauerwerk") << QStringLiteral("Mauerwerk") << 197766923u;
        QTest::newRow("Straße") << QStringLiteral("Straße") << 128682147u;
        QTest::newRow("qu with the two after it") << QStringLiteral("Quaestor") << 192720610u;
    }

    void storedDescriptionKeys()
    {
        QFETCH(QString, description);
        QFETCH(quint32, key);
        QCOMPARE(DescriptionKey(description), key);
    }

    void storedRowKey()
    {
        QCOMPARE(RowKey(QStringLiteral("01.001"), QStringLiteral("Baustelleneinrichtung")),
                 QStringLiteral("D726410ACBCA850AB5AAC8A980122301"));
    }

    // Reference values of the System V symbol hash.
    void elfHash_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("hash");
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("a") << QByteArray("a") << 0x61u;
        QTest::newRow("printf") << QByteArray("printf") << 0x077905A6u;
        QTest::newRow("exit") << QByteArray("exit") << 0x0006CF04u;
        QTest::newRow("high bytes unsigned") << QByteArray("\xFF\xFF") << 0x10EFu;
    }

    void elfHash()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, hash);
        QCOMPARE(ElfHash(bytes), hash);
    }

    void keyStaysInRange()
    {
        const QByteArray longText(1000, '\xFF');
        QVERIFY(ElfHash(longText) <= kMaxDescriptionKey);
        QVERIFY(DescriptionKey(QString(500, QChar(0xFF))) <= kMaxDescriptionKey);
    }

    void lowerCase()
    {
        QByteArray upper, lower;
        for (int b = 0; b < 256; ++b)
            upper.append(static_cast<char>(b));
        lower = upper;
        for (int b = 'A'; b <= 'Z'; ++b)
            lower[b] = static_cast<char>(b + 0x20);
        for (int b = 0xC0; b <= 0xDE; ++b)
            if (b != 0xD7)
                lower[b] = static_cast<char>(b + 0x20);
        lower[0x8A] = '\x9A';
        lower[0x8C] = '\x9C';
        lower[0x8E] = '\x9E';
        lower[0x9F] = '\xFF';
        QCOMPARE(AnsiLowerCase(upper), lower);
        QCOMPARE(AnsiLowerCase(ToAnsi(QStringLiteral("ŠŒŽŸÄÖÜÀÞß×"))), ToAnsi(QStringLiteral("šœžÿäöüàþß×")));
    }

    void rowKey()
    {
        const QString emptyMd5 = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
        QCOMPARE(RowKey(QString(), QString()), emptyMd5);
        QCOMPARE(RowKey(QStringLiteral("1"), QStringLiteral("2x")), RowKey(QStringLiteral("12"), QStringLiteral("x")));
        // Digest over the Windows-1252 bytes, not UTF-8.
        const QByteArray ansi("1.10M\xE4uerwerk");
        QCOMPARE(RowKey(QStringLiteral("1.10"), QStringLiteral("Mäuerwerk")),
                 QString::fromLatin1(QCryptographicHash::hash(ansi, QCryptographicHash::Md5).toHex().toUpper()));
        QCOMPARE(RowKey(QStringLiteral("1"), QStringLiteral("€")).size(), 32);
    }
};

QTEST_GUILESS_MAIN(TestKeys)
#include "test_UKeys.moc"
