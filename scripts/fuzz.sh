#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, with the address and
# undefined-behaviour sanitisers) and runs each for a bounded time: the state
# restore and the preset files' reader and writer. Fails on any crash, leak,
# sanitiser finding or broken promise the targets check.
#
#   scripts/fuzz.sh [seconds per target]   (default 60; or RIZU_FUZZ_SECONDS)
#
# Findings are kept as build-fuzz/findings/<target>-crash-…; rerun one with
#   build-fuzz/tests/fuzz/rizu_<target>_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${RIZU_FUZZ_SECONDS:-60}}"
build=build-fuzz

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DRIZU_FUZZ=ON -DRIZU_BUILD_TESTS=OFF
cmake --build "$build" -j 2 --target rizu_state_fuzzer rizu_preset_file_fuzzer

# The state fuzzer starts from real states: the seed documents wrapped in the
# framework's envelope (magic number, little-endian length, text, zero byte).
envelope()
{
    local n
    n=$(wc -c < "$1")
    printf '\x56\x43\x32\x21'
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))"
    cat "$1"
    printf '\0'
}
mkdir -p "$build/corpus/state" "$build/corpus/preset_file" "$build/findings"
for xml in tests/fuzz/seeds/state/*.xml; do
    envelope "$xml" > "$build/corpus/state/seed-$(basename "$xml" .xml)"
done
cp tests/fuzz/seeds/preset/* "$build/corpus/preset_file/"

# The preset fuzzer writes and renames a file for every input: on a RAM disk
# when there is one.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch="$(mktemp -d "$scratch_parent/rizu-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# Each run's full log goes to build-fuzz/; only its final figures are shown,
# and the log's end when it finds something.
for target in state preset_file; do
    echo "== rizu_${target}_fuzzer for ${seconds} s"
    log="$build/rizu_${target}_fuzzer.log"
    if ! TMPDIR="$scratch" "$build/tests/fuzz/rizu_${target}_fuzzer" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -dict=tests/fuzz/xml.dict -print_final_stats=1 \
        -artifact_prefix="$build/findings/${target}-" \
        "$build/corpus/$target" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: rizu_${target}_fuzzer found a fault (log: $log)"
        exit 1
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
done
echo "fuzz: no findings"
