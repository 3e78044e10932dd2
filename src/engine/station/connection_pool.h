#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/connector/byte_stream.h"
#include "engine/connector/deadline.h"

namespace engine {

// Where an idle connection leads: a connection serves only requests to the
// same scheme, host and port.
struct PoolKey {
    std::string scheme;
    std::string host;
    int port = 0;

    bool operator==(const PoolKey& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// Connections that answered a request whole and that the server keeps open,
// kept idle for the next request to the same place: a few per place, a handful
// in all, none idle for longer than a server would likely keep it. Taking one
// removes it; one kept too long is closed rather than handed out.
class ConnectionPool {
  public:
    struct Limits {
        size_t perKey = 2;
        size_t total = 6;
        std::chrono::milliseconds idle{15000};
    };

    ConnectionPool() = default;
    explicit ConnectionPool(Limits limits) : limits_(limits) {}
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The connection to `key` that went idle last, if one has not been idle too
    // long; null otherwise.
    std::unique_ptr<ByteStream> take(const PoolKey& key, Clock::time_point now = Clock::now());
    // Keeps `connection` idle from `now`. Past the bounds, the one idle
    // longest (of the same key first) is closed.
    void give(const PoolKey& key, std::unique_ptr<ByteStream> connection,
              Clock::time_point now = Clock::now());
    size_t idle() const;

  private:
    struct Idle {
        PoolKey key;
        std::unique_ptr<ByteStream> connection;
        Clock::time_point since;
    };

    // Closes those kept too long at `now`. Under the lock.
    void expire(Clock::time_point now);

    const Limits limits_;
    mutable std::mutex lock_;
    std::vector<Idle> idle_;  // oldest first
};

}  // namespace engine
