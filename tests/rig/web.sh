# Web radio for tests, all on 127.0.0.1: Icecast 2 stations over HTTP and TLS,
# nginx with redirects, playlists, error pages and live HLS, and the certificates
# for both. Source tests/rig/desktop.sh and tests/rig/station.sh first; what is
# started is stopped by PID when the calling shell exits. The configurations and
# files served are written from tests/rig/web/ at start.
#
#   rig_tls_up        a test CA and server certificates in $RIG_DIR/tls; sets
#                     RIG_TLS_DIR and RIG_CA_FILE (its ca.pem; nothing is added to
#                     the machine's trust store). server.pem, expired.pem,
#                     wronghost.pem and untrusted.pem (described below) all go
#                     with server.key.
#   rig_icecast_up    Icecast with four mounts fed by ffmpeg from the rig's signal
#                     (= rig_icecast_start; rig_icecast_wait: other things can be
#                     brought up in between); sets ICECAST_PORT, ICECAST_TLS_PORT,
#                     ICECAST_URL (http://...), ICECAST_TLS_URL (https://localhost:...)
#   rig_icecast_title MOUNT TEXT     the mount's title, as a source would set it
#   rig_icecast_source_down MOUNT    takes a mount off the air (its source quits)
#   rig_icecast_source MOUNT         (re)starts its source; waits until it plays
#   rig_icecast_members_up           feeds /members.mp3 (below); waits until it
#                                    plays to its listener
#   rig_web_up        nginx; sets WEB_PORT, WEB_TLS_PORT, WEB_TLS_EXPIRED_PORT,
#                     WEB_TLS_WRONGHOST_PORT, WEB_TLS_UNTRUSTED_PORT, WEB_URL and
#                     WEB_TLS_URL. Playlists name the Icecast and the MMS station
#                     (STATION_PORT) of the time: bring those up first.
#   rig_hls_up        the live HLS streams below (= rig_hls_start; rig_hls_wait;
#                     rig_hls_ts_start starts the MPEG-TS one alone);
#                     they cost CPU, so only when asked for
#
# Icecast (ICECAST_PORT plain, ICECAST_TLS_PORT with the good certificate), each
# mount the rig's tones looped in real time at 44.1 kHz (Opus: 48 kHz):
#   /mp3    MP3 128k, audio/mpeg             ICY titles every 16000 bytes
#   /aac    AAC-LC 128k in ADTS, audio/aac   ICY titles every 16000 bytes
#   /ogg    Vorbis q4 in Ogg, application/ogg
#   /opus   Opus 96k in Ogg, audio/ogg
#   /members.mp3  as /mp3, but only for the listener
#           $RIG_ICECAST_MEMBER_USER:$RIG_ICECAST_MEMBER_PASSWORD (HTTP Basic,
#           Icecast's htpasswd authentication): 401 without that login or with
#           another password. Fed only after rig_icecast_members_up.
# Sources log in as source:$RIG_ICECAST_SOURCE_PASSWORD, the admin interface
# takes $RIG_ICECAST_ADMIN_USER:$RIG_ICECAST_ADMIN_PASSWORD.
#
# nginx serves the same on WEB_PORT (plain) and on four TLS ports, which differ
# only in their certificate:
#   WEB_TLS_PORT            good: for localhost and 127.0.0.1, signed by the test CA
#   WEB_TLS_EXPIRED_PORT    expired in 2021, signed by the test CA
#   WEB_TLS_WRONGHOST_PORT  for other.example only, signed by the test CA
#   WEB_TLS_UNTRUSTED_PORT  for localhost, self-signed
# "ice" below is http://127.0.0.1:$ICECAST_PORT.
#
#   address          answer
#   /r301 /r302 /r303 /r307 /r308   that status, Location: ice/mp3
#   /raac            302, Location: ice/aac
#   /rrel            302, Location: /hop/mp3 (a path on the same server)
#   /sub/rdots       302, Location: ../hop/mp3 (relative, with a dot segment)
#   /hop/mp3         302, Location: ice/mp3
#   /rtwo            301 to this server's absolute /hop/mp3, then 302 to ice/mp3
#   /rhttps          302, Location: https://localhost:$ICECAST_TLS_PORT/mp3
#   /rback           302, Location: ice/mp3 (from https back to http when asked
#                    on a TLS port)
#   /rloop           302 /hop/loop, which is 302 /rloop: never ends
#   /rmany           12 redirects (via /many/10 ... /many/0) to ice/mp3
#   /many/N          N + 1 redirects to ice/mp3, N = 0..19
#   /proxy/mp3       the /mp3 mount through nginx (so over each certificate)
#   /proxy/mms       VLC's MMS-over-HTTP station through nginx (STATION_PORT)
#   /list.m3u        audio/x-mpegurl: #EXTM3U, #EXTINF, ice/mp3 then ice/aac
#   /list.m3u8       application/vnd.apple.mpegurl, but a plain UTF-8 M3U (no
#                    HLS tags), Chinese titles: ice/aac then ice/mp3
#   /list.pls        audio/x-scpls: ice/mp3 then ice/aac, with titles
#   /list.asx        video/x-ms-asf: ASX with mixed-case tags and entities in the
#                    titles ("Rig & Friends", "... & more — live"), naming
#                    mms://127.0.0.1:$STATION_PORT/radio
#   /list.wax        audio/x-ms-wax: lower-case ASX naming the same
#   /ref.asx         video/x-ms-asf: a Windows Media "[Reference]" file (CRLF):
#                    Ref1=http://127.0.0.1:$STATION_PORT/radio?MSWMExt=.asf,
#                    Ref2=mms://127.0.0.1:$STATION_PORT/radio
#   /list.xspf       application/xspf+xml: ice/ogg then ice/opus
#   /nested.m3u      audio/x-mpegurl naming http://127.0.0.1:$WEB_PORT/list.pls
#   /deadfirst.pls   audio/x-scpls: http://127.0.0.1:1/gone (refused), then ice/mp3
#   /self.m3u        audio/x-mpegurl naming http://127.0.0.1:$WEB_PORT/self.m3u
#   /bom.m3u         audio/x-mpegurl with a UTF-8 BOM and CRLF lines: ice/mp3
#   /sniff/pls       /list.pls as text/plain
#   /sniff/m3u       /list.m3u as application/octet-stream
#   /missing /forbidden /broken     404, 403, 500
#   /page.html       200 text/html, a web page instead of a station
# and with rig_hls_up (AAC-LC 64k, 2 s segments, six listed, old ones deleted;
# playlists application/vnd.apple.mpegurl, Cache-Control: no-cache):
#   /hls/ts/live.m3u8       MPEG-TS segments
#   /hls/fmp4/live.m3u8     fragmented MP4 segments after an EXT-X-MAP init.mp4
#   /hls/packed/live.m3u8   packed audio: ADTS .aac segments, each starting with
#                           its ID3 PRIV timestamp (see web/packed_hls.py)
#   /hls/enc/live.m3u8      MPEG-TS under AES-128: EXT-X-KEY URI="key.bin" (the
#                           key is $RIG_HLS_KEY, in hex), IV=0x0...0 for every
#                           segment
#   /hls/single/live.m3u8   MPEG-TS segments that are byte ranges of one growing
#                           file, all.ts (EXT-X-BYTERANGE, FFmpeg's single_file);
#                           every segment stays listed
#   /hls/sample-aes.m3u8    a live list under METHOD=SAMPLE-AES (not played)
#   /hls/nokey.m3u8         /hls/enc's segments under AES-128 with a key URI that
#                           answers 404
#   /hls/gap/live.m3u8      /hls/ts's stream, but every segment whose number ends
#                           in 3 or 8 answers 404: each playlist lists one missing
#   /hls/master.m3u8        two variants: BANDWIDTH=1280000 with
#                           CODECS="avc1.4d401e,mp4a.40.2" -> ts/live.m3u8, and an
#                           audio-only BANDWIDTH=96000 CODECS="mp4a.40.2" ->
#                           audio/live.m3u8 (the same stream as /hls/ts under
#                           another path: $RIG_DIR/web/access.log tells which one
#                           was taken)

