#include "files/xCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

// Nesting depth of ShowBusyCursor; Qt's override stack gets one entry for the
// whole nest so an inner Hide cannot leave the outer work without its cursor
// or an outer Show behind.
int busyDepth = 0;

bool haveGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void ShowBusyCursor()
{
    if (!haveGui())
        return;
    if (busyDepth++ == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

void HideBusyCursor()
{
    if (!haveGui() || busyDepth == 0)
        return;
    if (--busyDepth == 0)
        QGuiApplication::restoreOverrideCursor();
}
