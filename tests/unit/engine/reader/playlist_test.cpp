/*
 * Checks how playlists are recognised and read: detectPlaylist() names the kind from the body,
 * then the served type, then the path; playlistEntries() gives the addresses, and playlistItems()
 * the addresses with their titles. Qt Test calls each slot ending in _data first to fill a table,
 * then runs the slot of the same name once for every row, which fetches the columns and compares.
 * The sample bodies are constants shared by several tables, so a change to one moves the
 * expectations of more than one test. Bodies travel with their length, since UTF-16 text and audio
 * hold zero bytes.
 */
#include <QTest>

#include "engine/reader/playlist.h"

using engine::PlaylistKind;

// QTest::addColumn and QFETCH carry values in a QVariant, which takes an enum of our own only once
// it is declared. The macro specialises a Qt template, so it has to stand at global scope and not
// in the namespace below.
Q_DECLARE_METATYPE(PlaylistKind)

namespace {

// As SHOUTcast and Icecast hand them out.
const QByteArray kPls =
    "[playlist]\r\n"
    "NumberOfEntries=2\r\n"
    "File1=http://radio.example:8000/live\r\n"
    "Title1=Radio Example (#1 - 12/500)\r\n"
    "Length1=-1\r\n"
    "File2=http://backup.example:8000/live\r\n"
    "Title2=Radio Example (#2)\r\n"
    "Length2=-1\r\n"
    "Version=2\r\n";

// Two traps for a reader: the list has a location of its own outside trackList, which is no entry,
// and the two tracks write '&' differently, once as an entity and once bare inside CDATA. Both
// tracks must come out with a plain '&'.
const QByteArray kXspf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\">\n"
    "  <title/>\n"
    "  <location>http://radio.example:8000/live.xspf</location>\n"
    "  <trackList>\n"
    "    <track>\n"
    "      <location>http://radio.example:8000/live?a=1&amp;b=2</location>\n"
    "      <annotation>Stream Title: Example</annotation>\n"
    "    </track>\n"
    "    <track><location><![CDATA[http://radio.example/x?a&b]]></location></track>\n"
    "  </trackList>\n"
    "</playlist>\n";

// Windows Media's own files: tags and attributes in any case, entities, comments.
const QByteArray kAsx =
    "<ASX Version=\"3.0\">\r\n"
    "  <Title>Radio &amp; more</Title>\r\n"
    "  <!-- <ref href=\"http://commented.example/out\"/> -->\r\n"
    "  <Entry>\r\n"
    "    <Ref HREF = \"mms://radio.example/live?a=1&amp;b=2\" />\r\n"
    "    <REF href='http://radio.example/live?x=&lt;y&gt;&quot;&apos;' />\r\n"
    "    <ref Href=http://radio.example/bare>\r\n"
    "  </Entry>\r\n"
    "  <ENTRYREF HREF=\"http://radio.example/more.asx\"/>\r\n"
    "  <entry><ref title=\"a > b\" href=\"http://radio.example/&#38;&#x26;&#233;\"/></entry>\r\n"
    "</ASX>\r\n";

// The two addresses differ only in the explicit port and both are expected back, so entries are
// neither normalised nor merged. Each value also holds a '=' of its own, so a line may be split at
// its first '=' only.
const QByteArray kReference =
    "[Reference]\r\n"
    "Ref1=http://radio.example/live?MSWMExt=.asf\r\n"
    "Ref2=http://radio.example:80/live?MSWMExt=.asf\r\n";

// Opens with the same #EXTM3U line as an ordinary M3U, so that line alone cannot decide the kind;
// the #EXT-X- tags are what the extended M3U row in detect_data() lacks.
const QByteArray kHls =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg1.ts\n";

// UTF-8's byte-order mark, put before some bodies to see that it is skipped and does not hide the
// first line from detection or end up in an entry.
const QByteArray kBom = "\xEF\xBB\xBF";

// Turns a kind into text so that a failed comparison in detect() prints both names. The switch has
// no default, so a compiler that warns about unhandled enumerators points here when a kind is
// added.
QString kindName(PlaylistKind k) {
    switch (k) {
        case PlaylistKind::None:
            return "none";
        case PlaylistKind::M3u:
            return "m3u";
        case PlaylistKind::Hls:
            return "hls";
        case PlaylistKind::Pls:
            return "pls";
        case PlaylistKind::Asx:
            return "asx";
        case PlaylistKind::Xspf:
            return "xspf";
        case PlaylistKind::Reference:
            return "reference";
    }
    // Reached only by a value that none of the cases names. No row expects "?", so such a result
    // fails its row.
    return "?";
}

// `text` in UTF-16 with its byte-order mark, as older Windows tools write it.
QByteArray utf16(const QString& text, bool bigEndian) {
    // The mark is written in the same byte order as the text after it: FE FF for big-endian, FF FE
    // for little-endian.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // QByteArray{1, high} is one byte with that value, not a list of two. It is built by count
        // because a zero byte would end a C string, and the high byte of ASCII is zero: 'A'
        // (U+0041) becomes 00 41 in big-endian and 41 00 in little-endian. A character outside the
        // basic plane arrives as two surrogates and is written as two units.
        out += bigEndian ? QByteArray{1, high} + low : QByteArray{1, low} + high;
    }
    return out;
}

