/*
 * Works out the folders the program keeps its files in, creating the temporary and client ones on
 * the way. Paths are joined as text, so the helpers hand over folders that end with the native
 * separator and the next name can be appended directly. The temporary folder passes through three
 * steps in a fixed order: the base path is chosen, the base folder is made and checked for its
 * owner, and then a subfolder may be created in it. Data files go from the install folder to the
 * host's data folder the first time they are asked for.
 */
#include "files/UFolders.h"

#include "files/AFileUtil.h"
#include "files/UFileReasons.h"
#include "files/UPaths.h"
#include "files/UPlatform.h"
#include "text/UErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef KX_INSTALLED_DATA_DIR
// The build passes where it installs the data files relative to the
// executables; this is the usual layout of bin/ and share/ below one prefix.
#define KX_INSTALLED_DATA_DIR "../share/kalkulation"
#endif

namespace {

const QString kTempWorkDirName = QStringLiteral("KXTempDir");
const QString kDataSubDir = QStringLiteral("Zelkan001");
const QString kInstallSubDir = QStringLiteral("install");
const QString kCalcFilesSubDir = QStringLiteral("files");
const QString kClientRootName = QStringLiteral("KX-ClientRoot");
const QString kClientName = QStringLiteral("default");
constexpr int kAccessDenied = 5; // the system's "access denied" error code

// Converting comes first because IncludeBackslash looks for the native separator: on Windows
// "C:/x/" becomes "C:\x\" and gets no second one. An empty folder stays empty.
QString withSep(const QString &folder)
{
    return IncludeBackslash(QDir::toNativeSeparators(folder));
}

// The base of the working folder, private to the user. Another user could
// otherwise plant the service file or the socket in a shared temp folder.
QString privateTempBase()
{
    if (TempFolderIsPerUser())
        return withSep(QDir::tempPath()) + kTempWorkDirName;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is passed over, since it would lead to a different folder depending on
    // where the program was started.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return withSep(runtime) + kTempWorkDirName;
    // The temp folder is shared here, so the user id keeps two users apart: id 1000 gives
    // "KXTempDir-1000". As in the other branches there is no trailing separator; GetTempWorkDir
    // needs that to find the parent.
    return withSep(QDir::tempPath()) + kTempWorkDirName + u'-' + QString::number(CurrentUserId());
}

void makePrivate(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        QDir().mkdir(folder); // mkdir does not follow a planted link
    // A new QFileInfo, because the first one may still hold its cached answer from before mkdir.
    const QFileInfo made(folder);
    if (!made.exists())
        return; // ForceFolder below reports the failure; callers go on
    // Tested after mkdir, so a folder that someone else made first is caught as well. The link
    // test is needed beside the owner test: ownerId follows a link, and a link to one of the
    // user's own folders would pass. Where the system keeps temp folders per user the test is
    // skipped.
    if (!TempFolderIsPerUser() && (made.isSymLink() || !made.isDir() || made.ownerId() != CurrentUserId())) {
        // Named with its owner and what to do: restarting from Tarvex alone
        // would meet the same folder again.
        const QString owner = made.isSymLink() ? QStringLiteral("ein Verweis an eine andere Stelle")
                              : made.owner().isEmpty()
                                  ? QStringLiteral("Benutzer Nr. %1").arg(made.ownerId())
                                  : QStringLiteral("Benutzer \"%1\"").arg(made.owner());
        throw EInOutError(kAccessDenied,
                          QStringLiteral("Das temporäre Arbeitsverzeichnis %1 gehört einem anderen Benutzer (%2). "
                                         "Über diesen Ordner findet die Kalkulation Tarvex; sie nutzt ihn nicht, "
                                         "weil ein anderer Benutzer Ihre Daten dort lesen oder verändern könnte. "
                                         "Bitte lassen Sie ihn vom Administrator entfernen und starten Sie die "
                                         "Kalkulation dann erneut aus Tarvex.")
                              .arg(QDir::toNativeSeparators(folder), owner));
    }
    // Set on every call, so an existing folder with wider permissions is narrowed too, and the
    // process's umask does not matter.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

QString GetTempWorkDir(const QString &subfolder)
{
    const QString base = privateTempBase();
    // Makes the parent only: "/run/user/1000/KXTempDir" gives "/run/user/1000". The base itself is
    // left to makePrivate, which must check it before anything is put below it.
    ForceFolder(ExtractFileDir(base));
    makePrivate(base);
    QString result = IncludeBackslash(base);
    if (!subfolder.isEmpty())
        result += QDir::toNativeSeparators(subfolder) + QDir::separator();
    ForceFolder(result);
    return result;
}

QString GetProgramDir()
{
    if (QCoreApplication::instance())
        return withSep(QCoreApplication::applicationDirPath());
    // Without an application object the executable's folder is unknown to
    // Qt; the working folder is the best guess.
    return withSep(QDir::currentPath());
}

QString GetInstallDir()
{
    return FindInstallDir(GetProgramDir());
}

QString FindInstallDir(const QString &programDir)
{
    // This path is built first because it is also the answer when neither folder exists.
    const QString beside = withSep(programDir) + kInstallSubDir + QDir::separator() + kDataSubDir + QDir::separator();
    if (FolderExists(beside))
        return beside;
    // cleanPath resolves the "..": "/opt/kx/bin/" with "../share/kalkulation" gives
    // "/opt/kx/share/kalkulation/". An absolute KX_INSTALLED_DATA_DIR is taken as it stands, since
    // filePath does not prefix absolute names.
    const QString installed = withSep(QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(KX_INSTALLED_DATA_DIR))));
    return FolderExists(installed) ? installed : beside;
}

