#include "files/UPlatform.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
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
