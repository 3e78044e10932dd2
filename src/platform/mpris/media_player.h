#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace platform {

// What the program's player shows the desktop's media controls, and what they
// may ask of it. The program implements it over its own handlers.
class MediaPlayerModel {
  public:
    virtual ~MediaPlayerModel() = default;

    virtual void play() = 0;   // as Listen
    virtual void pause() = 0;  // as Pause
    // From Listen until Pause, also while connecting, buffering or reconnecting.
    virtual bool wantsSound() const = 0;
    // What is playing: the stream's title, or the station's name without one.
    virtual QString title() const = 0;
    virtual QUrl artUrl() const = 0;
    virtual double volume() const = 0;  // 0 ... 1
    virtual void setVolume(double volume) = 0;
    // Brings the program back if minimised and activates its main window.
    virtual void raise() = 0;
};

class MprisRoot;
class MprisPlayer;

// Publishes a MediaPlayerModel on the session bus as an MPRIS 2 player
// (org.mpris.MediaPlayer2.<name>), and signals its changes so that panels follow
// at once. Without a session bus it does nothing, silently.
class MediaPlayerService : public QObject {
    Q_OBJECT
  public:
    struct Identity {
        QString busName;       // "lanling_radio": org.mpris.MediaPlayer2.lanling_radio
        QString identity;      // shown by panels
        QString desktopEntry;  // the desktop file's name without ".desktop"
    };
    MediaPlayerService(MediaPlayerModel* model, Identity identity, QObject* parent = nullptr);
    ~MediaPlayerService() override;

    bool isPublished() const { return published_; }
    const Identity& identity() const { return identity_; }
    MediaPlayerModel* model() const { return model_; }

    // Reads the model again and signals what changed since the last call.
    void modelChanged();

    QString playbackStatus() const;
    QVariantMap metadata() const;

  private:
    MediaPlayerModel* model_;
    Identity identity_;
    bool published_ = false;
    QString status_;
    QString title_;
    double volume_ = -1;
    int track_ = 1;  // a new track id for each new title
};

}  // namespace platform
