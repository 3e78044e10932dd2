/*
 * Checks the SOCKS5 messages sent to a proxy and the reading of its replies, byte by byte and
 * without a connection. The functions under test build or read one message at a time and keep
 * nothing between calls, so every check stands alone. A reader returns a SocksAnswer whose step
 * says whether the bytes are a whole reply, too few as yet, or no such reply; code and length
 * carry the result of a whole one. Reply codes are then mapped to the failure that is reported.
 */
#include <QTest>

#include "engine/reader/socks_reply.h"

using engine::SocksAnswer;

// Needed at global scope, so that addColumn and QFETCH can carry these enums in a QVariant.
Q_DECLARE_METATYPE(SocksAnswer::Step)
Q_DECLARE_METATYPE(engine::FailureKind)

namespace {

// The size is passed on because these messages hold zero bytes: the greeting 05 01 00 would come
// out one byte short as a C string.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

// The view borrows the array's bytes and must not outlive it. A temporary passed in place is alive
// until the end of the full expression, so the calls below read the answer's field within that
// same expression.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<size_t>(b.size())};
}

}  // namespace

class SocksReplyTest : public QObject {
    Q_OBJECT
  private slots:
    // What is sent: RFC 1928's greeting and CONNECT, RFC 1929's login.
    void requests() {
        QCOMPARE(bytes(engine::socksGreeting(false)), QByteArray::fromHex("050100"));
        // The second byte counts the methods offered after it. Without a login only 00 is offered;
        // with one both 00 and 02, which leaves the choice to the proxy.
        QCOMPARE(bytes(engine::socksGreeting(true)), QByteArray::fromHex("05020002"));
        // Version 01, then each text behind its own length byte: 01 and 'u', 02 and "pw".
        // fromHex() skips the blank in the middle.
        QCOMPARE(bytes(engine::socksLogin("u", "pw")), QByteArray::fromHex("0101750270 77"));
        // Port 8000 is 1F40 in hex, sent with the high byte first. An address in digits goes out
        // as its bytes, type 01 for IPv4 and 04 for IPv6, and not as a name.
        QCOMPARE(bytes(engine::socksConnectRequest("127.0.0.1", 8000)),
                 QByteArray::fromHex("050100017f0000011f40"));
        QCOMPARE(bytes(engine::socksConnectRequest("::1", 443)),
                 QByteArray::fromHex("05010004"
                                     "00000000000000000000000000000001"
                                     "01bb"));
        // The name follows type 03 and its length, 0D for 13 characters: 4 + 1 + 13 + 2 for the
        // port makes the 20 bytes given as the literal's size, which its zero bytes make
        // necessary.
        QCOMPARE(bytes(engine::socksConnectRequest("radio.example", 80)),
                 QByteArray("\x05\x01\x00\x03\x0d"
                            "radio.example\x00\x50",
                            20));
        // What the protocol cannot carry is not sent cut short.
        QVERIFY(engine::socksConnectRequest(std::string(256, 'a'), 80).empty());
        // An empty result stands for a refusal, so a caller has to check for it before sending.
        // 256 is the first length that one length byte cannot hold.
        QVERIFY(engine::socksConnectRequest("", 80).empty());
        QVERIFY(engine::socksLogin(std::string(256, 'u'), "pw").empty());
        QVERIFY(engine::socksLogin("u", std::string(256, 'p')).empty());
        // 255 is the longest name that fits: version, length byte, 255 characters and the length
        // byte of the empty password make 258. An empty password is allowed; an empty host above
        // is not.
        QCOMPARE(engine::socksLogin(std::string(255, 'u'), "").size(), size_t(258));
    }

