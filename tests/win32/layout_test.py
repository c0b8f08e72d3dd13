#!/usr/bin/python3
"""The main window as laid out, under Wine: its caption, place, size, border and colour, its
controls at their places with their start texts, tab order and font; controls that stay put
when the window is resized; at 144 DPI the controls scaled by the font's text height over 13
and the frame as laid out. Leaves screenshots for a person to look at.

    layout_test.py WINDOW_EXE PROBE_EXE SCREENSHOT_FOLDER [DPI]

WINDOW_EXE is lanfile.exe, or until it links, the test-only layout window.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_window import WineDisplay, rect, wait_for  # noqa: E402

WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x40000, 0x80000, 0x20000, 0x10000
WS_CAPTION = 0xC00000

# id, class, left, top, width, height (None: as wide as its caption), text at start
# fmt: off
CONTROLS = [
    (100, "Button",  136, 8,   283, 25, "Передача"),
    (101, "Edit",    8,   8,   121, 21, "127.0.0.1"),
    (108, "Static",  8,   96,  None, 13, "Папка клиента:"),
    (102, "Edit",    8,   112, 417, 21, None),  # the default folder: depends on the machine
    (103, "Button",  323, 83,  101, 25, "Версия сети"),
    (104, "Static",  8,   40,  None, 13, "Размер файла, байт:"),
    (105, "Static",  120, 40,  305, 13, "Label1"),
    (106, "Static",  8,   64,  None, 13, "Путь к файлу:"),
    (107, "Static",  120, 64,  305, 13, "Label2"),
    (109, "Static",  8,   144, None, 13, "Состояние:"),
    (110, "Static",  72,  144, 353, 13, ""),
]
# fmt: on
TAB_ORDER = [100, 101, 102, 103]
# The control right of each auto-sized caption, which it must end before.
NEIGHBOURS = {104: 105, 106: 107, 108: 103, 109: 110}


def check(condition, message, failures):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


def main():
    window_exe, probe_exe, shots = sys.argv[1:4]
    dpi = int(sys.argv[4]) if len(sys.argv) > 4 else 96
    os.makedirs(shots, exist_ok=True)
    failures = []
    with WineDisplay(probe_exe, dpi=dpi if dpi != 96 else None) as wine:
        wine.start(window_exe)
        items = wine.window()
        frame, controls = items[0], {int(c["id"]): c for c in items[1:]}
        style = int(frame["style"])
        check(frame["caption"] == "Form1", f"caption {frame['caption']!r}", failures)
        check(rect(frame) == (184, 114, 438, 200), f"frame {rect(frame)}", failures)
        for bit, name in ((WS_CAPTION, "caption"), (WS_THICKFRAME, "sizeable border"),
                          (WS_SYSMENU, "system menu"), (WS_MINIMIZEBOX, "minimise box"),
                          (WS_MAXIMIZEBOX, "maximise box")):
            check(style & bit == bit, f"no {name} in style {style:#x}", failures)

        scale = 1.0
        if dpi != 96:
            # At least the font's text height (an auto-sized caption's) over the laid-out 13;
            # more where the captions grew wider. Read off the transfer button's left.
            text_height = rect(controls[104])[3]
            scale = rect(controls[100])[0] / 136
            print(f"at {dpi} DPI the text height is {text_height}: scale {scale:.3f}")
            check(scale >= text_height / 13 - 0.01, f"scale {scale} below {text_height}/13",
                  failures)
        for ident, kind, left, top, width, height, text in CONTROLS:
            control = controls.get(ident)
            if control is None:
                check(False, f"control {ident} missing", failures)
                continue
            got = rect(control)
            want = [round(left * scale), round(top * scale)]
            check(control["class"].lower() == kind.lower(), f"{ident}: class {control['class']}",
                  failures)
            check(abs(got[0] - want[0]) <= 1 and abs(got[1] - want[1]) <= 1,
                  f"{ident}: place {got[:2]}, laid out {want}", failures)
            if width is not None:
                check(abs(got[2] - round(width * scale)) <= 1 and
                      abs(got[3] - round(height * scale)) <= 1,
                      f"{ident}: size {got[2:]}, laid out {width}x{height}", failures)
            if text is not None:
                check(control["text"] == text, f"{ident}: text {control['text']!r}", failures)
            face, height_px = control["font"]
            if face:  # under Wine a font handle does not cross processes
                check(face == "MS Sans Serif", f"{ident}: font {face!r}", failures)
                check(height_px == -round(8 * dpi / 72), f"{ident}: font height {height_px}",
                      failures)
        for caption, neighbour in NEIGHBOURS.items():
            if caption in controls and neighbour in controls:
                left, _, width, _ = rect(controls[caption])
                print(f"caption {caption}: {width} pixels wide in this font")
                check(left + width < rect(controls[neighbour])[0],
                      f"caption {caption} runs into {neighbour}", failures)
        order = [int(c["id"]) for c in items[1:] if c["tabstop"] == "1"]
        check(order == TAB_ORDER, f"tab order {order}", failures)
        check(controls.get(111, {}).get("visible") == "0", "the progress strip shows at rest",
              failures)
        # Without a window manager Wine may activate nothing, and then nothing has the focus.
        if frame["focus"] == "0":
            print("NOTE: no control has the focus: Wine did not activate the window")
        else:
            check(frame["focus"] == "100", f"focus on {frame['focus']}, not the transfer button",
                  failures)
        wine.screenshot(os.path.join(shots, f"window-{dpi}dpi.png"))

        # Resized and maximised, every control keeps its place and size.
        laid_out = {i: rect(c) for i, c in controls.items()}
        wine.probe("size", "Form1", "700", "400")
        wait_for("the resize", lambda: rect(wine.window()[0])[2:] == (700, 400), 10)
        check({int(c["id"]): rect(c) for c in wine.window()[1:]} == laid_out,
              "controls moved on resize", failures)
        wine.screenshot(os.path.join(shots, f"window-{dpi}dpi-resized.png"))
        wine.probe("show", "Form1", "maximize")
        wait_for("the maximise", lambda: wine.window()[0]["zoomed"] == "1", 10)
        check({int(c["id"]): rect(c) for c in wine.window()[1:]} == laid_out,
              "controls moved on maximise", failures)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("the window is laid out as it should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
