#!/usr/bin/env bash
# Checks that the tracked sources are formatted and that the code shared by both systems
# compiles for Windows (scripts/check-windows-syntax.sh); builds and runs every test three
# times: plainly, under ThreadSanitizer, and under AddressSanitizer with UBSan
# (build/test-{plain,thread,address}); builds as a Debian packager does and runs the quick
# tests without a network (build/test-packager); builds the release that scripts/run.sh
# starts (build/release) and checks its Debian package; cross-builds the Windows programs
# and runs their quick tests under Wine (build/windows, scripts/test-windows.sh); and fuzzes
# for a minute. Every build treats warnings as errors. Ends with the time each step took and
# one line that counts the passed and failed tests of all builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
passed=0
failed=0
times=()
step_start=$SECONDS
step() {  # step NAME: the time since the last step goes to the summary under NAME
    times+=("$1 $((SECONDS - step_start)) s")
    step_start=$SECONDS
}
# count LOG: adds ctest's "97% tests passed, 3 tests failed out of 114" to the totals
count() {
    local summary total bad
    summary=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$1" | tail -n 1 || true)
    if [ -z "$summary" ]; then
        status=1
        return
    fi
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# The file dialog is read under a Russian locale: make it when it is missing (root only).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' && [ "$(id -u)" -eq 0 ]; then
    localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || echo "could not make the ru_RU.UTF-8 locale"
fi

# Every tracked C++ source as the root .clang-format has it; a difference fails the run.
echo "=== format ==="
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    sources=$(git ls-files '*.cpp' '*.h')
else
    sources=$(find src tests bench -name '*.cpp' -o -name '*.h')
fi
if ! clang-format-14 --dry-run -Werror $sources; then
    echo "format: the places above differ from clang-format-14's output (clang-format-14 -i FILE)"
    status=1
fi
step format
# The code shared by both systems compiles for Windows with only the platform layer's
# headers: no system call has slipped past src/platform.
echo "=== windows syntax ==="
scripts/check-windows-syntax.sh || status=1
step "windows syntax"
for sanitize in plain thread address; do
    dir="build/test-$sanitize"
    flag=""
    [ "$sanitize" = plain ] || flag="$sanitize"
    echo "=== $sanitize build ==="
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLANFILE_SANITIZE="$flag" -DLANFILE_WERROR=ON >/dev/null
    cmake --build "$dir" -j"$jobs"
    step "$sanitize build"
    echo "=== $sanitize tests ==="
    log="$dir/ctest.log"
    if ! ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 | tee "$log"; then
        status=1
    fi
    count "$log"
    step "$sanitize tests"
done

# As a Debian packager builds: build type None and the flags of dpkg-buildflags from the
# environment, read at a fresh configure. CMake reads no CPPFLAGS: they join the compiler
# flags, as Debian's own CMake helper passes them. Warnings are errors here too, so that a
# flag only a packager passes cannot break unseen. Its quick tests then run in a network
# namespace with no route and no resolver, as in a package build.
echo "=== packager build ==="
dir=build/test-packager
if command -v dpkg-buildflags >/dev/null; then
    rm -f "$dir/CMakeCache.txt"
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        -DLANFILE_WERROR=ON >/dev/null
    cmake --build "$dir" -j"$jobs"
    step "packager build"
    echo "=== packager quick tests, without a network ==="
    log="$dir/ctest.log"
    offline=(unshare --net)
    [ "$(id -u)" -eq 0 ] || offline=(unshare --user --map-root-user --net)
    if ! "${offline[@]}" true 2>/dev/null; then
        echo "SKIPPED: no network namespace here: the quick tests run with the machine's network"
        offline=(env)
    fi
    if ! "${offline[@]}" sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh \
        ctest --test-dir "$dir" -L unit -j"$jobs" --output-on-failure --timeout 600 | tee "$log"; then
        status=1
    fi
    count "$log"
    step "packager tests"
else
    echo "SKIPPED: dpkg-buildflags is missing (dpkg-dev): no packager build"
    status=1
fi

# What scripts/run.sh builds: the optimiser warns about things the test builds never show.
# Its Debian package is built and checked too, from the default prefix: a package is laid
# out for /usr whatever the build's prefix.
echo "=== release build ==="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DLANFILE_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
step "release build"
echo "=== package ==="
log=build/release/package-checks.log
scripts/check-package.sh build/release | tee "$log" || status=1
summary=$(grep -E "^package checks: [0-9]+ passed, [0-9]+ failed" "$log" || true)
if [ -z "$summary" ]; then
    status=1
else
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$summary")))
    failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed/\1/' <<<"$summary")))
fi
step package

# The Windows build, cross-compiled, and its quick tests as Windows programs under Wine, under
# code pages 1252 and 1251; then its programs and zip are checked.
# The fuzzing (a minute, on a core or two) runs beside it: they share nothing, and the Windows
# step mostly waits on Wine. Its output follows the Windows step's.
fuzz_log=build/fuzz.log
mkdir -p build
tests/fuzz/run.sh build/test-fuzz 60 >"$fuzz_log" 2>&1 &
fuzz_pid=$!
echo "=== windows ==="
scripts/test-windows.sh || status=1
for log in build/windows/ctest-1252.log build/windows/ctest-1251.log build/windows/window.log; do
    if [ -s "$log" ]; then count "$log"; fi
done
summary=$(grep -E "^windows checks: [0-9]+ passed, [0-9]+ failed" build/windows/checks.log \
    2>/dev/null || true)
if [ -z "$summary" ]; then
    status=1
else
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$summary")))
    failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed/\1/' <<<"$summary")))
fi
# The interop between the systems runs only where the Windows step has a namespace.
summary=$(grep -E "^windows interop: [0-9]+ passed, [0-9]+ failed" build/windows/interop.log \
    2>/dev/null || true)
if [ -n "$summary" ]; then
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$summary")))
    failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed/\1/' <<<"$summary")))
fi
step windows

# The receiving side under libFuzzer: a clang build of the core alone and three targets,
# a minute between them; a crash, leak, sanitizer report or memory blow-up fails it. Each
# target's inputs per second are printed.
echo "=== fuzz ==="
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$fuzz_log"
[ "$fuzz_status" -eq 0 ] || status=1
step "fuzz (beside windows)"
echo "times: $(IFS=,; sed 's/,/, /g' <<<"${times[*]}"), $SECONDS s in all"
echo "all builds: $passed passed, $failed failed"
exit $status
