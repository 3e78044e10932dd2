#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>

namespace platform {

class Exception;
class IconicBar;

// The application object: holds the title and reports the failures that end a
// handler (see handler_guard.h) in an error box captioned with the title, after
// which the loop goes on.
class Application : public QApplication {
    Q_OBJECT
  public:
    Application(int& argc, char** argv);
    ~Application() override;

    void setTitle(const QString& title);
    const QString& title() const { return title_; }

    // Shows the handler error box (one at a time: failures raised while a box is
    // up are dropped, so ticking timers cannot stack boxes).
    void showException(const Exception& e);
    void showException(const std::exception& e);

    // The last-resort report for a failure during start-up.
    static void showStartupFailure(const QString& className, const QString& message);

    static Application* instance() { return static_cast<Application*>(qApp); }

    // No taskbar button and no switcher entry for any window of the program: each
    // top-level window is marked so before every time it is mapped.
    void setToolWindowStyle();

    // Minimises the program as a whole: its windows are hidden and a small title
    // bar at the lower left of the screen stands for it until it is restored.
    void minimize();
    void restore();
    bool isMinimized() const { return !minimizedWindows_.isEmpty(); }

    // The window whose closing ends the program.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    QWidget* mainWindow() const { return mainWindow_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showErrorBox(const QString& message);

    QString title_;
    bool boxShown_ = false;
    bool toolWindowStyle_ = false;
    QWidget* mainWindow_ = nullptr;
    QList<QPointer<QWidget>> minimizedWindows_;
    IconicBar* iconicBar_ = nullptr;
};

// Picks the X11 platform plugin (XWayland under Wayland) unless the user chose one,
// because docking needs the global pointer and window placement. Returns false,
// after one line on stderr, when there is no display to connect to.
bool prepareDisplayPlatform();

}  // namespace platform
