#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Corvane Rizu, installs the VST3
# and LV2 into this user's plug-in folders, and tunes a file (or the demo).
#   bash scripts/run.sh                 tunes the built-in demo phrase
#   bash scripts/run.sh IN.wav OUT.wav  tunes a file with the default settings
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh -DRIZU_BUILD_TESTS=OFF

artefacts=build/src/plugin/CorvaneRizu_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Corvane Rizu.vst3" "$HOME/.lv2/Corvane Rizu.lv2"
cp -r "$artefacts/VST3/Corvane Rizu.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Corvane Rizu.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/Corvane Rizu.vst3 and $HOME/.lv2/Corvane Rizu.lv2"
echo "Standalone: $PWD/$artefacts/Standalone/Corvane Rizu"

if [ "$#" -ge 1 ]; then
    build/src/cli/rizu tune --force "$1" -o "${2:-${1%.*}-tuned.wav}"
else
    mkdir -p build/demo
    build/src/cli/rizu tune --force --demo -o build/demo
    echo "The demo's files are in $PWD/build/demo"
fi
