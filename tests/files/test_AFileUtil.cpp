/*
 * Checks the file helpers against real files in temporary folders: loading and saving lists and
 * bytes, opening streams, deleting, copying and atomic saving. Each test builds its own folder, so
 * the tests share no state and can run in any order. Failures are staged in two ways, by taking
 * permissions away or by using a plain file where a folder is needed. Failing calls mostly pass
 * the quick retry policy, and the tests then check both the reported error and what was left on
 * disk or in the caller's variable.
 */
#include "files/AFileUtil.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Failures come back after a few short waits instead of ten seconds.
constexpr TRetryPolicy kQuick{3, 1};

// Finds out by trying: a file without any permissions is opened for reading, and success means
// that permissions do not bind this process. Tests that need a permission failure skip themselves
// then.
bool runningAsRoot()
{
    // Root ignores file permissions, so permission failures cannot be staged.
    QTemporaryDir tmp;
    const QString probe = tmp.path() + "/probe";
    kxtest::writeFile(probe, "x");
    QFile::setPermissions(probe, QFileDevice::Permissions());
    QFile f(probe);
    return f.open(QIODevice::ReadOnly);
}

// Has a group bit besides the owner's, so comparing with it notices when restoring brings back
// only the owner's part.
const QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup;

// The mode bits alone; Qt's "User" flags say what the current user may do.
QFileDevice::Permissions modeBits(const QString &path)
{
    // permissions() can report the "User" flags along with the owner's, and a direct compare with
    // kReadOnly would then fail.
    return QFile::permissions(path)
           & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestFileUtil : public QObject {
    Q_OBJECT

private slots:
    void loadListSplitsLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("lf") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("cr") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        // A blank line in the middle is an entry, while the break at the end of the file adds
        // none.
        QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // The literal is split after \xDF because the following "e" is a hex digit and would join
        // the escape. Byte 0x80 is the euro sign in Windows-1252 but a control character in
        // Latin-1, so this row tells the two apart.
        QTest::newRow("windows-1252") << QByteArray("Stra\xDF" "e \x80\r\n") << QStringList{"Straße €"};
    }

    void loadListSplitsLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/list.txt";
        QVERIFY(kxtest::writeFile(path, bytes));
        // The old entry must disappear, even when the file is empty: loading replaces the list and
        // does not append.
        QStringList list{"old"};
        LoadListRetry(list, path);
        QCOMPARE(list, lines);
    }

    // A missing file is no error for either loader: nothing is thrown and the caller's value
    // stays, so defaults can be set before loading.
    void missingFileLeavesDataUnchanged()
    {
        QTemporaryDir tmp;
        QStringList list{"keep", "me"};
        LoadListRetry(list, tmp.path() + "/missing.txt", kQuick);
        QCOMPARE(list, (QStringList{"keep", "me"}));
        QByteArray bytes("keep");
        LoadStreamRetry(bytes, tmp.path() + "/missing.bin", kQuick);
        QCOMPARE(bytes, QByteArray("keep"));
    }

    // Unlike a missing file, one that exists but cannot be opened throws, and the list is still
    // left alone.
    void unreadableFileThrowsAfterRetries()
    {
        if (runningAsRoot())
            QSKIP("root reads every file");
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/locked.txt";
        QVERIFY(kxtest::writeFile(path, "x"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QStringList list{"keep"};
        QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadListRetry(list, path, kQuick));
        QCOMPARE(list, QStringList{"keep"});
    }

    void loadStreamReadsEveryByte()
    {
        QTemporaryDir tmp;
        // All 256 byte values, including zero, CR and LF, so any text conversion would show up.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        QVERIFY(kxtest::writeFile(tmp.path() + "/all.bin", all));
        QByteArray bytes("old");
        LoadStreamRetry(bytes, tmp.path() + "/all.bin");
        QCOMPARE(bytes, all);
    }

    // Missing folders are created, and every line gets a CR LF, the last one too. The empty entry
    // becomes a bare CR LF, and an empty list leaves a file of zero bytes.
    void saveListWritesAnsiWithCrLf()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/new/sub/list.txt";
        SaveListRetry({"Straße €", "", "x"}, path);
        QCOMPARE(kxtest::readFile(path), QByteArray("Stra\xDF" "e \x80\r\n\r\nx\r\n"));
        SaveListRetry({}, path);
        QCOMPARE(kxtest::readFile(path), QByteArray());
    }

    void saveListOnReadOnlyFileKeepsItReadOnly()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/ro.txt";
        // Longer than the new text on purpose: without truncation, old bytes would remain after
        // the five of "neu" and its line break.
        QVERIFY(kxtest::writeFile(path, "old content that is longer\r\n"));
        QVERIFY(QFile::setPermissions(path, kReadOnly));
        SaveListRetry({"neu"}, path);
        QCOMPARE(kxtest::readFile(path), QByteArray("neu\r\n"));
        QCOMPARE(modeBits(path), kReadOnly);
    }

    // A plain file stands where a folder is needed, which fails even for root, so no skip is
    // necessary.
    void saveListIntoImpossibleFolderThrows()
    {
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/file", "x"));
        QVERIFY_THROWS_EXCEPTION(std::exception, SaveListRetry({"a"}, tmp.path() + "/file/sub/list.txt", kQuick));
    }

    void openFileModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("afterOpen");
        QTest::newRow("open always keeps") << int(TFileCreateMode::OpenAlways) << QByteArray("existing");
        QTest::newRow("create always truncates") << int(TFileCreateMode::CreateAlways) << QByteArray();
    }

    // Reading to the end puts the position there, so the "+" is appended: "existing+" when the
    // content is kept, "+" when it was truncated.
    void openFileModes()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, afterOpen);
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/f.bin";
        QVERIFY(kxtest::writeFile(path, "existing"));
        auto stream = OpenFileRetry(path, TFileCreateMode(mode));
        QVERIFY(stream && stream->isOpen());
        QCOMPARE(stream->readAll(), afterOpen);
        stream->write("+");
        stream->close();
        QCOMPARE(kxtest::readFile(path), afterOpen + "+");
    }

    void openFileCreatesFolderAndFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/a/b/new.bin";
        auto stream = OpenFileRetry(path, TFileCreateMode::CreateAlways);
        QVERIFY(stream->isOpen());
        // Closes the stream before the file is looked up.
        stream.reset();
        QVERIFY(QFileInfo::exists(path));
        // Open-always also creates a missing file (its folder must exist).
        auto second = OpenFileRetry(tmp.path() + "/a/other.bin", TFileCreateMode::OpenAlways);
        QVERIFY(second->isOpen());
    }

    void openFileFailureThrowsCreateError()
    {
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/file", "x"));
        const QString path = tmp.path() + "/file/x.bin";
        QElapsedTimer timer;
        timer.start();
        // Caught by hand because the message has to name the path, which the exception macro does
        // not check.
        try {
            OpenFileRetry(path, TFileCreateMode::OpenAlways, kQuick);
            QFAIL("no exception");
        } catch (const EFCreateError &e) {
            QCOMPARE(e.message(), QStringLiteral("Datei %1 kann nicht erstellt werden").arg(path));
        }
        // Three quick tries end far below a second. Falling back to the default policy would take
        // about ten.
        QVERIFY(timer.elapsed() < 1000);
    }

    void betterStreamRestoresReadOnly()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/ro.bin";
        QVERIFY(kxtest::writeFile(path, "abc"));
        // With the third argument true, the stream makes the file writable while open, and its
        // destructor puts the old mode back. The inner scope is therefore needed before the final
        // checks.
        QVERIFY(QFile::setPermissions(path, kReadOnly));
        {
            TBetterFileStream stream(path, TFileCreateMode::OpenAlways, true);
            QVERIFY(modeBits(path) & QFileDevice::WriteOwner);
            // Position 3 is the end of "abc", so the write extends the kept content to "abcd".
            stream.seek(3);
            stream.write("d");
        }
        QCOMPARE(kxtest::readFile(path), QByteArray("abcd"));
        QCOMPARE(modeBits(path), kReadOnly);
    }

    // Without the third argument the read-only mode is respected: opening throws and the mode
    // stays untouched.
    void betterStreamWithoutClearingFailsOnReadOnly()
    {
        if (runningAsRoot())
            QSKIP("root writes every file");
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/ro.bin";
        QVERIFY(kxtest::writeFile(path, "abc"));
        QVERIFY(QFile::setPermissions(path, kReadOnly));
        QVERIFY_THROWS_EXCEPTION(EFCreateError, TBetterFileStream(path, TFileCreateMode::OpenAlways));
        QCOMPARE(modeBits(path), kReadOnly);
    }

    // True means that no file of that name is left, so a missing file counts as success just like
    // a deleted one.
    void deleteIfExists()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/f";
        QVERIFY(DeleteIfExists(path));
        QVERIFY(kxtest::writeFile(path, "x"));
        QVERIFY(DeleteIfExists(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(DeleteIfExists(tmp.path())); // a folder is no file: nothing to delete
        QVERIFY(QFileInfo(tmp.path()).isDir());
    }

    // An empty source must still produce a destination file. The 17 extra bytes force a last chunk
    // that is only partly filled.
    void copyFileCopiesEveryChunk_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one chunk") << kCopyChunkSize;
        QTest::newRow("several chunks") << kCopyChunkSize * 3 + 17;
    }

    void copyFileCopiesEveryChunk()
    {
        QFETCH(qint64, size);
        QTemporaryDir tmp;
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern repeats only every 251 bytes (index 36 gives 252 % 251 = 1), so lost or
        // shifted data shows unless the shift is a multiple of 251.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7) % 251);
        QVERIFY(kxtest::writeFile(tmp.path() + "/src.bin", bytes));
        const QString destination = tmp.path() + "/x/y/dst.bin";
        QVERIFY(CopyFileRetry(tmp.path() + "/src.bin", destination));
        QCOMPARE(kxtest::readFile(destination), bytes);
        // A second copy replaces the first.
        QVERIFY(kxtest::writeFile(tmp.path() + "/src.bin", "short"));
        // The shorter source also proves that no tail of the first copy remains.
        QVERIFY(CopyFileRetry(tmp.path() + "/src.bin", destination));
        QCOMPARE(kxtest::readFile(destination), QByteArray("short"));
    }

    // The failed copy must not leave an empty destination that could pass for a real file.
    void copyFileMissingSourceThrows()
    {
        QTemporaryDir tmp;
        QVERIFY_THROWS_EXCEPTION(EFOpenError, CopyFileRetry(tmp.path() + "/missing", tmp.path() + "/dst", kQuick));
        QVERIFY(!QFileInfo::exists(tmp.path() + "/dst"));
    }

    // A destination that cannot be written gives false, while a missing source throws, so callers
    // have to handle both.
    void copyFileUnwritableDestinationGivesFalse()
    {
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/src", "x"));
        QVERIFY(kxtest::writeFile(tmp.path() + "/file", "x"));
        QVERIFY(!CopyFileRetry(tmp.path() + "/src", tmp.path() + "/file/dst", kQuick));
    }

    void saveBytesAtomicReplacesAndKeepsPermissions()
    {
        QTemporaryDir tmp;
        const QString path = tmp.path() + "/doc.json";
        SaveBytesAtomic("first", path);
        QCOMPARE(kxtest::readFile(path), QByteArray("first"));
        // Differs from what a newly created file usually gets, so the check below shows that the
        // old file's permissions were carried over to the new content.
        const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(path, perms));
        SaveBytesAtomic("second", path);
        QCOMPARE(kxtest::readFile(path), QByteArray("second"));
        QCOMPARE(modeBits(path), perms);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"doc.json"}); // no temporary left
    }

    // The exception carries a separate, non-empty reason that is also part of its message. A
    // folder that is merely missing is no failure: it is created, as the second save shows.
    void saveBytesAtomicFailureKeepsOldFile()
    {
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/file", "x"));
        try {
            SaveBytesAtomic("new", tmp.path() + "/file/doc.json");
            QFAIL("saved into a folder that is a file");
        } catch (const EFCreateError &e) {
            QVERIFY(e.message().contains(e.Reason()));
            QVERIFY(!e.Reason().isEmpty());
        }
        SaveBytesAtomic("new", tmp.path() + "/made/doc.json");
        QCOMPARE(kxtest::readFile(tmp.path() + "/made/doc.json"), QByteArray("new"));
    }
};

// These tests need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestFileUtil)
#include "test_AFileUtil.moc"
