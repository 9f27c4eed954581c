#include "files/UPaths.h"

#include "text/UErrors.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kPathNotFound = 3; // the system's "path not found" error code

bool isDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool forceFolder(const QString &path)
{
    const QChar sep = QDir::separator();
    QString folder = path;
    if (folder.size() > 1 && folder.endsWith(sep) && !folder.endsWith(QStringLiteral(":") + sep))
        folder.chop(1);
    // A drive ("C:") needs no creating. Short names are not skipped: on systems
    // without drives "ab" or "/a" are ordinary folders.
    if (folder.endsWith(u':') || FolderExists(folder))
        return true;
    const QString parent = ExtractFileDir(folder, sep);
    if (parent.isEmpty() || parent == folder || parent == folder + sep)
        return QDir().mkdir(folder) || FolderExists(folder);
    if (!forceFolder(parent))
        return false;
    return QDir().mkdir(folder) || FolderExists(folder);
}

} // namespace

QString IncludeBackslash(const QString &path, QChar separator)
{
    if (path.isEmpty() || path.endsWith(u':') || path.endsWith(separator))
        return path;
    if (path.size() == 1 && isDriveLetter(path[0]))
        return path + u':' + separator;
    return path + separator;
}

QString ExtractFileDir(const QString &path, QChar separator)
{
    const qsizetype sepPos = path.lastIndexOf(separator);
    const qsizetype colonPos = path.lastIndexOf(u':');
    if (colonPos > sepPos)
        return path.left(colonPos + 1);
    if (sepPos < 0)
        return {};
    if (sepPos == 0 || (sepPos > 0 && path[sepPos - 1] == u':'))
        return path.left(sepPos + 1); // keep the root's own separator
    return path.left(sepPos);
}

bool ForceFolder(const QString &path)
{
    if (path.isEmpty())
        throw EInOutError(kPathNotFound, QStringLiteral("Verzeichnis kann nicht erstellt werden"));
    return forceFolder(QDir::toNativeSeparators(path));
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

bool FileExistsEx(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.exists() && !info.isDir();
    // A link: a link to a folder or a dangling link is no file; a link to a
    // file counts when the file can be reached through it.
    if (!info.exists() || info.isDir())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}
