/*
 * Checks the German sentence that FileFailureReason() gives for a path, the kind of access and,
 * optionally, a Qt file error. A table pairs paths with sentences, and each row is tried in a
 * fresh temporary folder holding one file and one folder. The sentences carry %1 where that
 * folder's path belongs, because it is known only when the row runs. The full disk is tested
 * apart, as it depends on the error passed in and not on the path.
 */
#include "files/UFileReasons.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The German reason for a file that cannot be read or written, told from
// what lies on the disk.
class TestUFileReasons : public QObject {
    Q_OBJECT

private slots:
    void reasons_data()
    {
        QTest::addColumn<QString>("name"); // below the test folder, which holds a file "datei" and a folder "ordner"
        QTest::addColumn<bool>("writing");
        QTest::addColumn<QString>("reason"); // %1: the test folder
        QTest::newRow("missing file, read") << "fehlt.rvf" << false << "Die Datei ist nicht vorhanden.";
        QTest::newRow("missing folder, read") << "fehlt/x.rvf" << false << "Der Ordner %1/fehlt ist nicht vorhanden.";
        // Both "fehlt" and "fehlt/auch" are missing. The sentence names the upper one, since that
        // is where the path breaks off.
        QTest::newRow("missing folders, write: the first one missing")
            << "fehlt/auch/x.pdf" << true << "Der Ordner %1/fehlt ist nicht vorhanden.";
        QTest::newRow("below a file") << "datei/x.pdf" << true << "%1/datei ist eine Datei und kein Ordner.";
        QTest::newRow("deep below a file") << "datei/a/b/x.pdf" << true << "%1/datei ist eine Datei und kein Ordner.";
        QTest::newRow("a folder, write") << "ordner" << true << "Unter diesem Namen gibt es einen Ordner.";
        QTest::newRow("a folder, read") << "ordner" << false << "Unter diesem Namen gibt es einen Ordner.";
        // 300 characters exceed the limit of 255 for one name. The sentence quotes just the first
        // 40 of them, followed by an ellipsis.
        const QString longName = QString(300, u'ä');
        const QString longTold = QStringLiteral("Der Name \"%1…\" ist zu lang: Ein Datei- oder Ordnername darf "
                                                "höchstens 255 Zeichen haben.")
                                     .arg(QString(40, u'ä'));
        QTest::newRow("name too long, write") << longName + "/x.pdf" << true << longTold;
        QTest::newRow("name too long, read") << "ordner/" + longName << false << longTold;
        // 400 times 11 characters plus the 5 of "x.pdf" make 4405, above 4095. Each folder name
        // has 10 characters, so the limit for a single name is not what is hit.
        QTest::newRow("path too long") << QString("abcdefghij/").repeated(400) + "x.pdf" << true
                                       << "Der Pfad ist zu lang: Er darf höchstens 4095 Zeichen haben.";
    }

    void reasons()
    {
        QFETCH(QString, name);
        QFETCH(bool, writing);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(kxtest::writeFile(dir.filePath(QStringLiteral("datei")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
        // The folder path is put in here in native form. Sentences without %1 are compared as they
        // stand.
        QCOMPARE(FileFailureReason(dir.filePath(name), writing ? TFileAccess::Write : TFileAccess::Read),
                 reason.arg(QDir::toNativeSeparators(dir.path())));
    }

    // A full disk is told as such whatever the path shows.
    void fullDisk()
    {
        // The folder exists and is writable, so the path offers no reason of its own. The sentence
        // can come only from the ResourceError.
        QTemporaryDir dir;
        QCOMPARE(FileFailureReason(dir.filePath(QStringLiteral("x.pdf")), TFileAccess::Write,
                                   QFileDevice::ResourceError),
                 QStringLiteral("Auf dem Datenträger ist kein Platz mehr frei."));
    }
};

QTEST_GUILESS_MAIN(TestUFileReasons)
#include "test_UFileReasons.moc"
