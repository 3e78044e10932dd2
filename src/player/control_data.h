#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace player {

// The player's saved state as the main window's form description stores it and
// hands it to the control when the control is loaded.
//
// Layout (little-endian): a header word 0x300; 23 entries, each a 16-bit variant
// type followed by its value (8 string: 32-bit byte count including a 2-byte zero,
// then UTF-16 text with that zero; 5 double; 3 32-bit integer; 11 16-bit boolean,
// -1 true and 0 false); then the extent, width and height in HIMETRIC.
//
// The entries the control gives a meaning, by index:
//   1 rate (1.0)              6 autoStart: playing starts when the address is written
//   10 volume, 0 ... 100 (50) 11 mute (false)
//   12 uiMode ("full": the complete display with play/stop, mute and volume)
// The other entries are kept as read and mean nothing to this control; the
// extent must be the player area's so that loading changes no layout.
inline constexpr int kControlDataSize = 164;
inline constexpr int kControlDataEntries = 23;
inline constexpr uint32_t kControlDataHeader = 0x300;

enum class VariantType : uint16_t { Integer = 3, Double = 5, String = 8, Boolean = 11 };

struct ControlDataEntry {
    VariantType type;
    QVariant value;  // int, double, QString or bool
};

struct ControlData {
    std::vector<ControlDataEntry> entries;
    int extentWidth = 0;   // HIMETRIC
    int extentHeight = 0;  // HIMETRIC
};

// The settings the control takes from the saved state.
struct ControlSettings {
    bool autoStart = true;
    int volume = 50;
    bool mute = false;
    QString uiMode;
    double rate = 1.0;
};

// The 164 bytes stored for the player.
const std::array<uint8_t, kControlDataSize>& storedControlData();

// Reads saved state; nothing on any deviation from the layout above (wrong size,
// header, type, string length, odd or unterminated UTF-16, or a value out of range
// for an entry the control uses).
std::optional<ControlData> readControlData(const QByteArray& bytes);
// Writes it back in the same layout (the tests use it to build variants).
QByteArray writeControlData(const ControlData& data);
// The settings the control gives meaning to.
ControlSettings controlSettings(const ControlData& data);

// Size conversions between HIMETRIC (0.01 mm) and pixels at `ppi` pixels per inch,
// each one multiply-then-divide rounded to the nearest integer.
int himetricToPixels(int himetric, int ppi);
int pixelsToHimetric(int pixels, int ppi);

}  // namespace player
