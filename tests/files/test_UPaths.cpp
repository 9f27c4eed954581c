/*
 * Checks the path helpers in two groups. IncludeBackslash() and ExtractFileDir() work on text with
 * a given separator, so Windows and Unix rules are both tested on one system and no such path has
 * to exist. ForceFolder(), FileExistsEx() and FolderExists() are tried on real files, folders and
 * links in temporary folders. Failure takes two forms: ForceFolder() throws for an empty name but
 * returns false when a file is in the way.
 */
#include "files/UPaths.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void includeBackslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        const QString bs = QStringLiteral("\\");
        const QString sl = QStringLiteral("/");
        // A single letter is taken for a drive and gets a colon as well as the separator.
        QTest::newRow("drive letter") << "D" << bs << "D:\\";
        QTest::newRow("lower drive letter") << "d" << bs << "d:\\";
        // Left as it is, because "D:" means the current folder of that drive while "D:\" would
        // mean its root.
        QTest::newRow("drive with colon") << "D:" << bs << "D:";
        // A separator added to an empty path would turn "no folder" into the root.
        QTest::newRow("empty") << "" << bs << "";
        QTest::newRow("folder") << "C:\\x" << bs << "C:\\x\\";
        QTest::newRow("already ends") << "C:\\x\\" << bs << "C:\\x\\";
        QTest::newRow("digit is no drive") << "1" << bs << "1\\";
        // Counts as a letter in Unicode, but drives go from A to Z only, so no colon is added.
        QTest::newRow("umlaut is no drive") << "Ä" << bs << "Ä\\";
        QTest::newRow("two letters") << "ab" << bs << "ab\\";
        QTest::newRow("slash: root") << "/" << sl << "/";
        QTest::newRow("slash: folder") << "/tmp/x" << sl << "/tmp/x/";
        QTest::newRow("slash: ends") << "/tmp/x/" << sl << "/tmp/x/";
        // The drive rule depends on the path and not on the separator, so it applies with a slash
        // too.
        QTest::newRow("slash: letter") << "D" << sl << "D:/";
        // With a slash as separator the final backslash belongs to the name, so the path does not
        // count as closed.
        QTest::newRow("slash: backslash is a name char") << "a\\" << sl << "a\\/";
    }

    void includeBackslash()
    {
        QFETCH(QString, path);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        // The column holds a string, of which the function gets the single character.
        QCOMPARE(IncludeBackslash(path, separator[0]), expected);
    }

    void extractFileDir_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows file") << "C:\\a\\b.txt" << "\\" << "C:\\a";
        // The separator stays when the parent is a root. Without it "C:\a" would give "C:", which
        // is a different folder. The Unix row "/a" keeps its slash for the same reason.
        QTest::newRow("windows root child") << "C:\\a" << "\\" << "C:\\";
        // Here the colon ends the folder part: the file lies in the current folder of drive C, not
        // in its root.
        QTest::newRow("drive relative") << "C:a" << "\\" << "C:";
        QTest::newRow("bare name") << "a" << "\\" << "";
        QTest::newRow("unix file") << "/a/b" << "/" << "/a";
        QTest::newRow("unix root child") << "/a" << "/" << "/";
    }

    void extractFileDir()
    {
        QFETCH(QString, path);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        QCOMPARE(ExtractFileDir(path, separator[0]), expected);
    }

    void forceFolderCreatesThreeLevels_data()
    {
        QTest::addColumn<bool>("trailingSeparator");
        QTest::newRow("plain") << false;
        QTest::newRow("trailing separator") << true;
    }

    void forceFolderCreatesThreeLevels()
    {
        QFETCH(bool, trailingSeparator);
        QTemporaryDir tmp;
        // None of the three levels exists yet, so one call has to create them from the top down.
        // With the closing separator the last part is empty and must not count as a fourth level.
        const QString target = QDir::toNativeSeparators(tmp.path() + "/a/b/c") + (trailingSeparator ? "/" : "");
        QVERIFY(ForceFolder(target));
        QVERIFY(QFileInfo(tmp.path() + "/a/b/c").isDir());
        QVERIFY(ForceFolder(target)); // existing folder succeeds at once
    }

    void forceFolderRelativeShortName()
    {
        QTemporaryDir tmp;
        const QString old = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        // A relative name has no root at which the climb to the parents could end, and one this
        // short must not be mistaken for a drive.
        const bool ok = ForceFolder(QStringLiteral("ab"));
        // The old folder is restored before the checks, because a failed QVERIFY would return and
        // leave later tests in a deleted folder.
        QDir::setCurrent(old);
        QVERIFY(ok);
        QVERIFY(QFileInfo(tmp.path() + "/ab").isDir());
    }

    void forceFolderEmptyThrows()
    {
        // Caught by hand, since the code and the message are compared too and not just the type.
        try {
            ForceFolder(QString());
            QFAIL("no exception");
        } catch (const EInOutError &e) {
            QCOMPARE(e.code(), 3);
            QCOMPARE(e.message(), QStringLiteral("Verzeichnis kann nicht erstellt werden"));
        }
    }

    void forceFolderBelowAFileFails()
    {
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/file", "x"));
        // The parent exists but is a file, so no folder can be made below it. This is an ordinary
        // false, without an exception.
        QVERIFY(!ForceFolder(tmp.path() + "/file/sub"));
    }

    void existence()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/f.txt";
        const QString folder = tmp.path() + "/dir";
        QVERIFY(kxtest::writeFile(file, "x"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(file, tmp.path() + "/linkToFile"));
        QVERIFY(QFile::link(folder, tmp.path() + "/linkToDir"));
        // Creating a link does not need its target, so this succeeds and leaves a link to nothing.
        QVERIFY(QFile::link(tmp.path() + "/nothing", tmp.path() + "/dangling"));

        QVERIFY(FileExistsEx(file));
        QVERIFY(!FileExistsEx(folder));
        QVERIFY(!FileExistsEx(tmp.path() + "/missing"));
        QVERIFY(!FileExistsEx(QString()));
        // Links are followed and judged by their target: one to a file is a file, one to a folder
        // is none, and one to nothing does not exist.
        QVERIFY(FileExistsEx(tmp.path() + "/linkToFile"));
        QVERIFY(!FileExistsEx(tmp.path() + "/linkToDir"));
        QVERIFY(!FileExistsEx(tmp.path() + "/dangling"));

        QVERIFY(FolderExists(folder));
        // A closing slash does not change the answer for a folder.
        QVERIFY(FolderExists(folder + "/"));
        QVERIFY(!FolderExists(file));
        QVERIFY(!FolderExists(tmp.path() + "/missing"));
        QVERIFY(FolderExists(tmp.path() + "/linkToDir"));
        QVERIFY(!FolderExists(tmp.path() + "/dangling"));
    }

    // Existence is not readability: a file nobody may read is still there
    // (for root, too, so the check holds whoever runs the tests).
    void fileWithoutReadPermissionExists()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/locked.txt";
        QVERIFY(kxtest::writeFile(file, "x"));
        // Takes away the rights of owner, group and others alike. Asking about the file still
        // works, as that needs access to the folder only, whereas a check by opening the file
        // would fail.
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
        QVERIFY(FileExistsEx(file));
        QVERIFY(!FolderExists(file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_UPaths.moc"
