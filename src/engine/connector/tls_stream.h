#pragma once

#include <memory>
#include <string>

#include "engine/connector/byte_stream.h"
#include "engine/connector/failure.h"
#include "engine/connector/tcp_connection.h"

namespace engine {

// Who the radio trusts to vouch for a station's certificate: the system's
// authorities, and for tests one more authority in a PEM file.
struct TlsTrust {
    std::string extraCaFile;
    // A folder of PEM files read as the system's authorities; empty: the
    // system's own store, as GnuTLS finds it.
    std::string systemCaDir;
};

// TLS over an open connection to `host` (its name goes out as SNI unless it is
// an address literal, and the certificate must name it). The handshake waits on
// the socket beside the abort signal, until the deadline. On failure the result
// is empty and `failure` says why: CertUntrusted, CertExpired, CertWrongHost,
// NoTrustStore (the system's store holds no authority, so nothing could be
// verified), TlsFailed, or Stalled at the deadline. A stream whose certificate
// was not verified is never handed out. Its reads end at their deadline however
// many alerts or renegotiation requests the server sends.
std::unique_ptr<ByteStream> startTls(TcpConnection tcp, const std::string& host,
                                     const TlsTrust& trust, const Deadline& deadline,
                                     FailureKind* failure);

}  // namespace engine
