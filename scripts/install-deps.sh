#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the host checks use.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

build_packages=(
    g++ cmake ninja-build pkg-config ccache juce-modules-source
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxrender-dev libxcursor-dev libpng-dev libjpeg62-turbo-dev
    zlib1g-dev libflac-dev libvorbis-dev libogg-dev libfftw3-dev libcli11-dev
    # the Debian package: dpkg-shlibdeps reads its dependencies off the binaries
    dpkg-dev file
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
    # the end-to-end drive of the Standalone: real pointer and key events, screen grabs
    xdotool imagemagick
    ardour jackd2 alsa-utils sox
    # the LV2 in real time: jalv, and a JACK player for the voice played into it
    jalv sndfile-tools
    # clang and its sanitiser and libFuzzer runtimes, for scripts/fuzz.sh
    clang libclang-rt-14-dev
    # the installed package's checks: its manual page and its desktop entry
    man-db desktop-file-utils
)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--with-tests" ]; then
    wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# npm fetches the editor's typefaces. A machine may already have it from a
# Node.js of its own (with no Debian package of that name); only add Debian's
# when there is no npm at all.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# jackd2 asks whether to enable real-time scheduling; answer it in advance.
echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
apt-get install -y -q --no-install-recommends "${missing[@]}"
