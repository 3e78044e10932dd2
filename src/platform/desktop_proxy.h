#pragma once

#include "engine/connector/proxy_choice.h"

namespace platform {

// The session's proxy settings as they stand now: the proxy variables of the
// environment that are set, and, when none of the proxies among them is, the
// desktop's own: GNOME's (and the desktops built on it) through GSettings, KDE's
// from its kioslaverc. Called at each Listen on the engine's thread: it reads
// files only (GSettings reads dconf's database directly), never the session bus.
engine::ProxySetup readDesktopProxy();

}  // namespace platform
