#pragma once

#include <string>
#include <string_view>

namespace engine {

// Text a station wrote (an ICY title, its icy-name, a playlist's titles, an ID3
// field said to be Latin-1) in whatever its software uses, as UTF-8 for the
// display. Nothing says which encoding that is, so the bytes are looked at:
// - strict UTF-8 is UTF-8;
// - otherwise, when every byte past ASCII belongs to a pair in GB2312's range
//   (first byte 0xA1-0xF7, second 0xA1-0xFE), the text is GBK Chinese, as
//   Chinese stations send it; a pair that GBK only fills with private-use
//   characters makes it Western text after all;
// - anything else is Windows-1252, which Western station software writes (and
//   whose letters are Latin-1's): 0x80-0x9F are its quotes, dashes, euro sign
//   and the like, and the five bytes it leaves undefined (0x81, 0x8D, 0x8F,
//   0x90, 0x9D) become U+FFFD.
// The result is always strict UTF-8.
std::string stationText(std::string_view bytes);

}  // namespace engine
