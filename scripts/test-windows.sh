#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh, warnings as errors) and runs their
# quick tests (label unit) as Windows programs under Wine: once under the machine code page
# 1252 and once under 1251 (LANG), which shows that no name depends on it. The Wine prefix
# is made for the run and removed after it, and its wineserver is kept running meanwhile
# (each test process then starts in a twentieth of a second) and ended at the end, also on
# a failure or Ctrl+C. The window's own tests (tests/win32) run beside those. Then the two
# systems' builds exchange files (tests/windows/interop.py, with the Linux lanfile-cli of
# build/test-plain, build/dev or LANFILE_LINUX_CLI), and last the zip and the programs are
# checked (scripts/check-windows-zip.sh). Logs: build/windows/ctest-<code page>.log,
# window.log, interop.log and checks.log.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/windows
export WINEPREFIX="$PWD/$dir/wine-prefix"
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
server_started=0
cleanup() {
    [ -z "${window_pid:-}" ] || kill "$window_pid" 2>/dev/null || true
    if [ "$server_started" = 1 ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$WINEPREFIX"
}
# A run in the foreground would hold off the signal's trap until it ended: runs go in the
# background, and a signal ends the one running.
child=""
stop() {
    [ -z "$child" ] || kill "$child" 2>/dev/null || true
    exit "$1"
}
trap cleanup EXIT
trap 'stop 130' INT
trap 'stop 143' TERM HUP
# run LOG COMMAND...: runs the command with its output shown and kept in LOG
run() {
    local log=$1 status=0
    shift
    "$@" >"$log" 2>&1 &
    child=$!
    tail -n +1 --pid="$child" -f "$log" &
    local follower=$!
    wait "$child" || status=$?
    child=""
    # The follower alone: the window's tests may be running in the background meanwhile.
    wait "$follower" || true
    return $status
}

if [ "${LANFILE_WINDOWS_BUILT:-}" != 1 ]; then
    rm -f "$dir"/ctest-*.log "$dir/checks.log" "$dir/interop.log" "$dir/window.log"
    # The window's tests send to and receive from the Linux lanfile-cli on a second host.
    linux_cli=${LANFILE_LINUX_CLI:-}
    for candidate in build/test-plain/bin/lanfile-cli build/dev/bin/lanfile-cli; do
        [ -n "$linux_cli" ] || [ ! -x "$candidate" ] || linux_cli=$PWD/$candidate
    done
    scripts/build-windows.sh -DLANFILE_WERROR=ON -DLANFILE_LINUX_CLI="$linux_cli"
    # Wine makes the Windows programs' sockets in its server, not in the programs: the
    # server, the tests and the interop's Linux side run in one network namespace of this
    # run's own, where port 5002 is the run's alone.
    if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
        exec env LANFILE_WINDOWS_BUILT=1 unshare --net \
            sh -c 'ip link set lo up && exec "$0"' "$0"
    fi
    echo "SKIPPED: no network namespace here (root and unshare): the Windows tests run in" \
        "the machine's network, the interop between the systems does not run"
fi
started=$SECONDS
server_started=1
# What a run that was killed outright may have left: its server first, then its prefix.
[ ! -d "$WINEPREFIX" ] || cleanup
# The server first, so that the prefix's own long-lived processes (services, devices) start
# under it now, with their output to nowhere: started by the first test instead, they would
# hold that test's output pipe open, and CTest would wait on it until its time-out.
mkdir -p "$WINEPREFIX"
wineserver -p
"$wine" wineboot -i </dev/null >/dev/null 2>&1
echo "Wine prefix made in $((SECONDS - started)) s"

# The window's own tests (tests/win32) make their own displays and prefixes and use the
# transfer port, which the quick tests do not: they run meanwhile, and the interop, which
# uses the port too, after them.
window_pid=""
ctest --test-dir "$dir" -LE unit -R Wine -j4 --output-on-failure --timeout 600 \
    >"$dir/window.log" 2>&1 &
window_pid=$!

# The Russian locale gives code page 1251; make it when it is missing (root only).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && [ "$(id -u)" -eq 0 ]; then
    localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || echo "could not make the ru_RU.UTF-8 locale"
fi

status=0
# Wine keeps its file names in the Unix locale's character set: both locales must be UTF-8
# ones that the machine has (C.UTF-8 always is; Wine gives it code page 1252).
for run in "1252 C.UTF-8" "1251 ru_RU.UTF-8"; do
    read -r page lang <<<"$run"
    log="$dir/ctest-$page.log"
    if [ "$page" = 1251 ] && ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
        echo "SKIPPED: the run under code page 1251: no ru_RU.UTF-8 locale here"
        rm -f "$log"
        continue
    fi
    echo "=== Windows tests under code page $page (LANG=$lang) ==="
    # Wine's sockets now and then lose a reset that the sender's cancel makes (a test that
    # waits for the receiver to see it then times out): a failed test gets one more run, and
    # fails the step when it fails again. Both runs stand in the log.
    if ! run "$log" env LANG="$lang" LC_ALL= LANFILE_EXPECTED_CODE_PAGE="$page" \
        ctest --test-dir "$dir" -L unit -j"$(nproc)" --output-on-failure --timeout 300 \
        --repeat until-pass:2; then
        status=1
    fi
done

echo "=== the Windows window under Wine ==="
wait "$window_pid" || status=1
window_pid=""
cat "$dir/window.log"

if [ "${LANFILE_WINDOWS_BUILT:-}" = 1 ]; then
    linux_cli=${LANFILE_LINUX_CLI:-}
    for candidate in build/test-plain/bin/lanfile-cli build/dev/bin/lanfile-cli; do
        [ -n "$linux_cli" ] || [ ! -x "$candidate" ] || linux_cli=$PWD/$candidate
    done
    echo "=== between the systems (Linux lanfile-cli: ${linux_cli:-none}) ==="
    rm -rf "$dir/interop"
    run "$dir/interop.log" python3 tests/windows/interop.py --windows-bin "$dir/bin" \
        --linux-cli "$linux_cli" --wine "$wine" --work "$PWD/$dir/interop" || status=1
    # Its files stay for a look when a case failed.
    [ "$status" != 0 ] || rm -rf "$dir/interop"
fi

run "$dir/checks.log" scripts/check-windows-zip.sh "$dir" || status=1
exit $status
