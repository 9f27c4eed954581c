#pragma once

#include <QDir>
#include <QString>

// Path helpers with the program's drive-letter rules. The pure text logic
// takes the separator as a parameter so the Windows rules can be checked on
// any system; the program itself always uses the native separator.

// Empty stays empty; a path ending in ':' or the separator is unchanged; a
// single drive letter gets ":" + separator; anything else gets the separator.
QString IncludeBackslash(const QString &path, QChar separator = QDir::separator());

// The folder part of a path: everything before the last separator or ':'
// (the ':' itself is kept, as in "C:"). "/x" gives "/" so the root is its
// own parent.
QString ExtractFileDir(const QString &path, QChar separator = QDir::separator());

// Creates the folder and every missing parent. An empty path throws
// EInOutError(3, "Verzeichnis kann nicht erstellt werden"). Returns whether the
// folder exists afterwards.
bool ForceFolder(const QString &path);

// True when the path names a folder (links are followed; a dangling link is
// no folder).
bool FolderExists(const QString &path);

// True when the path names something that is not a folder. A file without
// read permission still exists; a link counts when its target is a file that
// can be opened for reading.
bool FileExistsEx(const QString &path);
