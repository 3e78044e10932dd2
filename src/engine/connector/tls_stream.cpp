#include "engine/connector/tls_stream.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <poll.h>

#include <map>
#include <mutex>
#include <utility>

namespace engine {
namespace {

using Io = ByteStream::Io;

// The system's authorities are read once per place they are read from and extra
// authority file, and kept for the rest of the run: reading them costs more
// than a handshake. Freed as the program ends, so that nothing is left
// unreachable behind it.
struct Credentials {
    gnutls_certificate_credentials_t certificates = nullptr;
    int systemAuthorities = 0;  // how many the system's store gave; 0 or less: none
};

struct KeptCredentials : std::map<std::pair<std::string, std::string>, Credentials> {
    ~KeptCredentials() {
        for (auto& [place, credentials] : *this) {
            gnutls_certificate_free_credentials(credentials.certificates);
        }
    }
};

Credentials credentialsFor(const TlsTrust& trust) {
    static std::mutex lock;
    static KeptCredentials kept;
    std::lock_guard<std::mutex> guard(lock);
    const auto place = std::make_pair(trust.systemCaDir, trust.extraCaFile);
    if (const auto it = kept.find(place); it != kept.end()) {
        return it->second;
    }
    Credentials c;
    if (gnutls_certificate_allocate_credentials(&c.certificates) < 0) {
        return {};
    }
    c.systemAuthorities = trust.systemCaDir.empty()
                              ? gnutls_certificate_set_x509_system_trust(c.certificates)
                              : gnutls_certificate_set_x509_trust_dir(
                                    c.certificates, trust.systemCaDir.c_str(), GNUTLS_X509_FMT_PEM);
    if (!trust.extraCaFile.empty()) {
        gnutls_certificate_set_x509_trust_file(c.certificates, trust.extraCaFile.c_str(),
                                               GNUTLS_X509_FMT_PEM);
    }
    kept.emplace(place, c);
    return c;
}

// Tells addresses from names because the TLS server name extension carries DNS names only.
bool isAddressLiteral(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 ||
           inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

FailureKind verifyFailure(unsigned status, bool systemTrustsNone) {
    // With no authority to vouch for anything, that is the reason, whatever
    // else is wrong with the certificate.
    if (systemTrustsNone && (status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
        return FailureKind::NoTrustStore;
    }
    if ((status & GNUTLS_CERT_UNEXPECTED_OWNER) != 0) {
        return FailureKind::CertWrongHost;
    }
    if ((status & (GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED)) != 0) {
        return FailureKind::CertExpired;
    }
    return FailureKind::CertUntrusted;
}

class TlsStream final : public ByteStream {
  public:
    // Takes over both the socket and the session; close() releases them.
    TlsStream(TcpConnection tcp, gnutls_session_t session)
        : tcp_(std::move(tcp)), session_(session) {}
    ~TlsStream() override { close(); }

    int fd() const { return tcp_.fd(); }

    Io read(uint8_t* buffer, size_t size, size_t* got, const Deadline& deadline) override {
        *got = 0;
        if (session_ == nullptr) {
            return Io::Error;
        }
        for (;;) {
            const ssize_t n = gnutls_record_recv(session_, buffer, size);
            if (n > 0) {
                *got = static_cast<size_t>(n);
                return Io::Ok;
            }
            // Stations and CDNs end a stream by closing the socket without
            // close_notify: an end like any other, not an attack to report.
            if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION) {
                return Io::End;
            }
            // An alert, a renegotiation request (never taken up) or plaintext
            // already decrypted sends the loop round again without a wait: a
            // server that sends them without end meets the deadline here.
            if (n == GNUTLS_E_REHANDSHAKE || n == GNUTLS_E_WARNING_ALERT_RECEIVED ||
                ((n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) &&
                 gnutls_record_check_pending(session_) > 0)) {
                if (deadline.aborted()) {
                    return Io::Aborted;
                }
                if (deadline.passed()) {
                    return Io::Timeout;
                }
                continue;
            }
            if (n != GNUTLS_E_AGAIN && n != GNUTLS_E_INTERRUPTED) {
                return Io::Error;
            }
            if (const Io waited = waitForSocket(tcp_.fd(), POLLIN, deadline); waited != Io::Ok) {
                return waited;
            }
        }
    }

    size_t pending() const override {
        // An estimate: bytes already decrypted plus those waiting in the kernel, which are still
        // encrypted and include record overhead. With 1000 and 4000 it says 5000, though somewhat
        // less sound will come out.
        return session_ == nullptr ? 0 : gnutls_record_check_pending(session_) + tcp_.pending();
    }

    Io writeAll(const void* data, size_t size, const Deadline& deadline) override {
        if (session_ == nullptr) {
            return Io::Error;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // GnuTLS wants an interrupted send repeated with the same arguments, so `p` and `size`
            // move only after a success. One call takes at most one record, so larger data needs
            // several rounds.
            const ssize_t n = gnutls_record_send(session_, p, size);
            if (n > 0) {
                p += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            if (n != GNUTLS_E_AGAIN && n != GNUTLS_E_INTERRUPTED) {
                return Io::Error;
            }
            // The same data goes again once the socket takes it.
            if (const Io waited = waitForSocket(tcp_.fd(), POLLOUT, deadline); waited != Io::Ok) {
                return waited;
            }
        }
        return Io::Ok;
    }

    void close() override {
        // The session goes first, because its farewell is written to the socket. Nulling it lets
        // close() run again, as the destructor does after an explicit close.
        if (session_ != nullptr) {
            // Said once, without waiting: the socket closes right after.
            gnutls_bye(session_, GNUTLS_SHUT_WR);
            gnutls_deinit(session_);
            session_ = nullptr;
        }
        tcp_.close();
    }

  private:
    TcpConnection tcp_;
    gnutls_session_t session_;
};

}  // namespace

std::unique_ptr<ByteStream> startTls(TcpConnection tcp, const std::string& host,
                                     const TlsTrust& trust, const Deadline& deadline,
                                     FailureKind* failure) {
    *failure = FailureKind::TlsFailed;
    const Credentials credentials = credentialsFor(trust);
    gnutls_session_t session = nullptr;
    if (credentials.certificates == nullptr || !tcp.valid() ||
        gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0) {
        return nullptr;
    }
    auto stream = std::make_unique<TlsStream>(std::move(tcp), session);
    if (gnutls_set_default_priority(session) < 0 ||
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials.certificates) < 0) {
        return nullptr;
    }
    if (!isAddressLiteral(host)) {
        gnutls_server_name_set(session, GNUTLS_NAME_DNS, host.data(), host.size());
    }
    // The handshake fails unless the chain reaches a trusted authority and the
    // certificate names `host` (a name, or an address in its IP entries).
    gnutls_session_set_verify_cert(session, host.c_str(), 0);
    gnutls_handshake_set_timeout(session, 0);
    gnutls_transport_set_int(session, stream->fd());
    for (;;) {
        const int rc = gnutls_handshake(session);
        if (rc == GNUTLS_E_SUCCESS) {
            return stream;
        }
        if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
            *failure = verifyFailure(gnutls_session_get_verify_cert_status(session),
                                     credentials.systemAuthorities <= 0);
            return nullptr;
        }
        if (rc != GNUTLS_E_AGAIN && rc != GNUTLS_E_INTERRUPTED) {
            if (gnutls_error_is_fatal(rc) != 0) {
                return nullptr;
            }
            // A warning alert goes round again without a wait: the deadline
            // still holds.
            if (deadline.aborted() || deadline.passed()) {
                *failure = FailureKind::Stalled;
                return nullptr;
            }
            continue;
        }
        const short events = gnutls_record_get_direction(session) == 0 ? POLLIN : POLLOUT;
        const Io waited = waitForSocket(stream->fd(), events, deadline);
        if (waited != Io::Ok) {
            *failure = FailureKind::Stalled;
            return nullptr;
        }
    }
}

}  // namespace engine
