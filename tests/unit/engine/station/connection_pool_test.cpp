/*
 * Drives a connection pool from a table of cases: stub connections are given under chosen keys at
 * chosen times, one key is then taken, and the result is compared by id. The stubs write their ids
 * to a shared list when closed, so a row can check what the pool discarded and in what order.
 * Times are passed in as arguments, so idle limits of many seconds are tested without waiting.
 */
#include <QTest>
#include <memory>
#include <vector>

#include "engine/station/connection_pool.h"

using engine::ByteStream;
using engine::Clock;
using engine::ConnectionPool;
using engine::PoolKey;

namespace {

// A connection that only says who it is and whether it was closed.
class Marked final : public ByteStream {
  public:
    Marked(int id, std::vector<int>* closed) : id_(id), closed_(closed) {}
    int id() const { return id_; }
    Io read(uint8_t*, size_t, size_t*, const engine::Deadline&) override { return Io::End; }
    Io writeAll(const void*, size_t, const engine::Deadline&) override { return Io::Error; }
    // Appends on every call, so a connection closed twice would show up twice in the list and fail
    // the comparison.
    void close() override { closed_->push_back(id_); }

  private:
    int id_;
    std::vector<int>* closed_;
};

// Rows refer to these by index, so the order matters. Entries 1 to 3 each differ from entry 0 in
// one field: scheme, port, host. The rest are further hosts, used to reach the total limit without
// reaching the limit per key.
const PoolKey kKeys[] = {
    {"http", "radio.example", 80}, {"https", "radio.example", 80}, {"http", "radio.example", 8080},
    {"http", "cdn.example", 80},   {"http", "a.example", 80},      {"http", "b.example", 80},
    {"http", "c.example", 80},
};

}  // namespace

class ConnectionPoolTest : public QObject {
    Q_OBJECT
  private slots:
    // Connections given (each numbered by its place in the lists, to a key of
    // kKeys, at a time in ms), then one taken: which one comes back (-1: none)
    // and which were closed on the way. At most 2 per key and 4 in all here,
    // 15 s idle at most.
    void takes_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("atMs");
        QTest::addColumn<int>("takeKey");
        QTest::addColumn<int>("takeAtMs");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QList<int>>("closed");
        QTest::newRow("none kept") << QList<int>{} << QList<int>{} << 0 << 0 << -1 << QList<int>{};
        QTest::newRow("the same place")
            << QList<int>{0} << QList<int>{0} << 0 << 100 << 0 << QList<int>{};
        QTest::newRow("another scheme")
            << QList<int>{0} << QList<int>{0} << 1 << 100 << -1 << QList<int>{};
        QTest::newRow("another port")
            << QList<int>{0} << QList<int>{0} << 2 << 100 << -1 << QList<int>{};
        QTest::newRow("another host")
            << QList<int>{0} << QList<int>{0} << 3 << 100 << -1 << QList<int>{};
        QTest::newRow("the last idle first")
            << QList<int>{0, 3, 0} << QList<int>{0, 10, 20} << 0 << 100 << 2 << QList<int>{};
        // The limit is inclusive: 15000 ms is still usable, 15001 ms in the next row is not.
        QTest::newRow("idle 15 s")
            << QList<int>{0} << QList<int>{0} << 0 << 15000 << 0 << QList<int>{};
        QTest::newRow("idle longer: closed")
            << QList<int>{0} << QList<int>{0} << 0 << 15001 << -1 << QList<int>{0};
        // At 16000 the idle times are 16000 and 11000 ms, so only the first is over the limit.
        QTest::newRow("the older too old, the newer taken")
            << QList<int>{0, 0} << QList<int>{0, 5000} << 0 << 16000 << 1 << QList<int>{0};
        QTest::newRow("one too many for a place: the oldest closed")
            << QList<int>{0, 0, 0} << QList<int>{0, 10, 20} << 0 << 100 << 2 << QList<int>{0};
        // Five different keys, so no key holds two; the fifth connection exceeds the total of 4
        // and number 0, idle since 0 ms, goes.
        QTest::newRow("one too many in all: the oldest closed")
            << QList<int>{3, 4, 5, 6, 0} << QList<int>{0, 10, 20, 30, 40} << 3 << 100 << -1
            << QList<int>{0};
        QTest::newRow("too old when the next is given")
            << QList<int>{3, 0} << QList<int>{0, 20000} << 3 << 20000 << -1 << QList<int>{0};
    }
    void takes() {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, atMs);
        QFETCH(int, takeKey);
        QFETCH(int, takeAtMs);
        QFETCH(int, taken);
        QFETCH(QList<int>, closed);
        const Clock::time_point start = Clock::now();
        const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
        // Declared before the pool, so it outlives the connections, which hold a plain pointer to
        // it.
        std::vector<int> closedIds;
        ConnectionPool pool({2, 4, std::chrono::milliseconds(15000)});
        for (int i = 0; i < keys.size(); ++i) {
            pool.give(kKeys[keys[i]], std::make_unique<Marked>(i, &closedIds), at(atMs[i]));
        }
        const std::unique_ptr<ByteStream> got = pool.take(kKeys[takeKey], at(takeAtMs));
        // The cast holds because only Marked objects are given to this pool.
        QCOMPARE(got ? static_cast<Marked&>(*got).id() : -1, taken);
        QCOMPARE(QList<int>(closedIds.begin(), closedIds.end()), closed);
        // What was taken is no longer kept.
        if (got) {
            // A second connection under the same key may rightly come back here, so only the id is
            // checked.
            const auto again = pool.take(kKeys[takeKey], at(takeAtMs));
            QVERIFY(!again || static_cast<Marked&>(*again).id() != taken);
        }
    }
};

QTEST_GUILESS_MAIN(ConnectionPoolTest)
#include "connection_pool_test.moc"
