/*
 * Answers each question with the system's own calls, the branch being chosen at compile time, and
 * falls back to a plain value where a platform has no counterpart. The functions share no state
 * and can be called in any order, except that a huge-page block goes back through
 * FreeHugePageBlock with the size it was allocated with.
 */
#include "files/UPlatform.h"

#include <QtGlobal>

#include <cstdint>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

unsigned int CurrentUserId()
{
#ifdef Q_OS_UNIX
    return static_cast<unsigned int>(::getuid());
#else
    return 0;
#endif
}

bool TempFolderIsPerUser()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool ProcessIsRunning(qint64 pid)
{
    // To kill(), 0 and negative ids mean process groups, so id 0 would always seem to run.
    if (pid <= 0)
        return false;
#ifdef Q_OS_UNIX
    // Signal 0 only asks; EPERM means it runs under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#elif defined(Q_OS_WIN)
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so the exit code
    // decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    return true;
#endif
}

QString CurrentUserName()
{
#ifdef Q_OS_UNIX
    // The account, not $USER, which a service or su may leave unset or stale.
    constexpr long kFallbackBufferSize = 16384;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : kFallbackBufferSize));
    passwd entry{};
    passwd *found = nullptr;
    // A user without an account entry gives 0 with found null. The name lies in buffer, so it is
    // copied before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return {};
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

char *AllocateHugePageBlock(std::size_t size)
{
#ifdef Q_OS_LINUX
    // Mapped with a huge page to spare, then trimmed to the aligned part.
    void *p = mmap(nullptr, size + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    // Rounds up to the next 2 MiB boundary: for size 0x200000, start 0x301000 gives 0x400000,
    // leaving 0xFF000 bytes to unmap in front and 0x101000 behind.
    const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (const std::size_t tail = start + size + kHugePageSize - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void *>(aligned + size), tail);
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE); // only a hint
    return reinterpret_cast<char *>(aligned);
#else
    (void)size;
    return nullptr;
#endif
}

void FreeHugePageBlock(char *block, std::size_t size)
{
#ifdef Q_OS_LINUX
    munmap(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void AdviseHugePages(void *data, std::size_t size)
{
#ifdef Q_OS_LINUX
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end rounds down, so neighbouring memory is never advised; a buffer
    // without a whole aligned huge page is skipped.
    const std::uintptr_t first = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
