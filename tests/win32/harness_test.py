#!/usr/bin/python3
"""The harness's own ways in, proven on the layout window: a click on a button opens its
message box, whose caption, text and icon are read and whose OK is clicked; a drop of a
file with a Cyrillic name arrives as WM_DROPFILES with the name intact (the layout window
shows it in its status line); WM_DELETE_WINDOW ends the program with status 0.

    harness_test.py LAYOUT_WINDOW_EXE PROBE_EXE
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
        items = wine.window()
        controls = {c["id"]: c for c in items[1:]}
        for button, text, icon in (("103", "Версия 1\n2", False),
                                   ("100", "Socket Error # 10061\r\nConnection refused.", True)):
            wine.click_control(controls[button])
            box = wait_for("the message box", lambda: [
                d for d in (wine.dialogs()) if d["kind"] == "window"], 20)[0]
            inside = wine.dialogs()[1:]
            texts = [c["text"] for c in inside if c["class"].lower() == "static"]
            icons = [c for c in inside if c["icon"] == "1"]
            if box["caption"] != "layout" or text not in texts or bool(icons) != icon:
                print(f"FAIL: the box {box['caption']!r} shows {texts!r}, icon {bool(icons)}")
                return 1
            ok = [c for c in inside if c["class"].lower() == "button" and c["id"] in ("1", "2")]
            wine.click_control(ok[0])
            wait_for("the box to close", lambda: not wine.dialogs(), 20)
        x_window = wait_for("the X window", wine.x_window)
        wine.drop(x_window, [name])
        expected = "Z:" + name.replace("/", "\\")
        shown = wait_for("the dropped name", lambda: next(
            (c["text"] for c in wine.window()[1:] if c["id"] == "110" and c["text"]), None), 20)
        if shown != expected:
            print(f"FAIL: the drop showed {shown!r}, not {expected!r}")
            return 1
        wine.close_window()
        status = wait_for("the program's end", lambda: program.poll() is not None, 20)
        if program.returncode != 0:
            print(f"FAIL: closed, the program ended with {program.returncode}")
            return 1
        del status
    print("message boxes are read and answered, a drop brings the Cyrillic name intact, "
          "and a close ends the program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
