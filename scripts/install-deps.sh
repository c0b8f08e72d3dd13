#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing lanfile need, when they
# are missing. Usage: scripts/install-deps.sh run|test
set -euo pipefail

build_packages=(g++ cmake ninja-build qt6-base-dev libcli11-dev pkg-config libavahi-client-dev)
test_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev netcat-openbsd socat
               xvfb xauth xdotool x11-utils imagemagick clang-14 libclang-rt-14-dev iproute2
               util-linux procps clang-format-14 dbus avahi-daemon avahi-utils)

case "${1:-run}" in
    run) wanted=("${build_packages[@]}") ;;
    test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
