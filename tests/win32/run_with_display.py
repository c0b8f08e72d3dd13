#!/usr/bin/python3
"""Runs a Windows test program under Wine on a private display and prefix, for the cases
that need a window (the unit runs have no display and skip them), and ends with its status.

    run_with_display.py PROBE_EXE TEST_EXE [ARGS...]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_window import WineDisplay  # noqa: E402


def main():
    probe_exe, test_exe, *args = sys.argv[1:]
    with WineDisplay(probe_exe) as wine:
        done = wine.run_wine(test_exe, *args, timeout=240)
    sys.stdout.write(done.stdout.decode("utf-8", errors="replace"))
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
