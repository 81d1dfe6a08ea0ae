#!/usr/bin/env bash
# Drives the real Standalone on the display with real pointer and key events
# (xdotool) through every menu item and button of the window, and checks what
# each one did: the files written, the parameters (through the presets saved
# from them) and the window's pixels (ImageMagick's import reads the screen).
#
#   standalone_drive.sh <Standalone binary>        (needs DISPLAY: xvfb-run -a)
#
# Runs in a scratch home and configuration folder; prints one line per step
# and exits non-zero at the first step whose outcome is wrong.
set -euo pipefail

app="$1"
for tool in xdotool import convert; do
    command -v "$tool" > /dev/null || { echo "needs $tool"; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "needs a display (xvfb-run -a)"; exit 1; }

work="$(mktemp -d /tmp/rizu-drive-XXXXXX)"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME/.local/share/Trash/files" "$XDG_CONFIG_HOME"
presets="$XDG_DATA_HOME/Corvane/Corvane Rizu/Presets"
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step() { echo "-- $*"; }
fail() {
    echo "FAILED: $*" >&2
    cp "$work/shot.png" "/tmp/rizu-drive-failure.png" 2> /dev/null && echo "screen kept in /tmp/rizu-drive-failure.png" >&2
    exit 1
}
pause() { sleep "${1:-0.4}"; }

# ---------------------------------------------------------------------------
# The window and the screen

"$app" > "$work/app.log" 2>&1 &
pid=$!
win=""
for _ in $(seq 100); do
    win="$(xdotool search --name "Corvane Rizu" 2> /dev/null | head -n 1 || true)"
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || fail "the Standalone's window never appeared"
xdotool windowmove "$win" 0 0
pause 1.0

geometry() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # The editor sits at the bottom of the window, centred, under JUCE's own
    # title bar and any banner.
    ex=$((X + (WIDTH - ew) / 2))
    ey=$((Y + HEIGHT - eh - 1))
}
ew=940
eh=644
geometry