RIG_ICECAST_SOURCE_PASSWORD=rig-source
RIG_ICECAST_ADMIN_USER=rigadmin
RIG_ICECAST_ADMIN_PASSWORD=rig-admin
RIG_ICECAST_MEMBER_USER=rigmember
RIG_ICECAST_MEMBER_PASSWORD=Members-Only-7391
RIG_HLS_KEY=000102030405060708090a0b0c0d0e0f
declare -gA RIG_ICECAST_SOURCES=()

# N distinct free ports, bound at the same time so none is given twice.
rig_free_ports() {
    /usr/bin/python3 -c 'import socket, sys
s = [socket.socket() for _ in range(int(sys.argv[1]))]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])' "$1"
}

# rig_web_fill TEMPLATE OUT: a template with the rig's addresses filled in. An
# address not up yet becomes port 1, where nothing answers.
rig_web_fill() {
    local text name
    local -A value=(
        [WEB_DIR]="$RIG_DIR/web" [TLS_DIR]="${RIG_TLS_DIR:-}" [ICECAST_DIR]="$RIG_DIR/icecast"
        [ICECAST_PORT]=${ICECAST_PORT:-1} [ICECAST_TLS_PORT]=${ICECAST_TLS_PORT:-1}
        [STATION_PORT]=${STATION_PORT:-1} [WEB_PORT]=${WEB_PORT:-1}
        [WEB_TLS_PORT]=${WEB_TLS_PORT:-1} [WEB_TLS_EXPIRED_PORT]=${WEB_TLS_EXPIRED_PORT:-1}
        [WEB_TLS_WRONGHOST_PORT]=${WEB_TLS_WRONGHOST_PORT:-1}
        [WEB_TLS_UNTRUSTED_PORT]=${WEB_TLS_UNTRUSTED_PORT:-1}
        [SOURCE_PASSWORD]=$RIG_ICECAST_SOURCE_PASSWORD
        [ADMIN_USER]=$RIG_ICECAST_ADMIN_USER [ADMIN_PASSWORD]=$RIG_ICECAST_ADMIN_PASSWORD
    )
    text=$(<"$1")
    for name in "${!value[@]}"; do text=${text//"@$name@"/"${value[$name]}"}; done
    printf '%s\n' "$text" >"$2"
}

# The CA and every certificate are made afresh for each run (certtool's
# templates are in web/tls/); one server key serves all four certificates.
rig_tls_up() {
    [ -z "${RIG_CA_FILE:-}" ] || return 0
    local dir="$RIG_DIR/tls" cfg="$RIG/web/tls" name
    mkdir -p "$dir"
    rig_certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$dir/ca.key" &&
        rig_certtool --generate-self-signed --load-privkey "$dir/ca.key" \
            --template "$cfg/ca.cfg" --outfile "$dir/ca.pem" &&
        rig_certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$dir/server.key" ||
        rig_fail "cannot make the test CA: $(tail -5 "$dir/certtool.log")"
    for name in server expired wronghost; do
        rig_certtool --generate-certificate --load-privkey "$dir/server.key" \
            --load-ca-certificate "$dir/ca.pem" --load-ca-privkey "$dir/ca.key" \
            --template "$cfg/$name.cfg" --outfile "$dir/$name.pem" ||
            rig_fail "cannot make the $name certificate: $(tail -5 "$dir/certtool.log")"
    done
    rig_certtool --generate-self-signed --load-privkey "$dir/server.key" \
        --template "$cfg/untrusted.cfg" --outfile "$dir/untrusted.pem" ||
        rig_fail "cannot make the untrusted certificate: $(tail -5 "$dir/certtool.log")"
    RIG_TLS_DIR=$dir
    RIG_CA_FILE=$dir/ca.pem
    rig_log "test CA $RIG_CA_FILE"
}

rig_certtool() { certtool "$@" </dev/null >/dev/null 2>>"$RIG_DIR/tls/certtool.log"; }

rig_icecast_up() {
    rig_icecast_start
    rig_icecast_wait
}

# Debian's Icecast refuses to run as root: it runs as the station's user, with
# its configuration, logs and certificate (with its key) in a directory of its own.
rig_icecast_start() {
    local dir="$RIG_DIR/icecast" as=() mount
    rig_tls_up
    rig_station_signal >/dev/null || exit 1
    read -r ICECAST_PORT ICECAST_TLS_PORT < <(rig_free_ports 2)
    mkdir -p "$dir"
    rig_web_fill "$RIG/web/icecast.xml" "$dir/icecast.xml"
    # Icecast's own users file: each password as the hex of its MD5.
    printf '%s:%s\n' "$RIG_ICECAST_MEMBER_USER" \
        "$(printf '%s' "$RIG_ICECAST_MEMBER_PASSWORD" | md5sum | cut -d' ' -f1)" >"$dir/members.users"
    cat "$RIG_TLS_DIR/server.pem" "$RIG_TLS_DIR/server.key" >"$dir/server.pem"
    chmod 600 "$dir/server.pem"
    if ((EUID == 0)); then
        rig_station_user
        chmod 755 "$RIG_DIR"
        chown -R "$RIG_STATION_USER:" "$dir"
        as=(setpriv --reuid="$RIG_STATION_USER" --regid="$RIG_STATION_USER" --clear-groups)
    fi
    "${as[@]}" icecast2 -c "$dir/icecast.xml" >"$dir/stdout.log" 2>&1 &
    ICECAST_PID=$!
    RIG_PIDS+=($ICECAST_PID)
    ICECAST_URL="http://127.0.0.1:$ICECAST_PORT"
    ICECAST_TLS_URL="https://localhost:$ICECAST_TLS_PORT"
    wait_for 15 rig_port_open "$ICECAST_PORT" ||
        rig_fail "icecast did not start: $(cat "$dir/stdout.log" "$dir/error.log" 2>/dev/null | tail -5)"
    for mount in mp3 aac ogg opus; do RIG_ICECAST_WAIT=0 rig_icecast_source $mount; done
}

# The four mounts are waited for side by side: an Ogg mount's first page comes
# a second or two after its source has logged in.
rig_icecast_wait() {
    local mount
    local -A waits
    for mount in mp3 aac ogg opus; do
        wait_for 15 rig_stream_answers "$ICECAST_PORT" "/$mount" &
        waits[$mount]=$!
    done
    for mount in mp3 aac ogg opus; do
        wait "${waits[$mount]}" ||
            rig_fail "icecast's /$mount does not play: $(tail -3 "$RIG_DIR/icecast/source-$mount.log")"
    done
    rig_log "icecast $ICECAST_URL and $ICECAST_TLS_URL: /mp3 /aac /ogg /opus"
}

# The mount's source: ffmpeg sending the rig's signal in real time, as an
# encoder at a station would.
rig_icecast_source() {
    local mount=${1#/} codec login=""
    case $mount in
    mp3) codec=(-ar 44100 -c:a libmp3lame -b:a 128k -f mp3 -content_type audio/mpeg -ice_name "Rig MP3") ;;
    members.mp3) codec=(-ar 44100 -c:a libmp3lame -b:a 128k -f mp3 -content_type audio/mpeg
        -ice_name "Rig Members") ;;
    aac) codec=(-ar 44100 -c:a aac -b:a 128k -f adts -content_type audio/aac -ice_name "Rig AAC") ;;
    ogg) codec=(-ar 44100 -c:a libvorbis -q:a 4 -f ogg -content_type application/ogg -ice_name "Rig Ogg Vorbis"
        -metadata title="Rig Test Tones") ;;
    opus) codec=(-c:a libopus -b:a 96k -f ogg -content_type audio/ogg -ice_name "Rig Opus"
        -metadata title="Rig Test Tones") ;;
    *) rig_fail "no such mount: $mount" ;;
    esac
    ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$RIG_DIR/station/signal.wav" \
        "${codec[@]}" -ice_genre "Test" -ice_description "The rig's test tones" \
        "icecast://source:$RIG_ICECAST_SOURCE_PASSWORD@127.0.0.1:$ICECAST_PORT/$mount" \
        >>"$RIG_DIR/icecast/source-$mount.log" 2>&1 &
    RIG_ICECAST_SOURCES[$mount]=$!
    RIG_PIDS+=($!)
    [ "$mount" != members.mp3 ] || login=$RIG_ICECAST_MEMBER_USER:$RIG_ICECAST_MEMBER_PASSWORD
    [ "${RIG_ICECAST_WAIT:-1}" = 0 ] || wait_for 15 rig_stream_answers "$ICECAST_PORT" "/$mount" $login ||
        rig_fail "icecast's /$mount does not play: $(tail -3 "$RIG_DIR/icecast/source-$mount.log")"
}

