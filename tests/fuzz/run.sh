#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for its share of a bounded time over
# its seed corpus: receive_wire and receive_file 40 % each, peer_text 20 %. A crash, leak,
# sanitizer report, broken check, an input slower than the time-out or memory past the
# limit ends the run with a non-zero exit; the input that caused it is kept in
# <build>/findings/<target>/ (add it to the target's seed corpus once mended). Prints each
# target's inputs per second.
# Usage: tests/fuzz/run.sh [build folder] [seconds] [more libFuzzer flags...]
#   FUZZ_TARGETS="receive_wire" tests/fuzz/run.sh build/test-fuzz 600   (one target, longer)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/test-fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=${FUZZ_TARGETS:-receive_wire receive_file peer_text}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DLANFILE_FUZZ=ON -DLANFILE_WERROR=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
share() {  # share TARGET: its part of the time, in whole seconds, at least 1
    local percent
    case "$1" in
        peer_text) percent=20 ;;
        *) percent=40 ;;
    esac
    [ "$(wc -w <<<"$targets")" -gt 1 ] || percent=100
    echo $(((seconds * percent + 99) / 100))
}
status=0
for target in $targets; do
    seeds=tests/fuzz/corpus
    flags=()
    case "$target" in
        peer_text) seeds=tests/fuzz/corpus-text ;;
        # Its own run is short enough that the entropic schedule's bookkeeping would take
        # most of the time.
        receive_wire) flags=(-entropic=0) ;;
    esac
    # New inputs go to a folder of the build; the committed seeds are only read.
    mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
    time=$(share "$target")
    log="$dir/fuzz-$target.log"
    # Inputs of up to 4 KiB: the line cap is reached through the inputs' short caps (the
    # seeds at the full cap replay whole in the test builds). -rss_limit_mb and
    # -malloc_limit_mb catch memory that grows with the input (ASan's quarantine takes about
    # 300 MB of the limit by itself).
    if "$dir/bin/${target}_fuzzer" "$dir/corpus/$target" "$seeds" \
        -max_total_time="$time" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
        -max_len=4096 -artifact_prefix="$dir/findings/$target/" -print_final_stats=1 \
        "${flags[@]}" "$@" >"$log" 2>&1; then
        # The last status line: "#N ... cov: E ... exec/s: R ..." ("#N: ... exec/s R" with
        # -fork).
        last=$(grep -E '^#[0-9]+.*exec/s:? [0-9]+' "$log" | tail -n 1 || true)
        runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
        persecond=$(sed -nE 's/.*exec\/s:? ([0-9]+).*/\1/p' <<<"$last")
        edges=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
        echo "fuzz $target: no finding in $time s: ${runs:-?} inputs, ${persecond:-?} a second, ${edges:-?} edges"
    else
        tail -n 80 "$log"
        echo "fuzz $target: FINDING, see $log; the input is in $dir/findings/$target/" >&2
        status=1
    fi
done
exit $status
