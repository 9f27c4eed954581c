#pragma once

#include <QFileDevice>
#include <QString>

// Why a file could not be read or written, as one German sentence for the
// user. Qt's own reasons are English, or come from the C library in whatever
// language the system has, so the reason is told from what the file system
// shows at the path and from Qt's kind of error.

enum class TFileAccess { Read, Write };

// error: the QFileDevice's error after the failure (NoError when unknown).
QString FileFailureReason(const QString &path, TFileAccess access,
                          QFileDevice::FileError error = QFileDevice::NoError);
