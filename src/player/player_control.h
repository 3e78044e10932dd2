#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "engine/play_state.h"
#include "engine/session.h"

namespace player {

using engine::PlayState;

class MediaEngine;
class MuteButton;
class PlayButton;
class VolumeBar;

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
class PlayerControl : public QWidget {
    Q_OBJECT
  public:
    // The control object; nullptr when the engine is not installed (`reason`
    // then says so).
    static PlayerControl* create(QWidget* parent, QString* reason);
    ~PlayerControl() override;

    // Loads the host's saved settings (or, without them, the defaults); false
    // when they were loaded already.
    bool load(const PlayerSettings& settings);
    bool loadDefaults() { return load(PlayerSettings{}); }
    // Shows the control in its host's area; false before loading or after closing.
    bool activate();
    // Stops everything for good; the settings are not saved anywhere.
    void closeNoSave();

    bool isClosed() const { return closed_; }
    // Opens `url` and plays it (when the settings say so); an empty address
    // closes what plays.
    void setUrl(const QString& url);
    // "full", "mini" or "none"; false for anything else, with `error` saying why.
    bool setUiMode(const QString& mode, QString* error);
    // Stops playback and releases the stream.
    void close();

    // How the engine reaches the station (its deadlines, the name server to ask).
    void setEngineSettings(const engine::SessionSettings& settings);
    void setProxySource(std::function<engine::ProxySetup()> source);

    PlayState state() const { return state_; }
    // From Listen (or play) until Pause (or stop): also while connecting,
    // buffering or reconnecting.
    bool wantsSound() const;
    QString title() const { return title_; }
    int volume() const { return settings_.volume; }
    // 0 ... 100, as the volume bar sets it.
    void setVolume(int percent);
    bool isMuted() const { return settings_.mute; }
    QString stateText() const;

  signals:
    void stateChanged(engine::PlayState state, const QString& text);
    void titleChanged(const QString& title);
    void volumeChanged(int percent);
    // What the engine chose on the listener's behalf (an HLS variant, a
    // playlist's entry), for the log.
    void noted(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    explicit PlayerControl(QWidget* parent);
    void onRetrying(const QString& reason, int seconds);
    void onTitle(const QString& title);
    void onPosition(qint64 ms);
    void openUrl();
    void playClicked();
    void setMuted(bool muted);
    void onState(PlayState state, const QString& detail);
    void setState(PlayState state, const QString& detail);
    void layoutButtons();
    QRect timeRect() const;  // where the elapsed time is drawn
    void updateButtons();
    void updateAccessibleText();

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
};

}  // namespace player
