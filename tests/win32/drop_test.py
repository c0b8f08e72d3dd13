#!/usr/bin/python3
"""The harness's own ways in, proven on the layout window: a drop of a file with a
Cyrillic name arrives as WM_DROPFILES with the name intact (the layout window shows it in
its status line), and WM_DELETE_WINDOW ends the program with status 0.

    drop_test.py LAYOUT_WINDOW_EXE PROBE_EXE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_window import WineDisplay, skip, wait_for  # noqa: E402


def main():
    window_exe, probe_exe = sys.argv[1:3]
    try:
        import Xlib  # noqa: F401
    except ImportError:
        skip("the drop needs python3-xlib")
    with WineDisplay(probe_exe) as wine:
        name = os.path.join(wine.work, "Отчёт №1 (черновик).txt")
        with open(name, "wb") as f:
            f.write(b"x")
        program = wine.start(window_exe)
        wine.window()
        x_window = wait_for("the X window", wine.x_window)
        wine.drop(x_window, [name])
        expected = "Z:" + name.replace("/", "\\")
        shown = wait_for("the dropped name", lambda: next(
            (c["text"] for c in wine.window()[1:] if c["id"] == "110" and c["text"]), None), 20)
        if shown != expected:
            print(f"FAIL: the drop showed {shown!r}, not {expected!r}")
            return 1
        wine.close_window(x_window)
        status = wait_for("the program's end", lambda: program.poll() is not None, 20)
        if program.returncode != 0:
            print(f"FAIL: closed, the program ended with {program.returncode}")
            return 1
        del status
    print("a drop brings the Cyrillic name intact, and a close ends the program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
