#!/usr/bin/env bash
# Each way a station of today fails has its own reason in the player, shown within
# the opening deadline, and nothing is heard: HTTP errors, a web page, redirect
# loops and chains, a playlist naming itself, each bad certificate, HLS under a
# key it does not use (SAMPLE-AES) or cannot have, and an address of an unknown
# form.
set -u
source "$(dirname "$0")/web_lib.sh"
web_rig_up hls
echo "Failures"
fails "404" "$WEB/missing" "电台地址不存在"
fails "403" "$WEB/forbidden" "电台拒绝收听"
fails "500" "$WEB/broken" "电台服务器出错"
fails "a web page" "$WEB/page.html" "不是可播放的流"
fails "a redirect loop" "$WEB/rloop" "地址循环转向"
fails "twelve redirects" "$WEB/rmany" "转向次数过多"
fails "a playlist naming itself" "$WEB/self.m3u" "不是可播放的流"
fails "certificate not trusted" "https://localhost:$WEB_TLS_UNTRUSTED_PORT/proxy/mp3" "证书不受信任"
fails "certificate expired" "https://localhost:$WEB_TLS_EXPIRED_PORT/proxy/mp3" "证书已过期"
fails "certificate for another host" "https://localhost:$WEB_TLS_WRONGHOST_PORT/proxy/mp3" "证书与主机不符"
fails "HLS under SAMPLE-AES" "$WEB/hls/sample-aes.m3u8" "不支持加密的流"
fails "HLS whose key is missing" "$WEB/hls/nokey.m3u8" "无法取得解密密钥"
fails "an unknown address form" "rtsp://127.0.0.1/radio" "无法识别的地址"
cat "$RESULTS"
echo PASS
