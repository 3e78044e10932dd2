#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "player/player_setup.h"

namespace player {
class PlayerControl;

// Status codes in the style of hosted-control interfaces: 0 is success, negative
// values are failures, positive ones are successes with a remark.
using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = static_cast<HResult>(0x80004005);
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kMemberNotFound = static_cast<HResult>(0x80020003);
constexpr HResult kTypeMismatch = static_cast<HResult>(0x80020005);
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFF);

// Member ids of the control's properties.
enum DispId : int { kDispUrl = 1, kDispUiMode = 19 };

// The control's properties by member id, as a host reaches them generically.
class PlayerDispatch {
  public:
    virtual HResult putProperty(int dispId, const QVariant& value) = 0;

  protected:
    ~PlayerDispatch() = default;
};

// The control's core interface: the operations a host calls directly.
class PlayerCore {
  public:
    virtual HResult close() = 0;

  protected:
    ~PlayerCore() = default;
};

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
    // As the form description creates it: the control follows with create().
    explicit TWMP9(QWidget* parent = nullptr);
    // Created together with its control.
    TWMP9(QWidget* parent, const player::PlayerSetup& setup);
    ~TWMP9() override;

    // Creates the hosted control; raises when it cannot be created.
    void create(const player::PlayerSetup& setup);
    // Loads the saved state and activates the control before the window is first
    // shown, so that a failure ends the start-up before anything is mapped. (A
    // component shown without it does the same on its first showing and reports
    // a failure in the error box.)
    void prepareForShowing();

    // Written by Listen: the control opens the address and plays it.
    TWMP9UrlProperty URL{this};
    // Pause: stops playback and releases the stream.
    void close();
    // The control's core interface, obtained on first use and then kept.
    IWMPPlayer4* DefaultInterface();

    // The saved state handed to the control when it is loaded.
    void setControlData(const QByteArray& bytes) { controlData_ = bytes; }
    // The control's properties by member id, as a host reaches them generically.
    player::PlayerDispatch* dispatch();
    // The description the control left for its last failing call, if any.
    QString errorInfo() const;
    // The hosted control, for the tests.
    player::PlayerControl* control() const { return control_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    friend class TWMP9UrlProperty;
    void setURL(const QString& url);
    void loadControl();
    void activateControl();

    class Host;
    player::PlayerControl* control_ = nullptr;
    std::unique_ptr<Host> host_;
    IWMPPlayer4* defaultInterface_ = nullptr;
    QByteArray controlData_;
    bool loaded_ = false;
    bool active_ = false;
};
