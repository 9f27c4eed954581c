#pragma once

#include <QString>
#include <QtGlobal>

// The few operating-system calls the file routines need that Qt does not
// offer. Everything else in files/ goes through Qt.

// Numeric id of the user running the program (0 where the system has none).
unsigned int CurrentUserId();

// Whether the platform keeps per-user temporary folders private by itself
// (Windows: the user's own temporary folder). Elsewhere the working folder is
// made private by name and permissions.
bool TempFolderIsPerUser();

// Whether a process with this id runs on this computer (a process of another
// user counts as running).
bool ProcessIsRunning(qint64 pid);

// The login name of the user running the program, as the system knows it;
// empty when it has none.
QString CurrentUserName();
