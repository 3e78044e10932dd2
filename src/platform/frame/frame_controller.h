#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "platform/frame/frame_painter.h"

class QMenu;
class QWidget;

namespace platform {

// Draws and drives a top-level window's own frame: the caption and its buttons
// (hover, press, click), dragging by the title bar, resizing by the edges, the
// system menu (right button on the caption, the icon, Alt+Space), Alt+F4, and the
// repaint when the window is activated or renamed. One controller per framed
// window, whether the program built the window (FramedWindow) or Qt did (a
// message box, see BoxFrame); the look is the painter's.
class FrameController : public QObject {
    Q_OBJECT
  public:
    struct Options {
        std::vector<CaptionButton> buttons{CaptionButton::Close};  // left to right
        bool sizeable = false;
    };
    // What the window decides; each may be left empty.
    struct Hooks {
        std::function<void()> minimize;         // default: showMinimized()
        std::function<QSize(QSize)> constrain;  // every proposed outer size while resizing
    };

    // Drives `window`'s frame from now on; owned by the window.
    FrameController(QWidget* window, Options options, Hooks hooks = {});

    // The look; null: the standard one.
    void setPainter(std::shared_ptr<const FramePainter> painter);
    const FramePainter& painter() const { return *painter_; }

    QMenu* systemMenu() const { return systemMenu_; }

    // Ends a title-bar drag in progress (something else moved the window).
    void cancelDrag() { dragging_ = false; }
    bool isDragging() const { return dragging_; }

    // Presses a caption button as a click on it would.
    void press(CaptionButton button);

  signals:
    // A press on the title bar was let go (after a drag, or where it was).
    void titleBarReleased();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FrameState state() const;
    int buttonAt(QPoint pos) const;
    Qt::Edges edgesAt(QPoint pos) const;
    void openSystemMenu(QPoint globalPos);
    void openSystemMenuAtIcon();
    void updateFrame();
    void updateTitleBar();
    bool mousePress(QPoint pos, QPoint global, Qt::MouseButton button);
    bool mouseMove(QPoint pos, QPoint global);
    bool mouseRelease(QPoint pos, Qt::MouseButton button);
    void updateCursor(Qt::Edges edges);

    QWidget* window_;
    Options options_;
    Hooks hooks_;
    std::shared_ptr<const FramePainter> painter_;
    QMenu* systemMenu_ = nullptr;

    bool dragging_ = false;
    QPoint dragOffset_;
    QPoint expectedPos_;
    Qt::Edges resizing_;
    QRect resizeStart_;
    QPoint resizeAnchor_;
    int pressedButton_ = -1;
    int hoveredButton_ = -1;
};

}  // namespace platform
