"""Drives the Windows window programs under Wine as a person would, for the window's tests.

A private Xvfb display and a private Wine prefix per run, with a wineserver that lives as
long as the run: the programs start in a twentieth of a second, and the cleanup ends the
wineserver (and every program of the prefix) before the display goes, since a prefix whose
server outlived its display gets no window in a later run. Without a window manager the
windows have no title bar and keyboard focus is unreliable: buttons are clicked, ASCII is
typed after a click into its field, and names with other characters come by a drop (XDND),
which Wine turns into WM_DROPFILES with the name intact. What a control shows is read with
WindowProbe.exe, through the window's own messages.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def skip(reason):
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIP)


def require_tools(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        skip("the Windows window's tests need " + ", ".join(missing))


def wait_for(what, condition, timeout=30.0, step=0.05):
    """Polls condition() until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def parse_probe(output):
    """WindowProbe's lines as dicts: kind, then key=value (values may be quoted)."""
    items = []
    for line in output.splitlines():
        kind, _, rest = line.partition(" ")
        item = {"kind": kind}
        i = 0
        if kind == "window" and rest.startswith('"'):
            text, i = _quoted(rest, 0)
            item["caption"] = text
        while i < len(rest):
            while i < len(rest) and rest[i] == " ":
                i += 1
            key_end = rest.find("=", i)
            if key_end < 0:
                break
            key = rest[i:key_end]
            i = key_end + 1
            if i < len(rest) and rest[i] == '"':
                value, i = _quoted(rest, i)
                if key == "font" and i < len(rest) and rest[i] == "/":
                    end = rest.find(" ", i)
                    end = len(rest) if end < 0 else end
                    value = (value, int(rest[i + 1:end]))
                    i = end
            else:
                end = rest.find(" ", i)
                end = len(rest) if end < 0 else end
                value = rest[i:end]
                i = end
            item[key] = value
        items.append(item)
    return items


def _quoted(text, i):
    out, i = [], i + 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
            out.append({"n": "\n", "r": "\r"}.get(text[i], text[i]))
        else:
            out.append(text[i])
        i += 1
    return "".join(out), i + 1


def rect(item):
    return tuple(int(v) for v in item["rect"].split(","))


class WineDisplay:
    """A private Xvfb display and Wine prefix; use as a context manager."""

    def __init__(self, probe_exe, work=None, dpi=None):
        require_tools("Xvfb", "xdotool", "xwininfo", "import", "wineserver")
        self.wine = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine"
        if shutil.which(self.wine) is None and not os.path.exists(self.wine):
            skip("the Windows window's tests need wine")
        self.probe_exe = probe_exe
        self.work = tempfile.mkdtemp(prefix="lanfile-wine-", dir=work)
        self.dpi = dpi
        self.xvfb = None
        self.programs = []

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        if not display:
            raise AssertionError("Xvfb gave no display")
        self.env = dict(os.environ)
        self.env.update({"DISPLAY": f":{display}", "WINEPREFIX": os.path.join(self.work, "prefix"),
                         "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="})
        self.env.pop("WAYLAND_DISPLAY", None)
        subprocess.run([self.wine, "wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        if self.dpi:
            self.run_wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                          "REG_DWORD", "/d", str(self.dpi), "/f")
        # A server that stays until it is told to go, so that every later start is quick:
        # wineboot's own goes first.
        subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=60)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)

    def close(self):
        # The wineserver, and with it every program of the prefix, goes before the display.
        if self.xvfb is not None and "WINEPREFIX" in getattr(self, "env", {}):
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL,
                           timeout=60)
        for program in self.programs:
            if program.poll() is None:
                program.kill()
            program.wait()
        self._end_stragglers()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=30)
            self.xvfb = None
        shutil.rmtree(self.work, ignore_errors=True)

    def _end_stragglers(self):
        """Ends whatever still runs in this run's prefix, by its process id."""
        prefix = f"WINEPREFIX={self.env['WINEPREFIX']}".encode() if hasattr(self, "env") else None
        if prefix is None:
            return
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if prefix not in environ.read().split(b"\0"):
                        continue
                os.kill(int(pid), 9)
                print(f"NOTE: ended process {pid}, left in the prefix", flush=True)
            except (OSError, ProcessLookupError):
                pass

    # Programs.
    def start(self, exe, *args, cwd=None):
        program = subprocess.Popen([self.wine, exe, *args], env=self.env, cwd=cwd,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.programs.append(program)
        return program

    def run_wine(self, *args, timeout=60):
        """Runs a Windows program to its end; its output in .stdout.

        Output goes through a file, never a pipe: the services that Wine starts on demand
        inherit the standard handles of the program that needed them and keep a pipe open
        long after that program has ended.
        """
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([self.wine, *args], env=self.env, stdout=out,
                                  stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                  timeout=timeout)
            out.seek(0)
            done.stdout = out.read()
        return done

    def probe(self, *args):
        try:
            done = self.run_wine(self.probe_exe, *args, timeout=30)
        except subprocess.TimeoutExpired:
            return None  # a window busy in a send answers later
        if done.returncode != 0:
            return None
        return parse_probe(done.stdout.decode("utf-8"))

    def window(self, caption="Form1", timeout=30.0):
        return wait_for(f"the window {caption!r}", lambda: self.probe("window", caption),
                        timeout)

    def dialogs(self):
        return self.probe("dialogs") or []

    # What a person does.
    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              timeout=30)
        return done.stdout.decode() if done.returncode == 0 else ""

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def click_control(self, item):
        x, y = (int(v) for v in item["screen"].split(","))
        self.click(x, y)

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, name):
        self.xdotool("key", name)

    def x_windows(self, caption="Form1"):
        return self.xdotool("search", "--onlyvisible", "--name", f"^{caption}$").split()

    def x_window(self, caption="Form1"):
        ids = self.x_windows(caption)
        return ids[-1] if ids else None

    def x_geometry(self, x_window):
        out = subprocess.run(["xwininfo", "-id", x_window], env=self.env, capture_output=True,
                             check=True).stdout.decode()
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       timeout=60)

    def drop(self, x_window, paths):
        """Drops files onto the X window, as a file manager does (XDND, text/uri-list)."""
        from xdnd_drop import drop_files  # needs python3-xlib, only here

        drop_files(self.env["DISPLAY"], int(x_window, 0), paths)

    def close_window(self, caption="Form1"):
        """Asks the window to close, as a click on its close box does."""
        from xdnd_drop import close_window

        def closed():
            return any(close_window(self.env["DISPLAY"], int(x, 0))
                       for x in self.x_windows(caption))

        wait_for(f"a close of {caption!r} to be delivered", closed, 20, 0.2)
