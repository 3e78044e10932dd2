/*
 * Draws the player and turns host calls, clicks and engine reports into one playback state. Host
 * calls and clicks set that state here and tell MediaEngine what to open or close; the engine's
 * signals come back on the GUI thread through handlers that drop what is stale or unchanged.
 * setState refreshes buttons, accessible text and picture together, and stateText words the state
 * for the display, the screen reader and the signal alike. load must come before activate, and
 * after closeNoSave activate, setUrl and the play button do nothing.
 */
#include "player/player_control.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>

#include "platform/handler_guard.h"
#include "player/engine_loader.h"
#include "player/media_engine.h"
#include "player/player_widgets.h"

namespace player {

using engine::PlayState;
namespace {

// What drawing the time's figures in `figures` may touch: antialiased glyphs
// reach a pixel or so past their advance.
QRect timeInk(const QRect& figures) {
    // onPosition asks for a repaint of this area and paintEvent tests against it, so both must use
    // the same margin for the short repaint to work.
    constexpr int kBleed = 2;
    return figures.adjusted(-kBleed, 0, kBleed, 0);
}

// Part seconds are cut off, not rounded, and hours appear only once there are some: 125000 ms
// gives "02:05", 3725000 ms gives "1:02:05".
QString formatTime(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QColor stateColour(PlayState s) {
    switch (s) {
        case PlayState::Playing:
            return look::kGood;
        case PlayState::Connecting:
        case PlayState::Buffering:
        case PlayState::Reconnecting:
        case PlayState::NoSoundServer:
            return look::kBusy;
        case PlayState::Error:
            return look::kBad;
        case PlayState::Idle:
        case PlayState::Stopped:
            break;
    }
    return look::kDimText;
}

// The wish to hear the station stands from Listen (or play) until stop or close.
bool wantsSoundIn(PlayState s) {
    // Error is not among these, so after a failure the play button opens the address again instead
    // of stopping.
    return s == PlayState::Connecting || s == PlayState::Buffering || s == PlayState::Playing ||
           s == PlayState::Reconnecting || s == PlayState::NoSoundServer;
}

}  // namespace

PlayerControl* PlayerControl::create(QWidget* parent, QString* reason) {
    // Only looks for the module's file. One that is there but will not load still gives a control,
    // and the failure shows as an error state once an address is opened.
    if (!engineModulePresent()) {
        if (reason != nullptr) {
            *reason = QStringLiteral("the media engine is not installed");
        }
        return nullptr;
    }
    return new PlayerControl(parent);
}

PlayerControl::PlayerControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MediaPlayer"));
    // The skin leaves this subtree alone: the control keeps its own look.
    setProperty("skinExempt", true);
    // Qt no longer clears the area before painting, so paintEvent has to cover all of it; its
    // background gradient does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    engine_ = new MediaEngine(nullptr, this);
    // Each handler runs in the guard, as every handler of the program does.
    using platform::runGuarded;
    // The engine's reports reach its signals as queued calls on the thread that owns it, so these
    // handlers may touch widgets directly.
    connect(engine_, &MediaEngine::stateChanged, this, [this](PlayState s, const QString& detail) {
        runGuarded([&] { onState(s, detail); });
    });
    connect(engine_, &MediaEngine::retrying, this, [this](const QString& reason, int seconds) {
        runGuarded([&] { onRetrying(reason, seconds); });
    });
    // Passed on from signal to signal: no handler of this class runs, so there is nothing to
    // guard.
    connect(engine_, &MediaEngine::noted, this, &PlayerControl::noted);
    connect(engine_, &MediaEngine::bufferingProgress, this, [this](int percent) {
        runGuarded([&] {
            // The percentage is not part of what setState compares, so it is stored and repainted
            // here; stateText and the bar read it when painting.
            buffering_ = percent;
            update();
        });
    });
    connect(engine_, &MediaEngine::titleChanged, this,
            [this](const QString& t) { runGuarded([&] { onTitle(t); }); });
    connect(engine_, &MediaEngine::positionChanged, this,
            [this](qint64 ms) { runGuarded([&] { onPosition(ms); }); });

