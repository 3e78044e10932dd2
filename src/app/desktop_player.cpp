#include "app/desktop_player.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <cmath>

#include "app/TfrmMain.h"
#include "app/program_icon.h"
#include "platform/application.h"
#include "platform/handler_guard.h"
#include "player/TWMP9.h"
#include "player/player_control.h"

namespace {
const QString kProductName = QStringLiteral("澜翎收音机");

// Panels show the program's icon by address: a copy in the user's cache.
QUrl iconFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        return {};
    }
    const QString path = QDir(dir).filePath(QStringLiteral("lanling-radio.png"));
    if (!programIcon().pixmap(256).save(path, "PNG")) {
        return {};
    }
    return QUrl::fromLocalFile(path);
}
}  // namespace

DesktopPlayer::DesktopPlayer(TfrmMain* window) : QObject(window), window_(window) {
    service_ = new platform::MediaPlayerService(this,
                                                {.busName = QStringLiteral("lanling_radio"),
                                                 .identity = kProductName,
                                                 .desktopEntry = QStringLiteral("lanling-radio")},
                                                this);
    if (!service_->isPublished()) {
        return;
    }
    artUrl_ = iconFile();
    if (player::PlayerControl* control = window_->WMP91->control()) {
        const auto changed = [this] { service_->modelChanged(); };
        connect(control, &player::PlayerControl::stateChanged, this, changed);
        connect(control, &player::PlayerControl::titleChanged, this, changed);
        connect(control, &player::PlayerControl::volumeChanged, this, changed);
    }
}

void DesktopPlayer::play() {
    platform::runGuarded([this] { window_->Button1Click(); });
}

void DesktopPlayer::pause() {
    platform::runGuarded([this] { window_->Button2Click(); });
}

bool DesktopPlayer::wantsSound() const {
    const player::PlayerControl* control = window_->WMP91->control();
    return control != nullptr && control->wantsSound();
}

QString DesktopPlayer::title() const {
    const player::PlayerControl* control = window_->WMP91->control();
    const QString t = control != nullptr ? control->title() : QString();
    return t.isEmpty() ? kProductName : t;
}

QUrl DesktopPlayer::artUrl() const {
    return artUrl_;
}

double DesktopPlayer::volume() const {
    const player::PlayerControl* control = window_->WMP91->control();
    return control != nullptr ? control->volume() / 100.0 : 0.0;
}

void DesktopPlayer::setVolume(double volume) {
    if (player::PlayerControl* control = window_->WMP91->control()) {
        control->setVolume(static_cast<int>(std::lround(volume * 100)));
    }
}

void DesktopPlayer::raise() {
    // A parked window stays where it is: its strip still brings it out under the
    // pointer.
    auto* app = platform::Application::instance();
    if (app->isMinimized()) {
        app->restore();
    }
    window_->raise();
    window_->activateWindow();
}
