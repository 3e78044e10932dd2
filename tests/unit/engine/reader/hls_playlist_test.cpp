/*
 * Checks how HLS playlist text becomes a list of segments or variants, which variant is picked for
 * listening, and which segments a schedule hands out across reloads. Text goes through parseHls;
 * segmentsOf then flattens the parsed media list into one string, so a single comparison covers
 * numbers, durations, names, ranges, init sections and keys. The schedule tests mostly skip the
 * parser: window() builds lists directly, and update() and next() are called in the order a small
 * script gives. Each test creates its own playlist and schedule, so no state passes from one row
 * to another.
 */
#include <QTest>

#include "engine/reader/hls_playlist.h"

using engine::HlsPlaylist;
using engine::HlsSchedule;

namespace {

// As FFmpeg's HLS muxer writes a live radio: MPEG-TS segments, a sliding window.
const QByteArray kFfmpegLive =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-MEDIA-SEQUENCE:1234\n"
    "#EXTINF:4.000000,\n"
    "live1234.ts\n"
    "#EXTINF:3.984000,\n"
    "live1235.ts\n"
    "#EXT-X-DISCONTINUITY\n"
    "#EXTINF:4.011000,Title, with a comma\n"
    "live1236.ts\n";

// fMP4 segments with their init section, a key for part of them, ended.
const QByteArray kFmp4Ended =
    "\xEF\xBB\xBF#EXTM3U\r\n"
    "#EXT-X-VERSION:7\r\n"
    "#EXT-X-TARGETDURATION:6\r\n"
    "#EXT-X-PLAYLIST-TYPE:VOD\r\n"
    "#EXT-X-MAP:URI=\"init-a.mp4\"\r\n"
    "#EXTINF:6.0,\r\n"
    "seg0.m4s\r\n"
    "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k.example/key?a=1,b=2\",IV=0x1\r\n"
    "#EXTINF:6,\r\n"
    "seg1.m4s\r\n"
    "#EXT-X-KEY:METHOD=NONE\r\n"
    "#EXT-X-DISCONTINUITY\r\n"
    "#EXT-X-MAP:URI=\"init-b.mp4\",BYTERANGE=\"720@0\"\r\n"
    "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\r\n"
    "#EXTINF:5.5\r\n"
    "seg2.m4s\r\n"
    "#EXT-X-ENDLIST\r\n";

// A master playlist as a broadcaster publishes it: video variants with a shared
// audio group, and an audio-only variant for listeners on the move.
const QByteArray kMaster =
    "#EXTM3U\n"
    "#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English, stereo\",DEFAULT=YES,"
    "AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"subs/en.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AVERAGE-BANDWIDTH=2000000,"
    "CODECS=\"avc1.4d401f,mp4a.40.2\",RESOLUTION=1280x720,AUDIO=\"aac\"\n"
    "video/720.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\n"
    "audio/64.m3u8\n";

// An absent range gives an empty string, so a segment that is a whole file prints just its name,
// while 500 bytes from 1000 print as "[500@1000]".
QString rangeOf(const std::optional<engine::HlsByteRange>& range) {
    return range ? QStringLiteral("[%1@%2]").arg(range->length).arg(range->offset) : QString();
}

// "aes-128 k.bin iv=00..01", "aes-128 k.bin" (the sequence number as IV), "other key".
QString keyOf(const engine::HlsKey& key) {
    // None and Other return at once, so the address and IV are printed for AES-128 alone. An
    // unusable key therefore shows as "other key" whatever its URI was.
    switch (key.method) {
        case engine::HlsKey::Method::None:
            return {};
        case engine::HlsKey::Method::Other:
            return "other key";
        case engine::HlsKey::Method::Aes128:
            break;
    }
    QString out = "aes-128 " + QString::fromStdString(key.uri);
    if (key.iv) {
        // The 16 raw bytes become 32 lower-case hex digits. A short IV such as 0x1 must appear
        // padded on the left, with 31 zeros before the 1.
        out += " iv=" + QByteArray(reinterpret_cast<const char*>(key.iv->data()), 16).toHex();
    }
    return out;
}

// Builds one entry per segment, joined by "; ". The order of parts is fixed and the expected
// strings depend on it: sequence, duration, URI with its range, init section with its range and
// key, discontinuity, then the segment's own key. Parts that are absent leave no trace, so an
// empty list gives an empty string.
QString segmentsOf(const HlsPlaylist& p) {
    QStringList out;
    for (const auto& s : p.segments) {
        QString one = QStringLiteral("%1 %2 %3")
                          .arg(s.sequence)
                          .arg(s.durationS)
                          .arg(QString::fromStdString(s.uri)) +
                      rangeOf(s.range);
        if (!s.mapUri.empty()) {
            one += " map=" + QString::fromStdString(s.mapUri) + rangeOf(s.mapRange);
            // The init section carries its own key, apart from the segment's, because the key may
            // change between the map tag and the segment. "under" keeps the two apart in the text.
            if (s.mapKey.method != engine::HlsKey::Method::None) {
                one += " under " + keyOf(s.mapKey);
            }
        }
        if (s.discontinuity) {
            one += " discontinuity";
        }
        if (s.key.method != engine::HlsKey::Method::None) {
            one += " " + keyOf(s.key);
        }
        out << one;
    }
    return out.join("; ");
}

// segments from `first` to `last` of 6 s each, target 6 s, named s<n>.ts (or
// with another `prefix`, as another encoder names them).
HlsPlaylist window(int64_t first, int64_t last, bool ended, const QString& prefix = "s") {
    // With `first` above `last` the loop adds nothing, so window(0, -1, ...) is a valid playlist
    // without segments. The 6 s segments and 6 s target make three target durations equal exactly
    // three segments.
    HlsPlaylist p;
    p.targetDurationS = 6;
    p.ended = ended;
    for (int64_t n = first; n <= last; ++n) {
        engine::HlsSegment s;
        s.sequence = n;
        s.durationS = 6;
        s.uri = QStringLiteral("%1%2.ts").arg(prefix).arg(n).toStdString();
        p.segments.push_back(s);
    }
    return p;
}

// The target of 10 s set here is why the rows built with this helper expect 10.0, unless their own
// tags say otherwise.
QByteArray media(const QByteArray& body) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n" + body;
}

}  // namespace

