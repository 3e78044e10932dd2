#!/usr/bin/env bash
# The rig's web stations, checked from outside: brings up the MMS station, the
# certificates, Icecast, nginx and the live HLS streams (see web.sh), then asks
# every address with curl (status, Location, Content-Type, certificate checks)
# and ffprobe (the audio decodes). Prints a table and how long the bring-up
# took; exits non-zero if any answer is wrong.
#
#   bash tests/rig/web_check.sh
RIG=${RIG:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}
display_before=${DISPLAY:-}
source "$RIG/desktop.sh"
# The desktop's rig only defines things: sourcing it starts no display.
if ((${#RIG_PIDS[@]})) || [ -n "$(jobs -p)" ] || [ "${DISPLAY:-}" != "$display_before" ]; then
    echo "FAIL: sourcing desktop.sh started something" >&2
    exit 1
fi
source "$RIG/station.sh"
source "$RIG/web.sh"

start=$EPOCHREALTIME
laps=()
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }
lap() {
    local now=$EPOCHREALTIME
    laps+=("$1 $(seconds "${last:-$start}" "$now")")
    last=$now
}
rig_tls_up; lap CA
# What only waits for a stream to fill starts first and is waited for last.
rig_hls_start; lap "HLS started"
rig_icecast_start; lap "Icecast started"
rig_station_up; lap "MMS station"
rig_icecast_wait; lap "Icecast mounts"
rig_web_up; lap nginx
rig_hls_wait; lap "HLS segments"
took="$(seconds "$start" "$EPOCHREALTIME") s ($(IFS=,; echo "${laps[*]}" | sed 's/,/, /g'))"

# Decoding takes a moment per stream: every stream is probed at once, in the
# background, while the rest is checked.
probe_dir="$RIG_DIR/probes"
mkdir -p "$probe_dir"
probes=()
probe() {
    local name=$1
    shift
    timeout 20 ffprobe -v error -show_entries stream=codec_name,sample_rate,channels \
        -of csv=p=0 "$@" >"$probe_dir/${name//[ \/]/_}" 2>"$probe_dir/${name//[ \/]/_}.err" &
    probes+=($!)
}
ICE=$ICECAST_URL
for m in mp3 aac ogg opus; do probe "icecast /$m" "$ICE/$m"; done
probe "icecast TLS /mp3" -ca_file "$RIG_CA_FILE" -tls_verify 1 "$ICECAST_TLS_URL/mp3"
for s in ts fmp4 packed enc single gap; do probe "hls /$s" "$WEB_URL/hls/$s/live.m3u8"; done
probe "hls master" "$WEB_URL/hls/master.m3u8"

failed=0
row() {  # WHAT EXPECTED GOT
    if [ "$3" = "$2" ]; then ok "$1" "$3"; else bad "$@"; fi
}
like() {  # WHAT PATTERN GOT
    if [[ $3 == $2 ]]; then ok "$1" "$3"; else bad "$@"; fi
}
ok() { printf '  ok    %-40s %s\n' "$1" "$2"; }
bad() {
    printf '  FAIL  %-40s %s   (expected %s)\n' "$1" "$3" "$2"
    failed=$((failed + 1))
}

hdr="$RIG_DIR/check.headers"
# "STATUS LOCATION" of one answer, not followed.
redirect() {
    local code
    code=$(curl -s -m 5 -o /dev/null -D "$hdr" -w '%{http_code}' "$@")
    echo "$code $(tr -d '\r' <"$hdr" | awk 'tolower($1) == "location:" {print $2}')"
}
# "STATUS CONTENT-TYPE" of a file.
typed() { curl -s -m 5 -o /dev/null -w '%{http_code} %{content_type}' "$@"; }
# Follows the redirects and reads the first 4 KB where they end: "REDIRECTS
# STATUS CONTENT-TYPE".
follow() {
    curl -s -m 5 -L -D "$hdr" "$@" 2>/dev/null | head -c 4096 >/dev/null
    tr -d '\r' <"$hdr" | awk 'tolower($1) ~ /^http\// {n++; code = $2; type = ""}
        tolower($1) == "content-type:" {type = $2} END {print n - 1, code, type}'
}
# What a client that checks certificates against the test CA makes of a server.
tls() {
    local err
    err=$(curl -sS -m 5 -o /dev/null --cacert "$RIG_CA_FILE" "$@" 2>&1) && echo verified && return
    case $err in
    *expired*) echo expired ;;
    *"no alternative certificate subject name"*) echo "wrong host" ;;
    *self?signed*) echo self-signed ;;
    *"unable to get local issuer"*) echo "unknown issuer" ;;
    *) echo "$err" ;;
    esac
}
body() { curl -s -m 5 "$@"; }
has() { if body "$1" | grep -qaF -- "$2"; then echo yes; else echo no; fi; }

