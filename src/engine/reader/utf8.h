#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Station titles come in UTF-8 or, from older software, in Latin-1; the player
// shows UTF-8.

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isStrictUtf8(std::string_view s);

// The code point `cp` (at most U+10FFFF), in UTF-8.
void appendUtf8(uint32_t cp, std::string* out);

// Each byte as the Latin-1 character it stands for.
std::string latin1ToUtf8(std::string_view s);

// `s` as it is when it is strict UTF-8, otherwise read as Latin-1.
std::string asUtf8(std::string_view s);

}  // namespace engine
