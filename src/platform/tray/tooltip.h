#pragma once

#include <QString>

namespace platform::tray {

// The tray takes the tooltip in the ANSI code page of the Chinese desktop (GBK,
// one byte for ASCII, two for a Chinese character) and keeps at most this many
// bytes of it.
inline constexpr int kTooltipBytes = 127;

// Size of one character (a code point) in that code page. A character the code
// page cannot hold is written as a one-byte '?'.
int ansiSize(char32_t codePoint);

// The longest leading part of the text whose ANSI form fits in maxBytes. Whole
// characters only: a character that would not fit entirely is left out.
QString cutTooltip(const QString& text, int maxBytes = kTooltipBytes);

}  // namespace platform::tray
