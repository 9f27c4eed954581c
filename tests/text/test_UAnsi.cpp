/*
 * Checks the conversion between QString and single-byte ANSI text: every byte value must survive
 * decoding and encoding, and a table of texts fixes the exact bytes, with a question mark for what
 * has no byte.
 */
#include "text/UAnsi.h"

#include <QtTest>

class TestAnsi : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        QCOMPARE(ToAnsi(FromAnsi(all)), all);
    }

    void mapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("umlauts") << QStringLiteral("ÄÖÜäöüß") << QByteArray("\xC4\xD6\xDC\xE4\xF6\xFC\xDF");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
        QTest::newRow("quotes and dashes") << QStringLiteral("„“–—") << QByteArray("\x84\x93\x96\x97");
        QTest::newRow("unassigned 0x81") << QString(QChar(0x81)) << QByteArray("\x81");
        QTest::newRow("unassigned 0x9D") << QString(QChar(0x9D)) << QByteArray("\x9D");
        QTest::newRow("outside code page") << QStringLiteral("a\u0416b") << QByteArray("a?b");
        // The emoji takes two UTF-16 units in the QString, yet must give one question mark, not
        // two.
        QTest::newRow("surrogate pair") << QStringLiteral("x\U0001F600y") << QByteArray("x?y");
        // Byte 0x80 already stands for the euro sign, so U+0080 has no byte left.
        QTest::newRow("C1 of assigned byte") << QString(QChar(0x80)) << QByteArray("?");
    }

    void mapping()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToAnsi(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TestAnsi)
#include "test_UAnsi.moc"
