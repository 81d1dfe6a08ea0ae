#!/usr/bin/env bash
# A session in a headless Ardour 7 on a private JACK server with the dummy
# driver: a tone through the built LV2 and VST3, parameters and bypass set
# through Ardour, the session saved, closed and reopened with the plug-ins'
# state intact, and a sung voice (the rizu tool's demo phrase) played through
# both and recorded off the track.
#
#   ardour_host.sh <ardour_host.lua> <VST3 binary> <LV2 binary> <LV2 URI> <rizu binary>
#
# Exit 0: passed. 77: Ardour's Lua session tool or jackd is not installed.
# Anything else: failed, with one "ardour_host: FAIL" line last.
#
# Ardour 7.3 talks to JACK from two threads at once while it creates a
# session, which now and then breaks its connection before any plug-in is
# loaded, and under load now and then later on too. The Lua script reports
# the first case as RETRY; the server's log shows the other as requests it
# cannot read. Only those cases are tried again, on a fresh server, for up
# to 100 s.

set -u

readonly skipStatus=77
readonly maxAttempts=10
readonly retryDeadline=100

fail()
{
    echo "ardour_host: FAIL $*"
    exit 1
}

[ $# -eq 5 ] || fail "usage: $0 <ardour_host.lua> <VST3 binary> <LV2 binary> <LV2 URI> <rizu binary>"
luaScript=$1
lv2Uri=$4
rizu=$5

for tool in ardour7-lua jackd sndfile-jackplay sox; do
    if ! command -v "$tool" > /dev/null; then
        echo "ardour_host: SKIP $tool is not installed"
        exit $skipStatus
    fi
done
for tool in jack_lsp jack_connect jack_rec flock timeout; do
    command -v "$tool" > /dev/null || fail "$tool is missing"
done

readonly ardourLib=/usr/lib/ardour7
readonly scanner=$ardourLib/ardour-vst3-scanner
[ -x "$scanner" ] || fail "Ardour's VST3 scanner $scanner is missing"
[ -f "$luaScript" ] || fail "no Lua script at $luaScript"
[ -f "$2" ] || fail "no VST3 binary at $2"
[ -f "$3" ] || fail "no LV2 binary at $3"
[ -x "$rizu" ] || fail "no rizu tool at $rizu"

# Resolved paths, as they show in /proc/<pid>/maps.
# <bundle>.vst3/Contents/<arch>/<binary>; <bundle>.lv2/<binary>
vst3Binary=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
lv2Binary=$(cd "$(dirname "$3")" && pwd -P)/$(basename "$3")
vst3Bundle=$(cd "$(dirname "$vst3Binary")/../.." && pwd -P)
lv2Bundle=$(dirname "$lv2Binary")

source "$(dirname "$0")/jack_server.sh"
takeJackServerName rizu-ardour-test

work=$(mktemp -d /tmp/rizu-ardour.XXXXXX) || fail "cannot create a temporary folder"
ardourPid=

cleanUp()
{
    stopProcess "$ardourPid" 50
    ardourPid=
    stopJack
    rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 1' INT TERM

# A private home: no user configuration, plug-in cache or installed plug-in
# can stand in for the build. Ardour finds VST3 bundles through VST3_PATH but
# loads only what its scanner has indexed into its cache.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
export LV2_PATH=$(dirname "$lv2Bundle")
export VST3_PATH=$(dirname "$vst3Bundle")
export RIZU_LV2_URI=$lv2Uri RIZU_LV2_BINARY=$lv2Binary RIZU_VST3_BINARY=$vst3Binary RIZU_VST3_BUNDLE=$vst3Bundle

# The voice: the rizu tool's demo phrase (its dry file), stereo at the
# session's rate, with its length and peak for the script's checks.
"$rizu" tune --demo -o "$work" > "$work/rizu.log" 2>&1 || fail "the rizu tool could not write its demo: $(tail -1 "$work/rizu.log")"
sox "$work/rizu-demo-dry.wav" -r 48000 -c 2 "$work/voice.wav" || fail "sox could not make the voice file"
export RIZU_VOICE_WAV=$work/voice.wav
RIZU_VOICE_SECONDS=$(soxi -D "$RIZU_VOICE_WAV")
RIZU_VOICE_PEAK_DB=$(sox "$RIZU_VOICE_WAV" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
export RIZU_VOICE_SECONDS RIZU_VOICE_PEAK_DB

if ! LD_LIBRARY_PATH=$ardourLib timeout 30 "$scanner" -f "$vst3Bundle" > "$work/scan.log" 2>&1 9>&-; then
    fail "Ardour's VST3 scanner rejected $vst3Bundle: $(grep -v '^\s*$' "$work/scan.log" | tail -1)"
fi
ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i > /dev/null 2>&1 || fail "Ardour's VST3 scanner indexed nothing in $vst3Bundle"

# What jack_rec took off the track's outputs while the voice played twice
# (bypassed, then tuned): long enough, never over full scale, never silent
# for long, at about the voice's level.
checkRecording()
{
    local file=$1 samples peak rms
    [ -s "$file" ] || fail "nothing was recorded off the track"
    samples=$(sox "$file" -n stat 2>&1 | awk '/^Samples read/ { print $3 }')
    peak=$(sox "$file" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
    rms=$(sox "$file" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    [ -n "$samples" ] && [ -n "$peak" ] && [ -n "$rms" ] || fail "sox could not measure $file"
    awk -v n="$samples" -v s="$RIZU_VOICE_SECONDS" 'BEGIN { exit !(n >= 2 * 2 * s * 48000 * 0.9) }' \
        || fail "the recording holds $samples samples, less than the voice played twice"
    awk -v p="$peak" 'BEGIN { exit !(p <= 0.0) }' || fail "the recorded track peaks at $peak dBFS"
    awk -v r="$rms" 'BEGIN { exit !(r > -40.0) }' || fail "the recorded track is nearly silent ($rms dB RMS)"
    recordingReport="peak $peak dBFS, RMS $rms dB"
}

start=$SECONDS
for attempt in $(seq $maxAttempts); do
    startJack -t 10000 -d dummy -r 48000 -p 1024
    export RIZU_SESSION_DIR=$work/session-$attempt RIZU_RECORDING=$work/recording-$attempt.wav
    timeout -k 5 90 ardour7-lua "$luaScript" > "$work/ardour.log" 2>&1 9>&- &
    ardourPid=$!
    wait "$ardourPid"
    status=$?
    ardourPid=
    stopJack

    result=$(grep '^ardour_host: ' "$work/ardour.log" | tail -1)
    if [ $status -eq 0 ] && [[ $result == "ardour_host: PASS"* ]]; then
        checkRecording "$RIZU_RECORDING"
        echo "$result; recording: $recordingReport (attempt $attempt)"
        exit 0
    fi
    # The same race later in the run shows in the server's log as requests it
    # cannot read: Ardour's connection is broken, whatever the script saw next.
    if [ $status -ne 0 ] && grep -q '^Unknown request' "$work/jackd.log" && [ $((SECONDS - start)) -lt $retryDeadline ]; then
        echo "attempt $attempt: RETRY the JACK server got garbled requests from Ardour"
        continue
    fi
    if [[ $result == "ardour_host: RETRY"* ]] && [ $((SECONDS - start)) -lt $retryDeadline ]; then
        echo "attempt $attempt: ${result#ardour_host: }"
        continue
    fi
    echo "--- Ardour's output, last lines:"
    tail -15 "$work/ardour.log"
    echo "--- the JACK server's output, last lines:"
    tail -8 "$work/jackd.log"
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        fail "Ardour did not finish within 90 s"
    fi
    [[ $result == "ardour_host: FAIL"* ]] && { echo "$result"; exit 1; }
    [[ $result == "ardour_host: RETRY"* ]] && fail "the engine stopped during session set-up in $attempt attempts"
    fail "ardour7-lua exited with status $status before its checks ended"
done
fail "the engine stopped during session set-up in all $maxAttempts attempts"
