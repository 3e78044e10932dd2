#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "platform/form/frame_painter.h"

class QEventLoop;
class QMenu;
class QScrollArea;

namespace platform {

struct FrameOptions {
    bool minimizeBox = true;
    bool sizeable = true;
    bool scrollClient = false;  // scroll bars when the window is smaller than its contents
};

// A top-level window that draws its own frame and title bar, so that its outer
// rectangle is exactly what the form asks for on any window manager. The controls
// of a form live in client(), whose origin is inside the frame.
class FramedWindow : public QWidget {
    Q_OBJECT
  public:
    FramedWindow(QWidget* parent, FrameOptions options, Qt::WindowFlags extraFlags = {});

    QWidget* client() const { return content_; }
    QMenu* systemMenu() const { return systemMenu_; }

    void setFramePainter(const FramePainter* painter);
    const FramePainter& framePainter() const { return *painter_; }

    // Shows the window modally over the windows of the program and returns when it
    // is closed or the application ends. Only its owner chain is blocked, so the
    // tray icon and its menu keep working meanwhile.
    int showModal();
    bool isModalShowing() const { return modalLoop_ != nullptr; }

    // Ends a title-bar drag in progress (something else moved the window).
    void cancelDrag() { dragging_ = false; }
    bool isDragging() const { return dragging_; }

  protected:
    // Finishes a window built from its form description: places it at the stored
    // Left and Top and moves the controls that the description created on this
    // widget into the client area, keeping their client coordinates.
    void applyFormDescription();

    // Called with every proposed outer size before the window takes it; the
    // returned size is applied after the minimum and maximum sizes.
    virtual QSize canResize(QSize proposed) { return proposed; }
    virtual void minimizeRequested();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    FrameState frameState() const;
    int buttonAt(QPoint pos) const;
    Qt::Edges edgesAt(QPoint pos) const;
    QSize constrained(QSize proposed);
    void openSystemMenu(QPoint globalPos);
    void pressCaptionButton(CaptionButton button);

    FrameOptions options_;
    std::vector<CaptionButton> buttons_;
    const FramePainter* painter_;
    QWidget* clientFrame_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    QMenu* systemMenu_ = nullptr;

    bool dragging_ = false;
    QPoint dragOffset_;
    QPoint expectedPos_;
    Qt::Edges resizing_;
    QRect resizeStart_;
    QPoint resizeAnchor_;
    int pressedButton_ = -1;
    int hoveredButton_ = -1;
    bool constraining_ = false;
    QEventLoop* modalLoop_ = nullptr;
};

}  // namespace platform
