#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing lanfile need, when they
# are missing. Usage: scripts/install-deps.sh run|test|windows|windows-check
set -euo pipefail

# Building and running: the window's face (the metrics its layout was made for) and Qt's
# own translations come with the program.
build_packages=(g++ cmake ninja-build qt6-base-dev libcli11-dev fonts-liberation2
                qt6-translations-l10n pkg-config libavahi-client-dev)
# Testing: the package is built and checked (dpkg-dev, lintian, desktop-file-utils,
# appstream, man-db), the file dialog is read under a Russian locale (locales) and gets
# pasted paths (xclip), the layout is tried with DejaVu alone (fonts-dejavu-core, fontconfig)
# and under the desktop's Qt styles (adwaita-qt6, qt6-gtk-platformtheme); the benchmark
# (bench/run.sh) measures beside netcat and iperf3 with /usr/bin/time (netcat-openbsd,
# iperf3, time).
test_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev netcat-openbsd socat
               xvfb xauth xdotool xclip x11-utils imagemagick clang-14 libclang-rt-14-dev
               iproute2 util-linux procps clang-format-14 dpkg-dev lintian desktop-file-utils
               appstream man-db locales fonts-dejavu-core fontconfig dbus avahi-daemon
               avahi-utils adwaita-qt6 qt6-gtk-platformtheme iperf3 time)

# The Windows build (scripts/build-windows.sh): the cross compiler with the posix thread
# model (the one with std::thread), Wine to run its tests and programs (64-bit only), the
# tools for its resources and its installer; its window is driven on a display of its own
# (xvfb, xdotool, x11-utils, python3-xlib for drops, imagemagick for screenshots). CLI11's
# headers come from libcli11-dev above.
windows_packages=(cmake ninja-build libcli11-dev googletest g++-mingw-w64-x86-64-posix
                  mingw-w64-tools wine wine64 nsis zip unzip xvfb xauth xdotool x11-utils
                  python3-xlib imagemagick)

# The check that the shared code compiles for Windows (scripts/check-windows-syntax.sh).
windows_check_packages=(g++-mingw-w64-x86-64-posix)

case "${1:-run}" in
    run) wanted=("${build_packages[@]}") ;;
    test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
    windows) wanted=("${windows_packages[@]}") ;;
    windows-check) wanted=("${windows_check_packages[@]}") ;;
    *) echo "usage: $0 run|test|windows|windows-check" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Missing packages, and neither root nor sudo to install them. Run as root:" >&2
        echo "apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    sudo="sudo"
fi
echo "Installing missing packages: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
