#include "engine/reader/asf_header.h"

#include <cstring>

namespace engine {
namespace {

// GUIDs as they are stored: the first three fields little-endian.
constexpr uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

constexpr size_t kObjectHead = 24;        // GUID, 64-bit size
constexpr size_t kHeaderObjectHead = 30;  // + child count, two reserved bytes
constexpr size_t kMinPacketAt = 92;       // in the File Properties Object
constexpr size_t kFilePropertiesSize = 104;
// The chunk length is 16 bits, so a larger packet cannot come over MMS; a header
// that says otherwise is damaged, and padding to it would flood the demuxer.
constexpr uint32_t kLargestPacket = 65536;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

}  // namespace

std::optional<uint32_t> asfPacketSize(const uint8_t* header, size_t size) {
    if (header == nullptr || size < kHeaderObjectHead ||
        std::memcmp(header, kHeaderObject, sizeof kHeaderObject) != 0) {
        return std::nullopt;
    }
    // A header cut short is no header, even when the part we need is there.
    const uint64_t headerSize = le64(header + 16);
    if (headerSize < kHeaderObjectHead || headerSize > size) {
        return std::nullopt;
    }
    const size_t end = static_cast<size_t>(headerSize);
    size_t at = kHeaderObjectHead;
    while (end - at >= kObjectHead) {
        const uint8_t* object = header + at;
        const uint64_t objectSize = le64(object + 16);
        if (objectSize < kObjectHead || objectSize > end - at) {
            return std::nullopt;
        }
        if (std::memcmp(object, kFileProperties, sizeof kFileProperties) == 0) {
            if (objectSize < kFilePropertiesSize) {
                return std::nullopt;
            }
            const uint32_t minimum = le32(object + kMinPacketAt);
            const uint32_t maximum = le32(object + kMinPacketAt + 4);
            // Padding needs one fixed packet size; a stream with packets of
            // varying size cannot be framed for the demuxer.
            if (minimum == 0 || minimum != maximum || minimum > kLargestPacket) {
                return std::nullopt;
            }
            return minimum;
        }
        at += static_cast<size_t>(objectSize);
    }
    return std::nullopt;
}

}  // namespace engine
