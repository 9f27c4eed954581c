/*
 * Saves and loads JSON documents through real files in a temporary folder and through in-memory
 * buffers, then compares the bytes. Text goes out in the single-byte code page even when it came
 * in as UTF-8. A failed load is expected to return null, while a failed save is expected to throw
 * an EKXError.
 */
#include "TestSupport.h"
#include "text/UErrors.h"
#include "json/UKXJSONStreamer.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

class TestKXJSONStreamer : public QObject {
    Q_OBJECT

private slots:
    // Runs before the tests; 1.5 must still be written with a point, although German uses a
    // decimal comma.
    void initTestCase() { kxtest::useGermanLocale(); }

    void saveCreatesFolderAndLoadsBack()
    {
        QTemporaryDir dir;
        // None of the folders a, b and c exists yet, so the save has to create the whole chain.
        const QString path = dir.filePath(QStringLiteral("a/b/c/doc.json"));
        const auto doc = TKXJSONText::ParseDocument("{\"Items\":[\"\xE4\",\"\\u20ac\",1.5]}");
        TKXJSONStreamer::SaveDocument(*doc, path);
        QCOMPARE(kxtest::readFile(path), QByteArray("{\"Items\":[\"\xE4\",\"\\u20ac\",1.5]}"));
        const auto back = TKXJSONStreamer::LoadDocument(path);
        QVERIFY(back);
        QCOMPARE(TKXJSONText::GenerateDocument(back.get()), kxtest::readFile(path));
    }

    // A shorter document replaces a longer one whole, with nothing left
    // beside it.
    void saveReplacesWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.json"));
        // The old content is far longer than the nine new bytes, so any leftover tail would show
        // up in the comparison.
        QVERIFY(kxtest::writeFile(path, QByteArray(10000, 'x')));
        TKXJSON doc;
        doc.SetMemberText("a", QStringLiteral("b"));
        TKXJSONStreamer::SaveDocument(doc, path);
        QCOMPARE(kxtest::readFile(path), QByteArray("{\"a\":\"b\"}"));
        // Hidden files are listed too, so a leftover temporary file with a dot name would also
        // fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("doc.json")});
    }

    void saveFailureNamesTheFolder()
    {
        QTemporaryDir dir;
        // The folder cannot be created: a file stands in its place.
        QVERIFY(kxtest::writeFile(dir.filePath(QStringLiteral("file")), "x"));
        TKXJSON doc;
        try {
            TKXJSONStreamer::SaveDocument(doc, dir.filePath(QStringLiteral("file/doc.json")));
            QFAIL("saved into a folder that is a file");
        } catch (const EKXError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Verzeichnis ")), qPrintable(e.message()));
        }
    }

    void loadMissingOrBad()
    {
        QTemporaryDir dir;
        QVERIFY(!TKXJSONStreamer::LoadDocument(dir.filePath(QStringLiteral("missing.json"))));
        QVERIFY(!TKXJSONStreamer::LoadDocument(dir.path())); // a folder is no file
        const QString bad = dir.filePath(QStringLiteral("bad.json"));
        QVERIFY(kxtest::writeFile(bad, "{\"a\":"));
        QVERIFY(!TKXJSONStreamer::LoadDocument(bad));
    }

    void streams()
    {
        QByteArray bytes("xyz[1,\"\xC3\xA4\"]");
        QBuffer in(&bytes);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Skips "xyz", which would not parse as JSON.
        QVERIFY(in.seek(3)); // from the current position on
        const auto doc = TKXJSONStreamer::LoadDocumentStream(in);
        QVERIFY(doc);
        QByteArray outBytes;
        QBuffer out(&outBytes);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(TKXJSONStreamer::SaveDocumentStream(doc.get(), out));
        QCOMPARE(outBytes, QByteArray("[1,\"\xE4\"]"));
    }
};

QTEST_GUILESS_MAIN(TestKXJSONStreamer)
#include "test_UKXJSONStreamer.moc"
