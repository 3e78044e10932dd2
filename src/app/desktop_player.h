#pragma once

#include <QObject>

#include "platform/mpris/media_player.h"

class TfrmMain;

// The radio as the desktop's media controls see it (media keys, now-playing
// panels): Play and Pause go through the main window's own Listen and Pause
// handlers, so their failures reach the same error box; the state, title and
// volume are the player's.
class DesktopPlayer : public QObject, public platform::MediaPlayerModel {
    Q_OBJECT
  public:
    explicit DesktopPlayer(TfrmMain* window);

    void play() override;
    void pause() override;
    bool wantsSound() const override;
    QString title() const override;
    QUrl artUrl() const override;
    double volume() const override;
    void setVolume(double volume) override;
    void raise() override;

  private:
    TfrmMain* window_;
    QUrl artUrl_;
    platform::MediaPlayerService* service_ = nullptr;
};