// The first entry has its title before the ref and the second after it, so a reader can only pair
// them by entry. The list's own title must go to neither.
const QString kAsxChinese =
    "<asx version=\"3.0\">\r\n"
    "  <title>澜翎电台</title>\r\n"
    "  <entry><title>晚间新闻</title><ref href=\"http://radio.example/news\"/></entry>\r\n"
    "  <entry><ref href=\"mms://radio.example/music\"/><title>音乐 &amp; 诗</title></entry>\r\n"
    "</asx>\r\n";

// File2 has no Title2, so its title must come out empty and not be borrowed from the first entry.
// Title1 holds '#', which begins no comment there.
const QString kPlsChinese =
    "[playlist]\r\n"
    "NumberOfEntries=2\r\n"
    "File1=http://radio.example:8000/live\r\n"
    "Title1=澜翎电台 (#1 - 12/500)\r\n"
    "File2=http://backup.example/live\r\n"
    "Length2=-1\r\n";

// Brings the entries into Qt types, so that QCOMPARE can show where two lists differ.
// fromStdString() decodes UTF-8, so entries in another encoding would not compare equal once they
// hold more than ASCII.
QStringList entriesOf(PlaylistKind kind, const QByteArray& body) {
    QStringList out;
    for (const std::string& e : engine::playlistEntries(kind, body.toStdString())) {
        out << QString::fromStdString(e);
    }
    return out;
}

}  // namespace

class PlaylistTest : public QObject {
    Q_OBJECT
  private slots:
    void detect_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        // The length is given because the frame holds zero bytes, at the first of which a
        // QByteArray made from a plain C string would end.
        const QByteArray mp3("\xFF\xFB\x90\x64\x00\x0F\xF0\x00\x00\x69", 10);

