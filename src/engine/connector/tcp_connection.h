#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/connector/byte_stream.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"

namespace engine {

// A connected TCP socket whose every wait ends at a deadline or when aborted.
class TcpConnection final : public ByteStream {
  public:
    TcpConnection() = default;
    explicit TcpConnection(int fd) : fd_(fd) {}
    ~TcpConnection() override;
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Reads what has arrived (at least one byte), waiting for it until the
    // deadline. End: the peer closed the connection.
    Io read(uint8_t* buffer, size_t size, size_t* got, const Deadline& deadline) override;
    Io writeAll(const void* data, size_t size, const Deadline& deadline) override;
    size_t pending() const override;
    void close() override;

  private:
    int fd_ = -1;
};

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT): Ok, or Timeout at
// the deadline, or Aborted.
ByteStream::Io waitForSocket(int fd, short events, const Deadline& deadline);

// What became of each address a connection tried, a line each ("[::1]:8000
// connected", "127.0.0.2:8000 refused"), for the program's log.
using ConnectLog = std::function<void(const std::string&)>;

// Connects to one of `addresses` within the deadline, IPv6 first and then the
// families in turn: an address that has not answered within 250 ms keeps its
// attempt while the next address is tried beside it, one that fails hands over
// at once, and the first to connect wins (the others are closed). On failure
// the connection is not valid and `failure` says why: Refused or NoNetwork when
// every address failed, Stalled when the deadline passed or it was aborted.
TcpConnection connectTcp(const std::vector<sockaddr_storage>& addresses, const Deadline& deadline,
                         FailureKind* failure, const ConnectLog& log = {});

}  // namespace engine
