/*
 * Checks the settings kept as keys in the [MODE] section of UserMode.INI. Readers return the
 * stored value or the caller's default and, when asked, write a missing key back; writers change
 * one line and keep the others. Most tests use a temporary folder and compare the file's bytes,
 * because files edited by hand must remain readable. With no folder given, the file lies in the
 * user's configuration folder and may start from one beside the program. Unusable folders, files
 * and keys are passed over without an exception.
 */
#include "files/UFolders.h"
#include "files/uUserMode.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Finds out by trying: a file without any permission opens only for a user to whom permissions do
// not apply. Tests that rely on a refused access are skipped for such a user.
bool runningAsRoot()
{
    QTemporaryDir tmp;
    const QString probe = tmp.path() + "/probe";
    kxtest::writeFile(probe, "x");
    QFile::setPermissions(probe, QFileDevice::Permissions());
    QFile f(probe);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

class TestUserMode : public QObject {
    Q_OBJECT

private slots:
    void missingKeyWithWriteBackIsCreated()
    {
        QTemporaryDir tmp;
        // The last argument asks for write-back, so the returned default is also stored and the
        // file comes into being.
        QCOMPARE(ReadUserModeInt("zelka01.Width", 800, tmp.path(), true), 800);
        // Shows the exact form of a new file: section line first, CRLF line ends and numbers
        // without quotes.
        QCOMPARE(kxtest::readFile(tmp.path() + "/UserMode.INI"), QByteArray("[MODE]\r\nzelka01.Width=800\r\n"));
        // From the file now, not from the default.
        QCOMPARE(ReadUserModeInt("zelka01.Width", 1, tmp.path()), 800);

        QCOMPARE(ReadUserModeText("TRVOutPutFrm.PDF.InitialDir", "/home/x", tmp.path(), true), QStringLiteral("/home/x"));
        QCOMPARE(ReadUserModeText("TRVOutPutFrm.PDF.InitialDir", "other", tmp.path()), QStringLiteral("/home/x"));
    }

    void missingKeyWithoutWriteBackLeavesNoFile()
    {
        QTemporaryDir tmp;
        QCOMPARE(ReadUserModeInt("x", 7, tmp.path()), 7);
        QCOMPARE(ReadUserModeText("y", "d", tmp.path()), QStringLiteral("d"));
        QVERIFY(!QFileInfo::exists(tmp.path() + "/UserMode.INI"));
    }

    void textRoundTrips_data()
    {
        QTest::addColumn<QString>("value");
        // The rows use characters that mean something in the file: a semicolon starts a remark,
        // quotes enclose a text, outer blanks are trimmed and an equals sign ends the key.
        QTest::newRow("plain") << "abc";
        QTest::newRow("semicolon") << "a;b ; c";
        QTest::newRow("quotes") << "say \"hi\"; \"\"";
        QTest::newRow("only a quote") << "\"";
        QTest::newRow("blanks kept") << "  padded  ";
        // A stored empty text is a value of its own and must not be replaced by the default.
        QTest::newRow("empty") << "";
        QTest::newRow("umlauts and euro") << "Größe 5 €";
        QTest::newRow("equals") << "a=b";
    }

    void textRoundTrips()
    {
        QFETCH(QString, value);
        QTemporaryDir tmp;
        WriteUserModeText("Key", value, tmp.path());
        // The default differs from the value in each row, so a key that was not found cannot pass
        // for a successful read.
        QCOMPARE(ReadUserModeText("Key", "default", tmp.path()), value);
    }

    void textIsStoredQuotedInAnsi()
    {
        QTemporaryDir tmp;
        WriteUserModeText("K", "a \"b\"; ä", tmp.path());
        // Texts are enclosed in quotes and inner quotes are doubled, so b in quotes is stored with
        // two on each side. The umlaut takes the single byte E4, where UTF-8 would need two.
        QCOMPARE(kxtest::readFile(tmp.path() + "/UserMode.INI"), QByteArray("[MODE]\r\nK=\"a \"\"b\"\"; \xE4\"\r\n"));
    }

    void handEditedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<QString>("textValue");
        QTest::newRow("remark after number") << QByteArray("K=12 ; remark") << 12 << "12";
        QTest::newRow("blanks around") << QByteArray("K =   -3   ") << -3 << "-3";
        // A number must fill the whole value. "12px" is not cut to 12 but gives the default 99,
        // while the text reader returns it unchanged.
        QTest::newRow("no integer") << QByteArray("K=12px") << 99 << "12px";
        QTest::newRow("empty value") << QByteArray("K=") << 99 << "";
        // The quotes mark a text: the number reader refuses it, and the text reader strips them.
        QTest::newRow("quoted number") << QByteArray("K=\"12\"") << 99 << "12";
        QTest::newRow("quoted with remark") << QByteArray("K=\"a;b\" ; note") << 99 << "a;b";
        // Without a closing quote the text runs to the end of the line.
        QTest::newRow("unclosed quote") << QByteArray("K=\"abc") << 99 << "abc";
        // What follows the closing quote is dropped, whether it is a remark or not.
        QTest::newRow("text after closing quote") << QByteArray("K=\"ab\"cd") << 99 << "ab";
        QTest::newRow("unquoted text") << QByteArray("K=hello world ;x") << 99 << "hello world";
        QTest::newRow("key case") << QByteArray("k=5") << 5 << "5";
        // Byte FC is ü and byte 80 is the euro sign in Windows-1252. In Latin-1 the second would
        // be a control character.
        QTest::newRow("windows-1252") << QByteArray("K=\"\xFC\x80\"") << 99 << "ü€";
    }

    void handEditedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, intValue);
        QFETCH(QString, textValue);
        QTemporaryDir tmp;
        // The same key stands in [OTHER] with the value 1, so a reader that ignores sections would
        // return 1. The lower-case [mode] shows that section names match regardless of case.
        QVERIFY(kxtest::writeFile(tmp.path() + "/UserMode.INI", "; settings\r\n[OTHER]\r\nK=1\r\n[mode]\r\n" + line + "\r\n"));
        QCOMPARE(ReadUserModeInt("K", 99, tmp.path()), intValue);
        QCOMPARE(ReadUserModeText("K", "default", tmp.path()), textValue);
    }

    void commentedAndOtherSectionKeysAreNotRead()
    {
        QTemporaryDir tmp;
        // The stored values are 1, 2 and 3 and the default is 0, so each wrong match would show.
        // Asking for ";B" makes sure that the remark sign cannot be used as part of a key.
        QVERIFY(kxtest::writeFile(tmp.path() + "/UserMode.INI", "[OTHER]\nA=1\n[MODE]\n;B=2\n  ; C=3\n"));
        QCOMPARE(ReadUserModeInt("A", 0, tmp.path()), 0);
        QCOMPARE(ReadUserModeInt("B", 0, tmp.path()), 0);
        QCOMPARE(ReadUserModeInt(";B", 0, tmp.path()), 0);
        QCOMPARE(ReadUserModeInt("C", 0, tmp.path()), 0);
    }

    void writesKeepTheRestOfTheFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/UserMode.INI";
        QVERIFY(kxtest::writeFile(path, "; mine\r\n[MODE]\r\nA=1 ; keep\r\nB=2\r\n\r\n[OTHER]\r\nA=9\r\n"));
        WriteUserModeInt("B", 20, tmp.path());
        WriteUserModeInt("C", 3, tmp.path());
        WriteUserModeInt("a", 10, tmp.path()); // keys match regardless of case
        // B is replaced where it stands. C is new and goes after the last key of [MODE], before
        // the blank line that sets off [OTHER]. Writing "a" replaces the whole line of A, which
        // takes over the caller's spelling and loses its remark. A=9 in the other section stays.
        QCOMPARE(kxtest::readFile(path),
                 QByteArray("; mine\r\n[MODE]\r\na=10\r\nB=20\r\nC=3\r\n\r\n[OTHER]\r\nA=9\r\n"));
    }

    void folderArgument_data()
    {
        QTest::addColumn<bool>("trailingSeparator");
        QTest::newRow("without separator") << false;
        QTest::newRow("with separator") << true;
    }

    void folderArgument()
    {
        QFETCH(bool, trailingSeparator);
        QTemporaryDir tmp;
        const QString folder = tmp.path() + (trailingSeparator ? "/" : "");
        QCOMPARE(UserModeFilePath(folder), tmp.path() + "/UserMode.INI");
        WriteUserModeInt("K", 4, folder);
        // Written through one spelling of the folder and read through both, which shows that they
        // lead to the same file.
        QCOMPARE(ReadUserModeInt("K", 0, tmp.path()), 4);
        QCOMPARE(ReadUserModeInt("K", 0, tmp.path() + "/"), 4);
    }

    // Without a folder the settings are the user's own, in the user's
    // configuration folder: an installed program's folder is not writable,
    // and one file there would be every user's.
    void noFolderMeansTheUsersSettingsFolder()
    {
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // A guard and not a last statement, because a failed check or a skip leaves the function
        // early. An empty old value is treated like an unset one.
        const auto restore = qScopeGuard([&] {
            oldConfig.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        // This is a real file in the build folder. Its presence and content are noted so that the
        // second guard can put it back or remove it.
        const QString beside = GetProgramDir() + "UserMode.INI";
        const bool besideExisted = QFileInfo::exists(beside);
        const QByteArray besideBefore = kxtest::readFile(beside);
        const auto restoreBeside = qScopeGuard([&] {
            // The casts give both branches the type void, which the conditional operator needs as
            // the two calls need not return the same type.
            besideExisted ? (void)kxtest::writeFile(beside, besideBefore) : (void)QFile::remove(beside);
        });

        const QString path = UserModeFilePath();
        QCOMPARE(path, config.path() + "/kalkulation/UserMode.INI");
        // The empty braces stand for a null folder name, which leads to the same file as
        // UserModeFilePath() without an argument.
        WriteUserModeInt("Main.Width", 800, {});
        QCOMPARE(ReadUserModeInt("Main.Width", 0, {}), 800);
        // Naming the folder outright finds the value, so it was written to that file and not
        // merely remembered.
        QCOMPARE(ReadUserModeInt("Main.Width", 0, config.path() + "/kalkulation"), 800);
        QCOMPARE(kxtest::readFile(beside), besideBefore); // nothing written beside the program

        // A file an earlier version left beside the program is the starting
        // point of a user who has none yet, once; the user's changes stay
        // the user's.
        if (!QFileInfo(GetProgramDir()).isWritable())
            QSKIP("the program folder is not writable for this user");
        QVERIFY(kxtest::writeFile(beside, "[MODE]\r\nMain.Width=640\r\nPDFInitialDir=\"/srv/angebote\"\r\n"));
        // The user's file from the first part has to go, since the one beside the program counts
        // only while the user has none.
        QVERIFY(QFile::remove(path));
        QCOMPARE(ReadUserModeInt("Main.Width", 0, {}), 640);
        QCOMPARE(ReadUserModeText("PDFInitialDir", {}, {}), QStringLiteral("/srv/angebote"));
        WriteUserModeInt("Main.Width", 1024, {});
        QCOMPARE(ReadUserModeInt("Main.Width", 0, {}), 1024);
        // Naming the program folder reads the file beside the program. It still holds 640, so the
        // 1024 went to the user's file alone.
        QCOMPARE(ReadUserModeInt("Main.Width", 0, GetProgramDir()), 640);
    }

    void badFoldersGiveDefaults_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing folder") << "/missing/folder";
        // A placeholder: the path of the temporary folder is not known here, so the test replaces
        // it with a file of its own.
        QTest::newRow("folder is a file") << "FILE";
    }

    void badFoldersGiveDefaults()
    {
        QFETCH(QString, folder);
        QTemporaryDir tmp;
        if (folder == "FILE") {
            folder = tmp.path() + "/plain";
            QVERIFY(kxtest::writeFile(folder, "x"));
        } else {
            folder = tmp.path() + folder;
        }
        // Asks for write-back although nothing can be written there. The default must come back
        // all the same.
        QCOMPARE(ReadUserModeInt("K", 5, folder, true), 5);
        WriteUserModeText("T", "v", folder);
        // The text written just before is lost without a message, so the default is read.
        QCOMPARE(ReadUserModeText("T", "d", folder), QStringLiteral("d"));
        // Settings do not create the folder they are meant for, not even its upper part.
        QVERIFY(!QFileInfo::exists(tmp.path() + "/missing"));
    }

    void unreadableAndUnwritableFilesAreSilent()
    {
        if (runningAsRoot())
            QSKIP("root reads and writes every file");
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/UserMode.INI";
        QVERIFY(kxtest::writeFile(path, "[MODE]\r\nK=1\r\n"));
        // The owner may read but not write. The new value 2 is dropped and the old 1 is still
        // read.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        WriteUserModeInt("K", 2, tmp.path());
        QCOMPARE(ReadUserModeInt("K", 0, tmp.path()), 1);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // A file that cannot be read looks like a missing key, yet write-back must not replace it.
        // The folder is writable, so a new file could be put in its place, and the byte comparison
        // at the end rules that out.
        QCOMPARE(ReadUserModeInt("K", 7, tmp.path(), true), 7);
        // The rights are needed again for the test's own reading of the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(kxtest::readFile(path), QByteArray("[MODE]\r\nK=1\r\n"));
    }

    void writesThatWouldBreakTheFileAreNotMade()
    {
        QTemporaryDir tmp;
        // A line break would cut the value and leave "line2" as a line of its own. In the next
        // call the key "A=B" would be read back as key A, and an empty key could not be found
        // again.
        WriteUserModeText("K", "line1\nline2", tmp.path());
        WriteUserModeInt("A=B", 1, tmp.path());
        WriteUserModeInt("", 1, tmp.path());
        QVERIFY(!QFileInfo::exists(tmp.path() + "/UserMode.INI"));
        // For an empty key the text reader returns an empty text and not the default "d", whereas
        // the number reader returns its default 3. Neither writes anything back.
        QCOMPARE(ReadUserModeText("", "d", tmp.path(), true), QString());
        QCOMPARE(ReadUserModeInt("", 3, tmp.path(), true), 3);
        QVERIFY(!QFileInfo::exists(tmp.path() + "/UserMode.INI"));
    }
};

QTEST_GUILESS_MAIN(TestUserMode)
#include "test_uUserMode.moc"
