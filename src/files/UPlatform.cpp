/*
 * Answers questions about the user, the temp folder and processes, with the branch for each
 * platform chosen at compile time. A failed query shows in the return value.
 */
#include "files/UPlatform.h"

#include <QtGlobal>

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
    // kill takes 0 and negative numbers as process groups, so they must not reach it.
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
    // Unable to ask, it assumes a running process, so TOrderLock falls back on the mark's age.
    return true;
#endif
}

QString CurrentUserName()
{
#ifdef Q_OS_UNIX
    // The account, not $USER, which a service or su may leave unset or stale.
    constexpr long kFallbackBufferSize = 16384;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : kFallbackBufferSize));
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return {};
#else
    return qEnvironmentVariable("USERNAME");
#endif
}
