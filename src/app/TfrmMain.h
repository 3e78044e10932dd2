/*
 * Joins the player, buttons, tray icon and skin to the docking logic. The constructor builds the
 * controls and components before connecting their handlers. Timer1's ticks then compare the
 * window's place with the pointer and switch Timer2, whose ticks park the window off the edge.
 */
#pragma once

#include <QPoint>
#include <QString>
#include <memory>

#include "app/docking.h"
#include "platform/form/form.h"

class QAction;
class QMenu;
class QPushButton;
class TWMP9;
namespace platform {
class TCoolTrayIcon;
class TTimer;
}  // namespace platform
namespace skin {
class TSkinData;
}
namespace app {
struct ProgramSetup;
}
namespace Ui {
class frmMain;
}

// The main window: owns every component of the running program and carries all
// of its handlers.
class TfrmMain : public platform::TForm {
    Q_OBJECT
  public:
    explicit TfrmMain(const app::ProgramSetup& setup, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Components, in the order they are created.
    TWMP9* WMP91 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    platform::TTimer* Timer1 = nullptr;
    platform::TTimer* Timer2 = nullptr;
    skin::TSkinData* SkinData1 = nullptr;
    platform::TCoolTrayIcon* CoolTrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;

    void Timer1Timer();
    void Timer2Timer();
    void FormCanResize(int& newWidth, int& newHeight, bool& resize);
    void Button1Click();
    void Button2Click();
    void FormCreate();
    void N1Click();
    void N2Click();
    void Button3Click();

  protected:
    QSize canResize(QSize proposed) override;
    void minimizeRequested() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createComponents(const app::ProgramSetup& setup);
    QString TopWindowNameAt(QPoint p) const;
    docking::Geometry dockingGeometry() const;
    // Returns early when the target equals pos(), so an idle tick leaves a title-bar drag alone; a
    // real move cancels the drag first.
    void moveByDocking(docking::Position p);

    std::unique_ptr<Ui::frmMain> ui_;
    // Fixed at construction: the setup's address, or the built-in one when that is empty.
    const QString stationAddress_;
};

// Cleared by the destructor only while it still points at that window.
extern TfrmMain* frmMain;
