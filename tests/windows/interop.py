#!/usr/bin/env python3
"""Transfers between the two systems' builds, in the network namespace it is started in
(tests/windows/run-interop.sh makes one): Linux lanfile-cli into lanfile-cli.exe under Wine
and back, byte-exact, and raw peers (Python sockets, not our code) against the Windows
receiver for the names that only Windows refuses and for a kill in mid-body.

Each case prints "ok: ...", "FAILED: ..." or "SKIPPED: ..."; the last line is
"windows interop: N passed, M failed". Without lanfile-cli.exe the transfers skip loudly and
the harness itself (namespace, Wine process, Python peer) is checked with listen_probe.exe.

  interop.py --windows-bin DIR --linux-cli PATH --wine PATH --work DIR
"""
import argparse
import hashlib
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import time

PORT = 5002
results = {"passed": 0, "failed": 0}


def report(ok, what, detail=""):
    if ok:
        results["passed"] += 1
        print(f"ok: {what}", flush=True)
    else:
        results["failed"] += 1
        print(f"FAILED: {what}" + (f"\n  {detail}" if detail else ""), flush=True)
    return ok


def skip(what):
    print(f"SKIPPED: {what}", flush=True)


def listening(port):
    """Whether something listens on TCP port in this namespace, from the kernel's own table:
    no connection is made, so a receiver sees no probe."""
    wanted = f":{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[1].endswith(wanted) and fields[3] == "0A":
                        return True
        except FileNotFoundError:
            pass
    return False


