/*
 * Checks how HLS playlists are read, which stream of a master playlist is chosen, and which
 * segments of a live playlist are fetched in what order. Text goes through engine::parseHls, whose
 * result is compared directly, handed to engine::pickVariant, or fed to an HlsSchedule. Parser
 * results are flattened to one string, so a whole playlist is compared at once and a failure shows
 * all of it. The schedule tests mostly skip the parser and build playlists in code. A schedule
 * carries state from one update() to the next, so the order of loads and fetches in a script
 * decides the result.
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

QString segmentsOf(const HlsPlaylist& p) {
    QStringList out;
    for (const auto& s : p.segments) {
        // The URI is filled in last, so a percent sign with a digit inside it can't be taken for a
        // placeholder.
        QString one = QStringLiteral("%1 %2 %3")
                          .arg(s.sequence)
                          .arg(s.durationS)
                          .arg(QString::fromStdString(s.uri));
        if (!s.mapUri.empty()) {
            one += " map=" + QString::fromStdString(s.mapUri);
        }
        if (s.discontinuity) {
            one += " discontinuity";
        }
        if (s.encrypted) {
            one += " encrypted";
        }
        out << one;
    }
    return out.join("; ");
}

// segments from `first` to `last` of 6 s each, target 6 s.
HlsPlaylist window(int64_t first, int64_t last, bool ended) {
    // The loop includes both ends, and a last below first leaves the list empty: schedule() uses
    // window(0, -1, ...) for a playlist without segments. The URI repeats the sequence number,
    // which lets schedule() check that the two stay together.
    HlsPlaylist p;
    p.targetDurationS = 6;
    p.ended = ended;
    for (int64_t n = first; n <= last; ++n) {
        engine::HlsSegment s;
        s.sequence = n;
        s.durationS = 6;
        s.uri = QStringLiteral("s%1.ts").arg(n).toStdString();
        p.segments.push_back(s);
    }
    return p;
}

// Puts the header and a target of 10 s before the body, which is why rows built with it expect a
// target of 10.0.
QByteArray media(const QByteArray& body) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n" + body;
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data adds. The column
// names and types there must match the QFETCH lines, or the row fails when it runs. QVERIFY and
// QCOMPARE leave the slot on failure, so the lines after them may rely on what they checked.
class HlsPlaylistTest : public QObject {
    Q_OBJECT
  private slots:
    void mediaPlaylists_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("segments");  // "-": not a playlist
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("ended");
        // Numbering starts at the media sequence and goes up by one per segment. The title after
        // the comma is dropped, even with a comma of its own, and the discontinuity marks just the
        // segment that follows its tag.
        QTest::newRow("FFmpeg live") << kFfmpegLive
                                     << "1234 4 live1234.ts; 1235 3.984 live1235.ts; "
                                        "1236 4.011 live1236.ts discontinuity"
                                     << 4.0 << false;
        // Without a media sequence the count starts at 0. A map and a key hold for the segments
        // after them until replaced: seg1 still has init-a.mp4, and METHOD=NONE ends the
        // encryption before seg2. The last EXTINF has no comma and still counts.
        QTest::newRow("fMP4, key, BOM, CRLF, ended")
            << kFmp4Ended
            << "0 6 seg0.m4s map=init-a.mp4; 1 6 seg1.m4s map=init-a.mp4 encrypted; "
               "2 5.5 seg2.m4s map=init-b.mp4 discontinuity"
            << 6.0 << true;
        // An empty segment list is a valid result, different from "-": a target duration alone
        // makes this a media playlist.
        QTest::newRow("live, nothing listed yet") << media("") << "" << 10.0 << false;
        // The longest segment, 9.2 s, stands in for the missing target, rounded up to 10.
        QTest::newRow("no target: the longest segment")
            << QByteArray("#EXTM3U\n#EXTINF:9.2,\na.aac\n#EXTINF:3\nb.aac\n")
            << "0 9.2 a.aac; 1 3 b.aac" << 10.0 << false;
        // stray.ts comes before any EXTINF and after.ts follows the end of the list, so a.ts alone
        // is listed, and it gets number 0: skipped addresses don't use up a sequence number.
        QTest::newRow("addresses without EXTINF are not segments")
            << media("stray.ts\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\nafter.ts\n") << "0 2 a.ts" << 10.0
            << true;
        // This is 2^62, the last value accepted; the row "sequence past 2^62" has one more and is
        // refused.
        QTest::newRow("last sequence number allowed")
            << media("#EXT-X-MEDIA-SEQUENCE:4611686018427387904\n#EXTINF:1,\na.ts\n")
            << "4611686018427387904 1 a.ts" << 10.0 << false;
        // The second tag would renumber a list already begun. It is ignored, so b.ts follows 7
        // with 8.
        QTest::newRow("a media sequence after the first segment is too late")
            << media(
                   "#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:1,\na.ts\n#EXT-X-MEDIA-SEQUENCE:2\n"
                   "#EXTINF:1,\nb.ts\n")
            << "7 1 a.ts; 8 1 b.ts" << 10.0 << false;
        // 86400 s is the longest duration accepted; 86401 is refused below.
        QTest::newRow("a day long")
            << media("#EXTINF:86400,\na.ts\n") << "0 86400 a.ts" << 10.0 << false;

        // From here on the parser must return nothing. The target and ended columns are fillers,
        // since mediaPlaylists() returns before it compares them.
        QTest::newRow("no #EXTM3U")
            << QByteArray("#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n") << "-" << 0.0 << false;
        // A byte order mark may stand before #EXTM3U, as in kFmp4Ended, but an empty line may not.
        QTest::newRow("#EXTM3U not first")
            << QByteArray("\n#EXTM3U\n#EXT-X-TARGETDURATION:1\n") << "-" << 0.0 << false;
        QTest::newRow("neither master nor media")
            << QByteArray("#EXTM3U\nhttp://a/x.mp3\n") << "-" << 0.0 << false;
        // Plain M3U lists use -1 for an endless stream. In an HLS playlist it would spoil the sums
        // of durations that place the live start, so the whole playlist is refused, not just the
        // segment.
        QTest::newRow("negative duration") << media("#EXTINF:-1,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("NaN duration") << media("#EXTINF:nan,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("infinite duration") << media("#EXTINF:inf,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("exponent") << media("#EXTINF:1e9,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("longer than a day")
            << media("#EXTINF:86401,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("duration not a number") << media("#EXTINF:,\na.ts\n") << "-" << 0.0 << false;
        QTest::newRow("absurd target")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:99999999999\n") << "-" << 0.0 << false;
        QTest::newRow("negative sequence")
            << media("#EXT-X-MEDIA-SEQUENCE:-1\n") << "-" << 0.0 << false;
        QTest::newRow("sequence past 2^62")
            << media("#EXT-X-MEDIA-SEQUENCE:4611686018427387905\n") << "-" << 0.0 << false;
        // Twenty digits don't fit even an unsigned 64-bit number, so the conversion itself has to
        // notice the overflow and not wrap to a small, plausible value.
        QTest::newRow("sequence past 64 bits")
            << media("#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n") << "-" << 0.0 << false;
        // Reading must not stop at the letter and take 12: the whole value has to be a number.
        QTest::newRow("sequence not a number")
            << media("#EXT-X-MEDIA-SEQUENCE:12a\n") << "-" << 0.0 << false;
    }
    void mediaPlaylists() {
        QFETCH(QByteArray, text);
        QFETCH(QString, segments);
        QFETCH(double, target);
        QFETCH(bool, ended);
        const auto p = engine::parseHls(text.toStdString());
        // "-" means that no playlist may come back. The return is needed because the lines below
        // look into the result.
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

    void master() {
        const auto p = engine::parseHls(kMaster.toStdString());
        QVERIFY(p);
        QVERIFY(p->master);
        QVERIFY(p->segments.empty());
        // The sizes are compared before the indexing below, so a short list ends the test instead
        // of reading past its end.
        QCOMPARE(p->variants.size(), size_t(2));
        QCOMPARE(p->variants[0].uri, "video/720.m3u8");
        // The tag also holds AVERAGE-BANDWIDTH=2000000. Attribute names must be matched whole, or
        // the average could be taken for the peak.
        QCOMPARE(p->variants[0].bandwidth, 2500000);
        // The comma inside the quotes belongs to the value and doesn't end the attribute.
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
        // Exactly as many entries as the bound allows, so this list must parse and one more entry
        // must not.
        const QByteArray most = head + entry.repeated(int(engine::kMostHlsEntries));
        const auto p = engine::parseHls(most.toStdString());
        QVERIFY(p);
        // A row fills just one of the two lists and the other stays empty, so the sum serves both
        // rows.
        QCOMPARE(p->segments.size() + p->variants.size(), engine::kMostHlsEntries);
        // Past the bound the playlist is refused as a whole, not cut short.
        QVERIFY(!engine::parseHls((most + entry).toStdString()));
    }

    void isHls_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hls");
        QTest::newRow("media") << kFfmpegLive << true;
        QTest::newRow("master") << kMaster << true;
        // EXTINF is common in plain M3U lists too, so it doesn't make a text HLS; it takes a tag
        // that begins with #EXT-X-.
        QTest::newRow("extended M3U")
            << QByteArray("#EXTM3U\n#EXTINF:-1,Radio\nhttp://a/\n") << false;
        // The tag's text is there, but inside an address. A plain search of the text would be
        // fooled, so lines have to be looked at from their start.
        QTest::newRow("tag not at a line's start")
            << QByteArray("#EXTM3U\nhttp://a/#EXT-X-TARGETDURATION:1\n") << false;
        QTest::newRow("indented, CRLF") << QByteArray("#EXTM3U\r\n  #EXT-X-VERSION:3\r\n") << true;
    }
    void isHls() {
        QFETCH(QByteArray, text);
        QFETCH(bool, hls);
        QCOMPARE(engine::isHls(text.toStdString()), hls);
    }

    void variants_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("uri");  // "-": none
        QTest::addColumn<QString>("why");
        const QByteArray head = "#EXTM3U\n";
        // Audio alone wins over bandwidth: 64 kbit/s is taken over a video variant of 2500 kbit/s,
        // and also over the rendition audio/en.m3u8 of that variant's group.
        QTest::newRow("audio-only before a better-paid video variant")
            << kMaster << "audio/64.m3u8"
            << "the only audio-only variant (64 kbit/s, codecs mp4a.40.5)";
        // Three of the four variants are audio-only, and 192 is the highest of 64, 192 and 128
        // kbit/s. The one with 900 kbit/s is out because of avc1. Codecs are compared without
        // regard to case or the space after the comma, but the reason quotes them as written.
        QTest::newRow("the best audio-only, codecs in any case")
            << head +
                   "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=192000,CODECS=\"MP4A.40.2, ec-3\"\nhigh.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.42e00a,mp4a.40.2\"\nv.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"opus\"\nmid.m3u8\n"
            << "high.m3u8"
            << "the audio-only variant with the highest bandwidth of 3 (192 kbit/s, codecs "
               "MP4A.40.2, ec-3)";
        // The group comes from the variant with the highest bandwidth, here 3000000, so "hi".
        // Within it the default rendition wins over the one listed first. The default of group
        // "lo" has no say.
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
        // The rendition has no URI, so it can't be fetched by itself. Variants without CODECS
        // aren't taken for audio-only. Two variants state 1200000 and the first listed wins. The
        // variant without a bandwidth still counts among the 4.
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
        // With no bandwidth to compare, the first listed is kept, and the reason says so instead
        // of giving 0 kbit/s.
        QTest::newRow("no bandwidth stated")
            << head +
                   "#EXT-X-STREAM-INF:CODECS=\"avc1\"\nfirst.m3u8\n"
                   "#EXT-X-STREAM-INF:CODECS=\"avc1\"\nsecond.m3u8\n"
            << "first.m3u8"
            << "the variant with the highest bandwidth of 2 (no stated bandwidth, codecs avc1), "
               "since none is audio-only and no audio rendition has a URI";
        QTest::newRow("the variant's URI is the line after its tag, comments between")
            << head + "#EXT-X-STREAM-INF:BANDWIDTH=56000\n# a comment\n\n  v.m3u8  \n"
            << "v.m3u8"
            << "the only variant (56 kbit/s), since none is audio-only and no audio rendition "
               "has a URI";
        // BANDWIDTH comes after two quoted values. If a comma or equals sign inside the quotes
        // split them, it would be misread or lost.
        QTest::newRow("quoted values with commas and equals signs")
            << head +
                   "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2,mp4a.40.5\",NAME=\"a=b,c\","
                   "BANDWIDTH=96000\na.m3u8\n"
            << "a.m3u8"
            << "the only audio-only variant (96 kbit/s, codecs mp4a.40.2,mp4a.40.5)";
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
        // The reason is compared word for word, so a change to its wording in the engine has to be
        // made in these rows too.
        QCOMPARE(QString::fromStdString(choice->why), why);
    }

    void nothingToPick() {
        // A playlist with no variants and no renditions gives no choice.
        QVERIFY(!engine::pickVariant(HlsPlaylist{}));
        HlsPlaylist noUri;
        noUri.master = true;
        // The codec alone would make this the audio-only choice, but it has no address to fetch.
        // The default rendition below lacks one too, so nothing is left.
        noUri.variants.push_back({"", 1000, "mp4a.40.2", ""});
        noUri.audio.push_back({"a", "", true});
        QVERIFY(!engine::pickVariant(noUri));
    }

    // A script of reloads and fetches: "L a-b" loads segments a to b of a live
    // playlist ("E a-b" an ended one, "L -" an empty one), "T n" fetches n
    // segments, "T" all that wait. What happens: "+n" for the segments each load
    // added, then the sequence numbers fetched, then the skipped count.
    void schedule_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("happened");
        QTest::addColumn<bool>("finished");
        // The target is 6 s, so three of them are 18 s, which segments 7, 8 and 9 fill exactly.
        QTest::newRow("a live start is three target durations from the end")
            << "L 0-9; T"
            << "+3 7 8 9 skipped 0" << false;
        // The two segments make 12 s, less than the 18 s wanted, so all of the list is taken.
        QTest::newRow("a short live list starts at its first") << "L 5-6; T"
                                                               << "+2 5 6 skipped 0" << false;
        // The loads of 2-11 and 3-12 come without a fetch between them. Each adds its one new
        // segment, and the last "T" gets both, 11 and 12.
        QTest::newRow("sliding window: each segment once")
            << "L 0-9; T; L 1-10; T; L 2-11; L 3-12; T"
            << "+3 7 8 9 +1 10 +1 +1 11 12 skipped 0" << false;
        QTest::newRow("unchanged reload adds nothing") << "L 0-9; T 1; L 0-9; T"
                                                       << "+3 7 +0 8 9 skipped 0" << false;
        // The live start applies to the first load only. Here 8 and 9 still wait and remain
        // listed, so they are kept and 10 to 15 are added behind them.
        QTest::newRow("no skip while still listed")
            << "L 0-9; T 1; L 6-15; T"
            << "+3 7 +6 8 9 10 11 12 13 14 15 skipped 0" << false;
        // After 7 is fetched, 8 and 9 wait. The new list begins at 9, so 8 can no longer be
        // fetched and counts as skipped; 10 to 18 are the nine added.
        QTest::newRow("waiting segments that left are skipped")
            << "L 0-9; T 1; L 9-18; T 2"
            << "+3 7 +9 9 10 skipped 1" << false;
        // The last number known is 9 and the list begins at 15: 10 to 14 came and went between the
        // loads, which makes 5. All ten listed are added, not just the last three.
        QTest::newRow("segments never seen are skipped") << "L 0-9; T; L 15-24; T 1"
                                                         << "+3 7 8 9 +10 15 skipped 5" << false;
        // Numbers that fall back mean a new numbering. The waiting 108 and 109 are dropped and
        // counted, and the start is chosen afresh: 7, 8 and 9 of the new list.
        QTest::newRow("a restarted stream starts again at its live point")
            << "L 100-109; T 1; L 0-9; T"
            << "+3 107 +3 7 8 9 skipped 2" << false;
        QTest::newRow("an empty list leaves the live start to the next load")
            << "L -; L 0-9; T"
            << "+0 +3 7 8 9 skipped 0" << false;
        QTest::newRow("an ended playlist from its first segment")
            << "E 0-4; T"
            << "+5 0 1 2 3 4 skipped 0" << true;
        // Segment 4 still waits, so an ended playlist isn't enough for finished() to be true.
        QTest::newRow("not finished while segments wait") << "E 0-4; T 4"
                                                          << "+5 0 1 2 3 skipped 0" << false;
        // Once started, the end of the playlist doesn't send the schedule back to the first
        // segment: it goes on after 9.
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
                // A bare "T" means all that wait. 1000 is more than any script here queues, and
                // the loop ends when next() gives nothing.
                const int n = words.size() > 1 ? words[1].toInt() : 1000;
                for (int i = 0; i < n; ++i) {
                    const auto segment = s.next();
                    if (!segment) {
                        break;
                    }
                    QCOMPARE(QString::fromStdString(segment->uri),
                             QStringLiteral("s%1.ts").arg(segment->sequence));
                    got << QString::number(segment->sequence);
                }
                continue;
            }
            // Starts as an empty playlist, which "L -" keeps. Its ended flag comes from the same
            // letter as in the other case.
            HlsPlaylist p = window(0, -1, words[0] == "E");
            if (words[1] != "-") {
                const QStringList range = words[1].split('-');
                p = window(range[0].toLongLong(), range[1].toLongLong(), words[0] == "E");
            }
            // The return value of update() is the number of segments this load added, not the
            // number that wait.
            got << QStringLiteral("+%1").arg(s.update(p));
        }
        got << QStringLiteral("skipped %1").arg(s.skipped());
        QCOMPARE(got.join(' '), happened);
        QCOMPARE(s.finished(), finished);
    }

    // Segments of uneven length: the start is where three target durations are
    // first reached, counted from the end.
    void liveStartByDuration() {
        // The target is 10 s, so 30 s are wanted. From the end, g to d make 16 s, c makes 26 and b
        // makes 36, so the start is b and six segments are queued. Simply counting three segments
        // would start at e.
        const QByteArray text = media(
            "#EXTINF:10,\na\n#EXTINF:10,\nb\n#EXTINF:10,\nc\n#EXTINF:4,\nd\n#EXTINF:4,\ne\n"
            "#EXTINF:4,\nf\n#EXTINF:4,\ng\n");
        const auto p = engine::parseHls(text.toStdString());
        QVERIFY(p);
        HlsSchedule s;
        QCOMPARE(s.update(*p), size_t(6));
        QCOMPARE(s.next()->uri, "b");
    }

    void reloadDelay_data() {
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("ms");
        QTest::newRow("changed: the target") << 6.0 << true << 6000;
        QTest::newRow("unchanged: half of it") << 6.0 << false << 3000;
        // 0.2 s would be 200 ms; the lower limit raises it to 500, so a tiny target can't cause a
        // rush of requests.
        QTest::newRow("at least half a second") << 0.2 << true << 500;
        // Half of 3600 s is 1800 s, still far above the upper limit, so 30000 ms remain.
        QTest::newRow("at most 30 s") << 3600.0 << false << 30000;
    }
    void reloadDelay() {
        QFETCH(double, target);
        QFETCH(bool, changed);
        QFETCH(int, ms);
        HlsPlaylist p = window(0, 9, false);
        p.targetDurationS = target;
        HlsSchedule s;
        // The first load adds segments and so counts as changed. The same playlist once more adds
        // nothing, which is what halves the delay.
        s.update(p);
        if (!changed) {
            s.update(p);
        }
        QCOMPARE(s.reloadAfterMs(), ms);
    }
};

// Makes the main() that runs the slots. The moc file has to be included here because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(HlsPlaylistTest)
#include "hls_playlist_test.moc"
