# Proxies for tests, on 127.0.0.1: tinyproxy (HTTP: absolute-form requests and
# CONNECT, optionally behind a Basic login) and microsocks (SOCKS5, optionally
# behind a user/password login), each on a free port from a configuration
# written under $RIG_DIR; and gates (see gate.py) in front of stations that only
# the proxies may reach. Source tests/rig/desktop.sh and tests/rig/station.sh
# first; each proxy and gate runs unprivileged and is stopped by PID when the
# calling shell exits. Several proxies may run at once, each under its NAME.
#
# Each proxy's connections to stations leave from an address of its own on the
# loopback network (127.0.0.11, 127.0.0.12, ... given to each NAME the first time
# it is named, kept when it starts again), never from 127.0.0.1 as the program's
# own connections do: a gate tells them apart.
#
#   rig_tinyproxy_up NAME [-u USER:PASSWORD] [CONNECT_PORT...]
#                  tinyproxy; with -u it answers 407 to a request without that
#                  login (and 401, as tinyproxy does, to a wrong one). CONNECT reaches only the ports listed (none listed:
#                  443 alone, as a stock tinyproxy). Its log ($RIG_DIR/proxy-NAME/
#                  tinyproxy.log) has a line "Request (file descriptor N): ..." for
#                  every request it read (see rig_proxy_requests)
#   rig_microsocks_up NAME [-u USER:PASSWORD]
#                  microsocks; with -u it takes only that login
#     Both wait until the proxy accepts, then set PROXY_NAME, PROXY_PORT and
#     PROXY_PORTS[NAME], PROXY_OUT[NAME] (the address its connections leave from)
#   rig_proxy_stop NAME        stops it: its port then refuses connections
#   rig_proxy_requests NAME    the requests tinyproxy has read so far, one a line
#                              ("GET http://... HTTP/1.1", "CONNECT host:port ...")
#
#   rig_gate_up NAME HOST PORT SOURCE...
#                  a gate on a free port in front of HOST:PORT that lets through
#                  only connections from SOURCE... and resets the others; each
#                  SOURCE is an address or a proxy's NAME, started or not yet (so
#                  that tinyproxy can be told the gate's port for CONNECT); sets
#                  GATE_PORT and GATE_PORTS[NAME]
#   rig_gate_count NAME allowed|refused   connections let through or reset so far

declare -A PROXY_PORTS=() PROXY_OUT=() PROXY_PIDS=() GATE_PORTS=()
PROXY_NAME=""
PROXY_PORT=""
GATE_PORT=""
RIG_PROXY_NEXT_OUT=11

# rig_proxy_from NAME: the address the proxy's connections leave from, in
# PROXY_OUT[NAME], given once.
rig_proxy_from() {
    [ -z "${PROXY_OUT[$1]:-}" ] || return 0
    PROXY_OUT[$1]="127.0.0.$RIG_PROXY_NEXT_OUT"
    RIG_PROXY_NEXT_OUT=$((RIG_PROXY_NEXT_OUT + 1))
}

# rig_proxy_dir NAME: the proxy's directory in PROXY_DIR, and the address its
# connections leave from in PROXY_FROM. The proxies run as the stations'
# unprivileged user (see station.sh) when the tests run as root (RIG_PROXY_AS),
# in a directory of their own that user owns.
rig_proxy_dir() {
    PROXY_DIR="$RIG_DIR/proxy-$1"
    rig_proxy_from "$1"
    PROXY_FROM=${PROXY_OUT[$1]}
    rm -rf "$PROXY_DIR"
    mkdir -p "$PROXY_DIR"
    RIG_PROXY_AS=()
    if ((EUID == 0)); then
        rig_station_user
        chmod 755 "$RIG_DIR"
        chown "$RIG_STATION_USER:" "$PROXY_DIR"
        RIG_PROXY_AS=(setpriv --reuid="$RIG_STATION_USER" --regid="$RIG_STATION_USER" --clear-groups)
    fi
}

