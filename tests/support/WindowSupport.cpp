/*
 * Requests activation, then keeps events running until the focus window matches or Qt's default
 * wait time ends.
 */
#include "WindowSupport.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

namespace kxtest {

bool activate(QWindow *window)
{
    if (!window)
        return false;
    window->requestActivate();
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window; });
}

} // namespace kxtest
