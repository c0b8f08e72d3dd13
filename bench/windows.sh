#!/usr/bin/env bash
# The Windows program's row beside netcat: 1 GiB from Linux lanfile-cli into lanfile-cli.exe
# receive under Wine, and back from lanfile-cli.exe send into Linux lanfile-cli receive, each
# beside netcat into netcat (Linux on both ends), over loopback in a network namespace of its
# own. Wine's figures on Linux, not Windows': Wine's socket and file calls go through its
# server. Prints one Markdown table; it reports and never fails on a figure; it is not part
# of the tests.
#
# Usage: bench/windows.sh   (needs build/windows/bin/lanfile-cli.exe: scripts/build-windows.sh;
#                            environment: BENCH_DIR work folder, default build/bench/windows;
#                            BENCH_RUNS repeats, default 3, medians shown; BENCH_BIG_MIB,
#                            default 1024; LANFILE_LINUX_CLI, default a build of its own;
#                            LANFILE_WINDOWS_CLI, another build's lanfile-cli.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-3}
big_mib=${BENCH_BIG_MIB:-1024}
work=${BENCH_DIR:-$root/build/bench/windows}
exe=${LANFILE_WINDOWS_CLI:-$root/build/windows/bin/lanfile-cli.exe}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
limit=300

[ -f "$exe" ] || { echo "bench: $exe is missing: scripts/build-windows.sh" >&2; exit 1; }
command -v nc >/dev/null || { echo "bench: netcat (nc) is missing: scripts/install-deps.sh test" >&2; exit 1; }

# Wine makes the program's sockets in its server: the server and both ends share one network
# namespace, where port 5002 is ours alone.
if [ "${BENCH_IN_NAMESPACE:-}" != 1 ]; then
    linux_cli=${LANFILE_LINUX_CLI:-}
    if [ -z "$linux_cli" ]; then
        echo "Building lanfile-cli in build/bench ..." >&2
        cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANFILE_BENCH=ON \
            -DBUILD_TESTING=OFF -DLANFILE_WITH_UI=OFF >/dev/null
        cmake --build build/bench -j"$(nproc)" --target lanfile-cli >/dev/null
        linux_cli=$root/build/bench/bin/lanfile-cli
    fi
    [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null ||
        { echo "bench: needs root and unshare for a network namespace of its own" >&2; exit 1; }
    exec env BENCH_IN_NAMESPACE=1 LANFILE_LINUX_CLI="$linux_cli" unshare --net \
        sh -c 'ip link set lo up && exec "$0"' "$0"
fi
linux_cli=$LANFILE_LINUX_CLI

export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# What a run that was killed outright may have left: its server first, then its folder.
[ ! -d "$WINEPREFIX" ] || { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
rm -rf "$work"
mkdir -p "$work/rx" "$WINEPREFIX"
wineserver -p
"$wine" wineboot -i </dev/null >/dev/null 2>&1

big=$work/big.bin
head -c $((big_mib << 20)) /dev/urandom >"$big"
now() { echo "$EPOCHREALTIME"; }
# Waits until something listens on TCP port 5002 here (the kernel's table: no probe
# connection reaches the receiver).
wait_port() {
    local i
    for ((i = 0; i < 4000; i++)); do
        grep -q ':138A 00000000:0000 0A' /proc/net/tcp && return 0
        sleep 0.005
    done
    echo "bench: no listener on 5002" >&2
    return 1
}
# median of the arguments
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mibps() { awk -v m="$big_mib" -v s="$1" 'BEGIN {printf "%.0f", m / s}'; }
windows_path() { echo "Z:${1//\//\\}"; }

# [input=FILE] one_run RECEIVER... -- SENDER...: starts the receiver (one that ends once it has stored one
# file), waits for its port, and prints the seconds from the sender's start until both have
# ended. The sender reads FILE (default none).
one_run() {
    local receiver=() sender=() start end
    while [ "$1" != -- ]; do receiver+=("$1"); shift; done
    shift
    sender=("$@")
    rm -rf "$work/rx" && mkdir -p "$work/rx"
    timeout "$limit" "${receiver[@]}" >/dev/null 2>"$work/receiver.err" </dev/null &
    local pid=$!
    pids+=("$pid")
    wait_port
    start=$(now)
    timeout "$limit" "${sender[@]}" >/dev/null 2>"$work/sender.err" <"${input:-/dev/null}" ||
        echo "bench: the sender failed: $(cat "$work/sender.err")" >&2
    # Both receivers end by themselves once the file is stored and closed.
    wait "$pid" || echo "bench: the receiver failed: $(cat "$work/receiver.err")" >&2
    end=$(now)
    cmp -s "$big" "$work/rx/big.bin" || echo "bench: the received file differs" >&2
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}

into_windows=() back=() netcat=()
for ((run = 1; run <= runs; run++)); do
    echo "run $run of $runs ..." >&2
    into_windows+=("$(one_run "$wine" "$exe" receive --once "$(windows_path "$work/rx")" -- \
        "$linux_cli" send -q 127.0.0.1 "$big")")
    back+=("$(one_run "$linux_cli" receive --once "$work/rx" -- \
        "$wine" "$exe" send -q 127.0.0.1 "$(windows_path "$big")")")
    netcat+=("$(input=$big one_run sh -c "exec nc -l 127.0.0.1 5002 > '$work/rx/big.bin'" -- \
        nc -N 127.0.0.1 5002)")
done
w=$(median "${into_windows[@]}")
b=$(median "${back[@]}")
n=$(median "${netcat[@]}")
ratio() { awk -v n="$n" -v s="$1" 'BEGIN {printf "%.2fx", n / s}'; }

echo
echo "Measured on $(date -u '+%Y-%m-%d %H:%M') UTC: $(nproc) cores, $(uname -r), Wine $("$wine" --version 2>/dev/null);"
echo "medians of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg). Wine's figures on Linux, not Windows'."
echo
echo "| case | lanfile | netcat (Linux to Linux) | lanfile vs netcat |"
echo "| --- | --- | --- | --- |"
echo "| $big_mib MiB from Linux lanfile-cli send into lanfile-cli.exe receive under Wine, s (MiB/s) | $w ($(mibps "$w")) | $n ($(mibps "$n")) | $(ratio "$w") |"
echo "| $big_mib MiB from lanfile-cli.exe send under Wine into Linux lanfile-cli receive, s (MiB/s) | $b ($(mibps "$b")) | $n ($(mibps "$n")) | $(ratio "$b") |"
