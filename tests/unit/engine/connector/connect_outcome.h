#pragma once

#include "engine/connector/tcp_connection.h"

// What became of a connection attempt, in the words the connector's tables use.
inline const char* connectOutcome(const engine::TcpConnection& connection,
                                  engine::FailureKind failure) {
    if (connection.valid()) {
        return "connected";
    }
    switch (failure) {
        case engine::FailureKind::Refused:
            return "refused";
        case engine::FailureKind::Stalled:
            return "stalled";
        case engine::FailureKind::NoNetwork:
            return "no network";
        default:
            return "another failure";
    }
}