rig_icecast_members_up() { rig_icecast_source members.mp3; }

rig_icecast_source_down() {
    local mount=${1#/} pid=${RIG_ICECAST_SOURCES[${1#/}]}
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    wait_for 15 eval "! rig_stream_answers $ICECAST_PORT /$mount" ||
        rig_fail "icecast's /$mount stayed up without its source"
}

# rig_stream_answers PORT PATH [USER:PASSWORD]: whether a GET of PATH on
# 127.0.0.1:PORT (with that Basic login) is answered with 200 and then at least
# 1000 bytes, within 3 s each (a mount sends them from its burst). The
# connection is closed right after: a client that read on until the next write
# would keep the caller waiting (Ogg pages come a second apart).
rig_stream_answers() {
    local fd status line n=0 auth=""
    [ -z "${3:-}" ] || auth="Authorization: Basic $(printf '%s' "$3" | base64 -w0)"$'\r\n'
    exec {fd}<>"/dev/tcp/127.0.0.1/$1" || return 1
    printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n%s\r\n' "$2" "$1" "$auth" >&"$fd"
    read -r -t 3 -u "$fd" _ status _
    if [ "$status" = 200 ]; then
        while read -r -t 3 -u "$fd" line && [ -n "${line%$'\r'}" ]; do :; done
        n=$(timeout 3 head -c 1000 <&"$fd" | wc -c)
    fi
    exec {fd}<&-
    ((n == 1000))
}

rig_port_open() {
    local fd
    exec {fd}<>"/dev/tcp/127.0.0.1/$1" || return 1
    exec {fd}<&-
}

# rig_icecast_title MOUNT TEXT: the title listeners of an MP3 or AAC mount get in
# the stream's ICY metadata (UTF-8), set as an encoder sets it. A listener who
# connects after the change still gets the burst first (64 KB, 4 s at 128k),
# which carries the title before it.
rig_icecast_title() {
    curl -s -m 5 -G -u "$RIG_ICECAST_ADMIN_USER:$RIG_ICECAST_ADMIN_PASSWORD" \
        --data-urlencode "mount=/${1#/}" --data-urlencode mode=updinfo \
        --data-urlencode "song=$2" "$ICECAST_URL/admin/metadata" |
        grep -q 'Metadata update successful' || rig_fail "icecast did not take the title for /${1#/}"
}

# One nginx process for all five servers, run by whoever runs the tests (root
# in CI), with its files, logs and temporary files under $RIG_DIR/web.
rig_web_up() {
    local dir="$RIG_DIR/web" i f
    rig_tls_up
    read -r WEB_PORT WEB_TLS_PORT WEB_TLS_EXPIRED_PORT WEB_TLS_WRONGHOST_PORT \
        WEB_TLS_UNTRUSTED_PORT < <(rig_free_ports 5)
    mkdir -p "$dir/tmp" "$dir/root/hls"
    rig_web_fill "$RIG/web/nginx.conf" "$dir/nginx.conf"
    rig_web_fill "$RIG/web/locations.conf" "$dir/locations.conf"
    for ((i = 0; i < 20; i++)); do
        if ((i == 0)); then
            echo "location = /many/0 { return 302 http://127.0.0.1:${ICECAST_PORT:-1}/mp3; }"
        else
            echo "location = /many/$i { return 302 /many/$((i - 1)); }"
        fi
    done >"$dir/many.conf"
    for f in "$RIG/web/root/"*.* "$RIG/web/root/hls/"*.*; do
        rig_web_fill "$f" "$dir/root/${f#"$RIG/web/root/"}"
    done
    # The files that come from Windows are written as they would have been there.
    sed -i 's/$/\r/' "$dir/root/bom.m3u" "$dir/root/ref.asx"
    sed -i '1s/^/\xef\xbb\xbf/' "$dir/root/bom.m3u"
    nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" >"$dir/stdout.log" 2>&1 &
    WEB_PID=$!
    RIG_PIDS+=($WEB_PID)
    WEB_URL="http://127.0.0.1:$WEB_PORT"
    WEB_TLS_URL="https://localhost:$WEB_TLS_PORT"
    wait_for 15 curl -sf -o /dev/null -m 2 "$WEB_URL/page.html" ||
        rig_fail "nginx did not start: $(cat "$dir/stdout.log" "$dir/error.log" 2>/dev/null | tail -5)"
    rig_log "web $WEB_URL, TLS on $WEB_TLS_PORT (expired $WEB_TLS_EXPIRED_PORT," \
        "wrong host $WEB_TLS_WRONGHOST_PORT, untrusted $WEB_TLS_UNTRUSTED_PORT)"
}

rig_hls_up() {
    rig_hls_start
    rig_hls_wait
}

# The encoder every live stream is cut from (enc), and the HLS muxer's live
# settings (hls), set in the caller's own variables.
rig_hls_args() {
    enc=(ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$RIG_DIR/station/signal.wav"
        -ar 44100 -c:a aac -b:a 64k)
    hls=(-f hls -hls_time 2 -hls_list_size 6 -hls_flags delete_segments)
}

# The MPEG-TS stream alone (the bench plays it without the others); its
# encoder's PID in RIG_HLS_TS_PID.
rig_hls_ts_start() {
    local root="$RIG_DIR/web/root/hls" enc hls
    rig_hls_args
    mkdir -p "$root/ts"
    "${enc[@]}" "${hls[@]}" -hls_segment_filename "$root/ts/seg%d.ts" "$root/ts/live.m3u8" \
        >"$RIG_DIR/hls-ts.log" 2>&1 &
    RIG_HLS_TS_PID=$!
    RIG_PIDS+=($!)
}

# One encoder per stream, each writing into nginx's root as a live packager would.
rig_hls_start() {
    local root="$RIG_DIR/web/root/hls" enc hls
    rig_station_signal >/dev/null || exit 1
    mkdir -p "$root/fmp4" "$root/packed" "$root/enc" "$root/single"
    rig_hls_args
    rig_hls_ts_start
    "${enc[@]}" "${hls[@]}" -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 \
        -hls_segment_filename "$root/fmp4/seg%d.m4s" "$root/fmp4/live.m3u8" \
        >"$RIG_DIR/hls-fmp4.log" 2>&1 &
    RIG_PIDS+=($!)
    # The key info file: the key's URI in the playlist, then where the key is.
    printf '%b' "$(sed 's/../\\x&/g' <<<"$RIG_HLS_KEY")" >"$root/enc/key.bin"
    printf 'key.bin\n%s\n' "$root/enc/key.bin" >"$RIG_DIR/hls-enc.keyinfo"
    "${enc[@]}" "${hls[@]}" -hls_key_info_file "$RIG_DIR/hls-enc.keyinfo" \
        -hls_segment_filename "$root/enc/seg%d.ts" "$root/enc/live.m3u8" \
        >"$RIG_DIR/hls-enc.log" 2>&1 &
    RIG_PIDS+=($!)
    # The later option is the one FFmpeg takes: one file, nothing to delete, and
    # every part kept listed (with single_file FFmpeg slides the list without
    # moving its EXT-X-MEDIA-SEQUENCE on).
    "${enc[@]}" "${hls[@]}" -hls_flags single_file -hls_list_size 0 \
        -hls_segment_filename "$root/single/all.ts" "$root/single/live.m3u8" \
        >"$RIG_DIR/hls-single.log" 2>&1 &
    RIG_PIDS+=($!)
    # FFmpeg's HLS muxer writes MPEG-TS whatever the segments are called: packed
    # audio is cut from plain ADTS by the rig's own packager.
    /usr/bin/python3 -u "$RIG/web/packed_hls.py" "$root/packed" "${enc[@]}" -f adts - \
        >"$RIG_DIR/hls-packed.log" 2>&1 &
    RIG_PIDS+=($!)
}

# Each stream is up once its playlist lists three segments.
rig_hls_wait() {
    local s
    for s in ts fmp4 packed enc single; do
        wait_for 30 rig_hls_listed "$RIG_DIR/web/root/hls/$s/live.m3u8" 3 ||
            rig_fail "the $s HLS stream did not start: $(tail -3 "$RIG_DIR/hls-$s.log")"
    done
    rig_log "live HLS under /hls: ts fmp4 packed enc single gap master.m3u8"
}

rig_hls_listed() {
    local n
    n=$(grep -c '^#EXTINF' "$1" 2>/dev/null)
    ((${n:-0} >= $2))
}
