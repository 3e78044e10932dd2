#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace player {
class PlayerControl;
class PlayerCore;
}  // namespace player

class TWMP9;

// The control's core interface, as the program holds it.
using IWMPPlayer4 = player::PlayerCore;

// A property the program may only write: `WMP91->URL = address;`.
class TWMP9UrlProperty {
  public:
    explicit TWMP9UrlProperty(TWMP9* owner) : owner_(owner) {}
    TWMP9UrlProperty& operator=(const QString& url);
    TWMP9UrlProperty(const TWMP9UrlProperty&) = delete;
    TWMP9UrlProperty& operator=(const TWMP9UrlProperty&) = delete;

  private:
    TWMP9* owner_;
};

// The player component in the main window's upper area: it hosts the media
// player control and carries it through creation (with the window), loading and
// activation (on the first showing or the first command), and release (with the
// window, closing without saving). Failures are raised as the platform's OLE
// exceptions.
class TWMP9 : public QWidget {
    Q_OBJECT
  public:
    explicit TWMP9(QWidget* parent = nullptr);
    ~TWMP9() override;

    // Written by Listen: the control opens the address and plays it.
    TWMP9UrlProperty URL{this};
    // Pause: stops playback and releases the stream.
    void close();
    // The control's core interface, obtained on first use and then kept.
    IWMPPlayer4* DefaultInterface();

    // The saved state handed to the control when it is loaded.
    void setControlData(const QByteArray& bytes) { controlData_ = bytes; }
    // The hosted control, for the tests.
    player::PlayerControl* control() const { return control_; }

    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    friend class TWMP9UrlProperty;
    void setURL(const QString& url);
    void createControl();
    void loadControl();
    void activateControl();

    player::PlayerControl* control_ = nullptr;
    IWMPPlayer4* defaultInterface_ = nullptr;
    QByteArray controlData_;
    bool loaded_ = false;
    bool active_ = false;
};
