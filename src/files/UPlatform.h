#pragma once

#include <QString>

// The few operating-system calls the file routines need that Qt does not
// offer. Everything else in files/ goes through Qt.

// Numeric id of the user running the program (0 where the system has none).
unsigned int CurrentUserId();

// Whether the platform keeps per-user temporary folders private by itself
// (Windows: the user's own temporary folder). Elsewhere the working folder is
// made private by name and permissions.
bool TempFolderIsPerUser();
