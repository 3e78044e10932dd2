/*
 * Answers the desktop's calls and property reads by passing them to the service and its model. The
 * adaptors keep no playback state of their own, so each read gives the model's present value.
 */
#include "platform/mpris/mpris_adaptors.h"

#include <algorithm>

#include "platform/mpris/media_player.h"

namespace platform {

MprisRoot::MprisRoot(QObject* object, MediaPlayerService* service)
    : QDBusAbstractAdaptor(object), service_(service) {}

QString MprisRoot::identity() const {
    return service_->identity().identity;
}

QString MprisRoot::desktopEntry() const {
    return service_->identity().desktopEntry;
}

void MprisRoot::Raise() {
    service_->model()->raise();
}

MprisPlayer::MprisPlayer(QObject* object, MediaPlayerService* service)
    : QDBusAbstractAdaptor(object), service_(service) {}

QString MprisPlayer::playbackStatus() const {
    return service_->playbackStatus();
}

QVariantMap MprisPlayer::metadata() const {
    return service_->metadata();
}

double MprisPlayer::volume() const {
    return service_->model()->volume();
}

void MprisPlayer::setVolume(double volume) {
    // Brings a volume from the bus into the model's range: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    service_->model()->setVolume(std::clamp(volume, 0.0, 1.0));
}

void MprisPlayer::Play() {
    // A repeated Play while sound is already wanted does not reach the model.
    if (!service_->model()->wantsSound()) {
        service_->model()->play();
    }
}

void MprisPlayer::Pause() {
    service_->model()->pause();
}

void MprisPlayer::PlayPause() {
    if (service_->model()->wantsSound()) {
        service_->model()->pause();
    } else {
        service_->model()->play();
    }
}

void MprisPlayer::Stop() {
    // Stop does the same as Pause, as the status knows only Playing and Stopped.
    service_->model()->pause();
}

}  // namespace platform
