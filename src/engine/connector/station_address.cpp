#include "engine/connector/station_address.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace engine {
namespace {
constexpr int kHttpOpenTimeoutMs = 4000;
constexpr int kTcpOpenTimeoutMs = 1500;
constexpr int kDefaultOpenTimeoutMs = 5000;

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}
}  // namespace

std::vector<StreamCandidate> streamCandidates(const std::string& url) {
    const std::string scheme = "mms://";
    if (!startsWithNoCase(url, scheme)) {
        return {{url, kDefaultOpenTimeoutMs}};
    }
    const std::string rest = url.substr(scheme.size());
    return {{"mmsh://" + rest, kHttpOpenTimeoutMs}, {"mmst://" + rest, kTcpOpenTimeoutMs}};
}

FailureKind classifyFailure(int averror, bool deadlinePassed) {
    if (deadlinePassed) {
        return FailureKind::Stalled;
    }
    switch (averror) {
        case AVERROR(ECONNREFUSED):
        case AVERROR(EHOSTUNREACH):
        case AVERROR(ENETUNREACH):
        case AVERROR(EADDRNOTAVAIL):
        case AVERROR(ENOENT):
            return FailureKind::Unreachable;
        case AVERROR_INVALIDDATA:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_STREAM_NOT_FOUND:
        case AVERROR_PROTOCOL_NOT_FOUND:
        case AVERROR_PATCHWELCOME:
        case AVERROR_HTTP_BAD_REQUEST:
        case AVERROR_HTTP_UNAUTHORIZED:
        case AVERROR_HTTP_FORBIDDEN:
        case AVERROR_HTTP_NOT_FOUND:
        case AVERROR_HTTP_OTHER_4XX:
        case AVERROR_HTTP_SERVER_ERROR:
            return FailureKind::NotAStream;
        default:
            return FailureKind::Dropped;
    }
}

int reconnectDelayMs(int attempt) {
    if (attempt <= 0) {
        return 0;
    }
    const int shift = std::min(attempt - 1, 4);
    return std::min(1000 << shift, 10000);
}

const char* failureReason(FailureKind kind) {
    switch (kind) {
        case FailureKind::UnknownHost:
            return "找不到电台主机";
        case FailureKind::Unreachable:
            return "无法连接电台";
        case FailureKind::NotAStream:
            return "不是可播放的流";
        case FailureKind::Stalled:
            return "电台没有响应";
        case FailureKind::Dropped:
            return "连接中断";
    }
    return "";
}

}  // namespace engine
