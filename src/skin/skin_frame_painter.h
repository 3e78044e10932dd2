#pragma once

#include <memory>

#include "platform/frame/frame_painter.h"
#include "skin/skin_reader.h"

namespace skin {

// The skin's look of a window frame. It keeps the standard frame's metrics, so a
// skinned window has the same outer rectangle and client area as before.
class SkinFramePainter : public platform::FramePainter {
  public:
    explicit SkinFramePainter(std::shared_ptr<const Skin> skin) : skin_(std::move(skin)) {}
    void paint(QPainter& painter, QSize outer, const platform::FrameState& state) const override;

  private:
    std::shared_ptr<const Skin> skin_;
};

}  // namespace skin
