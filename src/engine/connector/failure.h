#pragma once

namespace engine {

// Why an attempt to reach or play the station failed. Each has its own short
// reason in the player's display (the player words them); every one but
// UnknownAddress is retried while the user wants sound.
enum class FailureKind {
    UnknownHost,       // the name server says the station's host does not exist
    NameServer,        // no name server answered in time
    NoNetwork,         // no route to the station: the network is down
    Refused,           // the station's host is there, its stream server is not
    NotAStream,        // it answered, but not with a stream that can be played
    Stalled,           // nothing came before the deadline
    Dropped,           // the connection broke or the stream ended
    NotFound,          // HTTP 404 or 410: no stream at that address
    Forbidden,         // HTTP 403: the server turns the listener away
    StationAuth,       // HTTP 401: the station asks for a password, or the one given is wrong
    ProxyUnreachable,  // the proxy cannot be reached, refuses the connection or cannot be read
    ProxyAuth,         // the proxy asks for a password (407), or refused the one given
    ServerError,       // HTTP 5xx
    TooManyRedirects,  // more redirects than one attempt follows
    RedirectLoop,      // a redirect led back to an address already visited
    CertUntrusted,     // the server's certificate is not signed by a trusted authority
    CertExpired,       // the server's certificate has expired or is not valid yet
    CertWrongHost,     // the server's certificate names another host
    NoTrustStore,      // the system trusts no certificate authority: no certificate can be verified
    TlsFailed,         // the secure connection could not be set up
    Encrypted,         // the stream is encrypted in a way the radio does not play (SAMPLE-AES, DRM)
    KeyUnavailable,    // an HLS stream's AES-128 key cannot be had, or is not a 16-byte key
    UnknownAddress,    // an address of a form the radio does not know
    EngineFault,       // the engine itself failed (out of memory, no thread to be had)
};

// The kind's name as the program's logs write it ("not-found").
const char* failureName(FailureKind kind);

}  // namespace engine
