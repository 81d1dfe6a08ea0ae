#!/usr/bin/env bash
# Makes the manual's pictures (docs/pictures) from the built program: the
# window, its settings sheet, its menus and its larger sizes from the editor's
# picture tool on a virtual X display, and the demo phrase's pitch roll from
# `rizu tune --roll`. Run it after any change to the window or the tool.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-tests
bash scripts/build.sh -DRIZU_BUILD_TESTS=ON > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=docs/pictures
mkdir -p "$out"

xvfb-run -a build/tests/ui/rizu_editor_pictures "$work" > /dev/null
# picture tool's name -> the manual's name
pictures=(
    editor-screen.png:window.png
    editor-settings.png:settings.png
    editor-scale-menu.png:scale-menu.png
    editor-preset-menu.png:preset-menu.png
    editor-singing-150.png:window-150.png
)
for pair in "${pictures[@]}"; do
    from=${pair%%:*} to=${pair##*:}
    [ -f "$work/$from" ] || { echo "docs-pictures: the picture tool wrote no $from" >&2; exit 1; }
    cp "$work/$from" "$out/$to"
done

# The demo phrase as sung, and tuned to C major at the default settings.
build/src/cli/rizu tune --demo -o "$work" > /dev/null
build/src/cli/rizu tune "$work/rizu-demo-dry.wav" -o "$work/tuned.wav" --key C --scale major \
    --roll "$out/demo-roll.png" --force > /dev/null

ls -1 "$out"
