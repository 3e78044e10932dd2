#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>

#include "engine/play_state.h"
#include "engine/session.h"

namespace player {

using engine::PlayState;

class MediaEngine;
class MuteButton;
class PlayButton;
class VolumeBar;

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

// The settings a host hands the control when it loads it.
struct PlayerSettings {
    bool autoStart = true;  // writing the address starts playing it
    int volume = 50;        // 0 ... 100
    bool mute = false;
    QString uiMode = QStringLiteral("full");  // "full", "mini" or "none"
    double rate = 1.0;
};

// The media player control: a widget that starts idle, plays an address as soon
// as it is written (when its settings say so), stops and releases it on close,
// and shows its own playback display and buttons.
class PlayerControl : public QWidget, public PlayerDispatch, public PlayerCore {
    Q_OBJECT
  public:
    // The control object. Fails with kClassNotRegistered when the media engine
    // is missing parts it cannot play without; `reason` then says which.
    static PlayerControl* create(QWidget* parent, HResult* result, QString* reason);
    ~PlayerControl() override;

    // Loads the host's saved settings (or, without them, the defaults).
    HResult load(const PlayerSettings& settings);
    HResult loadDefaults() { return load(PlayerSettings{}); }
    // Shows the control in its host's area.
    HResult activate();
    // Stops everything for good; the settings are not saved anywhere.
    void closeNoSave();

    PlayerDispatch* dispatch() { return this; }
    PlayerCore* core() { return this; }
    // The description the control left for its last failing call, if any.
    QString errorInfo() const { return errorInfo_; }

    HResult putProperty(int dispId, const QVariant& value) override;
    HResult close() override;

    // How the engine reaches the station (its deadlines, the name server to ask).
    void setEngineSettings(const engine::SessionSettings& settings);

    PlayState state() const { return state_; }
    QString title() const { return title_; }
    int volume() const { return settings_.volume; }
    bool isMuted() const { return settings_.mute; }
    QString stateText() const;

  signals:
    void stateChanged(engine::PlayState state, const QString& text);
    void titleChanged(const QString& title);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    explicit PlayerControl(QWidget* parent);
    void openUrl();
    void playClicked();
    void setVolume(int percent);
    void setMuted(bool muted);
    void onState(PlayState state, const QString& detail);
    void setState(PlayState state, const QString& detail);
    void layoutButtons();
    void updateButtons();

    static constexpr int kStatusLineHeight = 24;

    MediaEngine* engine_ = nullptr;
    PlayButton* playButton_ = nullptr;
    MuteButton* muteButton_ = nullptr;
    VolumeBar* volumeBar_ = nullptr;
    PlayerSettings settings_;
    bool loaded_ = false;
    bool closed_ = false;
    QString url_;
    QString title_;
    PlayState state_ = PlayState::Idle;
    QString detail_;
    int retryInSeconds_ = 0;
    int buffering_ = 0;
    qint64 positionMs_ = 0;
    QString errorInfo_;
};

}  // namespace player
