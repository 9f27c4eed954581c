#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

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

// Large blocks written whole (a parsed document, a generated text) cost a
// page fault for every 4 KiB unless the system backs them with huge pages.
inline constexpr std::size_t kHugePageSize = std::size_t(2) * 1024 * 1024;
// A block of size bytes (a multiple of kHugePageSize) aligned to a huge page
// and advised to use them; nullptr where the system offers no such blocks,
// and the caller takes ordinary memory. Throws std::bad_alloc when out of
// memory. FreeHugePageBlock gives it back.
char *AllocateHugePageBlock(std::size_t size);
void FreeHugePageBlock(char *block, std::size_t size);
// Asks the system to back the huge-page-aligned part of a buffer about to be
// written whole with huge pages. Only a hint; nothing where there are none.
void AdviseHugePages(void *data, std::size_t size);