echo "bring-up: $took"
echo "icecast :$ICECAST_PORT (TLS :$ICECAST_TLS_PORT), web :$WEB_PORT (TLS :$WEB_TLS_PORT," \
    "expired :$WEB_TLS_EXPIRED_PORT, wrong host :$WEB_TLS_WRONGHOST_PORT," \
    "untrusted :$WEB_TLS_UNTRUSTED_PORT), MMS :$STATION_PORT"

echo "redirects"
for c in 301 302 303 307 308; do row "/r$c" "$c $ICE/mp3" "$(redirect "$WEB_URL/r$c")"; done
row /raac "302 $ICE/aac" "$(redirect "$WEB_URL/raac")"
row /rrel "302 /hop/mp3" "$(redirect "$WEB_URL/rrel")"
row /sub/rdots "302 ../hop/mp3" "$(redirect "$WEB_URL/sub/rdots")"
row /rtwo "301 $WEB_URL/hop/mp3" "$(redirect "$WEB_URL/rtwo")"
row /rhttps "302 https://localhost:$ICECAST_TLS_PORT/mp3" "$(redirect "$WEB_URL/rhttps")"
row "/rback (TLS)" "302 $ICE/mp3" "$(redirect --cacert "$RIG_CA_FILE" "$WEB_TLS_URL/rback")"
row /rloop "302 /hop/loop" "$(redirect "$WEB_URL/rloop")"
row /hop/loop "302 /rloop" "$(redirect "$WEB_URL/hop/loop")"
row /rmany "302 /many/10" "$(redirect "$WEB_URL/rmany")"
row /many/0 "302 $ICE/mp3" "$(redirect "$WEB_URL/many/0")"
echo "redirects followed: hops, status and type at the end"
for c in 301 302 303 307 308; do row "/r$c" "1 200 audio/mpeg" "$(follow "$WEB_URL/r$c")"; done
row /raac "1 200 audio/aac" "$(follow "$WEB_URL/raac")"
row /rrel "2 200 audio/mpeg" "$(follow "$WEB_URL/rrel")"
row /sub/rdots "2 200 audio/mpeg" "$(follow "$WEB_URL/sub/rdots")"
row /rtwo "2 200 audio/mpeg" "$(follow "$WEB_URL/rtwo")"
row /rhttps "1 200 audio/mpeg" "$(follow --cacert "$RIG_CA_FILE" "$WEB_URL/rhttps")"
row "/rback (TLS)" "1 200 audio/mpeg" "$(follow --cacert "$RIG_CA_FILE" "$WEB_TLS_URL/rback")"
row /rmany "12 200 audio/mpeg" "$(follow "$WEB_URL/rmany")"
row "/rloop (curl's exit code)" 47 "$(curl -s -m 5 -L --max-redirs 30 -o /dev/null "$WEB_URL/rloop"; echo $?)"
row "/proxy/mp3 (TLS)" "0 200 audio/mpeg" "$(follow --cacert "$RIG_CA_FILE" "$WEB_TLS_URL/proxy/mp3")"

echo "playlists"
row /list.m3u "200 audio/x-mpegurl" "$(typed "$WEB_URL/list.m3u")"
like "  names /mp3 first" "#EXTM3U*$ICE/mp3*$ICE/aac*" "$(body "$WEB_URL/list.m3u" | tr '\n' ' ')"
row /list.m3u8 "200 application/vnd.apple.mpegurl" "$(typed "$WEB_URL/list.m3u8")"
row "  UTF-8 title, no HLS tags" "yes no" "$(has "$WEB_URL/list.m3u8" 澜翎测试台) $(has "$WEB_URL/list.m3u8" '#EXT-X-')"
row /list.pls "200 audio/x-scpls" "$(typed "$WEB_URL/list.pls")"
row "  File1" yes "$(has "$WEB_URL/list.pls" "File1=$ICE/mp3")"
row /list.asx "200 video/x-ms-asf" "$(typed "$WEB_URL/list.asx")"
row "  mms entry, entity" "yes yes" "$(has "$WEB_URL/list.asx" "HREF=\"mms://127.0.0.1:$STATION_PORT/radio\"") $(has "$WEB_URL/list.asx" '&amp;')"
row /list.wax "200 audio/x-ms-wax" "$(typed "$WEB_URL/list.wax")"
row /ref.asx "200 video/x-ms-asf" "$(typed "$WEB_URL/ref.asx")"
row "  [Reference] with CRLF" yes "$(cmp -s <(body "$WEB_URL/ref.asx") <(printf '%s\r\n' \
    '[Reference]' "Ref1=http://127.0.0.1:$STATION_PORT/radio?MSWMExt=.asf" \
    "Ref2=mms://127.0.0.1:$STATION_PORT/radio") && echo yes)"
