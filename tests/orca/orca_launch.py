#!/usr/bin/env python3
"""Starts the system's Orca as its own launcher does, with two changes the
screen-reader test needs:

- every line of the debug log is flushed at once: Orca opens its debug file
  block-buffered and never flushes it, so what it said after a key would
  reach the file only kilobytes later, or at exit;
- an Orca of the same user elsewhere does not stop this one: the test runs
  Orca on a display and buses of its own, which no other Orca watches.

The arguments are Orca's own (--debug-file, --user-prefs, --disable ...).
"""
import runpy
import shutil
import sys

from orca import debug

_println = debug.println


def _println_flushed(level, text="", timestamp=False):
    _println(level, text, timestamp)
    if debug.debugFile:
        debug.debugFile.flush()


# Orca's modules call debug.println through the module, so this one is used.
debug.println = _println_flushed

orca = shutil.which("orca")
if not orca:
    sys.exit("orca ist nicht installiert")
launcher = runpy.run_path(orca, run_name="orca_launcher")
launcher["main"].__globals__["otherOrcas"] = lambda: []
sys.exit(launcher["main"]())
