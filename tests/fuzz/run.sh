#!/usr/bin/env bash
# Builds the libFuzzer target over the receiving side with clang and runs it for a bounded
# time over the seed corpus. A crash, leak, sanitizer report, broken check, an input slower
# than the time-out or memory past the limit ends the run with a non-zero exit; the input
# that caused it is kept in <build>/findings/ (add it to tests/fuzz/corpus/ once mended).
# Usage: tests/fuzz/run.sh [build folder] [seconds] [more libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/test-fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DLANFILE_FUZZ=ON -DLANFILE_WERROR=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"

# New inputs go to a folder of the build; the committed seeds are only read.
mkdir -p "$dir/corpus" "$dir/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# -max_len lets a line just past the receiver's line cap through; -rss_limit_mb and
# -malloc_limit_mb catch memory that grows with the input (ASan's quarantine takes about
# 300 MB of the limit by itself).
log="$dir/fuzz.log"
if "$dir/bin/receive_fuzzer" "$dir/corpus" tests/fuzz/corpus \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len=70000 -artifact_prefix="$dir/findings/" -print_final_stats=1 "$@" >"$log" 2>&1; then
    grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log"
    echo "fuzz: no finding in $seconds s"
else
    tail -n 80 "$log"
    echo "fuzz: FINDING, see $log; the input is in $dir/findings/" >&2
    exit 1
fi
