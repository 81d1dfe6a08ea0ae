#!/usr/bin/env bash
# Builds and runs the tests under the sanitisers, each in a build folder of
# its own, every object (JUCE's included) instrumented:
#
#   scripts/sanitize.sh address   build-asan/: AddressSanitizer and
#                                 UndefinedBehaviorSanitizer over the unit
#                                 test programs, the soak and the concurrency
#                                 test (ctest, host tests left out)
#   scripts/sanitize.sh thread    build-tsan/: ThreadSanitizer over the
#                                 concurrency test (audio, host and message
#                                 threads on one processor and its editor)
#
# The first finding stops the test program that made it, and the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
case "$kind" in
    address)
        build=build-asan
        sanitizers=address,undefined
        targets=() # every test program: see below
        # The plug-in hosts load the plug-in binaries, which this build does
        # not make; the engine's accuracy tables, the notes evaluation and the
        # editor's pictures measure and show, they do not probe.
        ctestArgs=(-LE hosts -E '^(engine_evaluation|editor_pictures|notes_evaluation)$')
        ;;
    thread)
        build=build-tsan
        sanitizers=thread
        targets=(rizu_concurrency_tests)
        ctestArgs=(-L concurrency)
        ;;
    *)
        echo "usage: $0 address|thread" >&2
        exit 2
        ;;
esac

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros
# -O1: the sanitisers' reports stay exact and the build stays short.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DRIZU_SANITIZE="$sanitizers" -DRIZU_BUILD_TESTS=ON > /dev/null
if [ "${#targets[@]}" -eq 0 ]; then
    mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_tests\): phony$/\1/p' | sort -u)
fi
cmake --build "$build" -j 2 --target "${targets[@]}"

suppressions="$PWD/tests/sanitize"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$suppressions/tsan.supp:print_suppressions=0"
# Shorter soak under the sanitisers: it is the kinds of material that matter here.
export RIZU_SOAK_SECONDS="${RIZU_SOAK_SECONDS:-20}"
xvfb-run -a ctest --test-dir "$build" --output-on-failure -j2 "${ctestArgs[@]}"
