#include "engine/reader/mpeg_sync.h"

#include <cstdint>

namespace engine {
namespace {

// Bit rates in kbit/s by index 1 to 14: MPEG-1 layers I, II, III, then MPEG-2
// and 2.5 layer I, then their layers II and III.
constexpr uint16_t kBitrates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

enum Version { kMpeg25 = 0, kMpeg2 = 2, kMpeg1 = 3 };

unsigned versionBits(const unsigned char* h) {
    return (h[1] >> 3) & 3;
}
unsigned layerBits(const unsigned char* h) {
    return (h[1] >> 1) & 3;
}
unsigned rateBits(const unsigned char* h) {
    return (h[2] >> 2) & 3;
}

// Two headers of one stream: the version, layer and sample rate stay.
bool sameStream(const unsigned char* a, const unsigned char* b) {
    return versionBits(a) == versionBits(b) && layerBits(a) == layerBits(b) &&
           rateBits(a) == rateBits(b);
}

}  // namespace

size_t mpegFrameLength(const unsigned char* h) {
    const unsigned version = versionBits(h);
    const unsigned layerCode = layerBits(h);  // 3 is layer I, 1 layer III
    const unsigned bitrateIndex = h[2] >> 4;
    const unsigned rateIndex = rateBits(h);
    // The emphasis value 2 is reserved: a byte pattern, not a header.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layerCode == 0 ||
        bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2) {
        return 0;
    }
    const unsigned layer = 4 - layerCode;
    const unsigned table = version == kMpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const uint32_t bitrate = kBitrates[table][bitrateIndex - 1] * 1000u;
    const uint32_t rate = kMpeg1Rates[rateIndex] >> (version == kMpeg1   ? 0
                                                     : version == kMpeg2 ? 1
                                                                         : 2);
    const uint32_t padding = (h[2] >> 1) & 1;
    if (layer == 1) {
        return (12 * bitrate / rate + padding) * 4;
    }
    // Layer III of MPEG-2 and 2.5 carries half the samples in a frame.
    const uint32_t samplesOver8 = layer == 3 && version != kMpeg1 ? 72 : 144;
    return samplesOver8 * bitrate / rate + padding;
}

MpegSync findMpegSync(std::string_view bytes, size_t limit) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < limit; ++i) {
        if (i + 4 > size) {
            return {MpegSync::Result::NeedMore, 0};
        }
        const size_t length = mpegFrameLength(data + i);
        if (length == 0) {
            continue;
        }
        if (length > size - i || size - i - length < 4) {
            return {MpegSync::Result::NeedMore, 0};
        }
        const unsigned char* following = data + i + length;
        if (mpegFrameLength(following) != 0 && sameStream(data + i, following)) {
            return {MpegSync::Result::Found, i};
        }
    }
    return {MpegSync::Result::NotMpeg, 0};
}

}  // namespace engine
