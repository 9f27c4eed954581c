#pragma once

class QWindow;

namespace kxtest {

// Activates window and waits until it really has the keyboard. Unlike
// QTest::qWaitForWindowActive this does not count a window as active while a
// tool window it owns still has the keyboard, nor the other way round.
bool activate(QWindow *window);

} // namespace kxtest
