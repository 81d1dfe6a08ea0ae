#!/usr/bin/env bash
# Builds the Debian package of Corvane Rizu from a Release build:
# build/corvane-rizu_<version>_<arch>.deb, installed with
#   apt install ./build/corvane-rizu_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh -DRIZU_BUILD_TESTS=OFF
cmake --build build --target package
ls -1 "$PWD"/build/corvane-rizu_*.deb