    playButton_ = new PlayButton(this);
    playButton_->setObjectName(QStringLiteral("PlayButton"));
    muteButton_ = new MuteButton(this);
    muteButton_->setObjectName(QStringLiteral("MuteButton"));
    volumeBar_ = new VolumeBar(this);
    volumeBar_->setObjectName(QStringLiteral("VolumeBar"));
    connect(playButton_, &QAbstractButton::clicked, this,
            platform::guarded(this, &PlayerControl::playClicked));
    // settings_.mute holds the truth, not the button: a click asks for the opposite, and setMuted
    // then sets the button's look.
    connect(muteButton_, &QAbstractButton::clicked, this,
            [this] { runGuarded([&] { setMuted(!settings_.mute); }); });
    connect(volumeBar_, &VolumeBar::valueChanged, this,
            [this](int percent) { runGuarded([&] { setVolume(percent); }); });
    setAccessibleName(QStringLiteral("播放器"));
    volumeBar_->setAccessibleName(QStringLiteral("音量"));
    // Both need the buttons made above and the state's initial values, so they come last.
    updateButtons();
    updateAccessibleText();
}

PlayerControl::~PlayerControl() {
    // The engine is a child object and would otherwise go only in the base class's destructor,
    // after this class's members are gone.
    closeNoSave();
}

bool PlayerControl::load(const PlayerSettings& settings) {
    if (loaded_) {
        return false;
    }
    loaded_ = true;
    // Stored before the bar is set: if the bar reports the new value back, setVolume finds it
    // equal to the stored one and stops there.
    settings_ = settings;
    volumeBar_->setValue(settings_.volume);
    engine_->setVolume(settings_.volume);
    engine_->setMuted(settings_.mute);
    muteButton_->setMuted(settings_.mute);
    layoutButtons();
    updateButtons();
    return true;
}

bool PlayerControl::activate() {
    if (!loaded_ || closed_) {
        return false;
    }
    show();
    return true;
}

void PlayerControl::closeNoSave() {
    if (closed_) {
        return;
    }
    // Set before the engine goes, so a second call, such as the destructor's after the host's,
    // returns at once instead of deleting again.
    closed_ = true;
    delete engine_;  // stops the stream; its thread ends at once
    // setVolume, setMuted and the two settings methods test this pointer and go on working without
    // an engine.
    engine_ = nullptr;
}

void PlayerControl::setUrl(const QString& url) {
    if (closed_) {
        return;
    }
    url_ = url;
    title_.clear();
    positionMs_ = 0;
    // No address leads to Idle. An address that is not to start by itself leads to Stopped, with
    // url_ kept for the play button; the previous stream is released either way.
    if (url_.isEmpty()) {
        engine_->close();
        setState(PlayState::Idle, {});
    } else if (settings_.autoStart) {
        openUrl();
    } else {
        engine_->close();
        setState(PlayState::Stopped, {});
    }
}

bool PlayerControl::setUiMode(const QString& mode, QString* error) {
    // A refused mode leaves the old one in force. "full" and "mini" are laid out and painted alike
    // here; only "none" hides the controls and the volume figure.
    if (mode != QLatin1String("full") && mode != QLatin1String("mini") &&
        mode != QLatin1String("none")) {
        if (error != nullptr) {
            *error = QStringLiteral("Unknown uiMode \"%1\".").arg(mode);
        }
        return false;
    }
    settings_.uiMode = mode;
    layoutButtons();
    update();
    return true;
}

void PlayerControl::close() {
    if (closed_) {
        return;
    }
    // Clearing the address sets this apart from the stop button: with nothing to open, the play
    // button is disabled as well.
    url_.clear();
    title_.clear();
    positionMs_ = 0;
    engine_->close();
    setState(PlayState::Idle, {});
}

void PlayerControl::setEngineSettings(const engine::SessionSettings& settings) {
    if (engine_ != nullptr) {
        engine_->setSettings(settings);
    }
}

void PlayerControl::setProxySource(std::function<engine::ProxySetup()> source) {
    if (engine_ != nullptr) {
        engine_->setProxySource(std::move(source));
    }
}

void PlayerControl::openUrl() {
    positionMs_ = 0;
    buffering_ = 0;
    // onRetrying ignores countdowns unless sound is wanted, so leaving Stopped or Error here is
    // what lets the new session's through.
    setState(PlayState::Connecting, {});
    engine_->open(url_);
}

// The display's own play/stop button: stop keeps the address so that play can
// open it again, as the built-in controls of a media player do.
void PlayerControl::playClicked() {
    if (closed_) {
        return;
    }
    // Also true while connecting or waiting to retry, so a click then gives up the attempt.
    if (wantsSoundIn(state_)) {
        engine_->close();
        setState(PlayState::Stopped, {});
    } else if (!url_.isEmpty()) {
        openUrl();
    }
}

bool PlayerControl::wantsSound() const {
    return wantsSoundIn(state_);
}

void PlayerControl::setVolume(int percent) {
    // Values outside the range are pulled to its ends: 130 becomes 100.
    percent = std::clamp(percent, 0, 100);
    // Ends the circle between bar and control: setValue below may raise valueChanged, which calls
    // back into here with the value already stored.
    if (percent == settings_.volume) {
        return;
    }
    settings_.volume = percent;
    volumeBar_->setValue(percent);
    if (engine_ != nullptr) {
        engine_->setVolume(percent);
    }
    update();
    emit volumeChanged(percent);
}

void PlayerControl::setMuted(bool muted) {
    // The volume stays as it was, so unmuting returns to the same level.
    settings_.mute = muted;
    muteButton_->setMuted(muted);
    volumeBar_->setDimmed(muted);
    updateButtons();
    if (engine_ != nullptr) {
        engine_->setMuted(muted);
    }
    update();
}

void PlayerControl::onState(PlayState state, const QString& detail) {
    // The engine only reports while the user wants sound; a stop or close has
    // already set the state here.
    if (wantsSoundIn(state_) || state_ == PlayState::Error) {
        setState(state, detail);
    }
}

void PlayerControl::setState(PlayState state, const QString& detail) {
    // Repeated reports stop here and cause no repaint or signal. Only state and detail are
    // compared, so a change of countdown or buffering percentage alone does not get past this
    // line.
    if (state == state_ && detail == detail_) {
        return;
    }
    // Both are stored before the calls below, which read them to word the buttons, the description
    // and the signal.
    state_ = state;
    detail_ = detail;
    updateButtons();
    updateAccessibleText();
    update();
    emit stateChanged(state_, stateText());
}

QString PlayerControl::stateText() const {
    switch (state_) {
        case PlayState::Idle:
            return QStringLiteral("就绪");
        case PlayState::Connecting:
            return QStringLiteral("正在连接…");
        case PlayState::Buffering:
            return QStringLiteral("正在缓冲 %1%").arg(buffering_);
        case PlayState::Playing:
            return QStringLiteral("正在播放");
        case PlayState::Reconnecting:
            // Without a reason there is nothing to put before the countdown, so a general text
            // stands in.
            if (detail_.isEmpty()) {
                return QStringLiteral("正在重新连接…");
            }
            // With the detail "连接中断", 2 seconds left gives "连接中断，2 秒后重试" and 0 gives "连接中断，正在重试…".
            return retryInSeconds_ > 0
                       ? QStringLiteral("%1，%2 秒后重试").arg(detail_).arg(retryInSeconds_)
                       : QStringLiteral("%1，正在重试…").arg(detail_);
        case PlayState::NoSoundServer:
            return QStringLiteral("没有声音服务，等待中…");
        case PlayState::Stopped:
            return QStringLiteral("已停止");
        case PlayState::Error:
            return QStringLiteral("错误：%1").arg(detail_);
    }
    return {};
}

void PlayerControl::updateButtons() {
    playButton_->setShowsStop(wantsSoundIn(state_));
    // Enabled when there is an address to open or something to stop.
    playButton_->setEnabled(!url_.isEmpty() || wantsSoundIn(state_));
    const QString play = wantsSoundIn(state_) ? QStringLiteral("停止") : QStringLiteral("播放");
    const QString mute = settings_.mute ? QStringLiteral("取消静音") : QStringLiteral("静音");
    playButton_->setToolTip(play);
    playButton_->setAccessibleName(play);
    muteButton_->setToolTip(mute);
    muteButton_->setAccessibleName(mute);
}

// What the status line shows, as text for a screen reader: the state, the title
// and the time.
void PlayerControl::updateAccessibleText() {
    QStringList parts{stateText()};
    if (!title_.isEmpty()) {
        parts << title_;
    }
    // The display keeps a dimmed time when no sound is wanted; the description leaves it out.
    if (wantsSoundIn(state_)) {
        parts << formatTime(positionMs_);
    }
    setAccessibleDescription(parts.join(QStringLiteral("，")));
}

void PlayerControl::resizeEvent(QResizeEvent*) {
    layoutButtons();
}

void PlayerControl::layoutButtons() {
    // Hidden controls still get their geometry, so they are in place when a later mode shows them.
    const bool controls = settings_.uiMode != QLatin1String("none");
    const int y = height() - 32;
    playButton_->setGeometry(8, y, 28, 28);
    muteButton_->setGeometry(42, y + 3, 22, 22);
    // Leaves 40 pixels at the right for the volume figure that paintEvent draws: at a width of 300
    // the bar runs from 68 to 260 and the figure's box starts at 262.
    volumeBar_->setGeometry(68, y + 3, width() - 68 - 40, 22);
    playButton_->setVisible(controls);
    muteButton_->setVisible(controls);
    volumeBar_->setVisible(controls);
}

QRect PlayerControl::timeRect() const {
    // Measured with the font paintEvent draws the time in; the two must stay the same. The right
    // edge stands 8 pixels from the border, so longer figures grow to the left.
    const int w = QFontMetrics(look::font(12)).horizontalAdvance(formatTime(positionMs_));
    return QRect(width() - 8 - w, 4, w, 18);
}

void PlayerControl::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Laid out over the whole widget even when only a part is repainted, so the gradient in that
    // part matches its surroundings.
    const QRect r = rect();
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, look::kBackgroundTop);
    bg.setColorAt(1, look::kBackgroundBottom);
    p.fillRect(r, bg);
    p.setPen(look::kBorder);
    // QPainter's outline reaches one pixel beyond the rectangle's size at the right and bottom, so
    // it is drawn one smaller to stay inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));

    // Status line, above kStatusLineHeight: a lamp, the state, the elapsed time.
    const QColor lamp = stateColour(state_);
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    p.drawEllipse(QPointF(12, 13), 3.5, 3.5);
    const QFont small = look::font(12);
    p.setFont(small);
    const QRect time = timeRect();
    p.setPen(wantsSoundIn(state_) ? look::kText : look::kDimText);
    p.drawText(time, Qt::AlignVCenter, formatTime(positionMs_));
    // The event's rectangle encloses all pending updates, so a change elsewhere makes it larger
    // and the full painting goes on. The time has to be drawn before this test.
    if (timeInk(time).contains(event->rect())) {
        return;  // the figures alone changed: the rest is clipped away anyway
    }
    p.setPen(state_ == PlayState::Error ? look::kBad : look::kText);
    // Ends 6 pixels short of the time: at a width of 300 with figures 30 wide, the text runs from
    // 21 to 256 and the time starts at 262.
    const QRect stateRect(21, 4, r.width() - 21 - time.width() - 14, 18);
    p.drawText(stateRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(small).elidedText(stateText(), Qt::ElideRight, stateRect.width()));

    // The stream's title, or the address while it has none.
    const QRect titleRect(8, kStatusLineHeight, r.width() - 16, 20);
    QString line = title_;
    QColor lineColour = look::kAccent;
    if (line.isEmpty()) {
        line = url_.isEmpty() ? QStringLiteral("未打开媒体") : QUrl(url_).host();
        lineColour = look::kDimText;
    }
    const QFont big = look::font(13, !title_.isEmpty());
    p.setFont(big);
    p.setPen(lineColour);
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(big).elidedText(line, Qt::ElideRight, titleRect.width()));

    // A thin bar under the title: buffering progress, full while playing.
    const QRectF bar(8, 47, r.width() - 16, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x0e, 0x15));
    p.drawRoundedRect(bar, 1.5, 1.5);
    int fill = 0;
    if (state_ == PlayState::Buffering) {
        fill = buffering_;
    } else if (state_ == PlayState::Playing) {
        fill = 100;
    }
    if (fill > 0) {
        QRectF done = bar;
        // At a width of 300 the bar is 284 wide, so 40 percent fills 113.6 pixels.
        done.setWidth(bar.width() * fill / 100.0);
        p.setBrush(state_ == PlayState::Playing ? look::kGood : look::kBusy);
        p.drawRoundedRect(done, 1.5, 1.5);
    }

    // The volume figure beside the bar.
    if (settings_.uiMode != QLatin1String("none")) {
        p.setFont(small);
        p.setPen(settings_.mute ? look::kDimText : look::kText);
        const QRect volumeRect(r.width() - 38, r.height() - 29, 32, 22);
        p.drawText(volumeRect, Qt::AlignVCenter | Qt::AlignRight,
                   settings_.mute ? QStringLiteral("静音") : QString::number(settings_.volume));
    }
}

