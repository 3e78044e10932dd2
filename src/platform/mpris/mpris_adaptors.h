/*
 * Declares the two interfaces through which the desktop sees the player. Qt exports the properties
 * and public slots of each adaptor under the interface name in its class info. Both are built on
 * one object, so a single object path serves the two, and both reach the model through the service
 * they are given.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace platform {

class MediaPlayerService;

// org.mpris.MediaPlayer2: who the player is.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
  public:
    // The object becomes the adaptor's parent: it carries the interface on the bus and deletes the
    // adaptor.
    MprisRoot(QObject* object, MediaPlayerService* service);

    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // Both lists are empty, in keeping with an OpenUri() that does nothing.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

  public slots:
    void Raise();
    void Quit() {}

  private:
    // Not owned. The adaptor's parent object is itself a child of the service.
    MediaPlayerService* service_;
};

// org.mpris.MediaPlayer2.Player: what it plays and how to control it. A radio
// neither seeks nor skips.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
  public:
    MprisPlayer(QObject* object, MediaPlayerService* service);

    QString playbackStatus() const;
    // Also read as the minimum and maximum rate, so the range is 1.0 to 1.0 and setRate() has
    // nothing to change.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const { return 0; }
    // The constant answers shared by the Can... properties above.
    bool yes() const { return true; }
    bool no() const { return false; }

  public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // The empty slots from here on still exist on the interface, so a call to one gets a normal
    // reply instead of an unknown-method error.
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

  signals:
    void Seeked(qlonglong position);

  private:
    MediaPlayerService* service_;
};

}  // namespace platform
