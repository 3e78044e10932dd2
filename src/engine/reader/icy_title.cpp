#include "engine/reader/icy_title.h"

#include "engine/reader/station_text.h"

namespace engine {

// StreamTitle='Artist - Song';StreamUrl='';  A title may itself hold quotes,
// so it ends at the quote before the ';' that closes the field.
std::string streamTitle(std::string_view meta) {
    meta = meta.substr(0, meta.find('\0'));
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t at = meta.find(kKey);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = meta.substr(at + kKey.size());
    size_t end = rest.find("';");
    if (end == std::string_view::npos) {
        end = rest.rfind('\'');
    }
    return stationText(rest.substr(0, end));
}

}  // namespace engine