void PlayerControl::onRetrying(const QString& reason, int seconds) {
    // A countdown must not bring a stopped or failed player back to Reconnecting.
    if (!wantsSoundIn(state_)) {
        return;
    }
    // A tick of the same countdown changes neither state nor detail, so setState would drop it.
    // The new seconds are shown and announced here, with only the status line repainted.
    if (state_ == PlayState::Reconnecting && detail_ == reason) {
        if (seconds != retryInSeconds_) {
            retryInSeconds_ = seconds;
            update(0, 0, width(), kStatusLineHeight);
            updateAccessibleText();
            emit stateChanged(state_, stateText());
        }
        return;
    }
    // Stored first, because setState sends out stateText, which already contains the seconds.
    retryInSeconds_ = seconds;
    setState(PlayState::Reconnecting, reason);
}

void PlayerControl::onTitle(const QString& t) {
    if (t != title_) {
        title_ = t;
        update();
        updateAccessibleText();
        emit titleChanged(title_);
    }
}

void PlayerControl::onPosition(qint64 ms) {
    // The time is shown in whole seconds: it is drawn again only when the
    // figure changes, and only where it stands.
    if (ms / 1000 == positionMs_ / 1000) {
        positionMs_ = ms;
        return;
    }
    // timeRect measures the time held in positionMs_, so the old width has to be taken before the
    // new value is stored.
    const int widthBefore = timeRect().width();
    positionMs_ = ms;
    // The figures alone, unless their width moves the state's text too.
    const QRect figures = timeRect();
    // Going from "59:59" to "1:00:00" widens the figures and leaves the state's text less room, so
    // the whole status line is repainted.
    update(figures.width() == widthBefore ? timeInk(figures)
                                          : QRect(0, 0, width(), kStatusLineHeight));
    // Only a screen reader reads the time from the description: without
    // one, the next second's tick brings it up to date when one comes.
    if (QAccessible::isActive()) {
        updateAccessibleText();
    }
}

}  // namespace player
