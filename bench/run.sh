#!/usr/bin/env bash
# The benchmark beside netcat: lanfile's sending steps and receiving server against netcat
# into netcat, in one run, on files it generates, over loopback. Prints one Markdown table.
# It reports and never fails on a figure; it is not part of the tests.
#
# Usage: bench/run.sh            (environment: BENCH_DIR work folder, default build/bench/work,
#                                 on the disk to measure; BENCH_RUNS repeats, default 5,
#                                 medians are shown; BENCH_BIG_MIB, default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=${BENCH_RUNS:-5}
big_mib=${BENCH_BIG_MIB:-1024}
build=$root/build/bench
work=${BENCH_DIR:-$build/work}
limit=300  # seconds any one process may take; a benchmark stops by itself

command -v iperf3 >/dev/null || { echo "bench: iperf3 is missing: scripts/install-deps.sh test" >&2; exit 1; }
command -v nc >/dev/null || { echo "bench: netcat (nc) is missing: scripts/install-deps.sh test" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing: scripts/install-deps.sh test" >&2; exit 1; }

echo "Building the benchmark driver in $build ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANFILE_BENCH=ON \
    -DBUILD_TESTING=OFF -DLANFILE_WITH_UI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target lanfile_bench >/dev/null
driver=$build/bin/lanfile_bench
cli=""
if cmake --build "$build" -j"$(nproc)" --target lanfile-cli >/dev/null 2>&1; then
    cli=$build/bin/lanfile-cli
fi

# --- plumbing ----------------------------------------------------------------------------

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work/rx"
}
trap cleanup EXIT

now() { echo "$EPOCHREALTIME"; }
# [input=FILE] timed TAG CMD...: runs CMD in the background under /usr/bin/time, bounded by
# $limit, reading FILE (default none); its stdout goes to run/TAG.out, its figures ("wall
# user sys maxrss_kib") to run/TAG.time.
# With pipe_from=FILE it reads FILE through a pipe (cat FILE | CMD) instead.
timed() {
    local tag=$1
    shift
    if [ -n "${pipe_from:-}" ]; then
        cat "$pipe_from" | timeout "$limit" /usr/bin/time -f "%e %U %S %M" \
            -o "$work/run/$tag.time" "$@" >"$work/run/$tag.out" 2>"$work/run/$tag.err" &
    else
        timeout "$limit" /usr/bin/time -f "%e %U %S %M" -o "$work/run/$tag.time" "$@" \
            <"${input:-/dev/null}" >"$work/run/$tag.out" 2>"$work/run/$tag.err" &
    fi
    last_pid=$!
    pids+=("$last_pid")
}
# The figure N (1 wall, 2 user, 3 sys, 4 peak KiB) of a finished run.
figure() { awk -v n="$2" '{ v = $n } END { print v }' "$work/run/$1.time"; }
cpu() { awk '{ u = $2; s = $3 } END { printf "%.2f", u + s }' "$work/run/$1.time"; }
peak_mib() { awk '{ m = $4 } END { printf "%.1f", m / 1024 }' "$work/run/$1.time"; }
# A sender's peak: its resident peak, or what it held when its body had gone (a memory file
# would count there, not as resident), whichever is more.
tx_peak_mib() {
    local held
    held=$(awk '$1 == "held" { print $2 }' "$work/run/$1.out" 2>/dev/null)
    awk -v m="$(awk '{ m = $4 } END { print m }' "$work/run/$1.time")" -v h="${held:-0}" \
        'BEGIN { printf "%.1f", (h > m ? h : m) / 1024 }'
}
# The instant a driver printed after WORD ("port", "start", "done").
said() { awk -v w="$2" '$1 == w { print $2 }' "$work/run/$1.out" 2>/dev/null; }
wait_said() {
    local tag=$1 word=$2 i
    for ((i = 0; i < 500; i++)); do
        [ -n "$(said "$tag" "$word")" ] && return 0
        sleep 0.01
    done
    echo "bench: $tag never said $word" >&2
    return 1
}
wait_listening() {
    local port=$1 i
    for ((i = 0; i < 500; i++)); do
        ss -Hltn "sport = :$port" | grep -q . && return 0
        sleep 0.01
    done
    echo "bench: nothing listens on $port" >&2
    return 1
}
finish() { wait "$1" || echo "bench: a run failed, see $work/run ($2)" >&2; }
# The 4-byte size field: the count, most significant byte first.
size_field() {
    local shift
    for shift in 24 16 8 0; do printf "\\$(printf %03o $((($1 >> shift) & 255)))"; done
}
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh_rx() {
    rm -rf "$work/rx"
    mkdir -p "$work/rx"
    sync
}
check_same() {
    cmp -s "$1" "$2" || echo "bench: $2 differs from $1" >&2
}

