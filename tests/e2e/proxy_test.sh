#!/usr/bin/env bash
# The radio behind the proxy its environment names: tinyproxy carries plain http
# (absolute-form requests) and https (CONNECT, the certificate checked against
# the station's name), with and without its login; microsocks (SOCKS5 with a
# login, the station's name passed on or looked up first) carries http and MMS
# over TCP. The stations sit behind gates that reset every connection not made
# by a proxy, so a connection that went around its proxy gets no station, and is
# counted. A proxy that asks for a login or cannot be reached shows its reason and
# is never bypassed; no_proxy sends a station direct. A station that wants a
# listener's password plays with the one in its address and shows its reason
# without it or with a wrong one; no password is ever in the program's log, what
# its display shows, or a window's title.
set -u
source "$(dirname "$0")/web_lib.sh"
source "$RIG/proxy.sh"

PROXY_VARIABLES=(http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY)
unset "${PROXY_VARIABLES[@]}"

TINY_LOGIN=rigproxy TINY_PASSWORD=Proxy-Secret-4826
SOCKS_LOGIN=rigsocks SOCKS_PASSWORD=Socks-Secret-5150
WRONG_PASSWORD=Wrong-Secret-2468
MEMBER=$RIG_ICECAST_MEMBER_USER MEMBER_PASSWORD=$RIG_ICECAST_MEMBER_PASSWORD

web_rig_up
rig_icecast_members_up
rig_mmst_station_up
rig_gate_up ice 127.0.0.1 "$ICECAST_PORT" tiny tinylogin socks
rig_gate_up tls 127.0.0.1 "$WEB_TLS_PORT" tiny tinylogin socks
rig_gate_up wronghost 127.0.0.1 "$WEB_TLS_WRONGHOST_PORT" tiny
rig_gate_up mmst 127.0.0.1 "$MMST_PORT" tiny socks
rig_tinyproxy_up tiny "${GATE_PORTS[tls]}" "${GATE_PORTS[wronghost]}" "${GATE_PORTS[mmst]}"
rig_tinyproxy_up tinylogin -u "$TINY_LOGIN:$TINY_PASSWORD" "${GATE_PORTS[tls]}"
rig_microsocks_up socks -u "$SOCKS_LOGIN:$SOCKS_PASSWORD"
TINY=127.0.0.1:${PROXY_PORTS[tiny]}
TINY_WITH_LOGIN=127.0.0.1:${PROXY_PORTS[tinylogin]}
SOCKS=127.0.0.1:${PROXY_PORTS[socks]}
ICE_GATE=${GATE_PORTS[ice]}

# What the cases below rely on, asked with curl: a gate resets a direct
# connection and counts it, and lets a proxy's through; the members' mount wants
# its login.
curl -s -m 5 -o /dev/null "http://127.0.0.1:$ICE_GATE/mp3" && rig_fail "the gate let a direct connection through"
(($(rig_gate_count ice refused) == 1)) || rig_fail "the gate did not count the direct connection"
code=$(curl -s -m 3 -o /dev/null -w '%{http_code}' -x "http://$TINY" "http://127.0.0.1:$ICE_GATE/mp3")
[ "$code" = 200 ] || rig_fail "tinyproxy through the gate: $code"
code=$(curl -s -m 3 -o /dev/null -w '%{http_code}' "$ICECAST_URL/members.mp3")
[ "$code" = 401 ] || rig_fail "the members' mount without a login: $code"

