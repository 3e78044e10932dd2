/*
 * Words each kind of failure as the short Chinese phrase the listener reads, with one more phrase
 * for an engine module that will not load. MediaEngine calls both functions on a session's own
 * thread and posts the text to the GUI; they build it from literals alone and share no state.
 * PlayerControl later sets the phrase inside a sentence of its own, as in "错误：%1" or "%1，%2 秒后重试",
 * so the phrases carry no closing punctuation.
 */
#include "player/failure_text.h"

namespace player {

// The switch has no default label, so a compiler that checks switches over enums can point out a
// kind added without a phrase.
QString failureText(engine::FailureKind kind) {
    using engine::FailureKind;
    switch (kind) {
        case FailureKind::UnknownHost:
            return QStringLiteral("找不到电台主机");
        case FailureKind::NameServer:
            return QStringLiteral("域名服务器无响应");
        case FailureKind::NoNetwork:
            return QStringLiteral("网络不通");
        case FailureKind::Refused:
            return QStringLiteral("无法连接电台");
        case FailureKind::NotAStream:
            return QStringLiteral("不是可播放的流");
        case FailureKind::Stalled:
            return QStringLiteral("电台没有响应");
        case FailureKind::Dropped:
            return QStringLiteral("连接中断");
        case FailureKind::NotFound:
            return QStringLiteral("电台地址不存在");
        case FailureKind::Forbidden:
            return QStringLiteral("电台拒绝收听");
        case FailureKind::StationAuth:
            return QStringLiteral("电台需要密码");
        case FailureKind::ProxyUnreachable:
            return QStringLiteral("无法连接代理");
        case FailureKind::ProxyAuth:
            return QStringLiteral("代理需要密码");
        case FailureKind::ServerError:
            return QStringLiteral("电台服务器出错");
        case FailureKind::TooManyRedirects:
            return QStringLiteral("转向次数过多");
        case FailureKind::RedirectLoop:
            return QStringLiteral("地址循环转向");
        case FailureKind::CertUntrusted:
            return QStringLiteral("证书不受信任");
        case FailureKind::CertExpired:
            return QStringLiteral("证书已过期");
        case FailureKind::CertWrongHost:
            return QStringLiteral("证书与主机不符");
        case FailureKind::NoTrustStore:
            return QStringLiteral("系统没有可信证书");
        case FailureKind::TlsFailed:
            return QStringLiteral("安全连接失败");
        case FailureKind::Encrypted:
            return QStringLiteral("不支持加密的流");
        case FailureKind::KeyUnavailable:
            return QStringLiteral("无法取得解密密钥");
        case FailureKind::UnknownAddress:
            return QStringLiteral("无法识别的地址");
        case FailureKind::EngineFault:
            return QStringLiteral("播放器内部错误");
    }
    // Reached only by a value that no case names. PlayerControl shows a retry with an empty reason
    // as plain "正在重新连接…".
    return {};
}

// Travels as the detail of PlayState::Error, since no FailureKind stands for it.
QString engineMissingText() {
    return QStringLiteral("媒体引擎无法加载");
}

}  // namespace player
