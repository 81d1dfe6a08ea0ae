#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine with everything the tests need, builds
# the Release tree with its tests and runs the whole suite through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
bash scripts/build.sh -DRIZU_BUILD_TESTS=ON
# A virtual display for the tests that open windows.
xvfb-run -a ctest --test-dir build --output-on-failure -j2
