#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace platform {

// A one-line hyperlink: underlined text in an Arial-like font with a 14-pixel
// cell, in the window-text colour, turning to its active colour under the
// pointer. A press and release on it opens its target with the desktop's
// default handler. It paints no background and takes the size of its text.
class LinkLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString URL READ url WRITE setUrl)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor)
  public:
    explicit LinkLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QString url() const { return url_; }
    void setUrl(const QString& url) { url_ = url; }
    QColor activeColor() const { return activeColor_; }
    void setActiveColor(const QColor& color);

    bool isHovered() const { return hovered_; }
    // The colour the text is drawn in now.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kCellHeight = 14;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void setHovered(bool hovered);

    QString text_;
    QString url_;
    QColor activeColor_ = Qt::blue;
    bool hovered_ = false;
    bool pressed_ = false;
};

}  // namespace platform