row /list.xspf "200 application/xspf+xml" "$(typed "$WEB_URL/list.xspf")"
row "  names /ogg" yes "$(has "$WEB_URL/list.xspf" "<location>$ICE/ogg</location>")"
row /nested.m3u "200 audio/x-mpegurl" "$(typed "$WEB_URL/nested.m3u")"
row "  names /list.pls" yes "$(has "$WEB_URL/nested.m3u" "$WEB_URL/list.pls")"
row /deadfirst.pls "200 audio/x-scpls" "$(typed "$WEB_URL/deadfirst.pls")"
row "  File1 refused, File2 plays" "7 yes" \
    "$(curl -s -m 5 -o /dev/null http://127.0.0.1:1/gone; echo $?) $(has "$WEB_URL/deadfirst.pls" "File2=$ICE/mp3")"
row /self.m3u "yes" "$(has "$WEB_URL/self.m3u" "$WEB_URL/self.m3u")"
row /bom.m3u "200 audio/x-mpegurl" "$(typed "$WEB_URL/bom.m3u")"
row "  BOM, #EXTM3U, CRLF" efbbbf234558544d33550d0a "$(body "$WEB_URL/bom.m3u" | head -c 12 | od -An -tx1 | tr -d ' \n')"
row /sniff/pls "200 text/plain" "$(typed "$WEB_URL/sniff/pls")"
row "  is /list.pls" yes "$(cmp -s <(body "$WEB_URL/sniff/pls") <(body "$WEB_URL/list.pls") && echo yes)"
row /sniff/m3u "200 application/octet-stream" "$(typed "$WEB_URL/sniff/m3u")"

echo "errors"
row /missing "404 text/html" "$(typed "$WEB_URL/missing")"
row /forbidden "403 text/html" "$(typed "$WEB_URL/forbidden")"
row /broken "500 text/html" "$(typed "$WEB_URL/broken")"
row /page.html "200 text/html" "$(typed "$WEB_URL/page.html")"

echo "certificates (curl --cacert ca.pem)"
row "good, localhost" verified "$(tls "https://localhost:$WEB_TLS_PORT/list.pls")"
row "good, 127.0.0.1" verified "$(tls "https://127.0.0.1:$WEB_TLS_PORT/list.pls")"
row "good, by the system's CAs" refused \
    "$(curl -s -m 5 -o /dev/null "https://localhost:$WEB_TLS_PORT/list.pls" && echo accepted || echo refused)"
row expired expired "$(tls "https://localhost:$WEB_TLS_EXPIRED_PORT/list.pls")"
row "wrong host" "wrong host" "$(tls "https://localhost:$WEB_TLS_WRONGHOST_PORT/list.pls")"
row untrusted self-signed "$(tls "https://localhost:$WEB_TLS_UNTRUSTED_PORT/list.pls")"
row "icecast TLS" verified "$(tls "$ICECAST_TLS_URL/status-json.xsl")"
row "icecast TLS /mp3" "0 200 audio/mpeg" "$(follow --cacert "$RIG_CA_FILE" "$ICECAST_TLS_URL/mp3")"

echo "icecast"
for m in mp3 aac; do
    rig_icecast_title $m "Rig check $m · 澜翎"
    row "/$m ICY title" "StreamTitle='Rig check $m · 澜翎';" \
        "$(curl -s -m 10 -H 'Icy-MetaData: 1' "$ICE/$m" | grep -ao -m1 "StreamTitle='[^;'][^;]*';")"
done
row /mp3 "0 200 audio/mpeg" "$(follow "$ICE/mp3")"
row /aac "0 200 audio/aac" "$(follow "$ICE/aac")"
row /ogg "0 200 application/ogg" "$(follow "$ICE/ogg")"
row /opus "0 200 audio/ogg" "$(follow "$ICE/opus")"

