/*
 * Checks the text of the requests sent for a stream, what is read out of the head of the answer,
 * and how the titles inside the stream are decoded. Most tests come in pairs: a slot ending in
 * _data fills a table, and QTest then runs the slot of the same name once for each row, fetching
 * the columns by name. The columns hold both the input and what must come of it, so a new case is
 * usually just a new row. No slot leaves state for another: each builds its own target or
 * AnswerHead.
 */
#include <QTest>

#include "engine/reader/http_answer.h"
#include "engine/reader/icy_title.h"

using engine::AnswerHead;

namespace {

// Sets just the address; the other fields keep the defaults of HttpTarget. The tests count on
// those meaning a direct HTTP/1.0 request that is closed afterwards.
engine::HttpTarget targetOf(const std::string& host, int port, const std::string& path) {
    engine::HttpTarget t;
    t.host = host;
    t.port = port;
    t.path = path;
    return t;
}

}  // namespace

class HttpAnswerTest : public QObject {
    Q_OBJECT
  private slots:
    void request_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        // The request line is given without its line end, which the test adds; the Host field is
        // given with it. That CRLF matters: "Host: h\r\n" cannot match "Host: h:8080\r\n", so the
        // plain row also proves that port 80 is left out.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("hostField");
        QTest::newRow("plain") << "h" << 80 << "/radio"
                               << "GET /radio HTTP/1.0"
                               << "Host: h\r\n";
        QTest::newRow("port") << "h" << 8080 << "/radio"
                              << "GET /radio HTTP/1.0"
                              << "Host: h:8080\r\n";
        // A request line needs a path, so an empty one is sent as "/".
        QTest::newRow("empty path") << "h" << 80 << ""
                                    << "GET / HTTP/1.0"
                                    << "Host: h\r\n";
        // Nothing in the path may end the request line or add a field.
        QTest::newRow("breaking bytes") << "h" << 80 << "/a b\r\nX: y"
                                        << "GET /a%20b%0D%0AX:%20y HTTP/1.0"
                                        << "Host: h\r\n";
    }
    void request() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(QString, hostField);
        const std::string r =
            engine::buildRequest(targetOf(host.toStdString(), port, path.toStdString()));
        // With the CRLF appended, the line must end exactly there; extra text after the version
        // would fail.
        QVERIFY(QString::fromStdString(r).startsWith(line + "\r\n"));
        // Fields are searched for anywhere in the request, so their order is free.
        QVERIFY(r.find(hostField.toStdString()) != std::string::npos);
        QVERIFY(r.find("Icy-MetaData: 1\r\n") != std::string::npos);
        // The size is compared first because r.size() - 4 would wrap round on a shorter string.
        // The request must end in an empty line, or the server would go on waiting for more
        // fields.
        QVERIFY(r.size() > 4 && r.compare(r.size() - 4, 4, "\r\n\r\n") == 0);
    }

    // Through an HTTP proxy the request line names the whole address and the
    // proxy's login goes with it; the station's own login goes in Authorization.
    void requestThroughAProxy() {
        engine::HttpTarget target = targetOf("radio.example", 8000, "/live");
        target.authorization = "Basic dTpwdw==";
        // The same target is written twice with only the proxy's fields changed in between, so any
        // difference comes from them.
        const std::string direct = engine::buildRequest(target);
        QVERIFY(direct.starts_with("GET /live HTTP/1.0\r\n"));
        QVERIFY(direct.find("Authorization: Basic dTpwdw==\r\n") != std::string::npos);
        QVERIFY(direct.find("Proxy-Authorization") == std::string::npos);
        target.absoluteForm = true;
        target.proxyAuthorization = "Basic cDpx";
        const std::string proxied = engine::buildRequest(target);
        QVERIFY(proxied.starts_with("GET http://radio.example:8000/live HTTP/1.0\r\n"));
        // The leading CRLF makes the match start at the beginning of a line, so the name cannot be
        // found as the tail of a longer field name.
        QVERIFY(proxied.find("\r\nProxy-Authorization: Basic cDpx\r\n") != std::string::npos);
        QVERIFY(proxied.find("\r\nHost: radio.example:8000\r\n") != std::string::npos);
    }

    // A request whose connection may serve the next: the same request over
    // HTTP/1.1, asking to keep it; otherwise HTTP/1.0 and closed.
    void keepAliveRequest() {
        engine::HttpTarget target = targetOf("h", 80, "/s1.ts");
        const std::string once = engine::buildRequest(target);
        target.keepAlive = true;
        const std::string kept = engine::buildRequest(target);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        QVERIFY(once.rfind("GET /s1.ts HTTP/1.0\r\n", 0) == 0);
        QVERIFY(once.find("Connection: Close\r\n") != std::string::npos);
        QVERIFY(kept.rfind("GET /s1.ts HTTP/1.1\r\n", 0) == 0);
        QVERIFY(kept.find("Connection: keep-alive\r\n") != std::string::npos);
        // Both Connection values at once would contradict each other, so the closing one has to be
        // gone, not merely followed by the other.
        QVERIFY(kept.find("Connection: Close") == std::string::npos);
        QVERIFY(kept.find("Host: h\r\n") != std::string::npos);
    }

    // Whether the server keeps the connection after the answer: by the
    // version, and by what the Connection field says.
    void keepsConnection_data() {
        QTest::addColumn<QByteArray>("head");
        // 11 stands for HTTP/1.1 and also for the later 1.2, 10 for HTTP/1.0, and 0 for a status
        // line from which no HTTP version was read.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("1.1") << QByteArray("HTTP/1.1 200 OK\r\n") << 11 << true;
        QTest::newRow("1.1, close")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n") << 11 << false;
        // The field is a comma-separated list: its words are compared without regard to case or to
        // the spaces around them, so "Upgrade ,CLOSE" holds a close.
        QTest::newRow("1.1, Close among options")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: Upgrade ,CLOSE\r\n") << 11 << false;
        // All Connection fields count, not just the first: a close in any of them outweighs a
        // keep-alive.
        QTest::newRow("1.1, close in a second field")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nConnection: close\r\n")
            << 11 << false;
        // Words are compared whole. "closed" is not "close", so the default of 1.1, to keep the
        // connection, stands.
        QTest::newRow("1.1, a word that only begins so")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: closed\r\n") << 11 << true;
        QTest::newRow("1.0") << QByteArray("HTTP/1.0 200 OK\r\n") << 10 << false;
        QTest::newRow("1.0, keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nconnection:Keep-Alive\r\n") << 10 << true;
        QTest::newRow("1.0, keep-alive and close")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive, close\r\n") << 10 << false;
        QTest::newRow("a later 1.x") << QByteArray("HTTP/1.2 200 OK\r\n") << 11 << true;
        // With version 0 a keep-alive changes nothing: the connection is taken as ending with the
        // answer.
        QTest::newRow("ICY, keep-alive")
            << QByteArray("ICY 200 OK\r\nConnection: keep-alive\r\n") << 0 << false;
        // The missing digit does not make the head unreadable: it still parses with status 200,
        // but its version is 0 and the connection is not kept.
        QTest::newRow("no version digit") << QByteArray("HTTP/1. 200 OK\r\n") << 0 << false;
    }
    void keepsConnection() {
        QFETCH(QByteArray, head);
        QFETCH(int, version);
        QFETCH(bool, keeps);
        AnswerHead h;
        // The rows leave out the empty line that ends a head, so it is added here. Parsing must
        // succeed before the fields of h mean anything.
        QVERIFY(engine::parseHead((head + "\r\n").toStdString(), &h));
        QCOMPARE(h.version, version);
        QCOMPARE(engine::keepsConnection(h), keeps);
    }

    void head_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        // 0 means that no usable interval was given. In rows whose head does not parse, this and
        // the other result columns are mere fillers that are never compared.
        QTest::addColumn<int>("metaint");
        QTest::addColumn<QString>("name");
        // The type comes out in lower case and cut at the semicolon, and the name loses the space
        // before its line end.
        QTest::newRow("icecast") << QByteArray(
                                        "HTTP/1.0 200 OK\r\nContent-Type: Audio/MPEG; "
                                        "charset=x\r\nicy-metaint: 16000\r\nicy-name: "
                                        "Radio X \r\n\r\n")
                                 << true << 200 << "audio/mpeg" << 16000 << "Radio X";
        // Lines may end in a bare LF, and the space after a field's colon may be missing.
        QTest::newRow("shoutcast")
            << QByteArray("ICY 200 OK\nicy-metaint:8192\n\n") << true << 200 << "" << 8192 << "";
        // The name arrives as eight bytes that are not UTF-8 and must come out as four characters
        // of Unicode text. Hex keeps those bytes independent of the encoding of this source.
        QTest::newRow("a Chinese station's name in GBK")
            << "ICY 200 OK\r\nicy-name: " + QByteArray::fromHex("c0bdf4e1b5e7cca8") + "\r\n\r\n"
            << true << 200 << "" << 0 << "澜翎电台";
        // An error status is still a well-formed head: parseHead returns true and reports 404, so
        // success here does not mean there is a stream to play.
        QTest::newRow("error") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n") << true << 404 << ""
                               << 0 << "";
        // A number must fill the whole value: 12ab gives 0, not the 12 it begins with.
        QTest::newRow("interval not a number")
            << QByteArray("ICY 200 OK\r\nicy-metaint: 12ab\r\n\r\n") << true << 200 << "" << 0
            << "";
        QTest::newRow("interval too long")
            << QByteArray("ICY 200 OK\r\nicy-metaint: 99999999\r\n\r\n") << true << 200 << "" << 0
            << "";
        QTest::newRow("no status") << QByteArray("HTTP/1.0\r\n\r\n") << false << 0 << "" << 0 << "";
        QTest::newRow("status not a number")
            << QByteArray("HTTP/1.0 OK\r\n\r\n") << false << 0 << "" << 0 << "";
    }
    void head() {
        QFETCH(QByteArray, text);
        QFETCH(bool, parsed);
        QFETCH(int, status);
        QFETCH(QString, type);
        QFETCH(int, metaint);
        QFETCH(QString, name);
        AnswerHead h;
        QCOMPARE(engine::parseHead(text.toStdString(), &h), parsed);
        // After a refused head only the return value is checked, as the fields then hold no
        // result.
        if (parsed) {
            QCOMPARE(h.status, status);
            QCOMPARE(QString::fromStdString(h.contentType), type);
            QCOMPARE(static_cast<int>(h.metaint), metaint);
            QCOMPARE(QString::fromStdString(h.name), name);
        }
    }

    // What frames the body: chunks, a length, or neither (it ends as the
    // connection does).
    void bodyFraming_data() {
        // Only the field lines, each with its own line end; the test puts a status line before
        // them and the empty line after.
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("length");  // -1: none known
        QTest::newRow("neither") << QByteArray("Content-Type: audio/mpeg\r\n") << false
                                 << qint64(-1);
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << true
                                 << qint64(-1);
        QTest::newRow("chunked in capitals, LF")
            << QByteArray("transfer-encoding:  Chunked \n") << true << qint64(-1);
        // Codings are listed in the order they were applied, so the last is the outermost and the
        // one that frames the bytes on the connection.
        QTest::newRow("chunked last of two codings")
            << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << true << qint64(-1);
        // Unchunked, the body would still be gzip: not the chunks' framing.
        QTest::newRow("chunked not last")
            << QByteArray("Transfer-Encoding: chunked, gzip\r\n") << false << qint64(-1);
        // Repeated fields read as one list in order, here "gzip, chunked", which leaves chunked
        // last.
        QTest::newRow("chunked in the second field")
            << QByteArray("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") << true
            << qint64(-1);
        QTest::newRow("a coding's word that only begins so")
            << QByteArray("Transfer-Encoding: chunkedx\r\n") << false << qint64(-1);
        // The coding frames the body: the length says nothing.
        QTest::newRow("chunked with a length")
            << QByteArray("Content-Length: 10\r\nTransfer-Encoding: chunked\r\n") << true
            << qint64(-1);
        // A length is dropped beside a Transfer-Encoding even when that is not chunked, so the
        // body then ends with the connection.
        QTest::newRow("another coding with a length")
            << QByteArray("Transfer-Encoding: identity\r\nContent-Length: 10\r\n") << false
            << qint64(-1);
        QTest::newRow("length") << QByteArray("Content-Length: 1234\r\n") << false << qint64(1234);
        QTest::newRow("length 0") << QByteArray("content-length:0\r\n") << false << qint64(0);
        // The same length twice is no contradiction and stays valid, while two different ones
        // leave no length at all rather than the first or the last.
        QTest::newRow("length repeated")
            << QByteArray("Content-Length: 7\r\nContent-Length: 7\r\n") << false << qint64(7);
        QTest::newRow("lengths that differ")
            << QByteArray("Content-Length: 7\r\nContent-Length: 8\r\n") << false << qint64(-1);
        // A bad value has to be remembered: if it were merely skipped, the 8 after it would pass
        // for the only length.
        QTest::newRow("lengths that differ, first bad")
            << QByteArray("Content-Length: x\r\nContent-Length: 8\r\n") << false << qint64(-1);
        // Only plain digits make a length: no sign, letters, inner space or hex. "7, 7" in one
        // field is refused too, although two fields of 7 are accepted. The value goes into the
        // row's name so that a failure tells which one it was.
        for (const char* bad : {"12ab", "-1", "+5", "", "1 2", "0x10", "7, 7"}) {
            QTest::newRow(qPrintable(QString("length \"%1\"").arg(bad)))
                << "Content-Length: " + QByteArray(bad) + "\r\n"
                << false << qint64(-1);
        }
        // This is 2 to the 50th, far past 32 bits, and it must come through whole.
        QTest::newRow("length of a petabyte") << QByteArray("Content-Length: 1125899906842624\r\n")
                                              << false << qint64(1125899906842624);
        // The largest signed 64-bit number would fit the type but is refused, so the accepted
        // lengths end somewhere below it.
        QTest::newRow("length beyond any body")
            << QByteArray("Content-Length: 9223372036854775807\r\n") << false << qint64(-1);
        // This is 2 to the 64th, which unchecked unsigned 64-bit arithmetic would wrap to 0, a
        // valid length for an empty body.
        QTest::newRow("length past 64 bits")
            << QByteArray("Content-Length: 18446744073709551616\r\n") << false << qint64(-1);
    }
    void bodyFraming() {
        QFETCH(QByteArray, fields);
        QFETCH(bool, chunked);
        QFETCH(qint64, length);
        // The framing must not depend on the kind of status line, so each row runs under all
        // three. A fresh AnswerHead in each round keeps one result from leaking into the next.
        for (const QByteArray status : {"HTTP/1.1 200 OK", "HTTP/1.0 200 OK", "ICY 200 OK"}) {
            AnswerHead h;
            QVERIFY(engine::parseHead((status + "\r\n" + fields + "\r\n").toStdString(), &h));
            QCOMPARE(h.chunked, chunked);
            // Checked before the value is read, since an empty optional must not be dereferenced.
            // It also keeps a length of 0, an empty body, apart from no known length.
            QCOMPARE(h.contentLength.has_value(), length >= 0);
            if (length >= 0) {
                QCOMPARE(qint64(*h.contentLength), length);
            }
        }
    }

    // headLength counts the empty line as part of the head: 10 characters of status line plus 4
    // for two CRLFs make 14, or plus 2 for two LFs make 12. It returns 0 while the empty line has
    // not arrived. mayBeStatusLine judges a beginning: "HT" can still grow into a status line,
    // "SSH-2.0" cannot.
    void headEnds() {
        QCOMPARE(engine::headLength("ICY 200 OK\r\n\r\nbody"), size_t(14));
        QCOMPARE(engine::headLength("ICY 200 OK\n\nbody"), size_t(12));
        QCOMPARE(engine::headLength("ICY 200 OK\r\n"), size_t(0));
        QVERIFY(engine::mayBeStatusLine("HT"));
        QVERIFY(engine::mayBeStatusLine("ICY 2"));
        QVERIFY(!engine::mayBeStatusLine("SSH-2.0"));
    }

    void content_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("playable");
        QTest::newRow("mp3") << "audio/mpeg" << QByteArray("ID3\x04") << true;
        // A server that names no type is not refused for it.
        QTest::newRow("no type") << "" << QByteArray("\xff\xfb") << true;
        QTest::newRow("ogg") << "application/ogg" << QByteArray("OggS") << true;
        // The type begins with audio/ and yet must be refused, because a playlist only names
        // streams; that prefix alone is not enough.
        QTest::newRow("playlist") << "audio/x-mpegurl" << QByteArray("http://") << false;
        QTest::newRow("web page") << "text/html" << QByteArray("<html>") << false;
        // The mp3 row shows that audio/mpeg passes as a type, so only the look at the body can
        // refuse this one. It has to see past a UTF-8 byte-order mark and a space to find the
        // markup.
        QTest::newRow("page served as audio")
            << "audio/mpeg" << QByteArray("\xEF\xBB\xBF <!DOCTYPE") << false;
    }
    void content() {
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, playable);
        // Both checks must agree. A type that is refused settles the result, and the body is then
        // not looked at.
        QCOMPARE(engine::playableType(type.toStdString()) &&
                     !engine::looksLikeMarkup(body.toStdString()),
                 playable);
    }

    void titles_data() {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QByteArray("StreamTitle='A - B';StreamUrl='';") << "A - B";
        // A quote ends the title only together with the semicolon after it, so the apostrophe in
        // "It's" stays.
        QTest::newRow("quote inside") << QByteArray("StreamTitle='It's';") << "It's";
        // The length is given because the literal holds zero bytes, at the first of which
        // QByteArray would otherwise stop: 16 characters of text and 3 of padding make 19.
        QTest::newRow("padded") << QByteArray("StreamTitle='A';\0\0\0", 19) << "A";
        // A lone 0xE9 is not valid UTF-8, so the bytes are read as Latin-1; the next row has the
        // same word in valid UTF-8, which must not be converted a second time.
        QTest::newRow("latin-1") << QByteArray("StreamTitle='Caf\xe9';") << "Café";
        QTest::newRow("utf-8") << QByteArray("StreamTitle='Caf\xc3\xa9';") << "Café";
        QTest::newRow("GBK") << "StreamTitle='" +
                                    QByteArray::fromHex("cdedbce4d0c2cec5202d20b5dad2bbccf5") +
                                    "';StreamUrl='';"
                             << "晚间新闻 - 第一条";
        // In Latin-1 the bytes 0x93, 0x94 and 0x96 are control characters; in Windows-1252 they
        // are the quotes and the dash expected here.
        QTest::newRow("Windows-1252")
            << QByteArray("StreamTitle='\x93Hey\x94 \x96 Ya';") << "“Hey” – Ya";
        QTest::newRow("none") << QByteArray("StreamUrl='x';") << "";
        // Without the closing quote and semicolon, whatever is there counts as the title.
        QTest::newRow("unterminated") << QByteArray("StreamTitle='A") << "A";
    }
    void titles() {
        QFETCH(QByteArray, meta);
        QFETCH(QString, title);
        // The result is read as UTF-8. Metadata without a title gives an empty string.
        QCOMPARE(QString::fromStdString(engine::streamTitle(meta.toStdString())), title);
    }
};

QTEST_MAIN(HttpAnswerTest)
#include "http_answer_test.moc"
