/*
 * Connects the main window and its player to the desktop's media controls through a
 * MediaPlayerService. Play and pause call the window's button handlers, while volume goes straight
 * to the player control. In the other direction, the control's state, title and volume signals
 * call modelChanged, and the getters read current values from the control. The control can be
 * null, so its users check for it first.
 */
#include "app/desktop_player.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>

#include "app/TfrmMain.h"
#include "platform/application.h"
#include "platform/handler_guard.h"
#include "player/TWMP9.h"
#include "player/player_control.h"

namespace {
const QString kProductName = QStringLiteral("澜翎收音机");

// Panels show the program's icon by address: the installed one beside the
// program, or the one in the build. The program writes nothing for it.
QUrl iconFile() {
    const QFileInfo installed(
        QCoreApplication::applicationDirPath() +
        QStringLiteral("/../share/icons/hicolor/256x256/apps/lanling-radio.png"));
    if (installed.exists()) {
        // Resolves the ".." and any symbolic links, so the address names the real file.
        return QUrl::fromLocalFile(installed.canonicalFilePath());
    }
    const QFileInfo built(QStringLiteral(RADIO_ICON_BUILD_DIR "/256.png"));
    return built.exists() ? QUrl::fromLocalFile(built.filePath()) : QUrl();
}
}  // namespace

DesktopPlayer::DesktopPlayer(TfrmMain* window) : QObject(window), window_(window) {
    service_ = new platform::MediaPlayerService(this,
                                                {.busName = QStringLiteral("lanling_radio"),
                                                 .identity = kProductName,
                                                 .desktopEntry = QStringLiteral("lanling-radio")},
                                                this);
    // Without a published service the icon lookup and signal connections are skipped, and artUrl_
    // stays empty.
    if (!service_->isPublished()) {
        return;
    }
    artUrl_ = iconFile();
    if (player::PlayerControl* control = window_->WMP91->control()) {
        // Captures this, so the connections below also name it as context object: they end when it
        // is destroyed.
        const auto changed = [this] { service_->modelChanged(); };
        connect(control, &player::PlayerControl::stateChanged, this, changed);
        connect(control, &player::PlayerControl::titleChanged, this, changed);
        connect(control, &player::PlayerControl::volumeChanged, this, changed);
    }
}

void DesktopPlayer::play() {
    // The window guards only the button's signal connection, so this direct call to the handler
    // needs its own guard.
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
        // Rounds because a plain cast could lose a step: 0.29 * 100 falls just below 29 in binary
        // and would become 28.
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