// Qt Test runs the private slots. Where a slot has a partner ending in _data, that partner fills a
// table first and the slot runs once for each row, reading the columns by name with QFETCH.
class HlsPlaylistTest : public QObject {
    Q_OBJECT
  private slots:
    // Rows that must be refused put "-" in the segments column; their target and ended values are
    // never compared. An empty segments string means something else: a playlist that parses but
    // lists nothing.
    void mediaPlaylists_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("segments");  // "-": not a playlist
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("ended");
        QTest::newRow("FFmpeg live") << kFfmpegLive
                                     << "1234 4 live1234.ts; 1235 3.984 live1235.ts; "
                                        "1236 4.011 live1236.ts discontinuity"
                                     << 4.0 << false;
        // Several rules meet here: the byte order mark is skipped before #EXTM3U, carriage returns
        // do not end up in the names, and EXTINF works without its comma. The init section stays
        // in force for seg1 until the next map tag, and METHOD=NONE lifts the key before seg2.
        QTest::newRow("fMP4, key, BOM, CRLF, ended")
            << kFmp4Ended
            << "0 6 seg0.m4s map=init-a.mp4; 1 6 seg1.m4s map=init-a.mp4 aes-128 "
               "https://k.example/key?a=1,b=2 iv=00000000000000000000000000000001; "
               "2 5.5 seg2.m4s map=init-b.mp4[720@0] discontinuity"
            << 6.0 << true;
        QTest::newRow("live, nothing listed yet") << media("") << "" << 10.0 << false;
        // Without a target tag the longest segment decides, raised to a whole second: 9.2 and 3
        // give 10.
        QTest::newRow("no target: the longest segment")
            << QByteArray("#EXTM3U\n#EXTINF:9.2,\na.aac\n#EXTINF:3\nb.aac\n")
            << "0 9.2 a.aac; 1 3 b.aac" << 10.0 << false;
        // An address counts only after an EXTINF of its own, so stray.ts takes no sequence number
        // and a.ts is still number 0.
        QTest::newRow("addresses without EXTINF are not segments")
            << media("stray.ts\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\nafter.ts\n") << "0 2 a.ts" << 10.0
            << true;
        // The number is 2^62, exactly the bound, so it must come through unchanged.
        QTest::newRow("last sequence number allowed")
            << media("#EXT-X-MEDIA-SEQUENCE:4611686018427387904\n#EXTINF:1,\na.ts\n")
            << "4611686018427387904 1 a.ts" << 10.0 << false;
        // Once a segment is numbered, a later media sequence tag is ignored: b.ts becomes 8,
        // following 7, and not 2.
        QTest::newRow("a media sequence after the first segment is too late")
            << media(
                   "#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1,\na.ts\n#EXT-X-MEDIA-SEQUENCE:2\n"
                   "#EXTINF:1,\nb.ts\n")
            << "7 1 a.ts; 8 1 b.ts" << 10.0 << false;
        // 86400 seconds is the largest duration that is kept as written.
        QTest::newRow("a day long")
            << media("#EXTINF:86400,\na.ts\n") << "0 86400 a.ts" << 10.0 << false;
        // The IV is read with a capital 0X and mixed-case digits. The second key states no IV, so
        // its entry has no "iv=" part and the first key's IV must not carry over to it.
        QTest::newRow("keys: with an IV, without, METHOD=NONE ends them")
            << media(
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0X000102030405060708090a0B0C0D0E0F\n"
                   "#EXTINF:1,\na.ts\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\",KEYFORMAT=\"identity\"\n"
                   "#EXTINF:1,\nb.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\nc.ts\n")
            << "0 1 a.ts aes-128 k1 iv=000102030405060708090a0b0c0d0e0f; 1 1 b.ts aes-128 k2; "
               "2 1 c.ts"
            << 10.0 << false;
        // Four ways to be unusable: another method, another key format, a digit G in the IV, and
        // an IV of 33 hex digits, one too many. The playlist is still accepted and its segments
        // keep their numbers; just the key is marked.
        QTest::newRow("keys the radio cannot use")
            << media(
                   "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:1,\na.ts\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.apple."
                   "streamingkeydelivery\""
                   "\n#EXTINF:1,\nb.ts\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x12G4\n#EXTINF:1,\nc.ts\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x000102030405060708090a0b0c0d0e0f0\n"
                   "#EXTINF:1,\nd.ts\n")
            << "0 1 a.ts other key; 1 1 b.ts other key; 2 1 c.ts other key; 3 1 d.ts other key"
            << 10.0 << false;
        // A range without an offset continues where the last range of that same file ended. For
        // all.ts, 1000@0 ends at 1000, so 500 covers 1000 to 1500, and the later 200 starts at
        // 1500 although other.ts came between. The whole other.ts has no range and so leaves
        // nothing to continue from: its 300 bytes start at 0. A stated offset may also go back, as
        // 7@3 does.
        QTest::newRow("byte ranges: with an offset, and after the last range of the same file")
            << media(
                   "#EXT-X-BYTERANGE:1000@0\n#EXTINF:1,\nall.ts\n"
                   "#EXT-X-BYTERANGE:500\n#EXTINF:1,\nall.ts\n"
                   "#EXTINF:1,\nother.ts\n"
                   "#EXT-X-BYTERANGE:300\n#EXTINF:1,\nother.ts\n"
                   "#EXT-X-BYTERANGE:200\n#EXTINF:1,\nall.ts\n"
                   "#EXT-X-BYTERANGE:7@3\n#EXTINF:1,\nall.ts\n")
            << "0 1 all.ts[1000@0]; 1 1 all.ts[500@1000]; 2 1 other.ts; 3 1 other.ts[300@0]; "
               "4 1 all.ts[200@1500]; 5 1 all.ts[7@3]"
            << 10.0 << false;
        // The init section's range counts as a range of its file. Its 800 bytes have no offset and
        // start at 0, so the following 4000 bytes of one.mp4 start at 800. The second pair states
        // both offsets, and each is taken as given.
        QTest::newRow("an init section's byte range, the segments after it in the same file")
            << media(
                   "#EXT-X-MAP:URI=\"one.mp4\",BYTERANGE=\"800\"\n"
                   "#EXT-X-BYTERANGE:4000\n#EXTINF:1,\none.mp4\n"
                   "#EXT-X-MAP:URI=\"one.mp4\",BYTERANGE=\"900@10000\"\n"
                   "#EXT-X-BYTERANGE:4000@4800\n#EXTINF:1,\none.mp4\n")
            << "0 1 one.mp4[4000@800] map=one.mp4[800@0]; "
               "1 1 one.mp4[4000@4800] map=one.mp4[900@10000]"
            << 10.0 << false;
        // The init section keeps k and its IV although k2 is in force by the time the segment is
        // listed. Taking the segment's key for both would decrypt the init section with the wrong
        // one.
        QTest::newRow("an init section under the key in force at its tag")
            << media(
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n#EXT-X-MAP:URI=\"i.mp4\"\n"
                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:1,\na.m4s\n")
            << "0 1 a.m4s map=i.mp4 under aes-128 k iv=00000000000000000000000000000001 "
               "aes-128 k2"
            << 10.0 << false;
        // Every number beyond its bound is held to it: 2^62 for the sequence, a
        // day for durations, 2^50 for byte ranges (and for where one ends).
        QTest::newRow("huge numbers are held to their bounds")
            << QByteArray(
                   "#EXTM3U\n#EXT-X-TARGETDURATION:99999999999\n"
                   "#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n"
                   "#EXT-X-BYTERANGE:99999999999999999999@9223372036854775807\n"
                   "#EXTINF:86401,\na.ts\n"
                   "#EXT-X-BYTERANGE:1\n#EXTINF:" +
                   QByteArray(400, '9') + ".5,\na.ts\n#EXTINF:0." + QByteArray(400, '0') +
                   "1,\nb.ts\n")
            << "4611686018427387904 86400 a.ts[1125899906842624@1125899906842624]; "
               "4611686018427387905 86400 a.ts[1@1125899906842624]; 4611686018427387906 0 b.ts"
            << 86400.0 << false;
        // One above 2^62 is held down to 2^62 rather than refused, in contrast to the malformed
        // numbers below.
        QTest::newRow("the last sequence number, and one past it")
            << media("#EXT-X-MEDIA-SEQUENCE:4611686018427387905\n#EXTINF:1,\na.ts\n")
            << "4611686018427387904 1 a.ts" << 10.0 << false;

        // From here on the whole playlist is refused, not just the tag or segment at fault.
        QTest::newRow("no #EXTM3U")
            << QByteArray("#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("#EXTM3U not first")
            << QByteArray("\n#EXTM3U\n#EXT-X-TARGETDURATION:1\n") << "-" << 0.0 << false;
        // A plain list of addresses under #EXTM3U has neither segments, variants nor a media tag,
        // so it is no HLS playlist.
        QTest::newRow("neither master nor media")
            << QByteArray("#EXTM3U\nhttp://a/x.mp3\n") << "-" << 0.0 << false;
        // Durations must be plain decimal digits. Signs, words and exponents that a general number
        // parser would take, such as -1, nan, inf and 1e9, refuse the playlist.
        QTest::newRow("negative duration") << media("#EXTINF:-1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("NaN duration") << media("#EXTINF:nan,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("infinite duration") << media("#EXTINF:inf,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("exponent") << media("#EXTINF:1e9,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("duration not a number") << media("#EXTINF:,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("negative sequence")
            << media("#EXT-X-MEDIA-SEQUENCE:-1\n") << "-" << 0.0 << false;
        QTest::newRow("signed sequence")
            << media("#EXT-X-MEDIA-SEQUENCE:+1\n") << "-" << 0.0 << false;
        QTest::newRow("sequence not a number")
            << media("#EXT-X-MEDIA-SEQUENCE:12a\n") << "-" << 0.0 << false;
        // A range must hold at least one byte, and an "@" must be followed by a number.
        QTest::newRow("a byte range of no bytes")
            << media("#EXT-X-BYTERANGE:0@10\n#EXTINF:1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("a byte range's offset not a number")
            << media("#EXT-X-BYTERANGE:10@\n#EXTINF:1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("a negative byte range")
            << media("#EXT-X-BYTERANGE:-10\n#EXTINF:1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("an init section's byte range not one")
            << media("#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"1e3@0\"\n#EXTINF:1,\na.ts\n") << "-"
            << 0.0 << false;
    }
    void mediaPlaylists() {
        QFETCH(QByteArray, text);
        QFETCH(QString, segments);
        QFETCH(double, target);
        QFETCH(bool, ended);
        const auto p = engine::parseHls(text.toStdString());
        // Refused text has no playlist to look into, so the row ends here, before anything is
        // dereferenced.
        if (segments == "-") {
            QVERIFY(!p);
            return;
        }
        QVERIFY(p);
        QVERIFY(!p->master);
        QCOMPARE(segmentsOf(*p), segments);
        QCOMPARE(p->targetDurationS, target);
        QCOMPARE(p->ended, ended);
    }

    // Both kinds of tag from the master playlist are followed into their lists: stream tags into
    // variants, in the order written, and audio media tags into renditions. The first variant
    // names the group "aac", which links it to the rendition of that groupId.
    void master() {
        const auto p = engine::parseHls(kMaster.toStdString());
        QVERIFY(p);
        QVERIFY(p->master);
        QVERIFY(p->segments.empty());
        QCOMPARE(p->variants.size(), size_t(2));
        QCOMPARE(p->variants[0].uri, "video/720.m3u8");
        // The peak BANDWIDTH is taken, not the AVERAGE-BANDWIDTH of 2000000 beside it, whose name
        // ends in the same word.
        QCOMPARE(p->variants[0].bandwidth, 2500000);
        QCOMPARE(p->variants[0].codecs, "avc1.4d401f,mp4a.40.2");
        QCOMPARE(p->variants[0].audioGroup, "aac");
        QCOMPARE(p->variants[1].uri, "audio/64.m3u8");
        QCOMPARE(p->variants[1].bandwidth, 64000);
        QVERIFY(p->variants[1].audioGroup.empty());
        QCOMPARE(p->audio.size(), size_t(1));  // subtitles are not audio
        QCOMPARE(p->audio[0].groupId, "aac");
        QCOMPARE(p->audio[0].uri, "audio/en.m3u8");
        QVERIFY(p->audio[0].isDefault);
    }

    // A list may be long, but not longer than the bound; the bound is not met by
    // what a tag declares, only by what is listed.
    void bounds_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("segments") << QByteArray("#EXTINF:1,\na.ts\n")
                                  << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n");
        QTest::newRow("variants") << QByteArray("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n")
                                  << QByteArray("#EXTM3U\n");
    }
    void bounds() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, head);
        // Each repeat of the entry lists one segment or one variant, so this text holds exactly
        // the permitted number.
        const QByteArray most = head + entry.repeated(int(engine::kMostHlsEntries));
        const auto p = engine::parseHls(most.toStdString());
        QVERIFY(p);
        // One of the two lists is empty in either row, so their sum lets the same check serve
        // both.
        QCOMPARE(p->segments.size() + p->variants.size(), engine::kMostHlsEntries);
        // One entry more makes the parser refuse the whole text; it does not cut the list short at
        // the bound.
        QVERIFY(!engine::parseHls((most + entry).toStdString()));
    }

    void isHls_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hls");
        QTest::newRow("media") << kFfmpegLive << true;
        QTest::newRow("master") << kMaster << true;
        // #EXTM3U and EXTINF also occur in ordinary M3U lists, so they do not make a text HLS. The
        // rows that are HLS have an #EXT-X- tag at the start of a line, where leading spaces do
        // not matter.
        QTest::newRow("extended M3U")
            << QByteArray("#EXTM3U\n#EXTINF:-1,Radio\nhttp://a/\n") << false;
        QTest::newRow("tag not at a line's start")
            << QByteArray("#EXTM3U\nhttp://a/#EXT-X-TARGETDURATION:1\n") << false;
        QTest::newRow("indented, CRLF") << QByteArray("#EXTM3U\r\n  #EXT-X-VERSION:3\r\n") << true;
    }
    void isHls() {
        QFETCH(QByteArray, text);
        QFETCH(bool, hls);
        QCOMPARE(engine::isHls(text.toStdString()), hls);
    }

    // The order of preference the rows pin down: the audio-only variant with the highest
    // bandwidth, then an audio rendition from the best variant's group, then the variant with the
    // highest bandwidth. The reason is compared word for word, so a change to its wording must be
    // made here too.
    void variants_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("uri");  // "-": none
        QTest::addColumn<QString>("why");
        const QByteArray head = "#EXTM3U\n";
        // The 64 kbit/s variant wins over the 2500 kbit/s one, and also over the audio rendition
        // that the playlist offers.
        QTest::newRow("audio-only before a better-paid video variant")
            << kMaster << "audio/64.m3u8"
            << "the only audio-only variant (64 kbit/s, codecs mp4a.40.5)";
        // The "of 3" counts the audio-only variants at 64, 192 and 128 kbit/s. The 900 kbit/s one
        // has a video codec and is neither counted nor chosen. Codecs are matched without regard
        // to case but reported as written.
        QTest::newRow("the best audio-only, codecs in any case")
            << head +
                   "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=192000,CODECS=\"MP4A.40.2, ec-3\"\nhigh.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.42e00a,mp4a.40.2\"\nv.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"opus\"\nmid.m3u8\n"
            << "high.m3u8"
            << "the audio-only variant with the highest bandwidth of 3 (192 kbit/s, codecs "
               "MP4A.40.2, ec-3)";
        // The 3000 kbit/s variant is the best and names group "hi", so the default rendition of
        // "lo" does not matter. Within "hi" the default one wins although another is listed before
        // it.
        QTest::newRow("rendition of the best variant's group, the default one")
            << head +
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"lo\",DEFAULT=YES,URI=\"lo.m3u8\"\n"
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",DEFAULT=NO,URI=\"hi-fr.m3u8\"\n"
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",DEFAULT=YES,URI=\"hi-en.m3u8\"\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO="
                   "\"lo\"\n"
                   "lo.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=3000000,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO="
                   "\"hi\"\n"
                   "hi.m3u8\n"
            << "hi-en.m3u8"
            << "the audio rendition of group \"hi\" (default), since no variant is audio-only";
        // The rendition without a URI cannot be fetched, so it is passed over. A variant that
        // states no codecs does not count as audio-only. Two variants tie at 1200 kbit/s and the
        // first one listed is kept; all four are counted, including the one without a bandwidth.
        QTest::newRow("the highest bandwidth when nothing is audio alone")
            << head +
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",DEFAULT=YES\n"
                   "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f\"\nnone.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=640x360\nhigh.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=1200000\nequal.m3u8\n"
            << "high.m3u8"
            << "the variant with the highest bandwidth of 4 (1200 kbit/s), since none is "
               "audio-only and no audio rendition has a URI";
        // With no bandwidth to compare, the variants are equal and the first listed is taken.
        QTest::newRow("no bandwidth stated")
            << head +
                   "#EXT-X-STREAM-INF:CODECS=\"avc1\"\nfirst.m3u8\n"
                   "#EXT-X-STREAM-INF:CODECS=\"avc1\"\nsecond.m3u8\n"
            << "first.m3u8"
            << "the variant with the highest bandwidth of 2 (no stated bandwidth, codecs avc1), "
               "since none is audio-only and no audio rendition has a URI";
        // The comment and the blank line do not use up the pending stream tag, and the spaces
        // around the address are trimmed.
        QTest::newRow("the variant's URI is the line after its tag, comments between")
            << head + "#EXT-X-STREAM-INF:BANDWIDTH=56000\n# a comment\n\n  v.m3u8  \n"
            << "v.m3u8"
            << "the only variant (56 kbit/s), since none is audio-only and no audio rendition "
               "has a URI";
        // A comma or equals sign inside quotes belongs to the value. Splitting there would cut the
        // codecs short and could lose the BANDWIDTH that follows NAME.
        QTest::newRow("quoted values with commas and equals signs")
            << head +
                   "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2,mp4a.40.5\",NAME=\"a=b,c\","
                   "BANDWIDTH=96000\na.m3u8\n"
            << "a.m3u8"
            << "the only audio-only variant (96 kbit/s, codecs mp4a.40.2,mp4a.40.5)";
        // Held to 2^50 bits a second as it is read: the largest numbers a station
        // can write are equals, and their rounding for the log does not overflow.
        QTest::newRow("bandwidths near and past 64 bits")
            << head +
                   "#EXT-X-STREAM-INF:BANDWIDTH=96000\nlow.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=9223372036854775807\nmax.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=99999999999999999999999\npast.m3u8\n"
            << "max.m3u8"
            << "the variant with the highest bandwidth of 3 (1125899906843 kbit/s), since none is "
               "audio-only and no audio rendition has a URI";
    }
    void variants() {
        QFETCH(QByteArray, text);
        QFETCH(QString, uri);
        QFETCH(QString, why);
        const auto p = engine::parseHls(text.toStdString());
        QVERIFY(p);
        QVERIFY(p->master);
        const auto choice = engine::pickVariant(*p);
        QVERIFY(choice);
        QCOMPARE(QString::fromStdString(choice->uri), uri);
        QCOMPARE(QString::fromStdString(choice->why), why);
    }

