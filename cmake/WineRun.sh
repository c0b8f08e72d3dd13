#!/bin/sh
# Runs a Windows program of the build under Wine (64-bit), quietly, in the prefix named by
# WINEPREFIX: the one that scripts/test-windows.sh makes and removes around a test run.
# Without one it refuses, rather than making or changing a prefix in the user's home.
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
    echo "WineRun.sh: no Wine prefix (WINEPREFIX); run the Windows tests through" \
        "scripts/test-windows.sh" >&2
    exit 125
fi
export WINEDEBUG="${WINEDEBUG:--all}"
# Debian keeps the 64-bit loader off PATH; the "wine" launcher finds it too, but warns on
# every start that the 32-bit half is missing.
if [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
