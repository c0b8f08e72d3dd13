#!/usr/bin/env bash
# Checks that the code shared by both systems compiles for Windows as it stands: every .cpp
# of the folders below, less their entry points, goes through the Windows cross compiler
# with -fsyntax-only, with no include path but the platform layer's headers and the checked
# folders' own. Those files include no system header themselves, so this needs none of
# Windows' platform implementations: it shows that the system calls stay behind src/platform.
# Usage: scripts/check-windows-syntax.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows-check

# The folders whose files are shared by both systems (a folder's own files only: the
# platform layer's posix/ is one system's), and the files of them that are one system's
# entry point (a main) rather than shared code.
folders=(src/platform src/transfer src/window_steps src/cli)
entry_points=(src/cli/main.cpp)

compiler=x86_64-w64-mingw32-g++-posix
# The flags of every build (the CMake options target), warnings as errors.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion
       -Wsign-conversion -Werror)
for folder in "${folders[@]}"; do flags+=("-I$folder"); done
# The command line also reads the peer list's plain headers (discovery's own files, with the
# responder's client library, are one system's) and CLI11's, which lie in /usr/include
# beside the build system's C library: through a folder that holds only a link to them.
flags+=(-Isrc/discovery)
cli11=$(mktemp -d)
trap 'rm -rf "$cli11"' EXIT
ln -s /usr/include/CLI "$cli11/CLI"
flags+=(-isystem "$cli11")

files=()
for folder in "${folders[@]}"; do
    for file in "$folder"/*.cpp; do
        for entry in "${entry_points[@]}"; do
            [ "$file" = "$entry" ] && continue 2
        done
        files+=("$file")
    done
done

log=$(mktemp)
trap 'rm -f "$log"; rm -rf "$cli11"' EXIT
# One compiler per file, as many at once as there are cores; each failure's output whole.
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 1 bash -c '
        out=$("$0" "$@" 2>&1) || { printf "%s\n%s\n" "FAILED: ${*: -1}" "$out"; exit 1; }' \
        "$compiler" "${flags[@]}" >"$log" 2>&1; then
    cat "$log"
    echo "windows syntax: $(grep -c '^FAILED: ' "$log") of ${#files[@]} files do not compile for Windows"
    exit 1
fi
echo "windows syntax: all ${#files[@]} files of ${folders[*]} compile for Windows"
