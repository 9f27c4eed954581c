#include "memory/UStemmer.h"
#include "text/UAnsi.h"

#include "TestSupport.h"

#include <QtTest>

class TestStemmer : public QObject {
    Q_OBJECT

private slots:
    // The published vocabulary with its expected stems (UTF-8 files; the
    // stemmer works on ISO-8859-1 bytes).
    void publishedVocabulary()
    {
        const QString dir = kxtest::sourceDir() + QStringLiteral("/tests/memory/data/german2/");
        const QStringList words = QString::fromUtf8(kxtest::readFile(dir + QStringLiteral("voc.txt"))).split(u'\n', Qt::SkipEmptyParts);
        const QStringList stems = QString::fromUtf8(kxtest::readFile(dir + QStringLiteral("output.txt"))).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(words.size() > 30000);
        QCOMPARE(stems.size(), words.size());
        QStringList wrong;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString got = QString::fromLatin1(StemGerman2(words[i].toLatin1()));
            if (got != stems[i])
                wrong << words[i] + QStringLiteral(" -> ") + got + QStringLiteral(" (erwartet ") + stems[i] + u')';
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join(u'\n')));
    }

    // Bytes outside the German letters are consonants and pass unchanged;
    // upper-case U and Y count as the stemmer's own marks and come back small.
    void byteForm_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QByteArray>("stem");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("short") << QByteArray("ab") << QByteArray("ab");
        QTest::newRow("comma attached") << QByteArray("putz,") << QByteArray("putz,");
        QTest::newRow("sharp s") << QByteArray("stra\xDF" "e") << QByteArray("strass");
        QTest::newRow("ae digraph") << QByteArray("waende") << QByteArray("wand");
        QTest::newRow("umlaut byte") << QByteArray("w\xE4nde") << QByteArray("wand");
        QTest::newRow("qu keeps ue") << QByteArray("bequem") << QByteArray("bequ");
        QTest::newRow("upper U taken for a mark") << QByteArray("bAUen") << QByteArray("bAuen");
        QTest::newRow("u between vowels stays") << QByteArray("bauen") << QByteArray("bau");
        // "qu" is passed over with the two characters after it; with fewer
        // than two after it nothing more is replaced.
        QTest::newRow("qu passes over ae") << QByteArray("quae") << QByteArray("quae");
        QTest::newRow("qu passes over oe") << QByteArray("quoe") << QByteArray("quoe");
        QTest::newRow("qu at the end stops") << QByteArray("qu\xDF") << QByteArray("qu\xDF");
        QTest::newRow("after the two, replacing goes on") << QByteArray("quat\xDF") << QByteArray("quatss");
        QTest::newRow("high bytes") << QByteArray("\x80\x9A\xFF") << QByteArray("\x80\x9A\xFF");
    }

    void byteForm()
    {
        QFETCH(QByteArray, word);
        QFETCH(QByteArray, stem);
        QCOMPARE(StemGerman2(word), stem);
    }
};

QTEST_GUILESS_MAIN(TestStemmer)
#include "test_UStemmer.moc"
