#include "platform/tray/cool_tray_icon.h"

#include <QCursor>
#include <QMenu>

#include "platform/tray/tooltip.h"

namespace platform {

TCoolTrayIcon::TCoolTrayIcon(QObject* owner, const QString& name, const Settings& settings)
    : QObject(owner), settings_(settings) {
    setObjectName(name);
    // The tray widget is a window of its own with no parent, so a window-modal
    // dialog over the main window leaves it taking presses.
    icon_ = new QSystemTrayIcon(this);
    icon_->setObjectName(name + QStringLiteral("Icon"));
    icon_->setIcon(settings_.icon);
    if (settings_.showHint) {
        icon_->setToolTip(tray::cutTooltip(settings_.hint));
    }
    // Both buttons go through onActivated, so the menu opens the same way for each
    // and only on the press.
    connect(icon_, &QSystemTrayIcon::activated, this, &TCoolTrayIcon::onActivated);
    // Qt docks the icon again by itself when a tray host (re)appears.
    icon_->setVisible(settings_.iconVisible);
}

TCoolTrayIcon::~TCoolTrayIcon() {
    // Out of the notification area before anything it refers to goes.
    icon_->hide();
}

void TCoolTrayIcon::setPopupMenu(QMenu* menu) {
    popupMenu_ = menu;
    // The menu is handed to Qt as well, for the notification areas that show an
    // item's menu themselves on the right button rather than telling the program
    // (Xfce's panel does): Qt publishes it to them over the session bus. In an
    // XEmbed tray Qt opens that same menu at the press, and onActivated then
    // finds it open already.
    icon_->setContextMenu(settings_.enabled ? menu : nullptr);
}

QString TCoolTrayIcon::toolTip() const {
    return icon_->toolTip();
}

void TCoolTrayIcon::setIconVisible(bool visible) {
    icon_->setVisible(visible);
}

bool TCoolTrayIcon::isIconVisible() const {
    return icon_->isVisible();
}

void TCoolTrayIcon::popupAtCursor() {
    if (popupMenu_ == nullptr || popupMenu_->isVisible()) {
        return;
    }
    popupMenu_->popup(QCursor::pos());
}

void TCoolTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!settings_.enabled) {
        return;
    }
    const bool opens = reason == QSystemTrayIcon::Context ||
                       (reason == QSystemTrayIcon::Trigger && settings_.leftPopup);
    if (opens) {
        popupAtCursor();
    }
}

}  // namespace platform
