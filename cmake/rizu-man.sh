#!/usr/bin/env bash
# Writes the rizu(1) manual page from the tool's own --help texts, so that
# the page and the help cannot drift apart: the top-level help gives the name,
# the description and the exit status, each command's help its synopsis, its
# options in their groups, its notes and its examples.
#
#   rizu-man.sh <rizu binary> <output folder>
#
# Writes <output folder>/rizu.1 and rizu.1.gz (gzip -9n, as Debian keeps them).
set -euo pipefail

rizu=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$rizu" --help > "$work/top.txt"
version=$("$rizu" --version)
commands=$(awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }' "$work/top.txt")
[ -n "$commands" ] || { echo "rizu-man: no commands in rizu --help" >&2; exit 1; }

# Turns one help text into roff. mode=top: the top-level help; mode=command:
# one command's. Writes the parts of each section to files named after them.
toRoff()
{
    awk -v mode="$1" -v name="$2" -v dir="$work" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); if (s ~ /^[.'"'"']/) s = "\\&" s; return s }
    function item(spec, text) {
        if (group == "examples") { print ".nf\n" esc(spec) "\n.fi" >> (dir "/examples"); return }
        if (group == "exit") {
            if (match(spec, /^[0-9]+$/)) print ".TP\n.B " spec "\n" esc(text) >> (dir "/exit")
            else print esc(spec "  " text) >> (dir "/exit")
            return
        }
        if (group == "subcommands") { print ".TP\n.B " esc(spec) "\n" esc(text) >> (dir "/summary"); return }
        print ".TP\n.B " esc(spec) "\n" esc(text) >> body
    }
    function flush() { if (spec != "") item(spec, text); spec = ""; text = "" }
    BEGIN { body = dir "/" (mode == "top" ? "description" : "commands"); group = ""; spec = "" }
    NR == 1 {
        if (mode == "top") print esc($0) > (dir "/name")
        else print ".SS \"rizu " name "\"\n" esc($0) >> body
        next
    }
    /^Usage: / {
        sub(/^Usage: /, "")
        if (mode == "command") print ".B rizu " name "\n" esc(substr($0, length("rizu " name) + 2)) "\n.br" >> (dir "/synopsis")
        next
    }
    /^$/ { flush(); group = ""; next }
    /^[^ ].*:$/ {
        flush()
        heading = $0; sub(/:$/, "", heading)
        lower = tolower(heading)
        if (lower ~ /^examples?$/) group = "examples"
        else if (lower == "exit status") group = "exit"
        else if (lower == "subcommands") group = "subcommands"
        else { group = "options"; if (mode == "command") print ".PP\n.I " esc(heading) >> body }
        next
    }
    group != "" && /^                    +[^ ]/ { t = $0; sub(/^ +/, "", t); text = (text == "" ? t : text " " t); next }
    group != "" && /^  [^ ]/ {
        flush()
        line = substr($0, 3)
        if (group == "examples") { spec = line; text = ""; flush(); next }
        if (match(line, /  +/)) { spec = substr(line, 1, RSTART - 1); text = substr(line, RSTART + RLENGTH) }
        else { spec = line; text = "" }
        next
    }
    {
        flush()
        # A paragraph of notes under the options.
        if (mode == "top") print ".PP\n" esc($0) >> body
        else print ".PP\n" esc($0) >> body
    }
    END { flush() }
    ' "$3"
}

touch "$work"/{name,synopsis,description,commands,examples,exit,summary}
toRoff top "" "$work/top.txt"
for command in $commands; do
    "$rizu" "$command" --help > "$work/$command.txt"
    toRoff command "$command" "$work/$command.txt"
done
[ -s "$work/exit" ] || { echo "rizu-man: rizu --help gives no exit status" >&2; exit 1; }

{
    echo ".\\\" The rizu(1) manual page, made from the tool's --help texts."
    echo ".TH RIZU 1 \"\" \"${version//-/\\-}\" \"User Commands\""
    echo ".SH NAME"
    echo "rizu \\- $(sed 's/^Corvane Rizu: //; s/\.$//' "$work/name")"
    echo ".SH SYNOPSIS"
    cat "$work/synopsis"
    echo ".B rizu"
    echo "\\-\\-help | \\-\\-version"
    echo ".SH DESCRIPTION"
    echo "$(cat "$work/name")"
    cat "$work/description"
    echo ".SH COMMANDS"
    cat "$work/summary"
    cat "$work/commands"
    echo ".SH \"EXIT STATUS\""
    cat "$work/exit"
    echo ".SH EXAMPLES"
    cat "$work/examples"
} > "$out/rizu.1"
gzip -9n -c "$out/rizu.1" > "$out/rizu.1.gz"
