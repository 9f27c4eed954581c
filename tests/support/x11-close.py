#!/usr/bin/env python3
"""Asks a program's windows on the X display to close, as a window manager's
close button does (WM_DELETE_WINDOW), so the program runs its own closing
code. Usage: x11-close.py CLASS  -- CLASS is matched against WM_CLASS,
ignoring case. Exit status 0 when a window was asked, 1 when none is shown."""

import sys

from Xlib import X, display
from Xlib.protocol import event


def windows(window):
    for child in window.query_tree().children:
        yield child
        yield from windows(child)


def main():
    wanted = sys.argv[1].lower()
    dpy = display.Display()
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    asked = 0
    for window in windows(dpy.screen().root):
        names = window.get_wm_class() or ()
        if wanted not in (name.lower() for name in names):
            continue
        if window.get_attributes().map_state != X.IsViewable:
            continue
        if delete not in (window.get_wm_protocols() or ()):
            continue
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        asked += 1
    dpy.flush()
    dpy.close()
    return 0 if asked else 1


if __name__ == "__main__":
    sys.exit(main())
