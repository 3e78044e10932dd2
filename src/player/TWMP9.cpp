/*
 * Hosts a media control inside a widget and turns its status codes into exceptions. Control moves
 * through creation, loading and activation, each guarded so that it takes effect once. Showing the
 * widget runs loading and activation, while writing the address, fetching an interface or closing
 * runs loading alone. Commands then pass through the nested host object, which forwards them to
 * the control and keeps the description of a failure for the exception. The control must exist
 * before any of these steps; otherwise loading raises.
 */
#include "player/TWMP9.h"

#include <utility>

#include "platform/desktop_proxy.h"
#include "platform/exception.h"
#include "platform/handler_guard.h"
#include "player/control_data.h"
#include "player/player_control.h"

using player::HResult;
using player::PlayerControl;

namespace {

constexpr int kScreenPpi = 96;

QString statusText(HResult status) {
    switch (status) {
        case player::kClassNotRegistered:
            return QStringLiteral("Class not registered");
        case player::kNoInterface:
            return QStringLiteral("No such interface supported");
        case player::kInvalidArg:
            return QStringLiteral("The parameter is incorrect");
        case player::kMemberNotFound:
            return QStringLiteral("Member not found");
        case player::kTypeMismatch:
            return QStringLiteral("Type mismatch");
        case player::kUnexpected:
            return QStringLiteral("Catastrophic failure");
        default:
            return QStringLiteral("Unspecified error");
    }
}

// A failing status: with the control's own description an EOleException,
// otherwise an EOleSysError with the system's text for the status.
[[noreturn]] void raiseStatus(HResult status, const QString& description) {
    if (!description.isEmpty()) {
        throw platform::EOleException(description, status);
    }
    throw platform::EOleSysError(statusText(status), status);
}

}  // namespace

// The control as a host reaches it: properties by member id with variant values,
// the core interface, and status codes with a description for failures.
class TWMP9::Host : public player::PlayerDispatch, public player::PlayerCore {
  public:
    explicit Host(PlayerControl* control) : control_(control) {}

    // The description is cleared first, so a failure here never carries text left by an earlier
    // call. A closed control refuses every member id, even unknown ones.
    HResult putProperty(int dispId, const QVariant& value) override {
        errorInfo.clear();
        if (control_->isClosed()) {
            errorInfo = QStringLiteral("The player has been closed.");
            return player::kUnexpected;
        }
        switch (dispId) {
            case player::kDispUrl:
                if (!value.canConvert<QString>()) {
                    return player::kTypeMismatch;
                }
                control_->setUrl(value.toString());
                return player::kOk;
            case player::kDispUiMode:
                // No type check precedes this one: a value without a string form arrives as an
                // empty string, and the control decides whether to accept it.
                return control_->setUiMode(value.toString(), &errorInfo) ? player::kOk
                                                                         : player::kInvalidArg;
            default:
                return player::kMemberNotFound;
        }
    }

    HResult close() override {
        control_->close();
        return player::kOk;
    }

    QString errorInfo;

  private:
    PlayerControl* control_;
};

TWMP9UrlProperty& TWMP9UrlProperty::operator=(const QString& url) {
    owner_->setURL(url);
    return *this;
}

TWMP9::TWMP9(QWidget* parent) : QWidget(parent) {
    // The hosted control draws its own interface; the skin leaves the area alone.
    setProperty("skinExempt", true);
}

// Delegating means the object counts as constructed before create() runs, so if create() throws,
// the destructor still runs and releases whatever control was made.
TWMP9::TWMP9(QWidget* parent, const player::PlayerSetup& setup) : TWMP9(parent) {
    create(setup);
}

TWMP9::~TWMP9() {
    // Release: close without saving, which ends any playback, then free.
    if (control_ != nullptr) {
        control_->closeNoSave();
        defaultInterface_ = nullptr;
        delete control_;
        control_ = nullptr;
    }
}

