#!/usr/bin/env bash
# Cross-builds the Windows programs (64-bit, statically linked) into build/windows:
# lanfile-cli.exe lands in build/windows/bin/, and its zip beside the build
# (lanfile-cli-VERSION-windows-x86_64.zip). Installs the cross compiler and Wine when they
# are missing. Extra arguments go to CMake's configure step (-DBUILD_TESTING=OFF builds the
# programs alone).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows

dir=build/windows
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsToolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"

if [ ! -f "$dir/bin/lanfile-cli.exe" ]; then
    echo "lanfile-cli.exe was not built" >&2
    exit 1
fi
cmake --build "$dir" --target windows_zip >/dev/null
echo "built $dir/bin/lanfile-cli.exe and $(ls "$dir"/lanfile-cli-*-windows-x86_64.zip)"
