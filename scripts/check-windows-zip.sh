#!/usr/bin/env bash
# Checks the Windows build in BUILD (default build/windows): every program imports only
# DLLs that come with Windows itself; and, once lanfile-cli.exe builds, its zip holds just
# the program, the README and the licence, and the program from the zip prints the
# project's version under Wine (in WINEPREFIX, which scripts/test-windows.sh makes).
# Ends with "windows checks: N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/windows}
passed=0
failed=0
check() {  # check WHAT COMMAND...: runs the command, counts and reports its outcome
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $what"
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
    fi
}

# The DLLs that every Windows 10 and 11 has; anything else would have to ship beside the
# program.
system_dlls='^(kernel32|ws2_32|advapi32|shell32|user32|msvcrt|ole32|shlwapi|gdi32|comctl32|comdlg32|iphlpapi|mswsock|bcrypt|ntdll)\.dll$'
imports_only_system_dlls() {
    local exe=$1 names bad
    names=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
    [ -n "$names" ] || { echo "  no import table read from $exe"; return 1; }
    bad=$(tr 'A-Z' 'a-z' <<<"$names" | grep -Ev "$system_dlls" || true)
    [ -z "$bad" ] || { echo "  $exe imports $(tr '\n' ' ' <<<"$bad")"; return 1; }
}
# The linker's defaults give every program address space randomisation (high entropy too)
# and non-executable data.
hardened() {
    local flags
    flags=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^DllCharacteristics[[:space:]]*//p')
    (( (16#$flags & 0x0160) == 0x0160 )) || { echo "  $1: DllCharacteristics $flags"; return 1; }
}

shopt -s nullglob
programs=("$dir"/bin/*.exe)
[ ${#programs[@]} -gt 0 ] || { echo "no program in $dir/bin"; exit 1; }
for exe in "${programs[@]}"; do
    check "$(basename "$exe") imports only Windows' own DLLs" imports_only_system_dlls "$exe"
    check "$(basename "$exe") has ASLR and DEP" hardened "$exe"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
name="lanfile-cli-$version-windows-x86_64"
zip="$dir/$name.zip"
if [ ! -f "$dir/bin/lanfile-cli.exe" ]; then
    echo "SKIPPED: the zip and lanfile-cli.exe --version: lanfile-cli.exe is not built yet"
else
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    listing() { unzip -Z1 "$zip" | sort | tr '\n' ' '; }
    expected="$name/ $name/LICENSE.txt $name/README.txt $name/lanfile-cli.exe $name/lanfile.exe "
    check "the zip holds the two programs, the README and the licence" \
        test "$(listing 2>/dev/null)" = "$expected"
    unzip -q "$zip" -d "$unpacked"
    check "the README names the firewall rule" grep -q \
        'netsh advfirewall firewall add rule name="lanfile" dir=in action=allow protocol=TCP localport=5002' \
        "$unpacked/$name/README.txt"
    check "the licence is the project's" cmp -s LICENSE "$unpacked/$name/LICENSE.txt"
    check "the zip's program imports only Windows' own DLLs" \
        imports_only_system_dlls "$unpacked/$name/lanfile-cli.exe"
    shown=$(cmake/WineRun.sh "$unpacked/$name/lanfile-cli.exe" --version 2>&1 | tr -d '\r' || true)
    check "lanfile-cli.exe --version under Wine prints $version ($shown)" \
        grep -q "^lanfile-cli $version " <<<"$shown"
fi
echo "windows checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
