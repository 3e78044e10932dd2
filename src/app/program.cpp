#include "app/program.h"

#include <QIcon>
#include <QTimer>

#include "about/TForm2.h"
#include "app/TfrmMain.h"
#include "app/desktop_player.h"
#include "app/program_icon.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "platform/program_font.h"
#include "platform/session_bus.h"
#include "platform/tray/cool_tray_icon.h"
#include "player/TWMP9.h"

namespace app {

int runProgram(int argc, char** argv, const ProgramSetup& setup) {
    if (!platform::prepareDisplayPlatform()) {
        return 1;
    }
    platform::keepOffAbsentSessionBus();
    platform::FontSetUp fonts;
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("澜翎收音机V1.0"));
    app.setWindowIcon(programIcon());
    // Boxes and menus show Chinese too: they take the program's CJK face, not a
    // fallback that Qt would search for among every installed family.
    fonts.wait();
    app.setFont(platform::uiFont(12));

    // The main window is freed as the program ends, with everything it owns: its
    // components and the About window, whose Qt parent it is.
    struct MainWindow {
        ~MainWindow() { delete frmMain; }
    } mainWindow;
    TfrmMain* built = nullptr;
    auto failStartup = [&](const QString& className, const QString& message) {
        if (built == nullptr) {
            frmMain = nullptr;  // its construction failed half-way
        }
        // Nothing of the program but the box, which the skin still draws.
        if (frmMain != nullptr) {
            frmMain->hide();
            frmMain->CoolTrayIcon1->setIconVisible(false);
        }
        platform::Application::showStartupFailure(className, message);
        return 1;
    };
    try {
        built = new TfrmMain(setup);
        app.setMainWindow(frmMain);
        new TForm2(frmMain);
        // The player is loaded as the main window is first shown: a failure there
        // ends the start-up before the window is mapped, with the skin already on.
        frmMain->WMP91->prepareForShowing();
        if (setup.startupStep) {
            setup.startupStep("show");
        }
        frmMain->show();
        frmMain->activateWindow();  // the program comes to the front with the focus
    } catch (const platform::Exception& e) {
        return failStartup(e.className(), e.message());
    } catch (const std::exception& e) {
        return failStartup(QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()));
    }
    // On the session bus half a second after the start, off the path to the first
    // paint: media keys and the desktop's now-playing panels see the radio from then on.
    QTimer::singleShot(500, frmMain, [] { new DesktopPlayer(frmMain); });
    if (setup.started) {
        setup.started();
    }
    return app.exec();
}

}  // namespace app
