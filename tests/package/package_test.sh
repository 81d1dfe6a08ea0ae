#!/usr/bin/env bash
# The Debian package as a user meets it: built with CPack from the build
# folder, its file list and dependencies checked, installed with apt, and then
# the plug-ins found by JUCE's host loader and by a headless Ardour in the
# system folders (with an empty home), the Standalone started from its
# desktop entry's command, and `man rizu` read. The package is removed again
# at the end unless it was installed before the test.
#
#   package_test.sh <build folder> <host_loader> <ardour_host.sh> <ardour_host.lua> <LV2 URI>
#
# Exit 0: passed. 77: not root, or no dpkg/apt (installing needs both).
# Anything else: failed, with one "package_test: FAIL" line last.

set -u

readonly skipStatus=77

fail()
{
    echo "package_test: FAIL $*"
    exit 1
}

[ $# -eq 5 ] || fail "usage: $0 <build folder> <host_loader> <ardour_host.sh> <ardour_host.lua> <LV2 URI>"
build=$1 hostLoader=$2 ardourHost=$3 ardourLua=$4 lv2Uri=$5

if [ "$(id -u)" -ne 0 ]; then
    echo "package_test: SKIP installing a package needs root"
    exit $skipStatus
fi
for tool in dpkg-deb dpkg-shlibdeps apt-get cpack man desktop-file-validate; do
    command -v "$tool" > /dev/null || { echo "package_test: SKIP $tool is not installed"; exit $skipStatus; }
done

work=$(mktemp -d /tmp/rizu-package.XXXXXX) || fail "cannot create a temporary folder"
installedBefore=false
dpkg-query -W -f='${Status}' corvane-rizu 2> /dev/null | grep -q 'install ok installed' && installedBefore=true
standalonePid=

cleanUp()
{
    [ -n "$standalonePid" ] && kill "$standalonePid" 2> /dev/null
    if [ "$installedBefore" = false ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q corvane-rizu > /dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 1' INT TERM

# 1. The package, made from the build folder as `--target package` makes it.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
    || fail "cpack failed: $(tail -3 "$work/cpack.log" | tr '\n' ' ')"
deb=$(ls "$work"/out/corvane-rizu_*.deb 2> /dev/null | head -1)
[ -n "$deb" ] || fail "cpack wrote no corvane-rizu_*.deb"
echo "package_test: built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

# 2. What it holds: everything under /usr, in the folders Debian's hosts,
#    menus and man search.
dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sed 's|^\./|/|; s| -> .*||' > "$work/files"
expected=(
    "/usr/bin/rizu"
    "/usr/bin/corvane-rizu"
    "/usr/lib/vst3/Corvane Rizu.vst3/Contents/x86_64-linux/Corvane Rizu.so"
    "/usr/lib/lv2/Corvane Rizu.lv2/manifest.ttl"
    "/usr/lib/lv2/Corvane Rizu.lv2/dsp.ttl"
    "/usr/share/applications/org.corvane.rizu.desktop"
    "/usr/share/icons/hicolor/scalable/apps/org.corvane.rizu.svg"
    "/usr/share/metainfo/org.corvane.rizu.metainfo.xml"
    "/usr/share/man/man1/rizu.1.gz"
    "/usr/share/doc/corvane-rizu/copyright"
    "/usr/share/doc/corvane-rizu/OFL-DM-Sans.txt"
    "/usr/share/doc/corvane-rizu/OFL-Geist-Mono.txt"
)
for file in "${expected[@]}"; do
    grep -qxF "$file" "$work/files" || fail "the package has no $file"
done
outside=$(grep -v -e '^/usr/' -e '^/$' "$work/files" | head -3)
[ -z "$outside" ] || fail "the package puts files outside /usr: $outside"
grep -q '^/usr/lib/lv2/Corvane Rizu.lv2/.*\.so$' "$work/files" || fail "the LV2 bundle has no binary"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libfftw3-double3 libfreetype6 libasound2 libflac12; do
    [[ $depends == *"$library"* ]] || fail "the package does not depend on $library (Depends: $depends)"
done
echo "package_test: Depends: $depends"

# 3. Installed the way a user installs it.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" > "$work/apt.log" 2>&1 \
    || fail "apt-get install failed: $(tail -2 "$work/apt.log" | tr '\n' ' ')"
dpkg-query -W -f='${Status}' corvane-rizu | grep -q 'install ok installed' || fail "dpkg does not list the package as installed"

# An empty home: nothing there can stand in for the system folders.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
unset LV2_PATH VST3_PATH

# 4. JUCE's host loader, looking where hosts look by default.
"$hostLoader" --installed "$lv2Uri" > "$work/loader.log" 2>&1 || { cat "$work/loader.log"; fail "the host loader failed on the installed plug-ins"; }
grep -q '^host_loader: VST3 found at /usr/lib/vst3/' "$work/loader.log" || fail "the host loader did not find the VST3 in /usr/lib/vst3"
grep -q '^host_loader: LV2 found at /usr/lib/lv2/' "$work/loader.log" || fail "the host loader did not find the LV2 in /usr/lib/lv2"
echo "package_test: $(grep -c ' ok: ' "$work/loader.log") formats loaded from the system folders by JUCE's host"

# 5. A headless Ardour session with the installed bundles (and the installed rizu for its voice).
lv2Binary=$(grep '^/usr/lib/lv2/Corvane Rizu.lv2/.*\.so$' "$work/files" | head -1)
bash "$ardourHost" "$ardourLua" "/usr/lib/vst3/Corvane Rizu.vst3/Contents/x86_64-linux/Corvane Rizu.so" \
    "$lv2Binary" "$lv2Uri" /usr/bin/rizu > "$work/ardour.log" 2>&1
status=$?
if [ $status -eq 77 ]; then
    echo "package_test: Ardour session skipped: $(tail -1 "$work/ardour.log")"
elif [ $status -ne 0 ]; then
    tail -15 "$work/ardour.log"
    fail "Ardour did not run the installed plug-ins"
else
    echo "package_test: Ardour: $(tail -1 "$work/ardour.log")"
fi

# 6. The desktop entry and the program it starts.
desktop=/usr/share/applications/org.corvane.rizu.desktop
desktop-file-validate "$desktop" || fail "$desktop does not validate"
command=$(sed -n 's/^Exec=//p' "$desktop")
command -v "$command" > /dev/null || fail "the desktop entry starts '$command', which is not on the PATH"
if [ -n "${DISPLAY:-}" ]; then
    "$command" > "$work/standalone.log" 2>&1 &
    standalonePid=$!
    sleep 4
    kill -0 "$standalonePid" 2> /dev/null || fail "the Standalone exited at once: $(tail -2 "$work/standalone.log" | tr '\n' ' ')"
    kill "$standalonePid"
    wait "$standalonePid" 2> /dev/null
    standalonePid=
    echo "package_test: the Standalone started from its desktop entry and ran for 4 s"
fi

# 7. The manual page, as `man rizu` shows it.
[ "$(man -w rizu)" = /usr/share/man/man1/rizu.1.gz ] || fail "man -w rizu gives '$(man -w rizu)'"
MANWIDTH=100 man rizu > "$work/man.txt" 2> "$work/man.err" || fail "man rizu failed: $(head -1 "$work/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading" "$work/man.txt" || fail "man rizu has no $heading section"
done
[ ! -s "$work/man.err" ] || fail "man rizu warns: $(head -1 "$work/man.err")"
/usr/bin/rizu --help > "$work/help.txt" || fail "rizu --help failed"
echo "package_test: man rizu shows $(wc -l < "$work/man.txt") lines"

echo "package_test: PASS"
exit 0
