#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

namespace player {

// The player's own look: it draws every pixel itself, so the application's style
// sheet and style leave it as it is.
namespace look {
QFont font(int pixelSize, bool bold = false);
inline const QColor kBackgroundTop{0x23, 0x2d, 0x3f};
inline const QColor kBackgroundBottom{0x10, 0x15, 0x1f};
inline const QColor kBorder{0x3c, 0x4a, 0x61};
inline const QColor kText{0xe6, 0xec, 0xf5};
inline const QColor kDimText{0x8c, 0x9a, 0xb0};
inline const QColor kAccent{0x4f, 0xb3, 0xff};
inline const QColor kGood{0x5c, 0xd6, 0x7a};
inline const QColor kBusy{0xf2, 0xb8, 0x4b};
inline const QColor kBad{0xff, 0x6b, 0x6b};
}  // namespace look

// A round button that draws its own glyph.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit GlyphButton(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual void drawGlyph(QPainter& p, const QRectF& r, const QColor& c) = 0;

  private:
    bool hover_ = false;
};

// Play when stopped, stop while playing.
class PlayButton : public GlyphButton {
    Q_OBJECT
  public:
    using GlyphButton::GlyphButton;
    void setShowsStop(bool stop);
    bool showsStop() const { return stop_; }

  protected:
    void drawGlyph(QPainter& p, const QRectF& r, const QColor& c) override;

  private:
    bool stop_ = false;
};

// A loudspeaker, struck through when muted.
class MuteButton : public GlyphButton {
    Q_OBJECT
  public:
    using GlyphButton::GlyphButton;
    void setMuted(bool muted);

  protected:
    void drawGlyph(QPainter& p, const QRectF& r, const QColor& c) override;

  private:
    bool muted_ = false;
};

// A horizontal volume bar, 0 ... 100: click or drag to set, the wheel to nudge.
class VolumeBar : public QWidget {
    Q_OBJECT
  public:
    explicit VolumeBar(QWidget* parent);
    void setValue(int value);
    int value() const { return value_; }
    void setDimmed(bool dimmed);

  signals:
    void valueChanged(int value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void setFromX(int x);
    QRectF groove() const;
    int value_ = 50;
    bool dimmed_ = false;
};

}  // namespace player