void TWMP9::create(const player::PlayerSetup& setup) {
    if (control_ != nullptr) {
        return;
    }
    // Replaces anything given earlier through setControlData(), so other bytes take effect only if
    // set after create() and before the first load.
    if (setup.controlData) {
        controlData_ = *setup.controlData;
    } else {
        const auto& stored = player::storedControlData();
        controlData_ = QByteArray(reinterpret_cast<const char*>(stored.data()),
                                  static_cast<qsizetype>(stored.size()));
    }
    QString reason;
    control_ = setup.engineAvailable ? PlayerControl::create(this, &reason) : nullptr;
    if (control_ == nullptr) {
        raiseStatus(player::kClassNotRegistered, {});
    }
    host_ = std::make_unique<Host>(control_);
    control_->setGeometry(0, 0, 245, 89);
    control_->hide();
    control_->setEngineSettings(setup.engineSettings);
    control_->setProxySource(setup.proxySetup ? setup.proxySetup : platform::readDesktopProxy);
    // Called last, so the callback receives a control that has its host, engine settings and proxy
    // source but has not loaded its saved state.
    if (setup.controlCreated) {
        setup.controlCreated(control_);
    }
}

// Loading: the held saved state goes to the control once, and is then let go.
void TWMP9::loadControl() {
    if (loaded_) {
        return;
    }
    if (control_ == nullptr) {
        raiseStatus(player::kClassNotRegistered, {});
    }
    // Set before the work, so a load that fails raises once and is not tried again; later calls
    // return at once.
    loaded_ = true;
    const QByteArray block = std::exchange(controlData_, {});
    const auto data = player::readControlData(block);
    if (!data) {
        // The cast yields a negative status, -2147024883, in keeping with failures being below
        // zero.
        throw platform::EOleSysError(QStringLiteral("Invalid data"), static_cast<int>(0x8007000D));
    }
    const player::ControlSettings s = player::controlSettings(*data);
    player::PlayerSettings settings;
    settings.autoStart = s.autoStart;
    settings.volume = s.volume;
    settings.mute = s.mute;
    settings.uiMode = s.uiMode;
    settings.rate = s.rate;
    if (!control_->load(settings)) {
        raiseStatus(player::kUnexpected, {});
    }
    // An inch is 2540 HIMETRIC, so at 96 pixels per inch a width of 6482 gives 6482 * 96 / 2540 =
    // 244.99, rounded to 245 pixels.
    control_->resize(player::himetricToPixels(data->extentWidth, kScreenPpi),
                     player::himetricToPixels(data->extentHeight, kScreenPpi));
}

// Activation: the control takes over the player area.
void TWMP9::activateControl() {
    // Relies on loadControl() having run, since that raises when there is no control. The flag is
    // set only on success, so a failed activation is tried again at the next showing.
    if (active_) {
        return;
    }
    if (!control_->activate()) {
        throw platform::EOleError(QStringLiteral("OLE control activation failed"));
    }
    active_ = true;
}

void TWMP9::prepareForShowing() {
    loadControl();
    activateControl();
}

void TWMP9::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Exceptions must not travel through Qt's event delivery, hence the guard. After
    // prepareForShowing() has succeeded, both calls return immediately.
    platform::runGuarded([this] {
        loadControl();
        activateControl();
    });
}

void TWMP9::setURL(const QString& url) {
    loadControl();
    const HResult status = dispatch()->putProperty(player::kDispUrl, QVariant(url));
    if (status != player::kOk) {
        raiseStatus(status, host_->errorInfo);
    }
}

IWMPPlayer4* TWMP9::DefaultInterface() {
    if (defaultInterface_ == nullptr) {
        loadControl();
        if (host_ == nullptr) {
            throw platform::EIntfCastError(QStringLiteral("Interface not supported"));
        }
        defaultInterface_ = host_.get();
    }
    return defaultInterface_;
}

player::PlayerDispatch* TWMP9::dispatch() {
    loadControl();
    return host_.get();
}

QString TWMP9::errorInfo() const {
    return host_ != nullptr ? host_->errorInfo : QString();
}

void TWMP9::close() {
    const HResult status = DefaultInterface()->close();
    // Only negative values are failures; a positive status such as kFalse passes as success.
    if (status < 0) {
        throw platform::EOleException(host_->errorInfo, status);
    }
}