# rig_proxy_login "$@": splits a leading "-u USER:PASSWORD" off the arguments
# into LOGIN_USER and LOGIN_PASSWORD; the rest stays in LOGIN_REST.
rig_proxy_login() {
    LOGIN_USER="" LOGIN_PASSWORD="" LOGIN_REST=("$@")
    if [ "${1:-}" = -u ]; then
        LOGIN_USER=${2%%:*}
        LOGIN_PASSWORD=${2#*:}
        LOGIN_REST=("${@:3}")
    fi
}

rig_proxy_accepts() {
    local fd
    exec {fd}<>"/dev/tcp/127.0.0.1/$1" || return 1
    exec {fd}<&-
}

# rig_proxy_started NAME KIND PORT OUT PID: waits until it accepts, then records it.
rig_proxy_started() {
    local name=$1 kind=$2 port=$3 out=$4 pid=$5
    PROXY_PIDS[$name]=$pid
    RIG_PIDS+=("$pid")
    wait_for 15 rig_proxy_accepts "$port" ||
        rig_fail "$kind $name did not start: $(tail -5 "$RIG_DIR/proxy-$name/"*.log 2>/dev/null)"
    PROXY_PORTS[$name]=$port
    PROXY_NAME=$name
    PROXY_PORT=$port
    rig_log "$kind $name on 127.0.0.1:$port${LOGIN_USER:+ (login $LOGIN_USER)}, out from $out"
}

rig_tinyproxy_up() {
    local name=$1 dir port out p
    shift
    [ -z "${PROXY_PIDS[$name]:-}" ] || rig_proxy_stop "$name"
    rig_proxy_login "$@"
    rig_proxy_dir "$name"
    dir=$PROXY_DIR out=$PROXY_FROM
    port=$(rig_free_port)
    {
        echo "Port $port"
        echo "Listen 127.0.0.1"
        echo "Bind $out"
        echo "Allow 127.0.0.1"
        echo "Timeout 600"
        echo "MaxClients 100"
        echo "LogFile \"$dir/tinyproxy.log\""
        echo "LogLevel Info"
        echo "DisableViaHeader Yes"
        echo "XTinyproxy No"
        [ -z "$LOGIN_USER" ] || echo "BasicAuth $LOGIN_USER $LOGIN_PASSWORD"
        ((${#LOGIN_REST[@]})) || echo "ConnectPort 443"
        for p in "${LOGIN_REST[@]}"; do echo "ConnectPort $p"; done
    } >"$dir/tinyproxy.conf"
    chmod 644 "$dir/tinyproxy.conf"
    "${RIG_PROXY_AS[@]}" tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/stdout.log" 2>&1 &
    rig_proxy_started "$name" tinyproxy "$port" "$out" $!
}

rig_microsocks_up() {
    local name=$1 dir port out login=()
    shift
    [ -z "${PROXY_PIDS[$name]:-}" ] || rig_proxy_stop "$name"
    rig_proxy_login "$@"
    rig_proxy_dir "$name"
    dir=$PROXY_DIR out=$PROXY_FROM
    port=$(rig_free_port)
    [ -z "$LOGIN_USER" ] || login=(-u "$LOGIN_USER" -P "$LOGIN_PASSWORD")
    "${RIG_PROXY_AS[@]}" microsocks -i 127.0.0.1 -p "$port" -b "$out" "${login[@]}" \
        >"$dir/microsocks.log" 2>&1 &
    rig_proxy_started "$name" microsocks "$port" "$out" $!
}

rig_proxy_stop() {
    local pid=${PROXY_PIDS[$1]:-}
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    unset "PROXY_PIDS[$1]"
}

rig_proxy_requests() {
    sed -n 's/.*Request (file descriptor [0-9]*): //p' "$RIG_DIR/proxy-$1/tinyproxy.log" 2>/dev/null
}

rig_gate_up() {
    local name=$1 host=$2 port=$3 log="$RIG_DIR/gate-$1.log" source sources=()
    shift 3
    for source in "$@"; do
        if [[ $source =~ ^[0-9.]+$ ]]; then
            sources+=("$source")
        else
            rig_proxy_from "$source"
            sources+=("${PROXY_OUT[$source]}")
        fi
    done
    /usr/bin/python3 -u "$RIG/gate.py" 0 "$host" "$port" "${sources[@]}" >"$log" 2>&1 &
    RIG_PIDS+=($!)
    wait_for 10 grep -q '^listening ' "$log" || rig_fail "the gate $name did not start: $(tail -3 "$log")"
    GATE_PORT=$(sed -n 's/^listening //p' "$log")
    GATE_PORTS[$name]=$GATE_PORT
    rig_log "gate $name 127.0.0.1:$GATE_PORT -> $host:$port, only from ${sources[*]}"
}

rig_gate_count() { grep -c "^$2 " "$RIG_DIR/gate-$1.log"; }
