#include <QIcon>
#include <QTimer>

#include "about/TForm2.h"
#include "app/TfrmMain.h"
#include "app/program_icon.h"
#include "app/test_hooks.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "platform/program_font.h"

int main(int argc, char** argv) {
    if (!platform::prepareDisplayPlatform()) {
        return 1;
    }
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("澜翎收音机V1.0"));
    app.setWindowIcon(programIcon());
    // Boxes and menus show Chinese too: they take the program's CJK face, not a
    // fallback that Qt would search for among every installed family.
    app.setFont(platform::uiFont(12));

    // The windows are destroyed in the reverse order of their creation: the About
    // window first, then the main window with all its components.
    struct Windows {
        ~Windows() {
            delete Form2;
            delete frmMain;
        }
    } windows;
    TfrmMain* built = nullptr;
    auto failStartup = [&](const QString& className, const QString& message) {
        if (built == nullptr) {
            frmMain = nullptr;  // its construction failed half-way
        } else {
            frmMain->hide();
        }
        platform::Application::showStartupFailure(className, message);
        return 1;
    };
    try {
        built = new TfrmMain;
        app.setMainWindow(frmMain);
        new TForm2(frmMain);
        if (testFault("showfail")) {
            // A failure as the main window is first shown, before it is mapped (as
            // when its player cannot be loaded), with the skin already on.
            throw platform::EOleSysError(QStringLiteral("Unspecified error"), -2147467259);
        }
        frmMain->show();
        frmMain->activateWindow();  // the program comes to the front with the focus
    } catch (const platform::Exception& e) {
        return failStartup(e.className(), e.message());
    } catch (const std::exception& e) {
        return failStartup(QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()));
    }
    if (testFault("closeWhileModal")) {
        // Closes the main window from code once the About window runs its modal loop.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (Form2 != nullptr && Form2->isModalShowing()) {
                frmMain->close();
            }
        });
        poll->start(200);
    }
    return app.exec();
}
