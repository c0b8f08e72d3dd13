#!/usr/bin/python3
"""lanfile.exe under Wine between two hosts, driven as a person would: clicks, ASCII typed
into a clicked field, Cyrillic names by a drop; what the window shows read through its own
messages (WindowProbe.exe). The other host is a network namespace with the Linux
lanfile-cli (or a raw peer where a misbehaving one is needed).

    window_scenarios_test.py LANFILE_EXE PROBE_EXE LINUX_CLI SCREENSHOT_FOLDER

In order, in one window: its start texts; the version message; a receive from Linux with a
Cyrillic name (status texts, size, target path, the stored bytes); a send chosen in the
open dialog into a Linux receiver, byte-exact and confirmed; a send by a drop of a Cyrillic
name; Escape giving a send up ("Передача прервана.", no dialog, nothing kept); a refused
connection's error dialog (caption, stop icon, text); closing during a receive (status 0,
nothing under the name). Then a second start while the port is held: one error dialog, no
window, status 0. Needs root (the namespace), Xvfb, xdotool, Wine and python3-xlib.
"""
import hashlib
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_window import WineDisplay, skip, wait_for  # noqa: E402

HERE, PEER = "10.97.0.1", "10.97.0.2"
TRANSFER_BUTTON, PEER_EDIT, FOLDER_EDIT, VERSION_BUTTON = 100, 101, 102, 103
SIZE_DISPLAY, PATH_DISPLAY, STATUS_LINE = 105, 107, 110


