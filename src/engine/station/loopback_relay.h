#pragma once

#include <thread>

#include "engine/connector/abort_signal.h"
#include "engine/connector/tcp_connection.h"

namespace engine {

// Hands a connection the engine opened itself (through a proxy) to a reader that
// can only open one by address (FFmpeg's MMS over TCP): it listens on
// 127.0.0.1 at a port of its own, accepts one connection, the reader's, and
// carries bytes both ways, unchanged, until either side closes, the relay is
// destroyed, or the abort is raised.
class LoopbackRelay {
  public:
    LoopbackRelay(TcpConnection station, const AbortSignal& abort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // Where the reader connects; 0 when no port could be had.
    int port() const { return port_; }

  private:
    void run();
    void carry(int client);

    TcpConnection station_;
    AbortSignal stop_;  // raised on destruction, and seen beside the Listen's abort
    const AbortSignal& abort_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace engine