# environment VARIABLE=VALUE...: a new case with these proxy variables, the others
# unset; the gates' counts start again from here.
declare -A GATE_BEFORE=()
environment() {
    local g
    unset "${PROXY_VARIABLES[@]}"
    (($# == 0)) || export "$@"
    for g in "${!GATE_PORTS[@]}"; do
        GATE_BEFORE[$g.allowed]=$(rig_gate_count "$g" allowed)
        GATE_BEFORE[$g.refused]=$(rig_gate_count "$g" refused)
    done
}
gate_since() { echo $(($(rig_gate_count "$1" "$2") - ${GATE_BEFORE[$1.$2]})); }
# only_through_proxy NAME GATE: the station behind GATE was reached, and only
# through a proxy.
only_through_proxy() {
    (($(gate_since "$2" refused) == 0)) ||
        rig_fail "$1: $(gate_since "$2" refused) connections went around the proxy"
    (($(gate_since "$2" allowed) > 0)) || rig_fail "$1: played, but not through the gate"
}
# not_reached NAME GATE: no connection at all to the station behind GATE.
not_reached() {
    (($(gate_since "$2" refused) == 0)) ||
        rig_fail "$1: $(gate_since "$2" refused) connections went around the proxy"
    (($(gate_since "$2" allowed) == 0)) || rig_fail "$1: the station was reached"
}

# retried_since MARK REASON: after line MARK of the log, REASON was shown with its
# countdown, then something else (the station tried again), then REASON again.
retried_since() {
    tail -n +"$1" "$RIG_DIR/app.log" | grep -E "state=[A-Za-z]+ " | awk -v reason="$2" '
        index($0, reason "，") && / 秒后重试$/ { found = found || phase == 2; phase = phase ? phase : 1; next }
        phase == 1 { phase = 2 }
        END { exit !found }'
}
# shows NAME ADDRESS REASON: the reason shown within 15 s of Listen, the station
# tried again with the same outcome, nothing played or heard. The program runs on
# (done_with ends it).
shows() {
    reason_within_15s "$@"
    wait_for 20 retried_since "$REASON_MARK" "$3" ||
        rig_fail "$1: not tried again: $(tail -n +"$REASON_MARK" "$RIG_DIR/app.log" | grep state= | tail -3)"
    ! has_state_since Playing "$REASON_MARK" || rig_fail "$1: played"
    heard_silence 1.0 || rig_fail "$1: something was heard"
}

# keeps_secret NAME SECRET...: no SECRET in the program's log (which has every
# text its display shows, titles and notes too) nor in any of its windows' titles.
keeps_secret() {
    local what=$1 secret w titles="$RIG_DIR/titles.txt"
    shift
    for w in $(xdotool search --pid "$APP_PID" --name . 2>/dev/null); do
        xdotool getwindowname "$w" 2>/dev/null
    done >"$titles"
    grep -qF 澜翎收音机 "$titles" || rig_fail "$what: the program's window titles were not read"
    for secret in "$@"; do
        ! grep -qF -- "$secret" "$RIG_DIR/app.log" ||
            rig_fail "$what: '$secret' is in the log: $(grep -F -- "$secret" "$RIG_DIR/app.log" | head -3)"
        ! grep -qF -- "$secret" "$titles" ||
            rig_fail "$what: '$secret' is in a window's title: $(grep -F -- "$secret" "$titles")"
    done
}

echo "tinyproxy"
environment http_proxy="http://$TINY"
plays "http through tinyproxy" "http://127.0.0.1:$ICE_GATE/mp3" 8
only_through_proxy "http through tinyproxy" ice
rig_proxy_requests tiny | grep -qF "GET http://127.0.0.1:$ICE_GATE/mp3 " ||
    rig_fail "tinyproxy did not carry the request: $(rig_proxy_requests tiny | tail -3)"
done_with

environment https_proxy="http://$TINY"
plays "https through tinyproxy's CONNECT" "https://localhost:${GATE_PORTS[tls]}/proxy/mp3" 8
only_through_proxy "https through CONNECT" tls
rig_proxy_requests tiny | grep -qF "CONNECT localhost:${GATE_PORTS[tls]} " ||
    rig_fail "tinyproxy did not carry the tunnel: $(rig_proxy_requests tiny | tail -3)"
done_with
# The tunnel carries the station's own certificate, checked against its name.
shows "a certificate for another host through CONNECT" \
    "https://localhost:${GATE_PORTS[wronghost]}/proxy/mp3" "证书与主机不符"
only_through_proxy "a certificate for another host" wronghost
done_with

environment http_proxy="http://$TINY_LOGIN:$TINY_PASSWORD@$TINY_WITH_LOGIN"
plays "tinyproxy with its login" "http://127.0.0.1:$ICE_GATE/mp3" 8
only_through_proxy "tinyproxy with its login" ice
keeps_secret "tinyproxy with its login" "$TINY_PASSWORD"
done_with
environment https_proxy="http://$TINY_LOGIN:$TINY_PASSWORD@$TINY_WITH_LOGIN"
plays "CONNECT with tinyproxy's login" "https://localhost:${GATE_PORTS[tls]}/proxy/mp3" 8
only_through_proxy "CONNECT with tinyproxy's login" tls
keeps_secret "CONNECT with tinyproxy's login" "$TINY_PASSWORD"
done_with
environment http_proxy="http://$TINY_WITH_LOGIN"
shows "tinyproxy without its login" "http://127.0.0.1:$ICE_GATE/mp3" "代理需要密码"
not_reached "tinyproxy without its login" ice
done_with

environment http_proxy="http://127.0.0.1:$(rig_free_port)"
shows "a proxy whose port is closed" "http://127.0.0.1:$ICE_GATE/mp3" "无法连接代理"
not_reached "a proxy whose port is closed" ice
done_with

environment http_proxy="http://$TINY" no_proxy="other.example,127.0.0.1"
requests=$(rig_proxy_requests tiny | wc -l)
plays "no_proxy naming the station" "$ICECAST_URL/mp3" 8
(($(rig_proxy_requests tiny | wc -l) == requests)) ||
    rig_fail "no_proxy: the proxy was asked: $(rig_proxy_requests tiny | tail -1)"
done_with

echo "microsocks"
# socks_connected_to MARK HOST:PORT: microsocks connected to HOST:PORT as it was
# asked to, after line MARK of its log.
socks_log() { cat "$RIG_DIR/proxy-socks/microsocks.log"; }
socks_connected_to() { socks_log | tail -n +"$1" | grep -qF "connected to $2"; }
for scheme in socks5h socks5; do
    environment all_proxy="$scheme://$SOCKS_LOGIN:$SOCKS_PASSWORD@$SOCKS"
    mark=$(($(socks_log | wc -l) + 1))
    plays "$scheme with a login" "http://localhost:$ICE_GATE/mp3" 8
    only_through_proxy "$scheme with a login" ice
    keeps_secret "$scheme with a login" "$SOCKS_PASSWORD"
    # socks5h hands the proxy the station's name, socks5 the address found here.
    if [ $scheme = socks5h ]; then
        socks_connected_to "$mark" "localhost:$ICE_GATE" ||
            rig_fail "socks5h: the proxy was not given the name: $(socks_log | tail -2)"
    else
        socks_connected_to "$mark" "127.0.0.1:$ICE_GATE" ||
            rig_fail "socks5: the proxy was not given the address: $(socks_log | tail -2)"
    fi
    done_with
done
environment all_proxy="socks5h://$SOCKS_LOGIN:$WRONG_PASSWORD@$SOCKS"
shows "socks5h with a wrong password" "http://localhost:$ICE_GATE/mp3" "代理需要密码"
not_reached "socks5h with a wrong password" ice
keeps_secret "socks5h with a wrong password" "$WRONG_PASSWORD"
done_with

environment all_proxy="socks5h://$SOCKS_LOGIN:$SOCKS_PASSWORD@$SOCKS"
mms_before=$(grep -c '^conn mms' "$RIG_DIR/mmst.log")
plays "MMS over TCP through microsocks" "mmst://localhost:${GATE_PORTS[mmst]}/radio" 8
only_through_proxy "MMS over TCP through microsocks" mmst
(($(grep -c '^conn mms' "$RIG_DIR/mmst.log") > mms_before)) || rig_fail "the MMS station was not asked"
done_with

echo "A station that wants a listener's password"
environment
MEMBERS="127.0.0.1:$ICECAST_PORT/members.mp3"
plays "the listener's login in the address" "http://$MEMBER:$MEMBER_PASSWORD@$MEMBERS" 8
keeps_secret "the listener's login" "$MEMBER_PASSWORD"
done_with
shows "no login" "http://$MEMBERS" "电台需要密码"
done_with
shows "a wrong password" "http://$MEMBER:$WRONG_PASSWORD@$MEMBERS" "电台需要密码"
keeps_secret "a wrong password" "$WRONG_PASSWORD"
done_with

cat "$RESULTS"
echo PASS
