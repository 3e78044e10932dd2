// Feeds arbitrary bytes to the saved-state reader. Whatever it accepts must have
// the full layout, give the control usable settings, and write back to exactly
// the bytes it was read from.
#include <cstddef>
#include <cstdint>

#include "player/control_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto read = player::readControlData(bytes);
    if (!read) {
        return 0;
    }
    if (size != player::kControlDataSize || read->entries.size() != player::kControlDataEntries ||
        read->extentWidth <= 0 || read->extentHeight <= 0) {
        __builtin_trap();
    }
    const player::ControlSettings s = player::controlSettings(*read);
    if (s.volume < 0 || s.volume > 100 || !(s.rate > 0)) {
        __builtin_trap();
    }
    if (player::writeControlData(*read) != bytes) {
        __builtin_trap();
    }
    return 0;
}
