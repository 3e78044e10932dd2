#pragma once

#include <memory>

#include "platform/form/frame_painter.h"
#include "platform/skin/skin_reader.h"

namespace platform {

// The skin's look of a window frame. It keeps the standard frame's metrics, so a
// skinned window has the same outer rectangle and client area as before.
class SkinFramePainter : public FramePainter {
  public:
    explicit SkinFramePainter(std::shared_ptr<const Skin> skin) : skin_(std::move(skin)) {}
    void paint(QPainter& painter, QSize outer, const FrameState& state) const override;

  private:
    std::shared_ptr<const Skin> skin_;
};

}  // namespace platform
