#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace platform {

// The fixed geometry of a window's own frame: every look keeps it, so a window's
// outer rectangle and client area stay where the form put them.
struct FrameMetrics {
    static constexpr int border = 4;
    static constexpr int titleBar = 19;
    static constexpr int buttonWidth = 16;
    static constexpr int buttonHeight = 14;
    static constexpr int iconSize = 16;
};

enum class CaptionButton { Minimize, Close };

// Everything a look needs to draw one window's frame.
struct FrameState {
    QString caption;
    QIcon icon;
    bool active = false;
    std::vector<CaptionButton> buttons;  // left to right
    int hoveredButton = -1;
    int pressedButton = -1;
};

QRect titleBarRect(QSize outer);
QRect iconRect(QSize outer);
QRect captionButtonRect(QSize outer, int index, int buttonCount);
QRect clientRect(QSize outer);
// Where the caption goes: between the icon and the caption buttons.
QRect captionTextRect(QSize outer, int buttonCount);
// The caption is drawn in the window's own font, in bold.
QFont captionFont(const QFont& windowFont);

// One look of the frame. The standard look is drawn by standardFramePainter(); the
// skin supplies another.
class FramePainter {
  public:
    virtual ~FramePainter() = default;
    virtual void paint(QPainter& painter, QSize outer, const FrameState& state) const = 0;
};

const FramePainter& standardFramePainter();

}  // namespace platform
