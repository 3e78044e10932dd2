/*
 * Maps each failure kind to a fixed lower-case word through a single switch. The words are string
 * literals, so the returned pointer stays valid for the whole run and the caller frees nothing.
 */
#include "engine/connector/failure.h"

namespace engine {

const char* failureName(FailureKind kind) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind that was added to the enum but has no word here.
    switch (kind) {
        case FailureKind::UnknownHost:
            return "unknown-host";
        case FailureKind::NameServer:
            return "name-server";
        case FailureKind::NoNetwork:
            return "no-network";
        case FailureKind::Refused:
            return "refused";
        case FailureKind::NotAStream:
            return "not-a-stream";
        case FailureKind::Stalled:
            return "stalled";
        case FailureKind::Dropped:
            return "dropped";
        case FailureKind::NotFound:
            return "not-found";
        case FailureKind::Forbidden:
            return "forbidden";
        case FailureKind::StationAuth:
            return "station-auth";
        case FailureKind::ProxyUnreachable:
            return "proxy-unreachable";
        case FailureKind::ProxyAuth:
            return "proxy-auth";
        case FailureKind::ServerError:
            return "server-error";
        case FailureKind::TooManyRedirects:
            return "too-many-redirects";
        case FailureKind::RedirectLoop:
            return "redirect-loop";
        case FailureKind::CertUntrusted:
            return "cert-untrusted";
        case FailureKind::CertExpired:
            return "cert-expired";
        case FailureKind::CertWrongHost:
            return "cert-wrong-host";
        case FailureKind::NoTrustStore:
            return "no-trust-store";
        case FailureKind::TlsFailed:
            return "tls-failed";
        case FailureKind::Encrypted:
            return "encrypted";
        case FailureKind::KeyUnavailable:
            return "key-unavailable";
        case FailureKind::UnknownAddress:
            return "unknown-address";
        case FailureKind::EngineFault:
            return "engine-fault";
    }
    // Reached only by a value that matches no enumerator, such as an integer cast to the enum; the
    // caller still gets a pointer it can print.
    return "";
}

}  // namespace engine