shot() { import -window root "$work/shot.png"; }
# The colour of one screen pixel as six hex digits.
px() { convert "$work/shot.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
# True when two colours are within tol in every channel.
near() {
    local a="$1" b="$2" tol="${3:-8}" i
    for i in 0 2 4; do
        local d=$((16#${a:$i:2} - 16#${b:$i:2}))
        [ "${d#-}" -le "$tol" ] || return 1
    done
}
# A pixel of the editor, at editor coordinates.
epx() { px $((ex + $1)) $((ey + $2)); }
click() {
    xdotool mousemove --sync "$1" "$2"
    pause 0.15
    xdotool click 1
    pause
}
eclick() { click $((ex + $1)) $((ey + $2)); }
focus_window() { xdotool windowfocus --sync "$win" 2> /dev/null || true; pause 0.2; }
# The top edge of a menu opened under a point: the first outline pixel below
# it; fails when no menu is there.
menu_top() {
    local x="$1" y="$2" line
    line="$(convert "$work/shot.png" -crop "1x400+$x+$y" +repage txt:- | awk 'NR > 1 && /#404040/ { split($1, p, "[,:]"); print p[2]; exit }')"
    [ -n "$line" ] || return 1
    echo $((y + line))
}
# Types into the focused window. On this X server without a window manager,
# the first key event xdotool sends after the focus was moved is now and then
# lost before the window sees it (seen as "ake One" saved for "Take One", with
# nothing else typed lost, also after waiting 1.5 s); a lone Shift goes first
# so that a lost event costs no character.
type_text() {
    xdotool key shift
    pause 0.1
    xdotool type --delay 40 "$1"
}
# Runs a step's action and check up to three times. Under load a JUCE menu
# can close before the click reaches it (its program loses the focus); the
# step is then taken again from the start.
attempt() {
    local i
    for i in 1 2 3; do
        "$@" && return 0
        echo "   (again: $1)"
        xdotool key Escape
        pause 0.6
    done
    return 1
}
# The centre of a menu row, from the menu's top and the heights above it:
# 28 for a header or an item, 9 for a separator, 42 for the two-line item.
row_y() {
    local top="$1" total=5 h
    shift
    for h in "$@"; do total=$((total + h)); done
    echo $((top + total))
}

step "the window is up at 100 %: the header is drawn where the editor should be"
shot
near "$(epx 300 45)" 181818 4 || fail "no editor at ($ex, $ey): $(epx 300 45)"

# ---------------------------------------------------------------------------
# Speed and voice buttons, then the preset menu

step "Robot and Low set speed, humanize and voice (read back from a saved preset)"
focus_window
eclick $((660 + 32)) $((316 + 13))
eclick $((720 + 33)) $((12 + 13))

# No window manager hands out the focus here, and a JUCE menu closes at once
# while its program has none: the window is given it before each menu.
open_preset_menu() {
    focus_window
    eclick $((372 + 84)) $((12 + 13))
    pause 0.3
    shot
    menu_top $((ex + 372 + 84)) $((ey + 34))
}
# The factory part of the preset menu: 4 category headers and 11 presets.
factory_rows=(28 28 28 28 28 28 28 28 28 28 28 28 28 28 28)

# Chooses a row of the preset menu, given the heights of the rows above it.
choose_preset_row() {
    local top
    top="$(open_preset_menu)" || return 1
    click $((ex + 372 + 60)) "$(row_y "$top" "$@")"
}
# The naming field is in the preset button's place, with its accent outline while focused.
naming_field_up() {
    shot
    near "$(epx $((372 + 84)) 12)" d2cab8 12
}

step "Show the presets folder makes the folder"
[ ! -d "$presets" ] || fail "the presets folder is there before anything was saved"
show_folder() {
    # separator, "Save as a new preset…", then "Show the presets folder"
    choose_preset_row "${factory_rows[@]}" 9 28 14 || return 1
    pause 0.5
    [ -d "$presets" ]
}
attempt show_folder || fail "Show the presets folder made no folder"

step "Save as a new preset: the field stays, takes a typed name and saves on Return"
save_as() {
    choose_preset_row "$@" || return 1
    pause 1.0 # the field used to close within 0.1 s
    naming_field_up || return 1
    # A window manager gives the window the X focus back once the menu has
    # gone; here the test does, and the window hands it to whatever held it
    # before the menu: the field must keep it.
    focus_window
    naming_field_up
}
attempt save_as "${factory_rows[@]}" 9 14 || fail "no naming field 1 s after Save as: $(epx $((372 + 84)) 12)"
type_text "Take One"
xdotool key Return
pause 0.6
file="$presets/Take One.clpreset"
[ -f "$file" ] || fail "Save as wrote no $file"
grep -q 'speed="0"' "$file" || fail "the saved speed is not Robot's 0: $(cat "$file")"
grep -q 'humanize="0"' "$file" || fail "the saved humanize is not Robot's 0"
grep -q 'voice="2"' "$file" || fail "the saved voice is not Low"

step "Escape in the naming field saves nothing"
# Your presets header and Take One now come before the separator.
attempt save_as "${factory_rows[@]}" 28 28 9 14 || fail "no naming field after Save as"
type_text "Not Saved"
xdotool key Escape
pause 0.5
[ ! -f "$presets/Not Saved.clpreset" ] || fail "Escape saved a preset"

step "Gentle, then Save over rewrites the selected preset"
focus_window
eclick $((660 + 65 * 3 + 32)) $((316 + 13))
save_over() {
    choose_preset_row "${factory_rows[@]}" 28 28 9 28 14 || return 1
    pause 0.5
    grep -q 'speed="120"' "$file"
}
attempt save_over || fail "Save over did not write Gentle's 120 ms: $(cat "$file")"
grep -q 'humanize="50"' "$file" || fail "Save over did not write Gentle's humanize 50"

step "Delete moves the selected preset to the trash"
delete_preset() {
    choose_preset_row "${factory_rows[@]}" 28 28 9 28 28 14 || return 1
    pause 0.5
    [ ! -f "$file" ]
}
attempt delete_preset || fail "Delete left the preset in its folder"
[ -f "$HOME/.local/share/Trash/files/Take One.clpreset" ] || fail "Delete put nothing in the trash"

# ---------------------------------------------------------------------------
# Scale menu, keyboard and key finder

# A white key's colour on the keyboard: accent while in the set, dark when out.
white_key() { epx $((660 + 18 + 37 * $1)) 552; }
open_scale_menu() {
    focus_window
    eclick $((660 + 74)) $((502 + 14))
    pause 0.3
    shot
    local top
    top="$(menu_top $((ex + 660 + 20)) $((ey + 526)))" || return 1
    # The columns start 30 px before their headers' capitals (drawn in 0x666666).
    local header=$((top + 5 + 17))
    mapfile -t starts < <(convert "$work/shot.png" -crop "1200x1+0+$header" +repage txt:- |
        awk 'NR > 1 { split($1, p, "[,:]"); x = p[1] + 0; if ($3 ~ /#[5-7][0-9A-F][5-7][0-9A-F][5-7][0-9A-F]/) { if (x > last + 60) print x; last = x } }')
    [ "${#starts[@]}" -ge 3 ] || return 1
    menu_y="$top"
}

step "The scale menu: D major sets the key and the scale (C out of the keyboard's set)"
shot
near "$(white_key 0)" d2cab8 12 || fail "C is not in the set at the start: $(white_key 0)"
d_major() {
    open_scale_menu || return 1
    # Column two, header then C, C#, D major.
    click $((starts[1] + 20)) "$(row_y "$menu_y" 28 28 28 14)"
    shot
    near "$(white_key 0)" 202020 8
}
attempt d_major || fail "C is still in the set after D major: $(white_key 0)"
near "$(white_key 3)" 202020 8 || fail "F is in the set after D major"
near "$(white_key 1)" d2cab8 12 || fail "D is not in the set after D major"

step "A click on a key makes a custom set; the scale menu lists it, Chromatic removes it"
eclick $((660 + 18)) $((540 + 50))
shot
near "$(white_key 0)" d2cab8 14 || fail "clicking C did not put it into the set: $(white_key 0)"
custom_listed_then_chromatic() {
    open_scale_menu || return 1
    # Column one: Scale, Chromatic, then the two-line custom item, whose
    # second line ("picked on the keys") is grey text on the menu's body.
    local chromatic_y custom_y ink
    chromatic_y="$(row_y "$menu_y" 28 14)"
    custom_y="$(row_y "$menu_y" 28 28 31)"
    ink="$(convert "$work/shot.png" -crop "120x12+$((starts[0] + 30))+$((custom_y - 6))" +repage -format '%[fx:maxima]' info:)"
    awk -v v="$ink" 'BEGIN { exit !(v > 0.3) }' || return 1
    click $((starts[0] + 40)) "$chromatic_y"
    shot
    near "$(white_key 3)" d2cab8 12
}
attempt custom_listed_then_chromatic || fail "the scale menu did not list the custom set, or Chromatic left F out of the set"

step "Find key starts listening: its progress bar shows under the button"
focus_window
eclick $((816 + 52)) $((502 + 14))
pause 0.3
shot
near "$(epx $((816 + 4)) $((502 + 28 + 4)))" 2b2b2b 6 || fail "no progress bar under Find key: $(epx 820 534)"

step "Bypass lights its lamp, a second click puts it out"
lamp() {
    convert "$work/shot.png" -crop "40x10+$((ex + 792 + 5))+$((ey + 20))" +repage txt:- | grep -ci '#D2CAB8' || true
}
eclick $((792 + 44)) $((12 + 13))
pause 0.3
shot
[ "$(lamp)" -gt 4 ] || fail "Bypass did not light its lamp"
eclick $((792 + 44)) $((12 + 13))
pause 0.3
shot
[ "$(lamp)" -eq 0 ] || fail "a second Bypass click left the lamp lit"

# ---------------------------------------------------------------------------
# The settings sheet: gear, shortcut, Escape

scrim_on() { shot; near "$(epx 20 300)" "$1" 6; }
roll_colour="$(epx 20 300)"
step "The gear opens the sheet and closes it again"
eclick 905 25
scrim_on "$roll_colour" && fail "the gear opened no sheet (the roll is not dimmed)"
eclick 905 25
scrim_on "$roll_colour" || fail "the gear did not close the sheet"

step "Ctrl+comma opens the sheet, Escape closes it"
focus_window
xdotool key ctrl+comma
pause 0.4
scrim_on "$roll_colour" && fail "Ctrl+comma opened no sheet"
xdotool key Escape
pause 0.4
scrim_on "$roll_colour" || fail "Escape did not close the sheet"

# ---------------------------------------------------------------------------
# Window size: the Display section, and the corner

step "Display 125 % draws the window larger and keeps the size for the next window"
eclick 905 25
# The panel is 660 x 180 at (140, 232); Display is the second sidebar item.
eclick $((140 + 60)) $((232 + 40 + 30 + 14))
# The size row: the field at x 164 of the card (card at 308, 280), five 50 px segments.
eclick $((140 + 168 + 164 + 50 * 2 + 25)) $((232 + 48 + 38 + 15))
pause 0.6
ew=1175
eh=805
geometry
[ "$WIDTH" -ge 1170 ] || fail "the window did not grow to 125 %: $WIDTH wide"
grep -q 'scale="1.25' "$XDG_CONFIG_HOME/corvane-rizu/window.xml" || fail "125 % was not kept: $(cat "$XDG_CONFIG_HOME/corvane-rizu/window.xml" 2> /dev/null)"
xdotool key Escape
pause 0.4
shot
near "$(px $((ex + 300 * 125 / 100)) $((ey + 45 * 125 / 100)))" 181818 4 || fail "the window at 125 % has no header where it should"

step "Dragging the corner back makes it smaller, at its proportions"
focus_window
gx=$((ex + ew - 4))
gy=$((ey + eh - 4))
xdotool mousemove --sync "$gx" "$gy"
pause 0.2
xdotool mousedown 1
for d in 40 80 120 160 235; do
    xdotool mousemove --sync $((gx - d)) $((gy))
    pause 0.1
done
xdotool mouseup 1
pause 0.6
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" -ge 930 ] && [ "$WIDTH" -le 950 ] || fail "the corner drag left the window $WIDTH wide, not about 940"
grep -q 'scale="1' "$XDG_CONFIG_HOME/corvane-rizu/window.xml" || fail "the dragged size was not kept"
scale="$(sed -n 's/.*scale="\([0-9.]*\)".*/\1/p' "$XDG_CONFIG_HOME/corvane-rizu/window.xml")"
awk -v s="$scale" 'BEGIN { exit !(s > 0.98 && s < 1.02) }' || fail "the kept size after the drag is $scale"

echo "all steps passed"