    // An empty playlist gives no choice, and neither does one whose entries have no address, even
    // though its variant has an audio codec and its rendition is the default.
    void nothingToPick() {
        QVERIFY(!engine::pickVariant(HlsPlaylist{}));
        HlsPlaylist noUri;
        noUri.master = true;
        noUri.variants.push_back({"", 1000, "mp4a.40.2", ""});
        noUri.audio.push_back({"a", "", true});
        QVERIFY(!engine::pickVariant(noUri));
    }

    // A script of reloads and fetches: "L a-b" loads segments a to b of a live
    // playlist ("E a-b" an ended one, "L -" an empty one, "R a-b" one from
    // another encoder, whose segments have other names), "T n" fetches n
    // segments, "T" all that wait. What happens: "+n" for the segments each load
    // added, then the sequence numbers fetched ("r" before another encoder's,
    // "*" after a discontinuity), then the skipped count.
    void schedule_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("happened");
        QTest::addColumn<bool>("finished");
        // Three targets of 6 s are 18 s, which is three segments of 6 s: 7, 8 and 9.
        QTest::newRow("a live start is three target durations from the end")
            << "L 0-9; T"
            << "+3 7 8 9 skipped 0" << false;
        // Two segments last 12 s and never reach 18, so the start falls back to the first one
        // listed.
        QTest::newRow("a short live list starts at its first") << "L 5-6; T"
                                                               << "+2 5 6 skipped 0" << false;
        // The last two loads come without a fetch between them, so 11 and 12 wait together and are
        // handed out in order.
        QTest::newRow("sliding window: each segment once")
            << "L 0-9; T; L 1-10; T; L 2-11; L 3-12; T"
            << "+3 7 8 9 +1 10 +1 +1 11 12 skipped 0" << false;
        QTest::newRow("unchanged reload adds nothing") << "L 0-9; T 1; L 0-9; T"
                                                       << "+3 7 +0 8 9 skipped 0" << false;
        QTest::newRow("no skip while still listed")
            << "L 0-9; T 1; L 6-15; T"
            << "+3 7 +6 8 9 10 11 12 13 14 15 skipped 0" << false;
        // Segments 8 and 9 are waiting when the window moves to 9-18. Only 8 has left it, so one
        // is skipped, and 10 to 18 are the nine added.
        QTest::newRow("waiting segments that left are skipped")
            << "L 0-9; T 1; L 9-18; T 2"
            << "+3 7 +9 9 10 skipped 1" << false;
        QTest::newRow("the next number after the last known is no jump")
            << "L 0-9; T; L 10-19; T 1"
            << "+3 7 8 9 +10 10 skipped 0" << false;
        // Segment 10 was expected but the list begins at 15, so the schedule starts anew at 22,
        // three from the end. Skipped are 8 to 21, which is 14: the two that were waiting and the
        // twelve never queued. The first segment after the gap is marked as a discontinuity.
        QTest::newRow("a jump forward past the window joins at the live point")
            << "L 0-9; T 1; L 15-24; T"
            << "+3 7 +3 22* 23 24 skipped 14" << false;
        // The numbers fall below those known, so this is a new stream. Segments 108 and 109 were
        // still waiting and are dropped, hence 2 skipped, and 7 carries the mark.
        QTest::newRow("a restarted stream starts again at its live point")
            << "L 100-109; T 1; L 0-9; T"
            << "+3 107 +3 7* 8 9 skipped 2" << false;
        // Numbers 104 to 109 were listed before, but under other names, which shows that this is
        // another stream. Going by numbers alone would continue at 110 instead of starting at
        // r111.
        QTest::newRow("a new encoder under lower numbers that were listed")
            << "L 100-109; T; R 104-113; T"
            << "+3 107 108 109 +3 r111* r112 r113 skipped 0" << false;
        // Just one number, 109, overlaps, so the different name of that single segment has to be
        // enough.
        QTest::newRow("a new encoder whose first number is just below the next")
            << "L 100-109; T; R 109-118; T"
            << "+3 107 108 109 +3 r116* r117 r118 skipped 0" << false;
        // The names match those already known, so this is an outdated copy, as a cache might
        // serve. It must not rewind anything: the next load simply continues with 110.
        QTest::newRow("an older copy of the list adds nothing")
            << "L 100-109; T; L 98-107; T; L 101-110; T"
            << "+3 107 108 109 +0 +1 110 skipped 0" << false;
        QTest::newRow("an empty list leaves the live start to the next load")
            << "L -; L 0-9; T"
            << "+0 +3 7 8 9 skipped 0" << false;
        // An ended list is not joined near its end. The live rule would start at 2 here; instead
        // all five are handed out.
        QTest::newRow("an ended playlist from its first segment")
            << "E 0-4; T"
            << "+5 0 1 2 3 4 skipped 0" << true;
        QTest::newRow("not finished while segments wait") << "E 0-4; T 4"
                                                          << "+5 0 1 2 3 skipped 0" << false;
        // Joining live and then seeing the end must not go back to segments 0 to 6. Finished
        // becomes true once 10 and 11 have been fetched.
        QTest::newRow("live, then ended") << "L 0-9; T; E 0-11; T"
                                          << "+3 7 8 9 +2 10 11 skipped 0" << true;
        QTest::newRow("nothing to fetch") << "L 0-9; T; T 2"
                                          << "+3 7 8 9 skipped 0" << false;
    }
    void schedule() {
        QFETCH(QString, script);
        QFETCH(QString, happened);
        QFETCH(bool, finished);
        HlsSchedule s;
        QStringList got;
        for (const QString& step : script.split("; ")) {
            const QStringList words = step.split(' ');
            if (words[0] == "T") {
                // A bare "T" uses 1000, more than a script here queues, so the loop ends when
                // next() has nothing left to give.
                const int n = words.size() > 1 ? words[1].toInt() : 1000;
                for (int i = 0; i < n; ++i) {
                    const auto segment = s.next();
                    if (!segment) {
                        break;
                    }
                    const QString uri = QString::fromStdString(segment->uri);
                    const QString prefix = uri.startsWith('r') ? "r" : "";
                    // The name must belong to the number and to the encoder, which catches a
                    // segment whose address and sequence were mixed up.
                    QCOMPARE(uri, QStringLiteral("%1%2.ts")
                                      .arg(prefix.isEmpty() ? "s" : prefix)
                                      .arg(segment->sequence));
                    got << prefix + QString::number(segment->sequence) +
                               (segment->discontinuity ? "*" : "");
                }
                continue;
            }
            const bool ended = words[0] == "E";
            const QString prefix = words[0] == "R" ? "r" : "s";
            // The empty list is set up first because "-" cannot go through the split below, which
            // would yield two empty strings and be read as segment 0.
            HlsPlaylist p = window(0, -1, ended);
            if (words[1] != "-") {
                const QStringList range = words[1].split('-');
                p = window(range[0].toLongLong(), range[1].toLongLong(), ended, prefix);
            }
            got << QStringLiteral("+%1").arg(s.update(p));
        }
        got << QStringLiteral("skipped %1").arg(s.skipped());
        QCOMPARE(got.join(' '), happened);
        QCOMPARE(s.finished(), finished);
    }

    // Segments that are parts of one file, all under one URI: their parts tell
    // a new encoder's list under lower numbers from an older copy of the list.
    void partsOfOneFileAfterANumberGoesBack_data() {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("happened");
        // Writes three 2 s segments, each a part of `size` bytes of all.ts, the first starting at
        // `from`. Offsets are written out, so they do not depend on how the parser continues a
        // range.
        const auto parts = [](int first, int size, int from) {
            QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int i = 0; i < 3; ++i) {
                text += "#EXTINF:2,\n#EXT-X-BYTERANGE:" + QByteArray::number(size) + "@" +
                        QByteArray::number(from + i * size) + "\nall.ts\n";
            }
            return text;
        };
        // The first list had 101 at 2000 and 102 at 3000; here 101 is at 0 and 102 at 700. The
        // parts differ, so the stream starts anew, and its 6 s are just three targets, so all
        // three are taken.
        QTest::newRow("a new encoder: other parts under the same numbers")
            << parts(101, 700, 0) << "+3 101@0* 102@700 103@1400";
        // This lists 99 at 0, 100 at 1000 and 101 at 2000. The latter two match the first list
        // exactly, so nothing is added.
        QTest::newRow("an older copy: the same parts") << parts(99, 1000, 0) << "+0";
    }
    void partsOfOneFileAfterANumberGoesBack() {
        QFETCH(QByteArray, second);
        QFETCH(QString, happened);
        const QByteArray first =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:100\n"
            "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@1000\nall.ts\n"
            "#EXTINF:2,\n#EXT-X-BYTERANGE:1000\nall.ts\n"
            "#EXTINF:2,\n#EXT-X-BYTERANGE:1000\nall.ts\n";
        HlsSchedule s;
        QCOMPARE(s.update(*engine::parseHls(first.toStdString())), size_t(3));
        // Empties the queue, so that what is handed out later comes from the second list alone.
        while (s.next()) {
        }
        QStringList got{
            QStringLiteral("+%1").arg(s.update(*engine::parseHls(second.toStdString())))};
        while (const auto segment = s.next()) {
            got << QStringLiteral("%1@%2%3")
                       .arg(segment->sequence)
                       .arg(segment->range->offset)
                       .arg(segment->discontinuity ? "*" : "");
        }
        QCOMPARE(got.join(' '), happened);
    }

    // Segments of uneven length: the start is where three target durations are
    // first reached, counted from the end.
    void liveStartByDuration() {
        // The target is 10 s, so 30 s are needed. From the end, g, f, e and d add up to 16, c
        // makes 26 and b makes 36, so the start is b and six segments are added.
        const QByteArray text = media(
            "#EXTINF:10,\na\n#EXTINF:10,\nb\n#EXTINF:10,\nc\n#EXTINF:4,\nd\n#EXTINF:4,\ne\n"
            "#EXTINF:4,\nf\n#EXTINF:4,\ng\n");
        const auto p = engine::parseHls(text.toStdString());
        QVERIFY(p);
        HlsSchedule s;
        QCOMPARE(s.update(*p), size_t(6));
        QCOMPARE(s.next()->uri, "b");
    }

    // The wait depends on whether the last update brought anything new, and is held between 500
    // and 30000 ms: 0.2 s would be 200 ms, and half of 3600 s would be 1800000 ms.
    void reloadDelay_data() {
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("ms");
        QTest::newRow("changed: the target") << 6.0 << true << 6000;
        QTest::newRow("unchanged: half of it") << 6.0 << false << 3000;
        QTest::newRow("at least half a second") << 0.2 << true << 500;
        QTest::newRow("at most 30 s") << 3600.0 << false << 30000;
    }
    void reloadDelay() {
        QFETCH(double, target);
        QFETCH(bool, changed);
        QFETCH(int, ms);
        HlsPlaylist p = window(0, 9, false);
        p.targetDurationS = target;
        HlsSchedule s;
        s.update(p);
        // Loading the same list a second time adds no segment, which is what makes the schedule
        // treat the playlist as unchanged.
        if (!changed) {
            s.update(p);
        }
        QCOMPARE(s.reloadAfterMs(), ms);
    }
};

// Supplies main() for the test program. The .moc file has to be included after it because a class
// with Q_OBJECT is defined in a source file here, not in a header.
QTEST_MAIN(HlsPlaylistTest)
#include "hls_playlist_test.moc"
