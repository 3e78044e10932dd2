#!/usr/bin/env bash
# Stations of today from servers nobody here wrote: Icecast over HTTP and TLS
# (MP3, AAC, Vorbis, Opus, with ICY titles), and nginx's redirects of every kind
# in front of it. Each is heard playing the rig's tones, with the first sound's
# time after Listen.
set -u
source "$(dirname "$0")/web_lib.sh"
web_rig_up
echo "Icecast over HTTP"
plays "Icecast MP3 (mid-frame burst)" "$ICE/mp3" 2
# ICY titles as the station's source changes them.
rig_icecast_title /mp3 "Rig Song One"
wait_for 10 titles_include "Rig Song One" || rig_fail "the MP3 mount's title was not shown"
rig_icecast_title /mp3 "Rig Song Two"
wait_for 10 titles_include "Rig Song Two" || rig_fail "the MP3 mount's new title was not shown"
done_with
plays "Icecast AAC" "$ICE/aac" 3 && done_with
plays "Icecast Ogg Vorbis" "$ICE/ogg" 3 && done_with
plays "Icecast Ogg Opus" "$ICE/opus" 3 && done_with

echo "HTTPS"
plays "Icecast MP3 over TLS" "$ICECAST_TLS_URL/mp3" 3
rig_icecast_title /mp3 "Rig Song Secure"
wait_for 10 titles_include "Rig Song Secure" || rig_fail "no title over TLS"
done_with
plays "nginx TLS, by address" "https://127.0.0.1:$WEB_TLS_PORT/proxy/mp3" 3 && done_with
plays "MMS framing over TLS" "https://localhost:$WEB_TLS_PORT/proxy/mms" 3 && done_with

echo "Redirects"
for r in r301 r302 r303 r307 r308; do
    plays "redirect ${r#r}" "$WEB/$r" 3 && done_with
done
plays "relative redirect" "$WEB/rrel" 3 && done_with
plays "relative redirect with dots" "$WEB/sub/rdots" 3 && done_with
plays "two hops" "$WEB/rtwo" 3 && done_with
plays "http to https" "$WEB/rhttps" 3 && done_with
plays "https back to http" "$TLS/rback" 3 && done_with

cat "$RESULTS"
echo PASS
