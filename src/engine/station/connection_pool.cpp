/*
 * Keeps idle connections in a vector ordered by when they were given back, guarded by one mutex.
 * Both taking and giving first close what has expired, so expiry happens on these calls rather
 * than on a timer. Taking searches from the newest end; giving evicts from the oldest end before
 * appending, which keeps the order and the limits.
 */
#include "engine/station/connection_pool.h"

#include <algorithm>

namespace engine {

void ConnectionPool::expire(Clock::time_point now) {
    for (auto it = idle_.begin(); it != idle_.end();) {
        if (now - it->since > limits_.idle) {
            it->connection->close();
            it = idle_.erase(it);
        } else {
            ++it;
        }
    }
}

std::unique_ptr<ByteStream> ConnectionPool::take(const PoolKey& key, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(lock_);
    expire(now);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->key == key) {
            std::unique_ptr<ByteStream> connection = std::move(it->connection);
            // A reverse iterator's base is one element further on, so it is advanced first to
            // erase the entry just emptied.
            idle_.erase(std::next(it).base());
            return connection;
        }
    }
    return nullptr;
}

void ConnectionPool::give(const PoolKey& key, std::unique_ptr<ByteStream> connection,
                          Clock::time_point now) {
    // With a zero limit, the evictions below could find no entry to close.
    if (!connection || limits_.perKey == 0 || limits_.total == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    expire(now);
    const auto sameKey = [&](const Idle& i) { return i.key == key; };
    if (static_cast<size_t>(std::count_if(idle_.begin(), idle_.end(), sameKey)) >= limits_.perKey) {
        const auto oldest = std::find_if(idle_.begin(), idle_.end(), sameKey);
        oldest->connection->close();
        idle_.erase(oldest);
    }
    // An eviction for the same key has already made room here, so one call evicts at most one
    // connection for the limits.
    if (idle_.size() >= limits_.total) {
        idle_.front().connection->close();
        idle_.erase(idle_.begin());
    }
    idle_.push_back({key, std::move(connection), now});
}

size_t ConnectionPool::idle() const {
    std::lock_guard<std::mutex> guard(lock_);
    return idle_.size();
}

}  // namespace engine
