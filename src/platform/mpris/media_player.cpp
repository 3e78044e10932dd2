/*
 * Puts a player model on the session bus and tells listeners when it changes. The constructor
 * exports an object carrying both adaptors and then claims a bus name; published_ turns true once
 * both have succeeded, and modelChanged() and the destructor leave the bus alone without it.
 * modelChanged() compares the model with the values kept from the last round and sends the
 * differences in one signal.
 */
#include "platform/mpris/media_player.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include "platform/mpris/mpris_adaptors.h"
#include "platform/session_bus.h"

namespace platform {

namespace {
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
}  // namespace

MediaPlayerService::MediaPlayerService(MediaPlayerModel* model, Identity identity, QObject* parent)
    : QObject(parent), model_(model), identity_(std::move(identity)) {
    if (!sessionBusAround()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The adaptors are children of this object, which is how registerObject() finds the interfaces
    // to export, so they are created first.
    auto* object = new QObject(this);
    new MprisRoot(object, this);
    new MprisPlayer(object, this);
    // The object goes up before the name: a panel that sees the name appear can read the
    // properties straight away.
    if (!bus.registerObject(kObjectPath, object)) {
        return;
    }
    // A second copy of the program takes a name of its own, as the interface asks.
    QString name = QStringLiteral("org.mpris.MediaPlayer2.") + identity_.busName;
    if (!bus.registerService(name)) {
        // For process 4321 and the bus name "lanling_radio" this gives
        // org.mpris.MediaPlayer2.lanling_radio.instance4321.
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(kObjectPath);
            return;
        }
    }
    published_ = true;
    // The starting values, so that the first modelChanged() reports only what differs from now.
    status_ = playbackStatus();
    title_ = model_->title();
    volume_ = model_->volume();
}

MediaPlayerService::~MediaPlayerService() {
    if (published_) {
        QDBusConnection::sessionBus().unregisterObject(kObjectPath);
    }
}

QString MediaPlayerService::playbackStatus() const {
    return model_->wantsSound() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap MediaPlayerService::metadata() const {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(
                 QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(track_))));
    m.insert(QStringLiteral("xesam:title"), model_->title());
    const QUrl art = model_->artUrl();
    if (art.isValid()) {
        m.insert(QStringLiteral("mpris:artUrl"), art.toString());
    }
    return m;
}

void MediaPlayerService::modelChanged() {
    if (!published_) {
        return;
    }
    QVariantMap changed;
    if (const QString status = playbackStatus(); status != status_) {
        status_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (const QString title = model_->title(); title != title_) {
        title_ = title;
        // Counted up before metadata() builds the map, so the new title goes out with a new id:
        // after Track/1 comes Track/2.
        ++track_;
        changed.insert(QStringLiteral("Metadata"), metadata());
    }
    if (const double volume = model_->volume(); volume != volume_) {
        volume_ = volume;
        changed.insert(QStringLiteral("Volume"), volume);
    }
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The signal's arguments in order: the interface, the changed properties with their values,
    // and the names of those changed without a value, here none.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace platform