# --- files ---------------------------------------------------------------------------------

rm -rf "$work/run"
mkdir -p "$work/src" "$work/run"
big=$work/src/big.bin
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != $((big_mib << 20)) ]; then
    echo "Generating $big_mib MiB of random bytes ..." >&2
    head -c $((big_mib << 20)) /dev/urandom >"$big"
fi
# The same file as a transfer connection carries it, for netcat as the sender into lanfile.
wire=$work/src/big.wire
if [ "$(stat -c %s "$wire" 2>/dev/null || echo 0)" != $(((big_mib << 20) + 14)) ]; then
    { printf 'big.bin\r\n'; size_field $((big_mib << 20)); cat "$big"; } >"$wire"
fi
head -c $((1 << 20)) "$big" >"$work/src/one-mib.bin"
: >"$work/src/empty.bin"
mkdir -p "$work/src/small" "$work/src/eight"
if [ ! -f "$work/src/small/f1000" ]; then
    for i in $(seq 1 1000); do head -c 4096 /dev/urandom >"$work/src/small/f$i"; done
fi
small_files=()
for i in $(seq 1 1000); do small_files+=("$work/src/small/f$i"); done
cat "${small_files[@]}" >"$work/src/small.cat"
for i in $(seq 1 8); do
    [ "$(stat -c %s "$work/src/eight/e$i" 2>/dev/null || echo 0)" = $((128 << 20)) ] ||
        head -c $((128 << 20)) /dev/urandom >"$work/src/eight/e$i"
