#!/usr/bin/env bash
# Runs the built LV2 in real time in jalv on a private JACK server with the
# dummy driver, plays a sung voice into it and records what comes out.
#
#   jalv_host.sh <LV2 binary> <LV2 URI> <rizu binary>
#
# The voice is the rizu tool's demo phrase (its dry file), made stereo at the
# server's rate. The recording must hold the voice: as long as asked, not
# silent, never over full scale, at about the voice's level, and jalv must
# report no error. Exit 0: passed. 77: jalv, jackd, sndfile-jackplay or sox
# is not installed. Anything else: failed, with one "jalv_host: FAIL" line last.

set -u

readonly skipStatus=77
readonly rate=48000
readonly recordSeconds=6

fail()
{
    echo "jalv_host: FAIL $*"
    exit 1
}

[ $# -eq 3 ] || fail "usage: $0 <LV2 binary> <LV2 URI> <rizu binary>"
lv2Uri=$2
rizu=$3

for tool in jalv jackd sndfile-jackplay sox; do
    if ! command -v "$tool" > /dev/null; then
        echo "jalv_host: SKIP $tool is not installed"
        exit $skipStatus
    fi
done
for tool in jack_lsp jack_connect jack_rec flock timeout; do
    command -v "$tool" > /dev/null || fail "$tool is missing"
done
[ -f "$1" ] || fail "no LV2 binary at $1"
[ -x "$rizu" ] || fail "no rizu tool at $rizu"
lv2Bundle=$(cd "$(dirname "$1")" && pwd -P)

source "$(dirname "$0")/jack_server.sh"
takeJackServerName rizu-jalv-test

work=$(mktemp -d /tmp/rizu-jalv.XXXXXX) || fail "cannot create a temporary folder"
jalvPid=
playerPid=
recorderPid=

cleanUp()
{
    stopProcess "$recorderPid" 30
    stopProcess "$playerPid" 30
    exec 8>&- 2> /dev/null
    stopProcess "$jalvPid" 50
    stopJack
    rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 1' INT TERM

# A private home, and only the built bundle on the LV2 path.
export HOME=$work/home
mkdir -p "$HOME"
export LV2_PATH=$(dirname "$lv2Bundle")

# The voice: the demo phrase, stereo at the server's rate.
"$rizu" tune --demo -o "$work" > "$work/rizu.log" 2>&1 || fail "the rizu tool could not write its demo: $(tail -1 "$work/rizu.log")"
sox "$work/rizu-demo-dry.wav" -r $rate -c 2 "$work/voice.wav" || fail "sox could not make the voice file"

startJack -d dummy -r $rate -p 256

# jalv reads commands from its standard input and ends at its end: a pipe
# this script holds open keeps it running.
mkfifo "$work/jalv.in"
jalv -n rizu "$lv2Uri" < "$work/jalv.in" 9>&- > "$work/jalv.log" 2>&1 &
jalvPid=$!
exec 8> "$work/jalv.in"
for _ in $(seq 100); do
    timeout 5 jack_lsp 2> /dev/null | grep -q '^rizu:audio_out_2$' && break
    kill -0 "$jalvPid" 2> /dev/null || fail "jalv ended before its ports appeared: $(tail -3 "$work/jalv.log")"
    sleep 0.1
done
timeout 5 jack_lsp 2> /dev/null | grep -q '^rizu:audio_in_1$' || fail "jalv shows no audio ports for $lv2Uri"
grep -q "$lv2Bundle" "/proc/$jalvPid/maps" || fail "jalv did not load the built bundle $lv2Bundle"

# Recorder first, then the voice, looped so it fills the whole recording.
jack_rec -f "$work/out.wav" -d $recordSeconds -b 24 rizu:audio_out_1 rizu:audio_out_2 9>&- > "$work/rec.log" 2>&1 &
recorderPid=$!
sndfile-jackplay -l 0 "$work/voice.wav" 9>&- > "$work/play.log" 2>&1 &
playerPid=$!
for _ in $(seq 50); do
    timeout 5 jack_lsp 2> /dev/null | grep -q '^jackplay:out_2$' && break
    sleep 0.1
done
jack_connect jackplay:out_1 rizu:audio_in_1 && jack_connect jackplay:out_2 rizu:audio_in_2 \
    || fail "cannot connect the voice to jalv"

# jack_rec stops by itself after its seconds.
for _ in $(seq $((recordSeconds * 10 + 100))); do
    kill -0 "$recorderPid" 2> /dev/null || break
    sleep 0.1
done
kill -0 "$recorderPid" 2> /dev/null && fail "jack_rec did not finish its $recordSeconds s"
wait "$recorderPid"
recorderPid=
kill -0 "$jalvPid" 2> /dev/null || fail "jalv ended while the voice played: $(tail -3 "$work/jalv.log")"
stopProcess "$playerPid" 30
playerPid=

grep -qiE 'error|fail' "$work/jalv.log" && fail "jalv reported: $(grep -iE 'error|fail' "$work/jalv.log" | head -1)"
[ -s "$work/out.wav" ] || fail "jack_rec wrote nothing"

# sox's statistics: samples read (both channels), peak and RMS level in dB.
samples=$(sox "$work/out.wav" -n stat 2>&1 | awk '/^Samples read/ { print $3 }')
outPeak=$(sox "$work/out.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
outRms=$(sox "$work/out.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
inRms=$(sox "$work/voice.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
[ -n "$samples" ] && [ -n "$outPeak" ] && [ -n "$outRms" ] && [ -n "$inRms" ] || fail "sox could not measure the recording"

# Samples read counts both channels.
awk -v n="$samples" -v want=$((recordSeconds * rate * 2)) 'BEGIN { exit !(n >= 0.9 * want) }' \
    || fail "the recording holds $samples samples, expected about $((recordSeconds * rate * 2))"
awk -v p="$outPeak" 'BEGIN { exit !(p <= 0.0) }' || fail "the output peaks at $outPeak dBFS, over full scale"
awk -v o="$outRms" -v i="$inRms" 'BEGIN { exit !(o > i - 6.0 && o < i + 3.0) }' \
    || fail "the output's RMS level is $outRms dB, the voice's $inRms dB"

echo "jalv_host: PASS $recordSeconds s of the voice through jalv in real time: output peak $outPeak dBFS, RMS $outRms dB (voice $inRms dB)"
