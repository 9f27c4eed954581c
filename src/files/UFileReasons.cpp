/*
 * Finds a sentence that tells the user why a file could not be read or written. FileFailureReason
 * looks at the path as it is at the time of the call, and the first check that matches wins:
 * length, a folder in the file's place, missing parts of the path, then space and permissions. The
 * error code passed in decides only where the path itself does not explain the failure.
 */
#include "files/UFileReasons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace {

// Enough of an over-long name for the user to know it again.
constexpr qsizetype kShownNameStart = 40;

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The system's limits on a name and a whole path, counted in the bytes it
// stores them as; a name beyond them does not exist, whatever else is wrong.
QString tooLongReason(const QString &path)
{
    // Made absolute so that the folders in front of a relative path count towards the limit.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Bytes count, not characters: where names are stored as UTF-8, 200 times "ä" takes 400 bytes
    // and exceeds a NAME_MAX of 255.
    for (const QString &name : absolute.split(u'/', Qt::SkipEmptyParts))
        if (QFile::encodeName(name).size() > NAME_MAX)
            return QStringLiteral("Der Name \"%1…\" ist zu lang: Ein Datei- oder Ordnername darf höchstens %2 "
                                  "Zeichen haben.")
                .arg(name.left(kShownNameStart))
                .arg(NAME_MAX);
    // PATH_MAX includes the terminating null byte, so a path of exactly that many bytes is already
    // too long and the text names one less.
    if (QFile::encodeName(absolute).size() >= PATH_MAX)
        return QStringLiteral("Der Pfad ist zu lang: Er darf höchstens %1 Zeichen haben.").arg(PATH_MAX - 1);
    return {};
}

} // namespace

QString FileFailureReason(const QString &path, TFileAccess access, QFileDevice::FileError error)
{
    // Must come first, since a path beyond the limits would look like a missing file below.
    if (const QString tooLong = tooLongReason(path); !tooLong.isEmpty())
        return tooLong;
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("Unter diesem Namen gibt es einen Ordner.");
    if (!file.exists()) {
        // The nearest part of the path that exists tells what is wrong with it.
        QFileInfo folder(file.absolutePath());
        QString missing = folder.absoluteFilePath();
        // Climbs until something exists, with missing one level behind. If only /a exists,
        // /a/b/c/x.txt ends with folder at /a and missing at /a/b, the topmost folder that is
        // absent.
        while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath()) {
            missing = folder.absoluteFilePath();
            folder = QFileInfo(folder.absolutePath());
        }
        if (folder.exists() && !folder.isDir())
            return QStringLiteral("%1 ist eine Datei und kein Ordner.").arg(Native(folder.absoluteFilePath()));
        if (!QFileInfo(file.absolutePath()).exists())
            return QStringLiteral("Der Ordner %1 ist nicht vorhanden.").arg(Native(missing));
        // For writing, a missing file in an existing folder is no reason yet, and the checks go
        // on.
        if (access == TFileAccess::Read)
            return QStringLiteral("Die Datei ist nicht vorhanden.");
    }
    if (error == QFileDevice::ResourceError)
        return QStringLiteral("Auf dem Datenträger ist kein Platz mehr frei.");
    if (access == TFileAccess::Read && file.exists() && !file.isReadable())
        return QStringLiteral("Die Berechtigung zum Lesen fehlt.");
    if (access == TFileAccess::Write) {
        if (file.exists() && !file.isWritable())
            return QStringLiteral("Die Datei ist schreibgeschützt.");
        // The folder matters even when the file itself is writable, because SaveBytesAtomic and
        // CopyFileRetry create a temporary file beside it.
        if (!QFileInfo(file.absolutePath()).isWritable())
            return QStringLiteral("Die Berechtigung zum Schreiben in den Ordner %1 fehlt.")
                .arg(Native(file.absolutePath()));
    }
    if (error == QFileDevice::PermissionsError)
        return QStringLiteral("Die Berechtigung fehlt.");
    return access == TFileAccess::Read ? QStringLiteral("Das System meldet einen Lesefehler.")
                                       : QStringLiteral("Das System meldet einen Schreibfehler.");
}
