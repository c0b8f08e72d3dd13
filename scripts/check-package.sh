#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (cpack -G DEB) and checks it
# without installing it: lintian finds no error and no warning; it is laid out for /usr
# whatever the build's prefix; its programs are hardened; extracted with dpkg-deb -x, its
# programs answer --version, its desktop entry, metainfo and man pages pass their
# validators, its Depends name Qt and the font, its icon files have their sizes, and the
# window's class is the entry's StartupWMClass. Usage: scripts/check-package.sh BUILD_FOLDER
# Prints one line per check and "package checks: N passed, M failed"; exits 1 on a failure.
set -uo pipefail
build=${1:?usage: $0 BUILD_FOLDER}
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)/\1/p' "$build/CMakeCache.txt")
work=$(mktemp -d "/tmp/lanfile-package-$$-XXXXXX")
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    local output
    if output=$("$@" 2>&1); then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        sed 's/^/    /' <<<"$output"
        failed=$((failed + 1))
    fi
}
skip() { echo "SKIPPED: $1"; }
contains() { grep -qF -- "$2" <<<"$1" || { echo "expected '$2' in: $1"; return 1; }; }

if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    echo "package checks: 0 passed, 1 failed"
    exit 1
fi
deb=$(ls "$work"/out/*.deb)
root="$work/root"
dpkg-deb -x "$deb" "$root"
fields=$(dpkg-deb -f "$deb" Package Version Depends Recommends)

check "package version is the project's ($version)" contains "$fields" "Version: $version"

# Errors and warnings fail; informational tags are shown (README's packaging section gives
# the reason for each that is expected).
lintian_clean() {
    local status=0
    lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log"
    return "$status"
}
if command -v lintian >/dev/null; then
    check "lintian: no error, no warning" lintian_clean
    grep '^I: ' "$work/lintian.log" | sed 's/^/    /' || true
else
    echo "FAIL: lintian is missing (scripts/install-deps.sh test installs it)"
    failed=$((failed + 1))
fi

only_under_usr() {  # /usr/local (a build's default prefix) included
    local stray
    stray=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -vE '^\./(usr/)?$' |
        grep -vE '^\./usr/(bin|lib|share)/' || true)
    [ -z "$stray" ] || { echo "outside /usr/{bin,lib,share}: $stray"; return 1; }
}
check "laid out for /usr" only_under_usr
depends=$(dpkg-deb -f "$deb" Depends)
check "Depends names Qt" contains "$depends" "libqt6widgets6"
check "Depends names the font" contains "$depends" "fonts-liberation2"

cli_version() { contains "$("$root/usr/bin/lanfile-cli" --version)" "lanfile-cli $version (network layer 8.0.25)"; }
check "extracted lanfile-cli --version" cli_version
window_version() {
    contains "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/lanfile" --version)" \
        "lanfile $version (network layer 8.0.25)"
}
check "extracted lanfile --version, without a display" window_version

# Position-independent, relocations read-only and bound at start, fortified calls and the
# stack protector: what the hardening flags leave in a program.
hardened() {
    local program headers symbols
    for program in lanfile lanfile-cli; do
        headers=$(readelf -h -l -d "$root/usr/bin/$program")
        symbols=$(readelf --dyn-syms -W "$root/usr/bin/$program")
        contains "$headers" "DYN (Position-Independent Executable file)" &&
            contains "$headers" "GNU_RELRO" && contains "$headers" "BIND_NOW" &&
            contains "$symbols" "__stack_chk_fail" && grep -qE '__[a-z]+_chk@' <<<"$symbols" ||
            { echo "in $program"; return 1; }
    done
}
check "programs hardened (PIE, RELRO, bind now, stack protector, fortified calls)" hardened
stripped() {
    local program
    for program in lanfile lanfile-cli; do
        ! readelf -S -W "$root/usr/bin/$program" | grep -qE ' \.(symtab|comment|debug_info) ' ||
            { echo "$program keeps symbols or a .comment"; return 1; }
    done
}
check "programs stripped" stripped
changelog_current() {  # the latest entry is this version's
    contains "$(gzip -dc "$root/usr/share/doc/lanfile/changelog.gz" | head -n1)" "lanfile ($version)"
}
check "changelog.gz's latest entry is $version" changelog_current

desktop="$root/usr/share/applications/lanfile.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"
check "metainfo release is $version" grep -q "<release version=\"$version\"" "$metainfo"

renders() {  # the page renders, groff has nothing to warn about, and it names the program
    local text
    text=$(MANWIDTH=80 man --warnings -l "$1" 2>"$work/man.err") || return 1
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; return 1; }
    contains "$text" "$2"
}
for page in lanfile lanfile-cli; do
    check "man -l $page.1.gz" renders "$root/usr/share/man/man1/$page.1.gz" "$page"
done

completion="$root/usr/share/bash-completion/completions/lanfile-cli"
check "bash completion parses" bash -n "$completion"
# Every option lanfile-cli offers is in its man page and its completion.
options_documented() {
    local command option missing=""
    for command in send receive peers; do
        for option in $("$root/usr/bin/lanfile-cli" "$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
            zgrep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$root/usr/share/man/man1/lanfile-cli.1.gz" ||
                missing+=" $command $option (man page)"
            grep -qF -- "$option" "$completion" || missing+=" $command $option (completion)"
        done
    done
    [ -z "$missing" ] || { echo "not documented:$missing"; return 1; }
}
check "every lanfile-cli option in the man page and the completion" options_documented
unit="$root/usr/lib/systemd/user/lanfile-receive.service"
check "user unit runs the installed lanfile-cli receive" grep -q '"/usr/bin/lanfile-cli" receive' "$unit"

icon_sizes() {
    local size actual
    [ -s "$root/usr/share/icons/hicolor/scalable/apps/lanfile.svg" ] || return 1
    for size in 16 22 24 32 48 64 128 256; do
        actual=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/lanfile.png")
        [ "$actual" = "${size}x${size}" ] || { echo "${size}: $actual"; return 1; }
    done
}
if command -v identify >/dev/null; then check "icon files in their sizes" icon_sizes; else skip "identify (imagemagick) is missing"; fi

# The window's class on X, read from the running extracted program. It listens on 5002,
# so it runs in a network namespace of its own (root), on an X server of its own. check
# runs it in a subshell: it ends what it started itself.
window_class() {
    local number class wanted xvfb lanfile result=1
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    number=$(head -n1 "$work/display")
    if [ -n "$number" ]; then
        mkdir -p "$work/home"
        DISPLAY=":$number" HOME="$work/home" unshare -n "$root/usr/bin/lanfile" \
            >"$work/lanfile.log" 2>&1 </dev/null &
        lanfile=$!
        for _ in $(seq 100); do
            class=$(DISPLAY=":$number" xdotool search --name '^Form1$' 2>/dev/null | head -n1 |
                xargs -r -I{} env DISPLAY=":$number" xprop -id {} WM_CLASS 2>/dev/null)
            [ -n "$class" ] && break
            sleep 0.1
        done
        wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
        if contains "$class" "\"$wanted\""; then result=0; else cat "$work/lanfile.log"; fi
        kill "$lanfile"
        wait "$lanfile"
    else
        echo "Xvfb did not start"
    fi
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null
    return $result
}
if [ "$(id -u)" -ne 0 ]; then
    skip "the window's class: needs root for a network namespace of its own"
elif ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v xprop >/dev/null; then
    skip "the window's class: needs Xvfb, xdotool and xprop"
else
    check "window class is the entry's StartupWMClass" window_class
fi

echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
