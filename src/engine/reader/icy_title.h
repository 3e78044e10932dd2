#pragma once

#include <string>
#include <string_view>

namespace engine {

// The title in one ICY metadata block (StreamTitle='Artist - Song';StreamUrl='';),
// as UTF-8 whatever the station's encoding (see station_text.h); empty when the
// block has none.
std::string streamTitle(std::string_view meta);

}  // namespace engine