done
cat "$big" "$wire" "$work/src/eight"/* "${small_files[@]}" >/dev/null  # all in the page cache

# --- one run of each case --------------------------------------------------------------------

# lanfile's receiver, fed by the feeder: its own pace. A third argument "fsync" flushes each
# file as lanfile-cli receive --fsync does.
rx_lanfile() {
    local file=$1 tag=$2 flush=${3:-}
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" 1 $flush
    local rx=$last_pid
    wait_said "$tag.rx" port
    timed "$tag.tx" "$driver" blast 127.0.0.1 "$(said "$tag.rx" port)" "$file"
    local tx=$last_pid
    finish "$tx" "$tag.tx"
    finish "$rx" "$tag.rx"
    check_same "$file" "$work/rx/$(basename "$file")"
    elapsed "$(said "$tag.tx" start)" "$(said "$tag.rx" done)"
}

# netcat's receiver, fed by the same feeder.
rx_netcat() {
    local file=$1 tag=$2 port
    fresh_rx
    port=$("$driver" freeport)
    timed "$tag.rx" nc -l 127.0.0.1 "$port"
    local rx=$last_pid
    wait_listening "$port"
    timed "$tag.tx" "$driver" blast 127.0.0.1 "$port" "$file"
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    local end
    end=$(now)
    elapsed "$(said "$tag.tx" start)" "$end"
}

# The whole transfer: the transfer button's steps into lanfile's receiver.
whole_lanfile() {
    local file=$1 tag=$2
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" 1
    local rx=$last_pid
    wait_said "$tag.rx" port
    local start
    start=$(now)
    timed "$tag.tx" "$driver" send 127.0.0.1 "$(said "$tag.rx" port)" "$file"
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    check_same "$file" "$work/rx/$(basename "$file")"
    elapsed "$start" "$(said "$tag.rx" done)"
}

# The whole transfer: netcat into netcat.
whole_netcat() {
    local file=$1 tag=$2 port
    fresh_rx
    port=$("$driver" freeport)
    timed "$tag.rx" nc -l 127.0.0.1 "$port"
    local rx=$last_pid
    wait_listening "$port"
    local start
    start=$(now)
    input=$file timed "$tag.tx" nc -N 127.0.0.1 "$port"
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    local end
    end=$(now)
    check_same "$file" "$work/run/$tag.rx.out"
    elapsed "$start" "$end"
}

# A sender (the command-line program, or netcat) into lanfile's receiver.
sender_into_lanfile() {
    local tag=$1
    shift
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" 1
    local rx=$last_pid
    wait_said "$tag.rx" port
    local port start
    port=$(said "$tag.rx" port)
    start=$(now)
    local argv=() arg
    for arg in "$@"; do argv+=("${arg//@PORT@/$port}"); done
    # piped=1: the sender reads from a pipe, netcat the transfer's bytes, ours the file.
    if [ -n "${piped:-}" ]; then
        local source=$big
        [ "${argv[0]}" = nc ] && source=$wire
        pipe_from=$source timed "$tag.tx" "${argv[@]}"
    elif [ "${argv[0]}" = nc ]; then
        input=$wire timed "$tag.tx" "${argv[@]}"
    else
        timed "$tag.tx" "${argv[@]}"
    fi
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    elapsed "$start" "$(said "$tag.rx" done)"
}

small_lanfile() {
    local tag=$1 flush=${2:-}
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" 1000 $flush
    local rx=$last_pid
    wait_said "$tag.rx" port
    local start
    start=$(now)
    timed "$tag.tx" "$driver" send 127.0.0.1 "$(said "$tag.rx" port)" "${small_files[@]}"
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    [ "$(find "$work/rx" -type f | wc -l)" = 1000 ] || echo "bench: small files missing" >&2
    elapsed "$start" "$(said "$tag.tx" end)" >"$work/run/$tag.reading"  # the sender's part
    elapsed "$start" "$(said "$tag.rx" done)"
}

# lanfile-cli send into lanfile-cli receive, with the send's options given: from the sender's
# start until it has ended, by when every file it sent was confirmed by the receiver's close,
# which comes once the file is stored.
small_cli() {
    local tag=$1 port start end
    shift
    fresh_rx
    port=$("$driver" freeport)
    timed "$tag.rx" "$cli" receive -q --port "$port" --count 1000 "$work/rx"
    local rx=$last_pid
    wait_listening "$port"
    start=$(now)
    timed "$tag.tx" "$cli" send -q --port "$port" "$@" 127.0.0.1 "${small_files[@]}"
    finish "$last_pid" "$tag.tx"
    end=$(now)
    finish "$rx" "$tag.rx"
    [ "$(find "$work/rx" -type f | wc -l)" = 1000 ] || echo "bench: small files missing" >&2
    elapsed "$start" "$end"
}

# netcat cannot split connections into files: its listener keeps one output for all of them.
small_netcat() {
    local tag=$1 port f i
    fresh_rx
    port=$("$driver" freeport)
    timeout "$limit" nc -lk 127.0.0.1 "$port" </dev/null >"$work/rx/all" &
    local rx=$!
    pids+=("$rx")
    wait_listening "$port"
    local start
    start=$(now)
    for f in "${small_files[@]}"; do timeout 10 nc -N 127.0.0.1 "$port" <"$f"; done
    for ((i = 0; i < 500; i++)); do
        [ "$(stat -c %s "$work/rx/all")" = $((1000 * 4096)) ] && break
        sleep 0.01
    done
    local end
    end=$(now)
    kill "$rx" 2>/dev/null || true
    wait "$rx" 2>/dev/null || true
    check_same "$work/src/small.cat" "$work/rx/all"
    elapsed "$start" "$end"
}

eight_lanfile() {
    local tag=$1 i
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" 8
    local rx=$last_pid
    wait_said "$tag.rx" port
    local port start senders=()
    port=$(said "$tag.rx" port)
    start=$(now)
    for i in $(seq 1 8); do
        timed "$tag.tx$i" "$driver" send 127.0.0.1 "$port" "$work/src/eight/e$i"
        senders+=("$last_pid")
    done
    for i in "${senders[@]}"; do finish "$i" "$tag.tx"; done
    finish "$rx" "$tag.rx"
    for i in $(seq 1 8); do check_same "$work/src/eight/e$i" "$work/rx/e$i"; done
    elapsed "$start" "$(said "$tag.rx" done)"
}

eight_netcat() {
    local tag=$1 i port receivers=() senders=() ports=()
    fresh_rx
    for i in $(seq 1 8); do
        port=$("$driver" freeport)
        ports+=("$port")
        timeout "$limit" nc -l 127.0.0.1 "$port" </dev/null >"$work/rx/e$i" &
        receivers+=("$!")
        pids+=("$!")
    done
    for port in "${ports[@]}"; do wait_listening "$port"; done
    local start
    start=$(now)
    for i in $(seq 1 8); do
        timeout "$limit" nc -N 127.0.0.1 "${ports[$((i - 1))]}" <"$work/src/eight/e$i" &
        senders+=("$!")
        pids+=("$!")
    done
    for i in "${senders[@]}" "${receivers[@]}"; do wait "$i" || echo "bench: nc failed" >&2; done
    local end
    end=$(now)
    for i in $(seq 1 8); do check_same "$work/src/eight/e$i" "$work/rx/e$i"; done
    elapsed "$start" "$end"
}

# The ceiling: one loopback TCP stream between two iperf3 processes, the same amount as the
# receiving case, in MiB/s.
ceiling() {
    local tag=$1 port
    port=$("$driver" freeport)
    timed "$tag.rx" iperf3 -s -1 -p "$port"
    local rx=$last_pid
    wait_listening "$port"
    timed "$tag.tx" iperf3 -c 127.0.0.1 -p "$port" -n "${big_mib}M" -f M
    finish "$last_pid" "$tag.tx"
    finish "$rx" "$tag.rx"
    awk '/receiver/ { v = $(NF - 2) } END { print v }' "$work/run/$tag.tx.out"
}

# 1000 peers that stop in mid-body: what they cost the receiver, resident memory over the
# idle program, in KiB a peer.
stalled_peers=1000
resident_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
stalled_lanfile() {
    local tag=$1 i
    fresh_rx
    timed "$tag.rx" "$driver" receive "$work/rx" "$stalled_peers"
    local rx=$last_pid
    wait_said "$tag.rx" port
    local server
    server=$(pgrep -P "$(pgrep -P "$rx")")  # timeout, then time, then the driver
    local idle
    idle=$(resident_kib "$server")
    rm -f "$work/run/$tag.in"
    mkfifo "$work/run/$tag.in"
    input=$work/run/$tag.in timed "$tag.tx" "$driver" stall 127.0.0.1 "$(said "$tag.rx" port)" \
        "$stalled_peers"
    local tx=$last_pid
    exec 7>"$work/run/$tag.in"
    for ((i = 0; i < 3000; i++)); do
        [ -n "$(said "$tag.tx" stalled)" ] &&
            [ "$(awk '/^Threads/ { print $2 }' "/proc/$server/status")" -gt "$stalled_peers" ] &&
            break
        sleep 0.01
    done
    # The highest of a second's samples, once every peer has its thread.
    local most=0 now_kib
    for ((i = 0; i < 10; i++)); do
        now_kib=$(resident_kib "$server")
        ((now_kib > most)) && most=$now_kib
        sleep 0.1
    done
    exec 7>&-
    wait "$tx" 2>/dev/null || true
    wait "$rx" 2>/dev/null || true  # each receive ends early: the receiver reports failures
    awk -v a="$most" -v b="$idle" -v n="$stalled_peers" 'BEGIN { printf "%.1f", (a - b) / n }'
}

# --- the runs --------------------------------------------------------------------------------

declare -A seconds cpus peaks reading
note() {  # note KEY TAG SECONDS: collects one run's figures
    seconds[$1]+="$3 "
    [ -f "$work/run/$2.reading" ] && reading[$1]+="$(cat "$work/run/$2.reading") "
    [ -f "$work/run/$2.tx.time" ] && cpus[$1.tx]+="$(cpu "$2.tx") " && peaks[$1.tx]+="$(tx_peak_mib "$2.tx") "
    [ -f "$work/run/$2.rx.time" ] && cpus[$1.rx]+="$(cpu "$2.rx") " && peaks[$1.rx]+="$(peak_mib "$2.rx") "
    rm -f "$work/run/$2".*
}

for ((run = 1; run <= runs; run++)); do
    echo "Run $run of $runs ..." >&2
    note rx_l rxl "$(rx_lanfile "$big" rxl)"
    note rx_n rxn "$(rx_netcat "$big" rxn)"
    note tcp tcp "$(ceiling tcp)"
    note whole_l wl "$(whole_lanfile "$big" wl)"
    note whole_n wn "$(whole_netcat "$big" wn)"
    note mib_l ml "$(whole_lanfile "$work/src/one-mib.bin" ml)"
    note idle_l il "$(whole_lanfile "$work/src/empty.bin" il)"
    note small_l sl "$(small_lanfile sl)"
    note small_n sn "$(small_netcat sn)"
    note rx_lf rxlf "$(rx_lanfile "$big" rxlf fsync)"
    note small_lf slf "$(small_lanfile slf fsync)"
    note eight_l el "$(eight_lanfile el)"
    note eight_n en "$(eight_netcat en)"
    note nc_into_l nl "$(sender_into_lanfile nl nc -N 127.0.0.1 @PORT@)"
    note stalled_l st "$(stalled_lanfile st)"
    if [ -n "$cli" ]; then
        note cli_l cl "$(sender_into_lanfile cl "$cli" send --port @PORT@ 127.0.0.1 "$big")"
        note cli_p cp "$(piped=1 sender_into_lanfile cp "$cli" send --port @PORT@ 127.0.0.1 - --name big.bin)"
        note nc_p np "$(piped=1 sender_into_lanfile np nc -N 127.0.0.1 @PORT@)"
        note small_c sc "$(small_cli sc)"
        note small_u su "$(small_cli su --parallel 1 --confirm-timeout 0)"
    fi
done

# --- the table -------------------------------------------------------------------------------

med() { echo "${1:-}" | median; }
mibps() { awk -v mib="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", mib / s; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
met() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 >= t + 0) ? "met" : "MISSED" }'; }

rx_l=$(med "${seconds[rx_l]}"); rx_n=$(med "${seconds[rx_n]}")
whole_l=$(med "${seconds[whole_l]}"); whole_n=$(med "${seconds[whole_n]}")
small_l=$(med "${seconds[small_l]}"); small_n=$(med "${seconds[small_n]}")
rx_lf=$(med "${seconds[rx_lf]}"); small_lf=$(med "${seconds[small_lf]}")
eight_l=$(med "${seconds[eight_l]}"); eight_n=$(med "${seconds[eight_n]}")
nc_into_l=$(med "${seconds[nc_into_l]}")
stalled_l=$(med "${seconds[stalled_l]}")
tcp=$(med "${seconds[tcp]}")
of_ceiling=$(awk -v c="$tcp" -v s="$rx_l" -v m="$big_mib" 'BEGIN { if (c > 0 && s > 0) printf "%.0f", 100 * m / s / c; else print "-" }')

tx_idle=$(med "${peaks[idle_l.tx]}"); tx_big=$(med "${peaks[whole_l.tx]}")
rx_mib=$(med "${peaks[mib_l.rx]}"); rx_big=$(med "${peaks[whole_l.rx]}")
tx_growth=$(awk -v a="$tx_big" -v b="$tx_idle" 'BEGIN { printf "%.1f", a - b }')
rx_growth=$(awk -v a="$rx_big" -v b="$rx_mib" 'BEGIN { printf "%.1f", a - b }')
tx_allow=16

rx_speed=$(ratio "$rx_n" "$rx_l"); whole_speed=$(ratio "$whole_n" "$whole_l")
small_rate_l=$(awk -v s="$small_l" 'BEGIN { printf "%.0f", 1000 / s }')
small_rate_n=$(awk -v s="$small_n" 'BEGIN { printf "%.0f", 1000 / s }')
eight_speed=$(ratio "$eight_n" "$eight_l")

cat <<EOF

Benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr), files in $(df --output=source "$work" | tail -1) ($(findmnt -no FSTYPE -T "$work")); medians of $runs runs.

| case | lanfile | netcat | lanfile vs netcat | target | |
| --- | --- | --- | --- | --- | --- |
| receiving ${big_mib} MiB from the same feeder, MiB/s | $(mibps "$big_mib" "$rx_l") | $(mibps "$big_mib" "$rx_n") | ${rx_speed}x as fast | 1.5x | $(met "$rx_speed" 1.5) |
| receiver CPU s / peak MiB | $(med "${cpus[rx_l.rx]}") / $(med "${peaks[rx_l.rx]}") | $(med "${cpus[rx_n.rx]}") / $(med "${peaks[rx_n.rx]}") | | | |
| one loopback TCP stream of ${big_mib} MiB between two iperf3, MiB/s; receiving as a share of it | $tcp; ${of_ceiling} % | | | 70 % | $(met "$of_ceiling" 70) |
| whole transfer of ${big_mib} MiB, s (MiB/s) | $whole_l ($(mibps "$big_mib" "$whole_l")) | $whole_n ($(mibps "$big_mib" "$whole_n")) | ${whole_speed}x as fast | 1.2x | $(met "$whole_speed" 1.2) |
| sender CPU s / peak MiB | $(med "${cpus[whole_l.tx]}") / $tx_big | $(med "${cpus[whole_n.tx]}") / $(med "${peaks[whole_n.tx]}") | | | |
| receiver CPU s / peak MiB | $(med "${cpus[whole_l.rx]}") / $rx_big | $(med "${cpus[whole_n.rx]}") / $(med "${peaks[whole_n.rx]}") | | | |
| 1000 files of 4 KiB, one connection each, each confirmed, one at a time, files/s | $small_rate_l | $small_rate_n | $(ratio "$small_rate_l" "$small_rate_n")x | | |
| of which the sender alone, s for 1000 files | $(med "${reading[small_l]}") | | | | |
| CPU s for 1000 files: receiver / sender | $(med "${cpus[small_l.rx]}") / $(med "${cpus[small_l.tx]}") | | | | |
| with --fsync: receiving ${big_mib} MiB, MiB/s / 1000 files of 4 KiB, files/s | $(mibps "$big_mib" "$rx_lf") / $(awk -v s="$small_lf" 'BEGIN { printf "%.0f", 1000 / s }') | | without: $(mibps "$big_mib" "$rx_l") / $small_rate_l | | |
| 8 transfers of 128 MiB at once, MiB/s together | $(mibps 1024 "$eight_l") | $(mibps 1024 "$eight_n") | ${eight_speed}x as fast | 1.1x | $(met "$eight_speed" 1.1) |
| sender peak MiB: idle (empty file) / ${big_mib} MiB file, growth | $tx_idle / $tx_big, +$tx_growth | | | within +$tx_allow | $(awk -v g="$tx_growth" -v t="$tx_allow" 'BEGIN { print (g <= t) ? "met" : "MISSED" }') |
| receiver peak MiB: 1 MiB / ${big_mib} MiB file, growth | $rx_mib / $rx_big, +$rx_growth | | | within 2 | $(awk -v g="$rx_growth" 'BEGIN { print (g <= 2 && g >= -2) ? "met" : "MISSED" }') |
| $stalled_peers stalled peers: receiver memory over idle, KiB each | $stalled_l | | | 64 KiB each | $(awk -v v="$stalled_l" 'BEGIN { print (v <= 64) ? "met" : "MISSED" }') |
EOF
if [ -n "$cli" ]; then
    cli_l=$(med "${seconds[cli_l]}")
    cli_p=$(med "${seconds[cli_p]}")
    nc_p=$(med "${seconds[nc_p]}")
    small_c=$(awk -v s="$(med "${seconds[small_c]}")" 'BEGIN { if (s > 0) printf "%.0f", 1000 / s; else print "-" }')
    small_u=$(awk -v s="$(med "${seconds[small_u]}")" 'BEGIN { if (s > 0) printf "%.0f", 1000 / s; else print "-" }')
    cat <<EOF
| lanfile-cli send ${big_mib} MiB into lanfile's receiver, s / sender peak MiB | $cli_l / $(med "${peaks[cli_l.tx]}") | nc -N: $nc_into_l / $(med "${peaks[nc_into_l.tx]}") | $(ratio "$nc_into_l" "$cli_l")x as fast | | |
| lanfile-cli send - of ${big_mib} MiB from a pipe (spooled, then sent), s / sender peak MiB | $cli_p / $(med "${peaks[cli_p.tx]}") | nc -N from a pipe: $nc_p / $(med "${peaks[nc_p.tx]}") | $(ratio "$nc_p" "$cli_p")x as fast | | |
| 1000 files of 4 KiB, lanfile-cli send into lanfile-cli receive, each confirmed, 4 at once (the default), files/s | $small_c | | | 10000 files/s | $(met "$small_c" 10000) |
| the same one at a time and not confirmed (--parallel 1 --confirm-timeout 0, as send did before), files/s | $small_u | | | | |
| CPU s for 1000 confirmed files: receiver / sender | $(med "${cpus[small_c.rx]}") / $(med "${cpus[small_c.tx]}") | | | | |
EOF
else
    echo "| lanfile-cli send | not built | | | | |"
fi
