#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The player shows UTF-8; these are its steps. What a station's own text is
// read as is in station_text.h.

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isStrictUtf8(std::string_view s);

// The code point `cp` (at most U+10FFFF), in UTF-8.
void appendUtf8(uint32_t cp, std::string* out);

// UTF-16 code units (no byte-order mark) as UTF-8, to the end: an unpaired
// surrogate becomes U+FFFD, an odd last byte is dropped.
std::string utf16ToUtf8(std::string_view units, bool bigEndian);

}  // namespace engine
