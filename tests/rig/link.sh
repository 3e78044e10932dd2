# A slow or failing link between a player and a station: the rig's own relay
# (see link_relay.py) on 127.0.0.1 in front of a real station. Source
# tests/rig/desktop.sh first; a relay is stopped by PID when the calling shell
# exits, or before by rig_link_stop.
#
#   rig_link_start NAME PROFILE HOST PORT [link_relay.py options...]
#                  a relay named NAME with PROFILE (none, mobile, bad) in front
#                  of HOST:PORT; options such as --rtt-ms, --rate-kbit,
#                  --stall AT:SECONDS (repeatable; replaces the profile's stalls)
#                  or --clock-at-launch follow. Waits until it listens; sets
#                  LINK_PORT (the player's port) and LINK_NAME, and
#                  LINK_PORTS[NAME], LINK_STATS[NAME] (its JSON stats file)
#   rig_link_stop [NAME]          stops it (default the last started); its stats
#                                 are written once more as it ends
#   rig_link_connections [NAME]   connections accepted so far
#   rig_link_per_minute [NAME]    connections a minute since its clock started
#   rig_link_stat [NAME] KEY      one value of its stats (a top-level key; lists
#                                 and objects as JSON), e.g. stalls_applied
#
# The link's clock starts at its first connection: a stall "at 20 s" comes 20 s
# after the player first connects.

declare -A LINK_PORTS=() LINK_STATS=() LINK_PIDS=()
LINK_NAME=""
LINK_PORT=""

rig_link_start() {
    local name=$1 profile=$2 host=$3 port=$4
    shift 4
    [ -z "${LINK_PIDS[$name]:-}" ] || rig_link_stop "$name"
    local stats="$RIG_DIR/link-$name.json" port_file="$RIG_DIR/link-$name.port"
    rm -f "$stats" "$port_file"
    /usr/bin/python3 -u "$RIG/link_relay.py" --target "$host:$port" --profile "$profile" \
        --stats "$stats" --port-file "$port_file" "$@" >"$RIG_DIR/link-$name.log" 2>&1 &
    LINK_PIDS[$name]=$!
    RIG_PIDS+=($!)
    wait_for 10 test -s "$port_file" ||
        rig_fail "the link $name did not start: $(tail -3 "$RIG_DIR/link-$name.log")"
    LINK_PORTS[$name]=$(cat "$port_file")
    LINK_STATS[$name]=$stats
    LINK_NAME=$name
    LINK_PORT=${LINK_PORTS[$name]}
    rig_log "link $name ($profile $*) 127.0.0.1:$LINK_PORT -> $host:$port"
}

rig_link_stop() {
    local name=${1:-$LINK_NAME} pid
    pid=${LINK_PIDS[$name]:-}
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    unset "LINK_PIDS[$name]"
}

rig_link_stat() {
    local name=$LINK_NAME
    [ $# -lt 2 ] || { name=$1; shift; }
    /usr/bin/python3 -c 'import json, sys
v = json.load(open(sys.argv[1])).get(sys.argv[2])
print("" if v is None else v if isinstance(v, (int, float, str)) else json.dumps(v))' "${LINK_STATS[$name]}" "$1"
}

rig_link_connections() { rig_link_stat "${1:-$LINK_NAME}" accepted; }
rig_link_per_minute() { rig_link_stat "${1:-$LINK_NAME}" connections_a_minute; }
