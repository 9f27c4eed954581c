/*
 * Checks where the program looks for its folders and how it fills them: the temporary work folder,
 * the install folder, the data folder below a database path and the client root. Tests that depend
 * on the environment redirect it with EnvGuard to temporary folders, so the user's own folders
 * stay out of play. The ProvideDataFile() tests follow a template from the install folder into the
 * data folder, where the copy then takes precedence. Refusals are expected as exceptions,
 * EInOutError for the work folder and EFOpenError for data files.
 */
#include "files/UFolders.h"
#include "files/UPlatform.h"
#include "files/xCursor.h"
#include "text/UErrors.h"

#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // The old value is taken in the initialisers, before the body changes the variable. The name
    // is kept as a bare pointer, so it must outlive the guard, as a string literal does. A null
    // value unsets the variable, while an empty but non-null one sets it to empty.
    EnvGuard(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    // Tells a variable that was unset from one that was set to an empty value, so that the
    // destructor can bring back either state.
    bool m_had;
};

const QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Gives the owner, group and other bits of a path. On Unix Qt also reports the rights of the
// current user as separate User bits. Without masking them, a folder with mode 0700 would not
// equal kPrivateFolder.
QFileDevice::Permissions modeBits(const QString &path)
{
    return QFile::permissions(path)
           & ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestFolders : public QObject {
    Q_OBJECT

private slots:
    void tempWorkDirInRuntimeFolder()
    {
        kxtest::IsolatedRuntime runtime;
        const QString dir = GetTempWorkDir();
        QCOMPARE(dir, runtime.path() + "/KXTempDir/");
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(modeBits(dir), kPrivateFolder);

        // The argument becomes a subfolder, created by the call and returned with a closing slash.
        const QString sub = GetTempWorkDir(QStringLiteral("XCURSOR"));
        QCOMPARE(sub, runtime.path() + "/KXTempDir/XCURSOR/");
        QVERIFY(QFileInfo(sub).isDir());
    }

    void tempWorkDirWithoutRuntimeFolderIsPerUser()
    {
        QTemporaryDir tmp;
        // The null array unsets the variable, which forces the fallback to the temporary folder
        // named by TMPDIR. Both guards are declared after tmp, so the environment is restored
        // before that folder is deleted.
        EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
        EnvGuard temp("TMPDIR", tmp.path().toLocal8Bit());
        // The user id in the name keeps users of one shared temporary folder apart. User 1000
        // would get "KXTempDir-1000/".
        const QString expected = tmp.path() + "/KXTempDir-" + QString::number(CurrentUserId()) + "/";
        // A loose folder from before gets its permissions tightened.
        QVERIFY(QDir().mkdir(expected));
        // Lets other users read, enter and write, so the later comparison can succeed only if the
        // call itself takes these rights away.
        QVERIFY(QFile::setPermissions(expected, kPrivateFolder | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                    | QFileDevice::WriteOther));
        QCOMPARE(GetTempWorkDir(), expected);
        QCOMPARE(modeBits(expected), kPrivateFolder);
    }

    void plantedTempWorkDirIsRefused()
    {
        QTemporaryDir tmp;
        EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
        EnvGuard temp("TMPDIR", tmp.path().toLocal8Bit());
        // Has no closing slash, since the path is used as the name of a link.
        const QString planted = tmp.path() + "/KXTempDir-" + QString::number(CurrentUserId());
        QVERIFY(QDir().mkdir(tmp.path() + "/elsewhere"));
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", planted));
        // The link leads to a real folder of the same user and is still refused. Accepting it
        // would let whoever made the link decide where the work files go.
        QVERIFY_THROWS_EXCEPTION(EInOutError, GetTempWorkDir());
    }

    void foreignTempWorkDirIsRefused()
    {
        if (CurrentUserId() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir tmp;
        EnvGuard noRuntime("XDG_RUNTIME_DIR", QByteArray());
        EnvGuard temp("TMPDIR", tmp.path().toLocal8Bit());
        // The test goes on only as root, hence the fixed user id 0 in the name.
        const QString planted = tmp.path() + "/KXTempDir-0";
        QVERIFY(QDir().mkdir(planted));
        // Any id other than 0 would do, and a numeric one needs no account of that name. A result
        // other than 0 also covers a chown that could not be started.
        if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534"), planted}) != 0)
            QSKIP("chown not available");
        QVERIFY_THROWS_EXCEPTION(EInOutError, GetTempWorkDir());
    }

    // Tools and core tests have no QGuiApplication: the cursor calls are no-ops.
    void busyCursorWithoutGui()
    {
        ShowBusyCursor();
        HideBusyCursor();
        // One more hide than show: the surplus call has to be harmless as well.
        HideBusyCursor();
    }

    void programAndInstallDir()
    {
        const QString bin = kxtest::binDir() + "/";
        QCOMPARE(GetProgramDir(), bin);
        // Follows from GetProgramDir() because the build tree has its install folder beside the
        // programs.
        QCOMPARE(GetInstallDir(), bin + "install/Zelkan001/");
    }

    // A program folder beside "install/Zelkan001/" (build tree, copied folder)
    // uses that; an installed one ("<prefix>/bin") uses the installed data
    // folder below the same prefix, wherever the prefix was unpacked.
    void findInstallDir_data()
    {
        // The first two columns say which folders are created before the search. The expected path
        // is relative to the temporary prefix, which is known only when the row runs.
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the program") << true << false << "bin/install/Zelkan001/";
        // The macro is a string literal that the compiler joins with the slash.
        QTest::newRow("installed below the prefix") << false << true << KX_INSTALLED_DATA_FROM_PREFIX "/";
        QTest::newRow("beside wins over installed") << true << true << "bin/install/Zelkan001/";
        QTest::newRow("neither: beside, to name it in the error") << false << false << "bin/install/Zelkan001/";
    }

    void findInstallDir()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        const QString bin = prefix.path() + "/bin";
        QVERIFY(QDir().mkpath(bin));
        if (beside)
            QVERIFY(QDir().mkpath(bin + "/install/Zelkan001"));
        if (installed)
            QVERIFY(QDir().mkpath(prefix.path() + "/" KX_INSTALLED_DATA_FROM_PREFIX));
        QCOMPARE(FindInstallDir(bin), prefix.path() + "/" + expected);
        // A closing slash on the program folder must not change the answer or double the
        // separator.
        QCOMPARE(FindInstallDir(bin + "/"), prefix.path() + "/" + expected);
    }

    void provideDataFileFromInstalledDataFolder()
    {
        QTemporaryDir prefix;
        const QString bin = prefix.path() + "/bin/";
        const QString share = prefix.path() + "/" KX_INSTALLED_DATA_FROM_PREFIX "/";
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(share));
        QVERIFY(kxtest::writeFile(share + "detail.rvf", "installed template"));
        // Joins the two steps: FindInstallDir() finds no folder beside the program and answers
        // with the installed one, from which the file is copied. The "db" folder does not exist
        // before, so the call has to create it.
        const QString path = ProvideDataFile(prefix.path() + "/db", "detail.rvf", FindInstallDir(bin));
        QCOMPARE(kxtest::readFile(path), QByteArray("installed template"));
    }

    void dataDirs_data()
    {
        QTest::addColumn<QString>("dbPath");
        QTest::addColumn<QString>("dataDir");
        QTest::newRow("empty is relative") << "" << "Zelkan001/";
        QTest::newRow("no separator") << "/srv/tarvex" << "/srv/tarvex/Zelkan001/";
        QTest::newRow("with separator") << "/srv/tarvex/" << "/srv/tarvex/Zelkan001/";
        // The root already ends in a separator. Adding another would give "//Zelkan001/".
        QTest::newRow("root") << "/" << "/Zelkan001/";
    }

    void dataDirs()
    {
        QFETCH(QString, dbPath);
        QFETCH(QString, dataDir);
        QCOMPARE(GetDataDir(dbPath), dataDir);
        QCOMPARE(GetCalcFilesDir(dbPath), dataDir + "files/");
    }

    void clientRootDir()
    {
        QTemporaryDir home;
        EnvGuard homeEnv("HOME", home.path().toLocal8Bit());
        // Qt looks in the configuration folder for a user-defined place of "Documents". Pointing
        // it at an empty home gives the default place, whatever the person running the test has
        // set.
        EnvGuard config("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        const QString dir = GetClientRootDir();
        QCOMPARE(dir, home.path() + "/Documents/KX-ClientRoot/default/");
        QVERIFY(QFileInfo(dir).isDir());
    }

    void provideDataFileCopiesOnce()
    {
        QTemporaryDir tmp;
        const QString install = tmp.path() + "/install";
        QVERIFY(QDir().mkpath(install));
        QVERIFY(kxtest::writeFile(install + "/VOBDIC.adt", "template"));
        // Not created here: the first call has to make both this folder and "Zelkan001" below it.
        const QString dbPath = tmp.path() + "/db";

        const QString path = ProvideDataFile(dbPath, "VOBDIC.adt", install);
        QCOMPARE(path, dbPath + "/Zelkan001/VOBDIC.adt");
        QCOMPARE(kxtest::readFile(path), QByteArray("template"));

        // The user's copy is kept; the install folder is not even looked at.
        QVERIFY(kxtest::writeFile(path, "user data"));
        QVERIFY(QFile::remove(install + "/VOBDIC.adt"));
        QCOMPARE(ProvideDataFile(dbPath, "VOBDIC.adt", install), path);
        QCOMPARE(kxtest::readFile(path), QByteArray("user data"));
    }

    void provideDataFileMissingMasterThrows()
    {
        QTemporaryDir tmp;
        QVERIFY_THROWS_EXCEPTION(EFOpenError, ProvideDataFile(tmp.path() + "/db", "missing.rvf", tmp.path()));
        // A failed copy must not leave an empty file behind, because a later call would take it
        // for the user's copy and keep it.
        QVERIFY(!QFileInfo::exists(tmp.path() + "/db/Zelkan001/missing.rvf"));
    }

    // An empty or relative answer names no data folder: nothing is copied,
    // least of all into the folder the program was started from.
    void noDataFolder_data()
    {
        QTest::addColumn<QString>("dbPath");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("  ") << false;
        QTest::newRow("relative") << QStringLiteral("Daten") << false;
        QTest::newRow("absolute") << QStringLiteral("/srv/tarvex") << true;
    }

    void noDataFolder()
    {
        QFETCH(QString, dbPath);
        QFETCH(bool, usable);
        QCOMPARE(HasDataFolder(dbPath), usable);
        // The absolute row ends here, as the test creates no files below a real system path.
        if (usable)
            return;
        QTemporaryDir tmp;
        QVERIFY(kxtest::writeFile(tmp.path() + "/VOBDIC.adt", "template"));
        QTemporaryDir cwd;
        const QString before = QDir::currentPath();
        // A relative path is resolved against the current folder. An empty one of the test's own
        // makes a stray copy visible.
        QVERIFY(QDir::setCurrent(cwd.path()));
        QVERIFY_THROWS_EXCEPTION(EFOpenError, ProvideDataFile(dbPath, "VOBDIC.adt", tmp.path()));
        QDir::setCurrent(before);
        // Files and folders are both listed, so even a "Zelkan001" folder created without a file
        // in it would be found.
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void provideDataFileFromProgramInstallFolder()
    {
        // The real install folder is shared with the delivered templates: use
        // a name of this test's own and remove it again.
        const QString name = QStringLiteral("test_UFolders-%1.bin").arg(QCoreApplication::applicationPid());
        const QString master = GetInstallDir() + name;
        QVERIFY(QDir().mkpath(GetInstallDir()));
        if (!QFileInfo(GetInstallDir()).isWritable())
            QSKIP("the install folder is not writable for this user");
        QVERIFY(kxtest::writeFile(master, "master"));
        QTemporaryDir tmp;
        // Called without an install folder, so the program's own is used, where the master has
        // just been written.
        const QString path = ProvideDataFile(tmp.path(), name);
        // Removed before the comparison, since a failed QCOMPARE leaves the function at once and
        // the file would stay in the shared folder.
        QFile::remove(master);
        QCOMPARE(kxtest::readFile(path), QByteArray("master"));
    }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "test_UFolders.moc"