def wait_until(condition, timeout, process=None):
    """Checks condition every few milliseconds until it holds; False on time-out or when
    process has ended meanwhile."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline or (process is not None and process.poll() is not None):
            return condition()
        time.sleep(0.005)
    return True


def windows_path(path):
    """A Linux absolute path as a Windows program under Wine names it (drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def pattern(size, seed):
    """Bytes that do not repeat in short periods, the same for a size and seed."""
    out = bytearray()
    block = hashlib.sha256(str(seed).encode()).digest()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block * 64
    return bytes(out[:size])


class Program:
    """One process of a test, ended (killed) when the test is done with it."""

    def __init__(self, argv, env=None, log=None):
        self.log = log
        self.out = open(log + ".out", "wb") if log else subprocess.DEVNULL
        self.err = open(log + ".err", "wb") if log else subprocess.DEVNULL
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.out,
                                        stderr=self.err, env=env, start_new_session=True)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def stdout(self):
        if not self.log:
            return ""
        with open(self.log + ".out", "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        if not self.log:
            return ""
        with open(self.log + ".err", "rb") as f:
            return f.read().decode("utf-8", "replace")

    def json_lines(self):
        lines = []
        for line in self.stdout().splitlines():
            try:
                lines.append(json.loads(line))
            except ValueError:
                pass
        return lines


class Interop:
    def __init__(self, args):
        self.args = args
        self.wine = args.wine
        self.exe = os.path.join(args.windows_bin, "lanfile-cli.exe")
        self.linux = args.linux_cli
        self.work = args.work
        self.count = 0
        os.makedirs(self.work, exist_ok=True)

    def folder(self, what):
        self.count += 1
        path = os.path.join(self.work, f"{self.count:02d}-{what}")
        os.makedirs(path)
        return path

    def windows(self, *arguments, log=None):
        return Program([self.wine, self.exe, *arguments], log=log)

    def start_receiver(self, argv, log, what):
        receiver = Program(argv, log=log)
        if not wait_until(lambda: listening(PORT), 20, receiver.process):
            report(False, f"{what}: the receiver listens", receiver.stderr())
            receiver.kill()
            return None
        return receiver

    def files(self, folder):
        """The files every transfer case sends: a Cyrillic name, an empty file, 100 MiB."""
        made = {
            "отчёт за год.txt": pattern(70000, 1),
            "empty.bin": b"",
            "big.bin": pattern(100 << 20, 2),
        }
        for name, body in made.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
        return made

    # Linux sends into the Windows receiver, and the Windows sender into the Linux receiver.
    def transfers(self, direction):
        source = self.folder(f"{direction}-source")
        target = self.folder(f"{direction}-target")
        made = self.files(source)
        # Four at once: four more files in one command, which keeps four on their way.
        four = {f"four-{i}.bin": pattern(3 << 20, 10 + i) for i in range(4)}
        for name, body in four.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(body)
        log = os.path.join(self.work, f"{direction}")
        if direction == "linux-to-windows":
            receiver = self.start_receiver(
                [self.wine, self.exe, "receive", "--json", windows_path(target)],
                log + "-receiver", direction)
            send = lambda names: Program(
                [self.linux, "send", "--json", "127.0.0.1",
                 *[os.path.join(source, n) for n in names]], log=log + "-sender")
        else:
            receiver = self.start_receiver([self.linux, "receive", "--json", target],
                                           log + "-receiver", direction)
            send = lambda names: self.windows(
                "send", "--json", "127.0.0.1", *[windows_path(os.path.join(source, n))
                                                for n in names], log=log + "-sender")
        if receiver is None:
            return
        try:
            for names, what in ((list(made), "a Cyrillic name, an empty file and 100 MiB"),
                                (list(four), "four at once")):
                sender = send(names)
                status = sender.wait(300)
                sent = {j.get("path", "").replace("\\", "/").rsplit("/", 1)[-1]: j
                        for j in sender.json_lines()}
                confirmed = all(sent.get(n, {}).get("confirmed") is True for n in names)
                report(status == 0 and confirmed, f"{direction}: {what}: \"sent\", confirmed",
                       f"status {status}: {sender.stdout()} {sender.stderr()}")
                # The receiver closes once a file has its name, so every file is in place
                # by the time its sender says "sent".
                exact = all(os.path.exists(os.path.join(target, n)) and
                            sha(os.path.join(target, n)) == hashlib.sha256(
                                (made | four)[n]).hexdigest() for n in names)
                report(exact, f"{direction}: {what}: byte-exact under their names",
                       f"in the folder: {sorted(os.listdir(target))}")
        finally:
            receiver.kill()
        self.not_kept(direction, source, target)

    def not_kept(self, direction, source, target):
        """A receiver that resets: the file is there and --existing keep refuses the incoming
        one, so the sender reports it not kept."""
        name = "отчёт за год.txt"
        if not os.path.exists(os.path.join(target, name)):
            report(False, f"{direction}: a receiver that resets: the first copy is there")
            return
        log = os.path.join(self.work, f"{direction}-keep")
        if direction == "linux-to-windows":
            receiver = self.start_receiver(
                [self.wine, self.exe, "receive", "--json", "--existing", "keep",
                 windows_path(target)], log + "-receiver", direction + " keep")
            argv = [self.linux, "send", "--json", "127.0.0.1", os.path.join(source, name)]
        else:
            receiver = self.start_receiver(
                [self.linux, "receive", "--json", "--existing", "keep", target],
                log + "-receiver", direction + " keep")
            argv = [self.wine, self.exe, "send", "--json", "127.0.0.1",
                    windows_path(os.path.join(source, name))]
        if receiver is None:
            return
        try:
            before = sha(os.path.join(target, name))
            with open(os.path.join(source, name), "ab") as f:
                f.write(b" changed")
            sender = Program(argv, log=log + "-sender")
            status = sender.wait(120)
            lines = sender.json_lines()
            error = lines[0].get("error", "") if lines else ""
            # The reset meets the sender at its close ("did not keep it") or, where the
            # receiver's reset outruns the body's last bytes, in the send itself (10054):
            # either way not sent.
            report(status == 1 and lines and lines[0].get("ok") is False and
                   ("did not keep" in error or "10054" in error),
                   f"{direction}: a receiver that resets: \"not kept\", status 1",
                   f"status {status}: {sender.stdout()} {sender.stderr()}")
            report(sha(os.path.join(target, name)) == before,
                   f"{direction}: the kept file is untouched")
        finally:
            receiver.kill()

    # Raw peers against the Windows receiver.
    def raw_transfer(self, name_line, body, size=None):
        """Sends one transfer from a raw socket; whether the receiver closed in order (True)
        or reset (False) after it, or None when it did neither within 30 s."""
        with socket.create_connection(("127.0.0.1", PORT), timeout=30) as s:
            size = len(body) if size is None else size
            s.sendall(name_line + b"\r\n" + struct.pack(">i", size) + body)
            s.shutdown(socket.SHUT_WR)
            try:
                while s.recv(65536):
                    pass
                return True
            except ConnectionResetError:
                return False
            except socket.timeout:
                return None

    def refusals(self):
        target = self.folder("refused-names")
        log = os.path.join(self.work, "refused-names")
        receiver = self.start_receiver(
            [self.wine, self.exe, "receive", "--json", windows_path(target)],
            log + "-receiver", "refused names")
        if receiver is None:
            return
        names = ["CON", "con.txt", "PRN", "prn.log", "AUX", "Aux.tar.gz", "NUL", "nul.txt",
                 "COM1", "com1.bin", "LPT1", "lPt1.doc", "CONIN$", "conin$.txt",
                 "dot.", "space ", "a<b", "a>b", "quo\"te", "pi|pe", "what?", "star*",
                 "bell\x07", "tab\tname", "esc\x1bx"]
        try:
            for i, name in enumerate(names):
                before = sorted(os.listdir(target))
                closed = self.raw_transfer(name.encode("cp1251"), b"refuse me")
                have = lambda: len(receiver.json_lines()) > i
                wait_until(have, 20, receiver.process)
                line = receiver.json_lines()[i] if have() else {}
                report(closed is False and line.get("ok") is False and
                       line.get("error", "").startswith("Cannot create file") and
                       sorted(os.listdir(target)) == before,
                       f"refused name {name!r}: \"Cannot create file ...\", reset, nothing stored",
                       f"closed in order: {closed}, line: {line}, folder: {os.listdir(target)}")
        finally:
            receiver.kill()

    def kill_mid_body(self):
        target = self.folder("kill-mid-body")
        log = os.path.join(self.work, "kill-mid-body")
        argv = [self.wine, self.exe, "receive", "--json", windows_path(target)]
        receiver = self.start_receiver(argv, log + "-receiver", "kill in mid-body")
        if receiver is None:
            return
        body = pattern(4 << 20, 7)
        peer = socket.create_connection(("127.0.0.1", PORT), timeout=30)
        try:
            peer.sendall(b"half.bin\r\n" + struct.pack(">i", len(body)) + body[: len(body) // 2])
            # The receiver has begun the body once its hidden file holds bytes.
            def begun():
                try:
                    return any(os.path.getsize(os.path.join(target, n)) > 0
                               for n in os.listdir(target))
                except FileNotFoundError:
                    return False
            if not wait_until(begun, 20, receiver.process):
                print("  (no hidden file with bytes seen before the kill)", flush=True)
            receiver.kill()
        finally:
            peer.close()
        left = os.listdir(target)
        report("half.bin" not in left, "kill in mid-body: nothing under the name",
               f"in the folder: {left}")
        # The next start sweeps what the killed one left.
        receiver = self.start_receiver(argv, log + "-restart", "kill in mid-body, restart")
        if receiver is None:
            return
        try:
            report(wait_until(lambda: os.listdir(target) == [], 20, receiver.process),
                   "kill in mid-body: the next start sweeps the hidden file",
                   f"in the folder: {os.listdir(target)}")
        finally:
            receiver.kill()

    # The harness itself, with a tiny Windows program, while lanfile-cli.exe is not built.
    def harness(self):
        probe = os.path.join(self.args.windows_bin, "listen_probe.exe")
        if not os.path.exists(probe):
            report(False, "the harness: listen_probe.exe is built")
            return
        target = self.folder("harness")
        out = os.path.join(target, "получено.bin")
        started = time.monotonic()
        program = Program([self.wine, probe, str(PORT), windows_path(out)],
                          log=os.path.join(self.work, "harness"))
        try:
            up = wait_until(lambda: listening(PORT), 20, program.process)
            report(up, f"the harness: a Windows program listens in the namespace "
                       f"({time.monotonic() - started:.2f} s after its start)", program.stderr())
            if not up:
                return
            body = pattern(1 << 20, 3)
            with socket.create_connection(("127.0.0.1", PORT), timeout=30) as s:
                s.sendall(body)
                s.shutdown(socket.SHUT_WR)
                s.recv(1)
            status = program.wait(30)
            report(status == 0 and os.path.exists(out) and sha(out) ==
                   hashlib.sha256(body).hexdigest(),
                   "the harness: a Python peer's bytes arrive whole under a Cyrillic name",
                   f"status {status}, folder {os.listdir(target)}")
        finally:
            program.kill()

    def run(self):
        self.harness()
        if not os.path.exists(self.exe):
            skip("lanfile-cli.exe not built: the transfers both ways, the refused names and "
                 "the kill in mid-body")
            return
        if not self.linux or not os.path.exists(self.linux):
            skip("no Linux lanfile-cli (build/test-plain, build/dev or LANFILE_LINUX_CLI): "
                 "the transfers both ways")
        else:
            self.transfers("linux-to-windows")
            self.transfers("windows-to-linux")
        self.refusals()
        self.kill_mid_body()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--linux-cli", default="")
    parser.add_argument("--wine", required=True)
    parser.add_argument("--work", required=True)
    Interop(parser.parse_args()).run()
    print(f"windows interop: {results['passed']} passed, {results['failed']} failed",
          flush=True)
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
