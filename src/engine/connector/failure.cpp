#include "engine/connector/failure.h"

namespace engine {

const char* failureReason(FailureKind kind) {
    switch (kind) {
        case FailureKind::UnknownHost:
            return "找不到电台主机";
        case FailureKind::NameServer:
            return "域名服务器无响应";
        case FailureKind::NoNetwork:
            return "网络不通";
        case FailureKind::Refused:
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
