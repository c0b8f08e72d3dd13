#!/bin/sh
# Remakes data/windows/lanfile.ico, the Windows build's icon, from the window's own drawing:
# the Linux build's lanfile_icon_export draws the PNGs, scripts/make-windows-icon.py packs
# them. Run it after the drawing (src/ui/ApplicationIcon.cpp) changes, and commit the result:
# the cross build cannot run the Linux drawing.
#   scripts/make-windows-icon.sh [LINUX_BUILD_FOLDER]   (default build/icons)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/icons}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target lanfile_icon_export >/dev/null
drawn=$(mktemp -d)
trap 'rm -rf "$drawn"' EXIT
# Offscreen: drawing needs no display.
QT_QPA_PLATFORM=offscreen "$build/bin/lanfile_icon_export" "$drawn"
python3 "$root/scripts/make-windows-icon.py" "$drawn" "$root/data/windows/lanfile.ico"
echo "wrote data/windows/lanfile.ico"
