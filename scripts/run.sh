#!/usr/bin/env bash
# Builds lanfile (release) and starts the window program: build/release/bin/lanfile.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
# Without a display the toolkit would abort with advice that does not apply here.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "lanfile: no display to show its window on (DISPLAY and WAYLAND_DISPLAY are unset); without one, use build/release/bin/lanfile-cli (send, receive; --help)" >&2
    exit 1
fi
exec build/release/bin/lanfile
