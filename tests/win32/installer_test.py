#!/usr/bin/python3
"""The installer under Wine, silently both ways: for all users (Wine's user has
administrator rights) and, with /CURRENTUSER, for the current user only. Each time the two
programs, the Start-menu shortcut and the uninstaller's key are there after /S, and gone
after the uninstaller's /S.

    installer_test.py SETUP_EXE PROBE_EXE

What Wine cannot show: the firewall rule (Wine's netsh has no advfirewall; the installer
goes on without it), and a user without administrator rights (Wine's user has them).
"""
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_window import WineDisplay, wait_for  # noqa: E402

KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\lanfile"


def main():
    setup_exe, probe_exe = sys.argv[1:3]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message, flush=True)

    with WineDisplay(probe_exe) as wine:
        drive_c = os.path.join(wine.env["WINEPREFIX"], "drive_c")
        for mode, hive, args in (("all users", "HKLM", []),
                                 ("the current user", "HKCU", ["/CURRENTUSER"])):
            print(f"installing for {mode}", flush=True)
            done = wine.run_wine(setup_exe, "/S", *args, timeout=120)
            check(done.returncode == 0, f"{mode}: the installer exited {done.returncode}")
            if hive == "HKLM":
                folder = os.path.join(drive_c, "Program Files", "lanfile")
                menus = os.path.join(drive_c, "ProgramData", "Microsoft", "Windows",
                                     "Start Menu", "Programs")
            else:
                users = glob.glob(os.path.join(drive_c, "users", "*", "AppData", "Local"))
                users = [u for u in users if "Public" not in u]
                folder = os.path.join(users[0], "Programs", "lanfile") if users else "?"
                menus = os.path.join(os.path.dirname(os.path.dirname(folder)), "..", "Roaming",
                                     "Microsoft", "Windows", "Start Menu", "Programs")
            for name in ("lanfile.exe", "lanfile-cli.exe", "uninstall.exe"):
                check(os.path.exists(os.path.join(folder, name)), f"{mode}: no {name} in {folder}")
            shortcut = os.path.join(menus, "lanfile.lnk")
            check(os.path.exists(shortcut), f"{mode}: no shortcut {shortcut}")
            query = wine.run_wine("reg", "query", f"{hive}\\{KEY}", "/v", "UninstallString")
            check(query.returncode == 0 and b"uninstall.exe" in query.stdout,
                  f"{mode}: no uninstaller key under {hive}")
            other = "HKCU" if hive == "HKLM" else "HKLM"
            check(wine.run_wine("reg", "query", f"{other}\\{KEY}").returncode != 0,
                  f"{mode}: a key under {other} too")

            # The uninstaller copies itself away and returns at once: wait for its work.
            wine.run_wine(os.path.join(folder, "uninstall.exe").replace(drive_c, "C:").replace(
                "/", "\\"), "/S", timeout=120)
            try:
                wait_for(f"{mode}: the uninstall", lambda: not os.path.exists(folder), 60)
            except AssertionError as error:
                check(False, str(error))
            check(not os.path.exists(shortcut), f"{mode}: the shortcut stayed")
            check(wine.run_wine("reg", "query", f"{hive}\\{KEY}").returncode != 0,
                  f"{mode}: the uninstaller key stayed")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("the installer installs and uninstalls silently, for all users and for one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