QString GetDataDir(const QString &dbPath)
{
    return IncludeBackslash(QDir::toNativeSeparators(dbPath)) + kDataSubDir + QDir::separator();
}

bool HasDataFolder(const QString &dbPath)
{
    // Blanks alone count as empty. The finished path is tested instead of dbPath because
    // GetDataDir can change its kind: on Windows a lone "D" becomes "D:\Zelkan001\", which is
    // absolute.
    return !dbPath.trimmed().isEmpty() && QDir::isAbsolutePath(GetDataDir(dbPath));
}

QString GetCalcFilesDir(const QString &dbPath)
{
    return GetDataDir(dbPath) + kCalcFilesSubDir + QDir::separator();
}

QString GetSpecialFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // Without this check the empty path would pass through withSep unchanged, and GetClientRootDir
    // would create its folders below the current one.
    if (folder.isEmpty())
        throw EInOutError(kAccessDenied, QStringLiteral("Systemfehler:\n%1")
                                             .arg(QStringLiteral("Der Systemordner \"%1\" ist nicht verfügbar.")
                                                      .arg(QStandardPaths::displayName(location))));
    return withSep(folder);
}

QString GetClientRootDir()
{
    const QString result = GetSpecialFolder(QStandardPaths::DocumentsLocation) + kClientRootName + QDir::separator()
                           + kClientName + QDir::separator();
    ForceFolder(result);
    return result;
}

QString ProvideDataFile(const QString &dbPath, const QString &name, const QString &installDir)
{
    if (!HasDataFolder(dbPath))
        throw EFOpenError(QStringLiteral("Tarvex hat keinen Datenordner genannt: \"%1\" steht nicht zur Verfügung.")
                              .arg(name));
    const QString path = GetDataDir(dbPath) + name;
    // A file already in the data folder is used as it is and not compared with the master copy, so
    // changed data is not overwritten.
    if (!FileExistsEx(path)) {
        const QString source = (installDir.isEmpty() ? GetInstallDir() : withSep(installDir)) + name;
        if (!CopyFileRetry(source, path))
            throw EFOpenError(QStringLiteral("%1 kann nicht angelegt werden. %2")
                                  .arg(QDir::toNativeSeparators(path), FileFailureReason(path, TFileAccess::Write)));
    }
    return path;
}
