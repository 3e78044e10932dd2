#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

// What the MMS framing needs from an ASF header: the fixed size that every data
// packet is padded to. Empty when `header` is not an ASF header.
std::optional<uint32_t> asfPacketSize(const uint8_t* header, size_t size);

}  // namespace engine
