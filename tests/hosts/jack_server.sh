# The private JACK server the host tests run against, sourced by
# ardour_host.sh and jalv_host.sh. The sourcing script defines fail() and
# `work` (its temporary folder) before it calls these.

jackPid=

# Sends TERM, waits up to the given tenths of a second, then KILL.
stopProcess()
{
    local pid=$1 tenths=$2
    [ -n "$pid" ] || return 0
    kill "$pid" 2> /dev/null || return 0
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2> /dev/null || { wait "$pid" 2> /dev/null; return 0; }
        sleep 0.1
    done
    echo "pid $pid ignored TERM; killing it"
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
}

# JACK keeps a machine-wide table of eight server names, and a server that
# had to be killed keeps its entry until a server of the same name starts.
# One fixed name per test, taken in turn under a lock on descriptor 9, can
# never fill the table.
takeJackServerName()
{
    export JACK_DEFAULT_SERVER=$1 JACK_NO_START_SERVER=1
    exec 9> "/tmp/$JACK_DEFAULT_SERVER.lock"
    flock -w 60 9 || fail "another run has held /tmp/$JACK_DEFAULT_SERVER.lock for 60 s"
    if timeout 5 jack_lsp > /dev/null 2>&1; then
        fail "a JACK server named $JACK_DEFAULT_SERVER is already running outside this test"
    fi
}

# Starts jackd with the given options (driver and its options included) and
# waits until it answers. The lock's descriptor is not handed on to it.
startJack()
{
    jackd --no-realtime "$@" 9>&- > "$work/jackd.log" 2>&1 &
    jackPid=$!
    for _ in $(seq 50); do
        timeout 5 jack_lsp > /dev/null 2>&1 && return 0
        kill -0 "$jackPid" 2> /dev/null || break
        sleep 0.2
    done
    fail "the JACK server did not start: $(grep -v '^\s*$' "$work/jackd.log" | tail -1)"
}

stopJack()
{
    [ -n "$jackPid" ] || return 0
    # A server stopped while it is still removing a client that went away
    # hangs in its shutdown; wait until only its own ports are left.
    for _ in $(seq 50); do
        timeout 5 jack_lsp 2> /dev/null | grep -qv '^system:' || break
        sleep 0.2
    done
    stopProcess "$jackPid" 100
    jackPid=
}
