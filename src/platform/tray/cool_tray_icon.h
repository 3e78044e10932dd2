#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

namespace platform {

// The notification-area icon of the program, configured once from its settings.
// Presses on it open its popup menu at the pointer, on the press; it has no click
// action of its own. When the tray host goes away and comes back, the icon
// returns with the same picture and tooltip.
class TCoolTrayIcon : public QObject {
    Q_OBJECT
  public:
    struct Settings {
        QString hint;             // tooltip, cut to what the tray takes
        QIcon icon;               // the picture
        bool iconVisible = true;  // in the notification area from construction on
        bool leftPopup = false;   // the left button opens the menu as well as the right
        bool enabled = true;      // presses are acted on
        bool showHint = true;     // the tooltip is shown
    };

    TCoolTrayIcon(QObject* owner, const QString& name, const Settings& settings);
    ~TCoolTrayIcon() override;

    // The menu that presses open; it is not owned.
    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return popupMenu_; }

    QString toolTip() const;
    bool isIconVisible() const;
    void setIconVisible(bool visible);

    // Opens the popup menu with its left edge at the pointer; returns at once.
    void popupAtCursor();

  private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    Settings settings_;
    QSystemTrayIcon* icon_ = nullptr;
    QPointer<QMenu> popupMenu_;
};

}  // namespace platform
