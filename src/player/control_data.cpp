/*
 * Converts the player's saved state between a fixed-size little-endian block and ControlData, and
 * picks the player's settings out of it. Reading is strict: one Reader moves through header, typed
 * entries in kLayout order and the two extents, then the settings are checked for range, and any
 * mismatch gives no result. Writing produces the same format but checks nothing. The functions at
 * the end convert between pixels and hundredths of a millimetre, the unit of the extents.
 */
#include "player/control_data.h"

#include <cstring>

namespace player {
namespace {

// Positions in kLayout and in ControlData::entries. They must move together with kLayout, where 1
// is a Double, 6 and 11 are Booleans, 10 is an Integer and 12 a String.
constexpr int kEntryIndexRate = 1;
constexpr int kEntryIndexAutoStart = 6;
constexpr int kEntryIndexVolume = 10;
constexpr int kEntryIndexMute = 11;
constexpr int kEntryIndexUiMode = 12;

// The type of each entry, in order, as the control writes its state.
constexpr VariantType kLayout[kControlDataEntries] = {
    VariantType::String,  VariantType::Double,  VariantType::Integer, VariantType::Double,
    VariantType::String,  VariantType::Integer, VariantType::Boolean, VariantType::Integer,
    VariantType::Boolean, VariantType::String,  VariantType::Integer, VariantType::Boolean,
    VariantType::String,  VariantType::Boolean, VariantType::Boolean, VariantType::Boolean,
    VariantType::Boolean, VariantType::Boolean, VariantType::String,  VariantType::String,
    VariantType::String,  VariantType::String,  VariantType::Boolean,
};

// A forward-only cursor over the block. It keeps a reference, so the byte array must outlive it. A
// read that does not fit returns false and leaves the position where it was.
class Reader {
  public:
    explicit Reader(const QByteArray& b) : b_(b) {}
    bool take(void* out, int n) {
        if (n < 0 || pos_ + n > b_.size()) {
            return false;
        }
        std::memcpy(out, b_.constData() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return true;
    }
    // Reads a little-endian value of the size of T. It is put together by shifts, so the host's
    // byte order does not matter: 52 19 00 00 becomes 0x1952, which is 6482.
    template <typename T>
    bool le(T* out) {
        uint8_t raw[sizeof(T)];
        if (!take(raw, sizeof(T))) {
            return false;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<uint64_t>(raw[i]) << (8 * i);
        }
        // Eight-byte values keep their bit pattern, because a cast would turn the bits of a double
        // into a huge number instead of 1.0. Narrower ones are cast, which gives signed types
        // their sign: 0xFFFF as int16_t is -1.
        if constexpr (sizeof(T) == 8) {
            std::memcpy(out, &v, 8);
        } else {
            *out = static_cast<T>(v);
        }
        return true;
    }
    int remaining() const { return static_cast<int>(b_.size()) - pos_; }

  private:
    const QByteArray& b_;
    int pos_ = 0;
};

// The counterpart of Reader::le, lowest byte first: an int32_t of 6482 is appended as 52 19 00 00.
// On a little-endian host the copy puts the value into the low bytes of v, where the shifts pick
// it up.
template <typename T>
void putLe(QByteArray& out, T value) {
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// Reads a byte count followed by UTF-16 units with a closing zero. The count includes that zero,
// so "full" has 10 and an empty text 2, the smallest allowed. It is compared with what remains
// before the buffer is allocated, so a wild count cannot ask for gigabytes, and the reads in the
// loop cannot run short.
bool readString(Reader& r, QString* out) {
    uint32_t bytes = 0;
    if (!r.le(&bytes) || bytes < 2 || bytes % 2 != 0 ||
        bytes > static_cast<uint32_t>(r.remaining())) {
        return false;
    }
    std::vector<char16_t> units(bytes / 2);
    for (char16_t& u : units) {
        uint16_t v = 0;
        r.le(&v);
        u = v;
    }
    // The last unit must be the terminator; it is dropped before the text is built.
    if (units.back() != 0) {
        return false;
    }
    units.pop_back();
    for (char16_t u : units) {
        if (u == 0) {
            return false;  // an embedded zero would cut the text short
        }
    }
    *out = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    // Unpaired surrogates do not survive a round trip: the text is not UTF-16.
    return out->isValidUtf16();
}

// Reads one entry: a two-byte type, then the value. The type must be the one expected at this
// position, so a block with entries in another order is refused. After false the entry may be half
// filled and is not to be used.
bool readEntry(Reader& r, VariantType expected, ControlDataEntry* entry) {
    uint16_t type = 0;
    if (!r.le(&type) || type != static_cast<uint16_t>(expected)) {
        return false;
    }
    entry->type = expected;
    switch (expected) {
        case VariantType::String: {
            QString s;
            if (!readString(r, &s)) {
                return false;
            }
            entry->value = s;
            return true;
        }
        case VariantType::Double: {
            double d = 0;
            // Infinity and NaN are refused here, for each Double entry.
            if (!r.le(&d) || !std::isfinite(d)) {
                return false;
            }
            entry->value = d;
            return true;
        }
        case VariantType::Integer: {
            int32_t i = 0;
            if (!r.le(&i)) {
                return false;
            }
            entry->value = i;
            return true;
        }
        case VariantType::Boolean: {
            int16_t b = 0;
            // True is stored as -1 (FF FF) and false as 0. Accepting 1 as well would let a block
            // read in and written out again come out different.
            if (!r.le(&b) || (b != 0 && b != -1)) {
                return false;
            }
            entry->value = b != 0;
            return true;
        }
    }
    return false;
}

// Range check for the settings that have one. Volume may be 0 to 100 with both ends; a rate of 0
// is refused and 16 is allowed; the mode must match in case too, so "Full" fails. It relies on
// readEntry having fixed the types, since the QVariant conversions would quietly give 0 or an
// empty text for a wrong one.
bool usableSettings(const ControlData& d) {
    const int volume = d.entries[kEntryIndexVolume].value.toInt();
    const double rate = d.entries[kEntryIndexRate].value.toDouble();
    const QString mode = d.entries[kEntryIndexUiMode].value.toString();
    return volume >= 0 && volume <= 100 && rate > 0 && rate <= 16 &&
           (mode == QLatin1String("full") || mode == QLatin1String("mini") ||
            mode == QLatin1String("none") || mode == QLatin1String("invisible"));
}

}  // namespace

// The block used when the setup brings none. It is built on the first call and shared by reference
// from then on. Its texts count towards the total size, which readControlData compares exactly, so
// changing a text's length means changing kControlDataSize too.
const std::array<uint8_t, kControlDataSize>& storedControlData() {
    static const std::array<uint8_t, kControlDataSize> bytes = {
        0x00, 0x03, 0x00, 0x00,                                              // header 0x300
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 0  ""
        0x05, 0x00, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F,          // 1  1.0
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00,                                  // 2  0
        0x05, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,             // 3  0.0
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 4  ""
        0x03, 0x00, 0x01, 0x00, 0x00, 0x00,                                  // 5  1
        0x0B, 0x00, 0xFF, 0xFF,                                              // 6  true
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00,                                  // 7  0
        0x0B, 0x00, 0xFF, 0xFF,                                              // 8  true
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 9  ""
        0x03, 0x00, 0x32, 0x00, 0x00, 0x00,                                  // 10 50
        0x0B, 0x00, 0x00, 0x00,                                              // 11 false
        0x08, 0x00, 0x0A, 0x00, 0x00, 0x00, 'f',  0,    'u',  0,    'l', 0,  // 12 "full"
        'l',  0,    0x00, 0x00,                                              //
        0x0B, 0x00, 0x00, 0x00,                                              // 13 false
        0x0B, 0x00, 0x00, 0x00,                                              // 14 false
        0x0B, 0x00, 0xFF, 0xFF,                                              // 15 true
        0x0B, 0x00, 0xFF, 0xFF,                                              // 16 true
        0x0B, 0x00, 0x00, 0x00,                                              // 17 false
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 18 ""
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 19 ""
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 20 ""
        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 21 ""
        0x0B, 0x00, 0x00, 0x00,                                              // 22 false
        0x52, 0x19, 0x00, 0x00,                                              // width 6482
        0x33, 0x09, 0x00, 0x00,                                              // height 2355
    };
    return bytes;
}

std::optional<ControlData> readControlData(const QByteArray& bytes) {
    if (bytes.size() != kControlDataSize) {
        return std::nullopt;
    }
    Reader r(bytes);
    uint32_t header = 0;
    if (!r.le(&header) || header != kControlDataHeader) {
        return std::nullopt;
    }
    ControlData data;
    // Sized up front, so the loop and the fixed kEntryIndex positions can index without checks.
    data.entries.resize(kControlDataEntries);
    for (int i = 0; i < kControlDataEntries; ++i) {
        if (!readEntry(r, kLayout[i], &data.entries[static_cast<size_t>(i)])) {
            return std::nullopt;
        }
    }
    int32_t w = 0;
    int32_t h = 0;
    // The size test at the top does not show that the entries filled the block: with a shorter
    // text, bytes would be left over after the height. Zero or negative extents are refused
    // because they become the control's size.
    if (!r.le(&w) || !r.le(&h) || r.remaining() != 0 || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    data.extentWidth = w;
    data.extentHeight = h;
    // Comes last because it needs the entries complete and correctly typed.
    if (!usableSettings(data)) {
        return std::nullopt;
    }
    return data;
}

// Writes the entries as they are, each with its own type. readControlData accepts the result only
// if they follow kLayout, have usable values and add up to the fixed size.
QByteArray writeControlData(const ControlData& data) {
    QByteArray out;
    putLe<uint32_t>(out, kControlDataHeader);
    for (const ControlDataEntry& e : data.entries) {
        putLe<uint16_t>(out, static_cast<uint16_t>(e.type));
        switch (e.type) {
            case VariantType::String: {
                const QString s = e.value.toString();
                // Counts the terminator and two bytes per unit: "full" gives (4 + 1) * 2 = 10.
                putLe<uint32_t>(out, static_cast<uint32_t>((s.size() + 1) * 2));
                for (QChar c : s) {
                    putLe<uint16_t>(out, c.unicode());
                }
                putLe<uint16_t>(out, 0);
                break;
            }
            case VariantType::Double:
                putLe<double>(out, e.value.toDouble());
                break;
            case VariantType::Integer:
                putLe<int32_t>(out, e.value.toInt());
                break;
            case VariantType::Boolean:
                putLe<int16_t>(out, e.value.toBool() ? -1 : 0);
                break;
        }
    }
    putLe<int32_t>(out, data.extentWidth);
    putLe<int32_t>(out, data.extentHeight);
    return out;
}

// Indexes without checking, so data needs at least 13 entries; a result of readControlData has
// them.
ControlSettings controlSettings(const ControlData& data) {
    ControlSettings s;
    s.rate = data.entries[kEntryIndexRate].value.toDouble();
    s.autoStart = data.entries[kEntryIndexAutoStart].value.toBool();
    s.volume = data.entries[kEntryIndexVolume].value.toInt();
    s.mute = data.entries[kEntryIndexMute].value.toBool();
    s.uiMode = data.entries[kEntryIndexUiMode].value.toString();
    return s;
}

namespace {
// Computes value * num / den rounded to the nearest integer, halves away from zero. The product is
// taken in 64 bits, since it can exceed an int. Negative products are rounded as positive ones and
// negated, because integer division cuts towards zero. den must be positive.
int mulDivRound(int value, int num, int den) {
    const long long p = static_cast<long long>(value) * num;
    const long long q = p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
    return static_cast<int>(q);
}
}  // namespace

// An inch is 2540 hundredths of a millimetre. At 96 ppi 6482 gives 622272, plus 1270 for rounding,
// divided by 2540: 245 pixels.
int himetricToPixels(int himetric, int ppi) {
    return mulDivRound(himetric, ppi, 2540);
}

// The reverse, with ppi as divisor, so it must not be zero. 245 pixels at 96 ppi give 6482 again,
// but 6480 also maps to 245 pixels and comes back as 6482: going through pixels loses the finer
// unit.
int pixelsToHimetric(int pixels, int ppi) {
    return mulDivRound(pixels, 2540, ppi);
}

}  // namespace player