    void connectReply_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<SocksAnswer::Step>("step");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("code");
        using Step = SocksAnswer::Step;
        // The length is what the reply takes up in the stream: 4 bytes of head, 4 of address and 2
        // of port. The station's own bytes start right after it, so a wrong length would lose or
        // add some.
        QTest::newRow("succeeded, IPv4")
            << QByteArray::fromHex("05000001 7f000002 d431") << Step::Done << 10 << 0;
        QTest::newRow("succeeded, IPv6")
            << QByteArray::fromHex("05000004" + QByteArray(32, '0') + "0050") << Step::Done << 22
            << 0;
        // A name brings its own length byte: 4 + 1 + 9 + 2 makes 16.
        QTest::newRow("succeeded, a name")
            << QByteArray::fromHex("0500000309 6c6f63616c686f7374 0050") << Step::Done << 16 << 0;
        QTest::newRow("host unreachable")
            << QByteArray::fromHex("05040001 00000000 0000") << Step::Done << 10 << 4;
        // Some proxies refuse with an address type of 0. The refusal is known from the code
        // already, so the reply counts as done, but only the 4 bytes of the head are claimed
        // although a fifth is there.
        QTest::newRow("refused without an address type it names")
            << QByteArray::fromHex("0505000000") << Step::Done << 4 << 5;
        // The same type with code 0 cannot be accepted: without a known type there is no telling
        // where the reply ends and the stream begins.
        QTest::newRow("success without an address type: not an answer")
            << QByteArray::fromHex("0500000000") << Step::Malformed << 0 << 0;
        QTest::newRow("half an IPv4 answer")
            << QByteArray::fromHex("05000001 7f00") << Step::NeedMore << 0 << 0;
        // The head promises 9 more characters and a port. Too few bytes is no error, so the caller
        // can read on and ask again with more.
        QTest::newRow("the name's length alone")
            << QByteArray::fromHex("0500000309") << Step::NeedMore << 0 << 0;
        QTest::newRow("nothing yet") << QByteArray() << Step::NeedMore << 0 << 0;
        QTest::newRow("SOCKS4's answer")
            << QByteArray::fromHex("005a000000000000") << Step::Malformed << 0 << 0;
        QTest::newRow("an HTTP proxy's answer")
            << QByteArray("HTTP/1.1 400 Bad") << Step::Malformed << 0 << 0;
    }
    void connectReply() {
        QFETCH(QByteArray, answer);
        QFETCH(SocksAnswer::Step, step);
        QFETCH(int, length);
        QFETCH(int, code);
        const SocksAnswer a = engine::readConnectReply(view(answer));
        QCOMPARE(a.step, step);
        // Length and code have a meaning only for a whole reply. The zeros in the other rows
        // merely fill their columns.
        if (step == SocksAnswer::Step::Done) {
            QCOMPARE(int(a.length), length);
            QCOMPARE(a.code, code);
        }
    }

    void methodAndLogin() {
        using Step = SocksAnswer::Step;
        QCOMPARE(engine::readMethodChoice(view(QByteArray::fromHex("0502"))).code, 2);
        // FF, by which a proxy accepts none of the methods, is a valid reply and is handed on as a
        // code. Malformed is kept for bytes that are no such reply.
        QCOMPARE(engine::readMethodChoice(view(QByteArray::fromHex("05ff"))).code, 0xff);
        QCOMPARE(engine::readMethodChoice(view(QByteArray::fromHex("05"))).step, Step::NeedMore);
        QCOMPARE(engine::readMethodChoice(view(QByteArray::fromHex("0400"))).step, Step::Malformed);
        QCOMPARE(engine::readLoginReply(view(QByteArray::fromHex("0100"))).code, 0);
        QCOMPARE(engine::readLoginReply(view(QByteArray::fromHex("0101"))).code, 1);
        // The login's reply starts with its own version, 01, and not with SOCKS's 05. A code other
        // than 0, as in the line above, is a refused login and still a whole reply.
        QCOMPARE(engine::readLoginReply(view(QByteArray::fromHex("0500"))).step, Step::Malformed);
    }

    // Each reply code has its reason: the proxy's own refusals name the proxy.
    void replyFailures_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<engine::FailureKind>("failure");
        using engine::FailureKind;
        QTest::newRow("01 general failure") << 1 << FailureKind::ProxyUnreachable;
        QTest::newRow("02 not allowed by ruleset") << 2 << FailureKind::ProxyUnreachable;
        QTest::newRow("03 network unreachable") << 3 << FailureKind::NoNetwork;
        QTest::newRow("04 host unreachable") << 4 << FailureKind::NoNetwork;
        QTest::newRow("05 refused") << 5 << FailureKind::Refused;
        QTest::newRow("06 TTL expired") << 6 << FailureKind::Stalled;
        QTest::newRow("07 command not supported") << 7 << FailureKind::ProxyUnreachable;
        QTest::newRow("08 address type not supported") << 8 << FailureKind::ProxyUnreachable;
        // A code outside the assigned range must still give a failure and not be taken for
        // success.
        QTest::newRow("unassigned") << 0x42 << FailureKind::ProxyUnreachable;
    }
    void replyFailures() {
        QFETCH(int, code);
        QFETCH(engine::FailureKind, failure);
        QCOMPARE(engine::socksReplyFailure(code), failure);
    }
};

// No application object is created: nothing here needs an event loop.
QTEST_APPLESS_MAIN(SocksReplyTest)
#include "socks_reply_test.moc"
