#pragma once

// The busy cursor shown while the program works without the user (bootstrap,
// calculation memory, printout). Calls nest: the cursor returns to normal at
// the last HideBusyCursor, and a surplus HideBusyCursor does nothing. Without
// a QGuiApplication (tools, tests of the core) both are no-ops.

void ShowBusyCursor();
void HideBusyCursor();

// Shows the busy cursor for one scope, also when the scope is left by an
// exception.
class TBusyCursor {
public:
    TBusyCursor() { ShowBusyCursor(); }
    ~TBusyCursor() { HideBusyCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
