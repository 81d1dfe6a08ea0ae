#!/usr/bin/env bash
# Plays a tone through the built LV2 and VST3 in a headless Ardour 7 on a
# private JACK server with the dummy driver.
#
#   ardour_host.sh <ardour_host.lua> <VST3 binary> <LV2 binary> <LV2 URI>
#
# Exit 0: passed. 77: Ardour's Lua session tool or jackd is not installed.
# Anything else: failed, with one "ardour_host: FAIL" line.

set -u

readonly SKIP=77
readonly RETRY=75
readonly ATTEMPTS=3

fail()
{
    echo "ardour_host: FAIL $*"
    exit 1
}

if [ $# -ne 4 ]; then
    fail "usage: $0 <ardour_host.lua> <VST3 binary> <LV2 binary> <LV2 URI>"
fi
luaScript=$1
vst3Binary=$2
lv2Binary=$3
lv2Uri=$4

for tool in ardour7-lua jackd; do
    if ! command -v "$tool" > /dev/null; then
        echo "ardour_host: SKIP $tool is not installed"
        exit $SKIP
    fi
done

readonly ardourLib=/usr/lib/ardour7
readonly scanner=$ardourLib/ardour-vst3-scanner
[ -x "$scanner" ] || fail "Ardour's VST3 scanner $scanner is missing"
[ -f "$luaScript" ] || fail "no Lua script at $luaScript"
[ -f "$vst3Binary" ] || fail "no VST3 binary at $vst3Binary"
[ -f "$lv2Binary" ] || fail "no LV2 binary at $lv2Binary"

# Resolved paths, as they show in /proc/<pid>/maps.
# <bundle>.vst3/Contents/<arch>/<binary>; <bundle>.lv2/<binary>
vst3Binary=$(cd "$(dirname "$vst3Binary")" && pwd -P)/$(basename "$vst3Binary")
lv2Binary=$(cd "$(dirname "$lv2Binary")" && pwd -P)/$(basename "$lv2Binary")
vst3Bundle=$(cd "$(dirname "$vst3Binary")/../.." && pwd -P)
lv2Bundle=$(dirname "$lv2Binary")

work=$(mktemp -d /tmp/rizu-ardour.XXXXXX) || fail "cannot create a temporary folder"
export JACK_DEFAULT_SERVER=rizu-test-$$
jackPid=
ardourPid=

stopProcess()
{
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2> /dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
}

startJack()
{
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -t 10000 -d dummy -r 48000 -p 1024 > "$work/jackd.log" 2>&1 &
    jackPid=$!
    for _ in $(seq 50); do
        if timeout 5 jack_lsp -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1; then
            return 0
        fi
        kill -0 "$jackPid" 2> /dev/null || break
        sleep 0.2
    done
    fail "the JACK server did not start: $(tail -1 "$work/jackd.log")"
}

stopJack()
{
    stopProcess "$jackPid"
    jackPid=
    # jackd leaves its socket and semaphores behind when it is stopped.
    rm -f /dev/shm/jack_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*
}

cleanUp()
{
    stopProcess "$ardourPid"
    stopJack
    rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 1' INT TERM

# A private home: no user configuration, plug-in cache or installed plug-in
# can stand in for the build. Ardour looks for VST3 bundles in VST3_PATH but
# loads only what its scanner has indexed into the cache.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
export LV2_PATH=$(dirname "$lv2Bundle")
export VST3_PATH=$(dirname "$vst3Bundle")
export JACK_NO_START_SERVER=1
export RIZU_LV2_URI=$lv2Uri RIZU_LV2_BINARY=$lv2Binary RIZU_VST3_BINARY=$vst3Binary RIZU_VST3_BUNDLE=$vst3Bundle

if ! LD_LIBRARY_PATH=$ardourLib timeout 30 "$scanner" -f "$vst3Bundle" > "$work/scan.log" 2>&1; then
    fail "Ardour's VST3 scanner rejected $vst3Bundle: $(grep -v '^\s*$' "$work/scan.log" | tail -1)"
fi
ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i > /dev/null 2>&1 || fail "Ardour's VST3 scanner indexed nothing in $vst3Bundle"

for attempt in $(seq $ATTEMPTS); do
    startJack
    rm -rf "$work/session"
    export RIZU_SESSION_DIR=$work/session
    timeout -k 5 40 ardour7-lua "$luaScript" > "$work/ardour.log" 2>&1 &
    ardourPid=$!
    wait "$ardourPid"
    status=$?
    ardourPid=
    stopJack

    result=$(grep '^ardour_host: ' "$work/ardour.log" | tail -1)
    if [ $status -eq 0 ] && [[ $result == "ardour_host: PASS"* ]]; then
        echo "$result (attempt $attempt)"
        exit 0
    fi
    if [ $status -eq $RETRY ]; then
        echo "attempt $attempt: ${result#ardour_host: }"
        continue
    fi
    echo "--- last lines of Ardour's output:"
    tail -15 "$work/ardour.log"
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
        fail "Ardour did not finish within 40 s"
    fi
    if [[ $result == "ardour_host: FAIL"* ]]; then
        echo "$result"
        exit 1
    fi
    fail "ardour7-lua exited with status $status before the checks ended"
done
fail "the engine stopped during session set-up in all $ATTEMPTS attempts"