echo "hls"
row master.m3u8 "200 application/vnd.apple.mpegurl" "$(typed "$WEB_URL/hls/master.m3u8")"
row "  variants" 2 "$(body "$WEB_URL/hls/master.m3u8" | grep -c '^#EXT-X-STREAM-INF')"
row "ts segment" "200 video/mp2t" "$(typed "$WEB_URL/hls/ts/$(body "$WEB_URL/hls/ts/live.m3u8" | grep -v '^#' | tail -1)")"
row "fmp4 EXT-X-MAP, init" "yes 200 video/mp4" \
    "$(has "$WEB_URL/hls/fmp4/live.m3u8" '#EXT-X-MAP:URI="init.mp4"') $(typed "$WEB_URL/hls/fmp4/init.mp4")"
seg=$(body "$WEB_URL/hls/packed/live.m3u8" | grep -v '^#' | tail -1)
row "packed segment" "200 audio/aac" "$(typed "$WEB_URL/hls/packed/$seg")"
like "  starts with ID3 PRIV" "ID3*PRIV*com.apple.streaming.transportStreamTimestamp*" \
    "$(body "$WEB_URL/hls/packed/$seg" | head -c 70 | tr -cd '[:print:]')"
row "enc EXT-X-KEY" yes "$(has "$WEB_URL/hls/enc/live.m3u8" '#EXT-X-KEY:METHOD=AES-128,URI="key.bin"')"
row "  key" "$RIG_HLS_KEY" "$(body "$WEB_URL/hls/enc/key.bin" | od -An -tx1 | tr -d ' \n')"
seg=$(body "$WEB_URL/hls/enc/live.m3u8" | grep -v '^#' | tail -1)
row "  segment is not plain TS" yes "$([ "$(body "$WEB_URL/hls/enc/$seg" | head -c 1 | od -An -tx1 | xargs)" != 47 ] && echo yes)"
row "single EXT-X-BYTERANGE" yes "$(has "$WEB_URL/hls/single/live.m3u8" '#EXT-X-BYTERANGE:')"
row "  a range of all.ts" "206 video/mp2t" "$(typed -r 188-375 "$WEB_URL/hls/single/all.ts")"
row "sample-aes.m3u8 SAMPLE-AES" yes "$(has "$WEB_URL/hls/sample-aes.m3u8" 'METHOD=SAMPLE-AES')"
row "nokey.m3u8's key" 404 "$(curl -s -m 5 -o /dev/null -w '%{http_code}' "$WEB_URL/hls/enc/missing.bin")"
# Any six segments in a row have one whose number ends in 3 or 8.
wait_for 30 rig_hls_listed "$RIG_DIR/web/root/hls/ts/live.m3u8" 6
codes=$(for s in $(body "$WEB_URL/hls/gap/live.m3u8" | grep -v '^#'); do
    curl -s -m 5 -o /dev/null -w '%{http_code} ' "$WEB_URL/hls/gap/$s"
done)
like "gap: listed segments" "*200*404*" "$codes"
like "  and served by /hls/ts" "*200*" "$(for s in $(body "$WEB_URL/hls/gap/live.m3u8" | grep -v '^#' | grep '[38]\.ts'); do
    curl -s -m 5 -o /dev/null -w '%{http_code} ' "$WEB_URL/hls/ts/$s"; done)"

echo "decoding (ffprobe: codec, rate, channels)"
for pid in "${probes[@]}"; do wait "$pid"; done
for name in "icecast /mp3" "icecast /aac" "icecast /ogg" "icecast /opus" "icecast TLS /mp3" \
    "hls /ts" "hls /fmp4" "hls /packed" "hls /enc" "hls /single" "hls /gap" "hls master"; do
    case $name in
    *mp3) want=mp3,44100,2 ;;
    *ogg) want=vorbis,44100,2 ;;
    *opus) want=opus,48000,2 ;;
    *) want=aac,44100,2 ;;
    esac
    got=$(head -1 "$probe_dir/${name//[ \/]/_}")
    row "$name" "$want" "${got:-$(head -c 200 "$probe_dir/${name//[ \/]/_}.err")}"
done

echo "bring-up: $took"
if ((failed)); then
    echo "$failed FAILED"
    exit 1
fi
echo "all ok"
