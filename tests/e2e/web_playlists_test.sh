#!/usr/bin/env bash
# Playlists and live HLS from nginx: every playlist form (M3U, PLS, ASX naming an
# mms:// station, [Reference], XSPF, nested, a dead first entry, sniffed by
# content), and HLS in MPEG-TS, fMP4 and packed audio, under AES-128, as byte
# ranges of one file, from a master playlist and with missing segments. Each is
# heard playing the rig's tones.
set -u
source "$(dirname "$0")/web_lib.sh"
web_rig_up hls
echo "Playlists"
plays "M3U" "$WEB/list.m3u" 3 && done_with
plays "M3U8 without HLS" "$WEB/list.m3u8" 3 && done_with
plays "PLS" "$WEB/list.pls" 3 && done_with
plays "ASX naming an mms:// station" "$WEB/list.asx" 5 && done_with
plays "Windows Media [Reference]" "$WEB/ref.asx" 5 && done_with
plays "XSPF" "$WEB/list.xspf" 3 && done_with
plays "a playlist naming a playlist" "$WEB/nested.m3u" 3 && done_with
plays "a dead first entry" "$WEB/deadfirst.pls" 4 && done_with
plays "BOM and CRLF" "$WEB/bom.m3u" 3 && done_with
plays "a PLS sent as text/plain" "$WEB/sniff/pls" 3 && done_with

echo "Live HLS"
plays "HLS, MPEG-TS" "$WEB/hls/ts/live.m3u8" 4
# Across reloads of the live playlist no segment is played twice or skipped: the
# tones stay in the order they were served, with no gap.
from=$(recorded_s)
until (($(echo "$(recorded_s) - $from > 12" | bc))); do sleep 0.2; done
rig_heard tones "$REC" --from "$from" || rig_fail "HLS: tones repeated, skipped or lost"
report=$(rig_heard report "$REC" --from "$from")
echo "  across six reloads: $report"
python3 -c 'import json,sys; r = json.loads(sys.argv[1]); sys.exit(0 if r["longest"] <= 0.1 else 1)' \
    "$report" || rig_fail "HLS: silence between segments: $report"
done_with
plays "HLS, fMP4" "$WEB/hls/fmp4/live.m3u8" 4 && done_with
plays "HLS, packed AAC with ID3" "$WEB/hls/packed/live.m3u8" 4
# The title each segment's ID3 tag carries, as it changes.
packed_titles() { (($(grep -c 'title=Rig Packed Song [0-9]*$' "$RIG_DIR/app.log") >= 2)); }
wait_for 15 packed_titles || rig_fail "the ID3 titles were not shown: $(grep title= "$RIG_DIR/app.log")"
done_with
plays "HLS under AES-128" "$WEB/hls/enc/live.m3u8" 4 && done_with
# Segments that are byte ranges of one growing file: each is asked for as a
# range (nginx answers 206), and the programme neither repeats nor skips.
plays "HLS, byte ranges of one file" "$WEB/hls/single/live.m3u8" 4
from=$(recorded_s)
until (($(echo "$(recorded_s) - $from > 8" | bc))); do sleep 0.2; done
rig_heard tones "$REC" --from "$from" || rig_fail "HLS byte ranges: tones repeated, skipped or lost"
grep -q '"GET /hls/single/all.ts HTTP/1.1" 206 ' "$RIG_DIR/web/access.log" ||
    rig_fail "no range of all.ts was asked for: $(grep -m3 'single/all.ts' "$RIG_DIR/web/access.log")"
done_with
plays "HLS, master playlist" "$WEB/hls/master.m3u8" 4
grep -q "note=HLS variant .*audio/live.m3u8" "$RIG_DIR/app.log" ||
    rig_fail "the audio-only variant was not the one taken: $(grep note= "$RIG_DIR/app.log")"
done_with
# Every segment ending in 3 or 8 is missing: passed over, 2 s of the programme
# are skipped (so the tones jump), and the sound goes on without a gap.
plays "HLS with missing segments" "$WEB/hls/gap/live.m3u8" 4
from=$(recorded_s)
until (($(echo "$(recorded_s) - $from > 12" | bc))); do sleep 0.2; done
state_is Playing || rig_fail "HLS with gaps stopped playing: $(last_state)"
report=$(rig_heard report "$REC" --from "$from")
echo "  across missing segments: $report"
python3 -c 'import json,sys; r = json.loads(sys.argv[1]); sys.exit(0 if r["longest"] <= 0.1 else 1)' \
    "$report" || rig_fail "silence where a segment was missing: $report"
done_with

cat "$RESULTS"
echo PASS