        // The content decides first, whatever the answer says it is.
        QTest::newRow("Icecast M3U: one address")
            << QByteArray("http://radio.example:8000/live\n") << ""
            << "/live.m3u"
            << "m3u";
        // The second line is a relative path, so no address helps here: the header line has to be
        // enough, in lower case too, and text/plain must not speak against it.
        QTest::newRow("extended M3U")
            << QByteArray("#extm3u\n#EXTINF:-1,Radio\nrelative/x.mp3\n") << "text/plain"
            << "/"
            << "m3u";
        // No #EXTM3U at all. The comment and the empty line have to be passed over before the
        // first address is met, and its scheme is accepted in capitals.
        QTest::newRow("addresses after comments")
            << QByteArray("# radio\n\nMMS://r.example/x\r\nmmsh://r.example/y\r\n") << ""
            << ""
            << "m3u";
        QTest::newRow("HLS") << kHls << ""
                             << ""
                             << "hls";
        // The same body as the row above under an audio type, where a player that trusted the type
        // would try to decode the text as sound.
        QTest::newRow("HLS served as audio/mpeg") << kHls << "audio/mpeg"
                                                  << "/live"
                                                  << "hls";
        QTest::newRow("PLS, BOM and CRLF") << kBom + kPls << "text/html"
                                           << "/"
                                           << "pls";
        QTest::newRow("PLS header in any case")
            << QByteArray("\r\n[PlayList]\nfile1=http://a/\n") << ""
            << ""
            << "pls";
        QTest::newRow("ASX") << kAsx << ""
                             << ""
                             << "asx";
        // The body stops inside an open entry. Detection is given the beginning of an answer, so
        // it may not wait for closing tags.
        QTest::newRow("ASX after a declaration and a comment")
            << QByteArray("<?xml version=\"1.0\"?>\n<!-- x --><asx version=\"3.0\"><entry>") << ""
            << ""
            << "asx";
        QTest::newRow("XSPF") << kXspf << ""
                              << ""
                              << "xspf";
        // The type here is the one the ASF header row below has as well. That row expects none, so
        // only the body can tell the two apart.
        QTest::newRow("Reference") << kReference << "video/x-ms-asf"
                                   << "/live"
                                   << "reference";
        QTest::newRow("UTF-16LE ASX served as MP3") << utf16(kAsxChinese, false) << "audio/mpeg"
                                                    << "/live"
                                                    << "asx";
        QTest::newRow("UTF-16BE PLS") << utf16(kPlsChinese, true) << ""
                                      << ""
                                      << "pls";
        QTest::newRow("UTF-16LE M3U, its first bytes cut at an odd one")
            << utf16("#EXTM3U\r\n#EXTINF:-1,晚间新闻\r\nhttp://a/news\r\n", false).left(45)
            << "audio/mpeg"
            << ""
            << "m3u";