class PeerHost:
    """A second host: a network namespace joined to this one by a veth pair."""

    def __init__(self):
        if os.geteuid() != 0:
            skip("the window's scenarios need root for a network namespace")
        tag = str(os.getpid() % 100000)
        self.name, self.here, self.there = f"lanfile-w{tag}", f"lw{tag}h", f"lw{tag}p"

    def __enter__(self):
        run = lambda *args: subprocess.run(args, check=True)  # noqa: E731
        run("ip", "netns", "add", self.name)
        try:
            run("ip", "link", "add", self.here, "type", "veth", "peer", "name", self.there)
            run("ip", "link", "set", self.there, "netns", self.name)
            run("ip", "addr", "add", f"{HERE}/24", "dev", self.here)
            run("ip", "link", "set", self.here, "up")
            run("ip", "link", "set", "lo", "up")
            for args in (("ip", "addr", "add", f"{PEER}/24", "dev", self.there),
                         ("ip", "link", "set", self.there, "up"), ("ip", "link", "set", "lo", "up")):
                run("ip", "netns", "exec", self.name, *args)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        # The pair goes with either end; its host end is taken down here, not left to the
        # namespace's slow teardown.
        subprocess.run(["ip", "link", "del", self.here], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", self.name], stderr=subprocess.DEVNULL)

    def popen(self, *args, **kwargs):
        return subprocess.Popen(["ip", "netns", "exec", self.name, *args], **kwargs)

    def run(self, *args, timeout=120):
        return subprocess.run(["ip", "netns", "exec", self.name, *args], capture_output=True,
                              timeout=timeout)

    def listening(self, port=5002):
        out = self.run("ss", "-ltnH").stdout.decode()
        return any(line.split()[3].endswith(f":{port}") for line in out.splitlines() if line)


class Scenarios:
    def __init__(self, wine, peer, lanfile_exe, cli, shots):
        self.wine, self.peer, self.exe, self.cli, self.shots = wine, peer, lanfile_exe, cli, shots
        self.failures = []
        self.work = wine.work

    # Reading and driving the window.
    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message, flush=True)
        return condition

    def controls(self):
        return {int(c["id"]): c for c in self.wine.window()[1:]}

    def text(self, ident):
        return self.controls()[ident]["text"]

    def wait_text(self, ident, wanted, timeout=60):
        try:
            return wait_for(f"{wanted!r} in control {ident}",
                            lambda: self.text(ident) == wanted, timeout)
        except AssertionError as error:
            self.check(False, f"{error} (it shows {self.text(ident)!r})")
            return False

    def click(self, ident):
        self.wine.click_control(self.controls()[ident])

    def type_into(self, ident, text):
        """Clicks into the field, clears it and types ASCII text."""
        self.click(ident)
        self.wine.key("End")
        self.wine.xdotool("key", "--repeat", str(len(self.text(ident)) + 2), "BackSpace")
        self.wine.type_text(text)
        self.wait_text(ident, text, 20)

    def dialog(self, caption=None, timeout=30):
        def found():
            for item in self.wine.dialogs():
                if item["kind"] == "window" and (caption is None or item["caption"] == caption):
                    return item
            return None
        return wait_for(f"a dialog {caption or ''}", found, timeout)

    def dialog_controls(self, dialog):
        items, inside = [], False
        for item in self.wine.dialogs():
            if item["kind"] == "window":
                inside = item["rect"] == dialog["rect"] and item["caption"] == dialog["caption"]
            elif inside:
                items.append(item)
        return items

    def answer_dialog(self, dialog):
        """Clicks its OK (or Open) button."""
        for control in self.dialog_controls(dialog):
            if control["class"].lower() == "button" and control["id"] in ("1", "2"):
                self.wine.click_control(control)
                try:
                    wait_for("the dialog to close", lambda: all(
                        d["caption"] != dialog["caption"] for d in self.wine.dialogs()
                        if d["kind"] == "window"), 20)
                except AssertionError:
                    self.shot("lanfile-exe-dialog-stayed.png")
                    print("dialogs:", self.wine.dialogs(), flush=True)
                    raise
                return
        self.check(False, f"no OK button in {dialog['caption']!r}")

    def choose_in_open_dialog(self, path):
        dialog = self.dialog()
        edits = [c for c in self.dialog_controls(dialog)
                 if c["class"].lower() == "edit" and c["visible"] == "1"]
        if not self.check(edits, "the open dialog has no name field"):
            return
        # It offers the name picked last: cleared first.
        self.wine.click_control(edits[0])
        self.wine.key("End")
        self.wine.xdotool("key", "--repeat", str(len(edits[0]["text"]) + 2), "BackSpace")
        self.wine.type_text(windows_path(path))
        self.answer_dialog(dialog)

    def shot(self, name):
        self.wine.screenshot(os.path.join(self.shots, name))

    # The scenarios.
    def start_texts(self):
        controls = self.controls()
        self.check(controls[STATUS_LINE]["text"] == "", "the status line is not empty at start")
        self.check(controls[SIZE_DISPLAY]["text"] == "Label1", "the size display at start")
        self.check(controls[PATH_DISPLAY]["text"] == "Label2", "the path display at start")
        folder = controls[FOLDER_EDIT]["text"]
        self.check(folder == "D:\\\\1\\\\" or folder.endswith("\\"),
                   f"the default folder {folder!r}")
        self.shot("lanfile-exe-start.png")

    def version_message(self):
        self.click(VERSION_BUTTON)
        box = self.dialog("lanfile")
        texts = [c["text"] for c in self.dialog_controls(box) if c["class"].lower() == "static"]
        self.check("Версия сервера: 8.0.25\nВерсия клиента: 8.0.25" in texts,
                   f"the version message shows {texts!r}")
        icons = [c for c in self.dialog_controls(box) if c["icon"] == "1"]
        self.check(not icons, "the version message shows an icon")
        self.shot("lanfile-exe-version.png")
        self.answer_dialog(box)

    def receive_from_linux(self, folder):
        name = "Отчёт за квартал.bin"
        source = os.path.join(self.work, "out", name)
        write_random(source, 1 << 20)
        sender = self.peer.run(self.cli, "send", HERE, source)
        self.check(sender.returncode == 0, f"the Linux send ended {sender.returncode}: "
                   f"{sender.stderr.decode(errors='replace')}")
        self.wait_text(STATUS_LINE, "Прием окончен.")
        self.check(self.text(SIZE_DISPLAY) == str(1 << 20), "the size display")
        self.check(self.text(PATH_DISPLAY) == windows_path(folder) + name,
                   f"the path display shows {self.text(PATH_DISPLAY)!r}")
        stored = os.path.join(folder, name)
        self.check(os.path.exists(stored) and digest(stored) == digest(source),
                   "the received file differs or is missing")
        self.shot("lanfile-exe-received.png")

    def send_to_linux(self, source, by_drop=False):
        inbox = os.path.join(self.work, "linux-in-" + str(time.monotonic_ns()))
        os.makedirs(inbox)
        receiver = self.peer.popen(self.cli, "receive", "--once", "--json", inbox,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            wait_for("the Linux receiver", self.peer.listening, 20)
            if by_drop:
                self.wine.drop(self.wine.x_window(), [source])
            else:
                self.click(TRANSFER_BUTTON)
                self.choose_in_open_dialog(source)
            self.wait_text(STATUS_LINE, "Клиент отсоединен.")
            out, _ = receiver.communicate(timeout=60)
            self.check(receiver.returncode == 0 and b'"ok":true' in out.replace(b" ", b""),
                       f"the Linux receiver said {out!r}")
            stored = os.path.join(inbox, os.path.basename(source))
            self.check(os.path.exists(stored) and digest(stored) == digest(source),
                       f"{os.path.basename(source)} arrived different or not at all")
        finally:
            if receiver.poll() is None:
                receiver.kill()
                receiver.wait()

    def escape_cancels(self):
        source = os.path.join(self.work, "out", "big.bin")
        write_random(source, 256 << 20)
        peer = SlowPeer(self.peer)
        try:
            self.click(TRANSFER_BUTTON)
            self.choose_in_open_dialog(source)
            # At once: a key made while the connect waits stays queued for the send's first
            # yield point, and under Wine the body may be handed over before a probe could
            # see it going.
            self.wine.key("Escape")
            self.wait_text(STATUS_LINE, "Передача прервана.")
            self.check(not [d for d in self.wine.dialogs() if d["kind"] == "window"],
                       "a dialog came after Escape")
            self.check(wait_for("the peer's end", lambda: peer.ended, 60) and peer.reset,
                       "the receiver did not see the send reset")
        finally:
            peer.stop()

    def refused_connection(self):
        self.check(not self.peer.listening(), "something listens on the peer")
        source = os.path.join(self.work, "out", "small.txt")
        write_random(source, 100)
        self.click(TRANSFER_BUTTON)
        self.choose_in_open_dialog(source)
        box = self.dialog("lanfile")
        texts = [c["text"] for c in self.dialog_controls(box) if c["class"].lower() == "static"]
        self.check("Socket Error # 10061\r\nConnection refused." in texts,
                   f"the error dialog shows {texts!r}")
        icons = [c for c in self.dialog_controls(box) if c["icon"] == "1"]
        self.check(icons, "the error dialog has no icon")
        self.shot("lanfile-exe-refused.png")
        self.answer_dialog(box)

    def close_during_receive(self, program, folder):
        peer = self.peer.popen(sys.executable, "-c", HALF_SENDER, HERE, "part.bin",
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_text(STATUS_LINE, "Прием файла, подождите.")
            self.shot("lanfile-exe-receiving.png")
            self.wine.close_window()
            wait_for("lanfile.exe to end", lambda: program.poll() is not None, 30)
            self.check(program.returncode == 0, f"closed, lanfile.exe ended {program.returncode}")
            self.check(not os.path.exists(os.path.join(folder, "part.bin")),
                       "a partial file was kept")
        finally:
            peer.kill()
            peer.wait()

    def startup_failure(self):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("0.0.0.0", 5002))
        listener.listen()
        try:
            program = self.wine.start(self.exe)
            box = self.dialog("lanfile")
            texts = [c["text"] for c in self.dialog_controls(box)
                     if c["class"].lower() == "static"]
            self.check(any(t.startswith("Could not bind socket. Address and port are already "
                                        "in use.") for t in texts),
                       f"the start-up dialog shows {texts!r}")
            self.check(self.wine.probe("window", "Form1") is None,
                       "the window showed despite the failure")
            self.shot("lanfile-exe-startup-failure.png")
            self.answer_dialog(box)
            wait_for("lanfile.exe to end", lambda: program.poll() is not None, 30)
            self.check(program.returncode == 0, f"after the failure it ended {program.returncode}")
        finally:
            listener.close()


class SlowPeer:
    """A receiver that reads slowly, so that a send stays on its way; notes a reset."""

    def __init__(self, peer):
        self.process = peer.popen(sys.executable, "-c", SLOW_READER, PEER,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        wait_for("the slow peer", peer.listening, 20)
        self.ended, self.reset = False, False
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        out = self.process.stdout.read()
        self.reset = b"reset" in out
        self.ended = True

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


# Reads nothing once the name line has come, so that the body stalls in the send once the
# buffers are full; then tells whether the send ended in a reset.
SLOW_READER = r"""
import socket, sys, time
server = socket.socket(); server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
server.bind((sys.argv[1], 5002)); server.listen(1)
connection, _ = server.accept(); server.close()
time.sleep(30)
try:
    while connection.recv(1 << 20):
        pass
    print("closed", flush=True)
except ConnectionResetError:
    print("reset", flush=True)
"""

HALF_SENDER = r"""
import socket, struct, sys, time
connection = socket.create_connection((sys.argv[1], 5002))
connection.sendall(sys.argv[2].encode("cp1251") + b"\r\n" + struct.pack(">i", 10 << 20))
connection.sendall(b"\0" * (1 << 20))
time.sleep(600)
"""


def write_random(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    lanfile_exe, probe_exe, cli, shots = sys.argv[1:5]
    if not os.access(cli, os.X_OK):
        skip(f"the window's scenarios need the Linux lanfile-cli ({cli!r}): configure the "
             "Windows build with -DLANFILE_LINUX_CLI=<a Linux build>/bin/lanfile-cli")
    os.makedirs(shots, exist_ok=True)
    try:
        import Xlib  # noqa: F401
    except ImportError:
        skip("the window's scenarios need python3-xlib for their drops")
    with PeerHost() as peer, WineDisplay(probe_exe) as wine:
        scenarios = Scenarios(wine, peer, lanfile_exe, cli, shots)
        folder = os.path.join(wine.work, "in") + "/"
        os.makedirs(folder)
        program = wine.start(lanfile_exe)
        wine.window()
        scenarios.start_texts()
        scenarios.type_into(FOLDER_EDIT, windows_path(folder))
        scenarios.type_into(PEER_EDIT, PEER)
        scenarios.version_message()
        scenarios.receive_from_linux(folder)
        plain = os.path.join(wine.work, "out", "plain.bin")
        write_random(plain, 3 << 20)
        scenarios.send_to_linux(plain)
        cyrillic = os.path.join(wine.work, "out", "Привет, мир.txt")
        write_random(cyrillic, 4096)
        scenarios.send_to_linux(cyrillic, by_drop=True)
        scenarios.shot("lanfile-exe-sent.png")
        scenarios.escape_cancels()
        scenarios.refused_connection()
        scenarios.close_during_receive(program, folder)
        scenarios.startup_failure()
        failures = scenarios.failures
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("lanfile.exe sends, receives, cancels, fails and closes as it should under Wine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
