#include "files/UFileReasons.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString FileFailureReason(const QString &path, TFileAccess access, QFileDevice::FileError error)
{
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("Unter diesem Namen gibt es einen Ordner.");
    if (!file.exists()) {
        // The nearest part of the path that exists tells what is wrong with it.
        QFileInfo folder(file.absolutePath());
        QString missing = folder.absoluteFilePath();
        while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath()) {
            missing = folder.absoluteFilePath();
            folder = QFileInfo(folder.absolutePath());
        }
        if (folder.exists() && !folder.isDir())
            return QStringLiteral("%1 ist eine Datei und kein Ordner.").arg(Native(folder.absoluteFilePath()));
        if (!QFileInfo(file.absolutePath()).exists())
            return QStringLiteral("Der Ordner %1 ist nicht vorhanden.").arg(Native(missing));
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
        if (!QFileInfo(file.absolutePath()).isWritable())
            return QStringLiteral("Die Berechtigung zum Schreiben in den Ordner %1 fehlt.")
                .arg(Native(file.absolutePath()));
    }
    if (error == QFileDevice::PermissionsError)
        return QStringLiteral("Die Berechtigung fehlt.");
    return access == TFileAccess::Read ? QStringLiteral("Das System meldet einen Lesefehler.")
                                       : QStringLiteral("Das System meldet einen Schreibfehler.");
}