        // What is never a playlist, whatever the answer says.
        QTest::newRow("web page") << QByteArray("<!DOCTYPE html>\n<html><body>http://a/</body>")
                                  << "audio/x-mpegurl"
                                  << "/live.m3u"
                                  << "none";
        // The link inside the page is an http address, yet an address within markup makes no M3U.
        // The mark and the spaces before the tag must not hide it, and type and extension, which
        // agree on PLS, are overruled.
        QTest::newRow("web page without a doctype")
            << kBom + QByteArray("  <HTML><a href=\"http://a/\">") << "audio/x-scpls"
            << "/x.pls"
            << "none";
        // Here the markup starts on the second line, so looking at the first characters alone
        // would miss it and leave the decision to the type.
        QTest::newRow("error page with text before its markup")
            << QByteArray("404 Not Found\r\n<HTML><body>no such mount</body></HTML>")
            << "audio/x-mpegurl"
            << "/live.m3u"
            << "none";
        QTest::newRow("MP3 frames") << mp3 << "audio/x-mpegurl"
                                    << "/live.m3u"
                                    << "none";
        // The tag's ten bytes are mostly zeros after "ID3", hence the explicit length. Its first
        // three characters are printable, so the beginning alone could pass for text.
        QTest::newRow("ID3 then MP3")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + mp3 << "audio/x-scpls"
            << "/x.pls"
            << "none";
        QTest::newRow("ADTS") << QByteArray("\xFF\xF1\x50\x80\x2E\x7F\xFC", 7)
                              << "application/vnd.apple.mpegurl"
                              << "/live.m3u8"
                              << "none";
        QTest::newRow("Ogg") << QByteArray("OggS\x00\x02", 6) << ""
                             << "/x.pls"
                             << "none";
        QTest::newRow("FLAC") << QByteArray("fLaC") << "audio/x-mpegurl"
                              << ""
                              << "none";
        // These are the first ten bytes of the ASF Header Object's GUID. Type and extension are
        // both ones that an ASX file could have, so the body has to rule it out.
        QTest::newRow("ASF header")
            << QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10) << "video/x-ms-asf"
            << "/x.asx"
            << "none";
        // "$H" opens an MMS header chunk, which StationFramer takes apart. The whole body is
        // printable and even holds "<asx>", so the two leading bytes must be looked at before any
        // search for tags.
        QTest::newRow("MMS framing, however printable") << QByteArray("$H<asx>") << "video/x-ms-asf"
                                                        << "/x.asx"
                                                        << "none";
        QTest::newRow("audio joined mid-frame")
            << QByteArray("k3J\x01\x92zz\x00", 8) << "audio/x-mpegurl"
            << "/x.m3u"
            << "none";
        // FF FE is a byte-order mark, and also an MPEG-1 Layer I frame header.
        QTest::newRow("Layer I frames")
            << QByteArray("\xFF\xFE\x94\x64", 4) + QByteArray(400, '\x55') << "audio/mpeg"
            << "/live.mp3"
            << "none";
        // The first line alone would make an M3U, as in the table's first row. The two control
        // bytes after it turn the answer to none, so detection may not stop at the first address
        // it finds.
        QTest::newRow("control bytes after text") << QByteArray("http://a/\n\x02\x03", 12) << ""
                                                  << ""
                                                  << "none";

        // Then the type, lowered and without its parameters.
        QTest::newRow("relative M3U by its type") << QByteArray("stream.mp3\n") << "audio/x-mpegurl"
                                                  << "/"
                                                  << "m3u";
        // With an empty body this type gives m3u and not hls: in this table hls is expected only
        // where the body itself shows it.
        QTest::newRow("Apple's type in capitals, with a charset")
            << QByteArray("") << "Application/VND.Apple.MpegURL; charset=UTF-8"
            << ""
            << "m3u";
        QTest::newRow("PLS by type, nothing yet") << QByteArray() << "audio/x-scpls"
                                                  << ""
                                                  << "pls";
        QTest::newRow("PLS by its shorter type") << QByteArray() << "audio/scpls"
                                                 << ""
                                                 << "pls";
        QTest::newRow("XSPF by type") << QByteArray("x") << "application/xspf+xml"
                                      << ""
                                      << "xspf";
        // The body does not begin with the tag, so the ASX is found further in. Together with the
        // next row this shows that one of these types does not settle the kind when there is text
        // that is neither ASX nor reference.
        QTest::newRow("ASX type, ASX after text")
            << QByteArray("garbage\n<Asx><ref href=\"http://a/\"/>") << "video/x-ms-wvx"
            << ""
            << "asx";
        QTest::newRow("ASX type, neither ASX nor reference")
            << QByteArray("hello") << "audio/x-ms-wax"
            << "/x"
            << "none";

        // Then the path's extension.
        QTest::newRow("PLS by extension, with a query") << QByteArray("x") << "text/plain"
                                                        << "/get/x.PLS?sid=1"
                                                        << "pls";
        // The extension m3u8 gives m3u as well, since nothing in the body marks it as HLS. Compare
        // the HLS rows, which need no path.
        QTest::newRow("M3U8 by extension") << QByteArray("a.aac\n") << ""
                                           << "/live.m3u8"
                                           << "m3u";
        QTest::newRow("WAX by extension") << QByteArray("") << ""
                                          << "/x.wax"
                                          << "asx";
        QTest::newRow("XSPF by extension") << QByteArray("") << ""
                                           << "/x.xspf"
                                           << "xspf";
        // Only the last part of the path counts: "stream" has no extension, and the ".pls" belongs
        // to the folder before it.
        QTest::newRow("dot in a folder") << QByteArray("x") << ""
                                         << "/v1.pls/stream"
                                         << "none";
        // An address whose scheme is not among those a list may hold does not make a body an M3U,
        // although it has the form of one. The accepted rows above use http, mms and mmsh.
        QTest::newRow("other scheme") << QByteArray("rtsp://a/x\n") << ""
                                      << ""
                                      << "none";
        QTest::newRow("plain text") << QByteArray("Radio is down") << "text/plain"
                                    << "/"
                                    << "none";
        QTest::newRow("audio by type") << QByteArray() << "audio/mpeg"
                                       << "/live.mp3"
                                       << "none";
    }
    void detect() {
        QFETCH(QByteArray, body);
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(QString, kind);
        // Body, type and path are all passed in every row, so a row that is about one of them
        // leaves the others empty or gives them a value that would mislead.
        QCOMPARE(kindName(engine::detectPlaylist(body.toStdString(), type.toStdString(),
                                                 path.toStdString())),
                 kind);
    }

    void entries_data() {
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("entries");
        // Covers the trimming: the mark, the CR of each line end and the spaces around the address
        // go, empty lines and comments give nothing, and the last line counts without a line end.
        // A relative entry is returned as written; resolving it is not done at this level.
        QTest::newRow("M3U") << PlaylistKind::M3u
                             << kBom + QByteArray(
                                           "#EXTM3U\r\n#EXTINF:-1,Radio\r\n"
                                           "  http://a/1  \r\n\r\n# note\r\nrel/2.mp3")
                             << QStringList{"http://a/1", "rel/2.mp3"};
        QTest::newRow("PLS") << PlaylistKind::Pls << kPls
                             << QStringList{"http://radio.example:8000/live",
                                            "http://backup.example:8000/live"};
        // Order goes by the number and not by place or text, as "10" would sort before "2". For
        // the repeated number 2 the first line wins. Keys without a usable number (File, FileX,
        // File-1) and the empty File3 are dropped, and Title1 stays a title although its value
        // looks like a File line.
        QTest::newRow("PLS in number order, keys in any case")
            << PlaylistKind::Pls
            << QByteArray(
                   "[playlist]\nFILE10=http://a/10\nfile2 = http://a/2\nFile1=http://a/1\n"
                   "File2=http://a/2b\nFile=http://a/none\nFileX=http://a/x\nFile3=\n"
                   "Title1=File4=http://a/title\nFile-1=http://a/neg\n")
            << QStringList{"http://a/1", "http://a/2", "http://a/10"};
        QTest::newRow("Reference") << PlaylistKind::Reference << kReference
                                   << QStringList{"http://radio.example/live?MSWMExt=.asf",
                                                  "http://radio.example:80/live?MSWMExt=.asf"};
        // Entries follow the document's order, with ENTRYREF counted like ref. The commented ref
        // is left out, the '>' inside the quoted title does not end its tag, and the unquoted
        // address ends at the '>' of its tag. In the last one &#38; and &#x26; are both '&' and
        // &#233; is U+00E9.
        QTest::newRow("ASX") << PlaylistKind::Asx << kAsx
                             << QStringList{"mms://radio.example/live?a=1&b=2",
                                            "http://radio.example/live?x=<y>\"'",
                                            "http://radio.example/bare",
                                            "http://radio.example/more.asx",
                                            "http://radio.example/&&é"};
        // What cannot be decoded is kept letter for letter and not dropped, so an address with
        // bare '&' survives. The cases are a name without ';', an unknown name, zero, a surrogate
        // (D800), a number past U+10FFFF and a '&' at the very end.
        QTest::newRow("ASX entities left as written")
            << PlaylistKind::Asx
            << QByteArray("<asx><ref href=\"http://a/?x=1&y=2&nbsp;&#0;&#xD800;&#99999999;&\"/>")
            << QStringList{"http://a/?x=1&y=2&nbsp;&#0;&#xD800;&#99999999;&"};
        // The spaces written as &#32; and &#x9; are trimmed too, so trimming has to come after
        // decoding. An address that is empty after that, or a ref without href, gives no entry at
        // all.
        QTest::newRow("ASX white space, also from entities")
            << PlaylistKind::Asx
            << QByteArray(
                   "<asx><ref href=\" &#32;http://a/&#x9; \"/><ref href=\"  \"/><ref/>"
                   "<ref href=\"&#10;\"/>")
            << QStringList{"http://a/"};
        // The second ref never reaches its '>', so it is left out: its value happens to be closed,
        // but a tag cut anywhere else could hold half an address.
        QTest::newRow("ASX cut inside a tag")
            << PlaylistKind::Asx
            << QByteArray("<asx><entry><ref href=\"http://a/1\"/><ref href=\"http://a/2\"")
            << QStringList{"http://a/1"};
        // A comment without an end runs to the end of the body, so the ref inside stays hidden and
        // does not come to light as an entry.
        QTest::newRow("ASX comment never closed")
            << PlaylistKind::Asx << QByteArray("<asx><!-- <ref href=\"http://a/1\"/>")
            << QStringList{};
        QTest::newRow("XSPF") << PlaylistKind::Xspf << kXspf
                              << QStringList{"http://radio.example:8000/live?a=1&b=2",
                                             "http://radio.example/x?a&b"};
        // Other than a tag cut short in ASX, text cut short in a location is still given, up to
        // where the body ends.
        QTest::newRow("XSPF cut inside a location")
            << PlaylistKind::Xspf << QByteArray("<playlist><trackList><track><location>http://a/")
            << QStringList{"http://a/"};
        QTest::newRow("not for HLS") << PlaylistKind::Hls << kHls << QStringList{};
        // The kind passed in decides how the body is read. Nothing is detected again here, so a
        // good PLS body under None gives no entries.
        QTest::newRow("nothing for none") << PlaylistKind::None << kPls << QStringList{};
    }
    void entries() {
        QFETCH(PlaylistKind, kind);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, entries);
        QCOMPARE(entriesOf(kind, body), entries);
    }

    // Titles reach the entries as UTF-8 whatever the playlist's encoding: UTF-16
    // with its byte-order mark, UTF-8, or a title in the station's own encoding.
    void titles_data() {
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("UTF-16LE ASX, a title before and after its ref")
            << PlaylistKind::Asx << utf16(kAsxChinese, false)
            << QStringList{"http://radio.example/news", "mms://radio.example/music"}
            << QStringList{"晚间新闻", "音乐 & 诗"};
        // The expected lists run in parallel: the title at an index belongs to the entry at that
        // index, and an entry without one holds an empty string so that the later ones do not
        // shift.
        QTest::newRow("UTF-16BE PLS")
            << PlaylistKind::Pls << utf16(kPlsChinese, true)
            << QStringList{"http://radio.example:8000/live", "http://backup.example/live"}
            << QStringList{"澜翎电台 (#1 - 12/500)", ""};
        // The title starts after the first comma outside quotes: the one in "News, late" does not
        // count. A comment line leaves the pending title alone, a second #EXTINF replaces it
        // (Music gives way to Jazz), and an address uses it up, so the third entry has none.
        QTest::newRow("UTF-8 M3U with a byte-order mark")
            << PlaylistKind::M3u
            << kBom + QByteArray(
                          "#EXTM3U\r\n"
                          "#EXTINF:-1 tvg-name=\"News, late\" group-title=\"新闻\",晚间新闻 \r\n"
                          "http://radio.example/news\r\n"
                          "# a comment keeps the title\r\n"
                          "#extinf:-1,Music\r\n"
                          "#EXTINF:-1,Jazz\r\n"
                          "\r\n"
                          "http://radio.example/jazz\r\n"
                          "http://radio.example/untitled\r\n")
            << QStringList{"http://radio.example/news", "http://radio.example/jazz",
                           "http://radio.example/untitled"}
            << QStringList{"晚间新闻", "Jazz", ""};
        // The hex is the title's text in GBK. It is not valid UTF-8, as CD opens a two-byte
        // sequence there and ED cannot continue it, so the reader has to pick another encoding.
        // The ASCII around it reads the same in either.
        QTest::newRow("M3U title in GBK")
            << PlaylistKind::M3u
            << "#EXTM3U\n#EXTINF:-1," + QByteArray::fromHex("cdedbce4d0c2cec5202d20b5dad2bbccf5") +
                   "\nhttp://radio.example/news\n"
            << QStringList{"http://radio.example/news"} << QStringList{"晚间新闻 - 第一条"};
        // File2 comes before File1, so titles have to be matched by number and not by position.
        // The first Title1 wins over the later one, and Title3 makes no entry without a File3. The
        // bytes 93 and 94 are the curly quotes of Windows-1252.
        QTest::newRow("PLS titles by number, in Windows-1252")
            << PlaylistKind::Pls
            << QByteArray(
                   "[playlist]\nFile2=http://a/2\nTitle2=\x93Two\x94\nFile1=http://a/1\n"
                   "Title1=One\ntitle1=Again\nTitle3=No file\n")
            << QStringList{"http://a/1", "http://a/2"} << QStringList{"One", "“Two”"};
        // The list's own title, "List", is given to no track, and the second track does not
        // inherit the first one's.
        QTest::newRow("XSPF track titles")
            << PlaylistKind::Xspf
            << QByteArray(
                   "<playlist><title>List</title><trackList><track><title>Caf&#233; "
                   "Radio</title><location>http://a/1</location></track><track>"
                   "<location>http://a/2</location></track></trackList></playlist>")
            << QStringList{"http://a/1", "http://a/2"} << QStringList{"Café Radio", ""};
    }
    void titles() {
        QFETCH(PlaylistKind, kind);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, titles);
        QStringList gotEntries;
        QStringList gotTitles;
        // The items are split into two lists, so that a failure shows whether the addresses or
        // only the titles went wrong.
        for (const engine::PlaylistItem& item : engine::playlistItems(kind, body.toStdString())) {
            gotEntries << QString::fromStdString(item.address);
            gotTitles << QString::fromStdString(item.title);
        }
        QCOMPARE(gotEntries, entries);
        QCOMPARE(gotTitles, titles);
        // Read once through the conversion, a body reads the same again.
        const std::string utf8 = engine::playlistAsUtf8(body.toStdString());
        // Type and path are left empty on both sides, so the content alone decides. Conversion
        // must leave the kind as it was, and for text that is UTF-8 already it must not decode a
        // second time.
        QCOMPARE(engine::detectPlaylist(utf8, "", ""),
                 engine::detectPlaylist(body.toStdString(), "", ""));
        QCOMPARE(entriesOf(kind, QByteArray::fromStdString(utf8)), entries);
    }

    // A body of little but '&', as long as a playlist may be, keeps every '&'
    // that begins no entity (each is looked at only as far as the longest
    // entity, so that such a body is read in one pass).
    void manyAmpersands_data() {
        QTest::addColumn<QByteArray>("href");
        QTest::addColumn<QByteArray>("entry");
        const int n = int(engine::kLongestPlaylist);
        QTest::newRow("only '&'") << QByteArray(n, '&') << QByteArray(n, '&');
        // Each "&amp" is followed by the next '&' and not by ';', so it stays as written. Only the
        // last one is whole and becomes '&'. With n / 4 = 3, "&amp&amp&amp;" gives "&amp&amp&".
        QTest::newRow("\"&amp\" without its ';' but the last")
            << QByteArray("&amp").repeated(n / 4) + ";"
            << QByteArray("&amp").repeated(n / 4 - 1) + "&";
    }
    void manyAmpersands() {
        QFETCH(QByteArray, href);
        QFETCH(QByteArray, entry);
        // The single quoted value must come back as one entry. Searching for a ';' from each '&'
        // to the end of the body would take time that grows with the square of its length.
        const QByteArray body = "<asx><ref href=\"" + href + "\"/></asx>";
        QCOMPARE(entriesOf(PlaylistKind::Asx, body), QStringList{QString::fromLatin1(entry)});
    }

    // A list of thousands gives the first ones, in order.
    void mostEntries_data() {
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<QString>("line");  // %1: the entry's number
        QTest::newRow("M3U") << PlaylistKind::M3u << "http://a/%1\n";
        // These bodies have no [playlist] line, no <asx> and no <playlist> around them, which is
        // enough here because the kind is passed in and not detected.
        QTest::newRow("PLS") << PlaylistKind::Pls << "File%1=http://a/%1\n";
        QTest::newRow("ASX") << PlaylistKind::Asx << "<ref href=\"http://a/%1\"/>";
        QTest::newRow("XSPF") << PlaylistKind::Xspf
                              << "<track><location>http://a/%1</location></track>";
    }
    void mostEntries() {
        QFETCH(PlaylistKind, kind);
        QFETCH(QString, line);
        QByteArray body;
        // The count has to stay at least as high as kMostEntries, or the size compared below
        // cannot be reached. Raise it along with that limit.
        for (int i = 1; i <= 3000; ++i) {
            body += line.arg(i).toUtf8();
        }
        const QStringList got = entriesOf(kind, body);
        QCOMPARE(got.size(), int(engine::kMostEntries));
        QCOMPARE(got.first(), QString("http://a/1"));
        // Entries are numbered from 1, so the last one kept must carry the limit itself as its
        // number. With the size and the first entry this shows that the surplus was cut from the
        // end.
        QCOMPARE(got.last(), QStringLiteral("http://a/%1").arg(engine::kMostEntries));
    }
};

QTEST_MAIN(PlaylistTest)
#include "playlist_test.moc"
