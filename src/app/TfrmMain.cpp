#include "app/TfrmMain.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

#include "about/TForm2.h"
#include "about/web_sites.h"
#include "app/docking.h"
#include "app/form_rules.h"
#include "app/program.h"
#include "app/program_icon.h"
#include "platform/application.h"
#include "platform/desktop.h"
#include "platform/exception.h"
#include "platform/handler_guard.h"
#include "platform/shell.h"
#include "platform/timer.h"
#include "platform/tray/cool_tray_icon.h"
#include "player/TWMP9.h"
#include "player/station.h"
#include "skin/skin_data.h"
#include "ui_frmMain.h"

TfrmMain* frmMain = nullptr;

namespace {
constexpr int kDockingTickMs = 50;

// The skin engine's stored settings, with the built-in skin.
void loadSkinData(skin::TSkinData* skin, const app::ProgramSetup& setup) {
    skin->Active = true;
    skin->DisableTag = 99;
    skin->SkinControls = skin::defaultSkinControls();
    skin->Skin3rd = skin::defaultSkin3rd();
    skin->SkinFile.clear();
    skin->SkinFormtype = skin::TSkinFormtype::sfMainform;
    skin->MenuUpdate = true;
    skin->SkinStream = skin::builtinSkinStream();
    if (setup.adjustSkin) {
        setup.adjustSkin(skin->SkinStream);
    }
    skin->Loaded();
}
}  // namespace

TfrmMain::TfrmMain(const app::ProgramSetup& setup, QWidget* parent)
    : TForm(parent, platform::FrameOptions{.minimizeBox = true, .sizeable = true},
            Qt::WindowStaysOnTopHint),
      ui_(new Ui::frmMain),
      stationAddress_(setup.stationAddress.isEmpty() ? player::builtInStationAddress()
                                                     : setup.stationAddress) {
    frmMain = this;
    if (setup.startupStep) {
        setup.startupStep("create");
    }
    ui_->setupUi(this);
    WMP91 = ui_->WMP91;
    WMP91->create(setup.player);
    Button1 = ui_->Button1;
    Button2 = ui_->Button2;
    Button3 = ui_->Button3;
    createComponents(setup);
    applyFormDescription();
    // Docking parks the window partly off screen, which window managers allow
    // only for dock windows; the type must be set before the window is mapped.
    platform::desktop::makeDockWindow(this);

    connect(Button1, &QPushButton::clicked, this, platform::guarded(this, &TfrmMain::Button1Click));
    connect(Button2, &QPushButton::clicked, this, platform::guarded(this, &TfrmMain::Button2Click));
    connect(Button3, &QPushButton::clicked, this, platform::guarded(this, &TfrmMain::Button3Click));
    FormCreate();
}

TfrmMain::~TfrmMain() {
    if (frmMain == this) {
        frmMain = nullptr;
    }
}

void TfrmMain::createComponents(const app::ProgramSetup& setup) {
    Timer1 = new platform::TTimer(this, QStringLiteral("Timer1"), kDockingTickMs);
    connect(Timer1, &platform::TTimer::timer, this,
            platform::guarded(this, &TfrmMain::Timer1Timer));
    Timer2 = new platform::TTimer(this, QStringLiteral("Timer2"), kDockingTickMs);
    connect(Timer2, &platform::TTimer::timer, this,
            platform::guarded(this, &TfrmMain::Timer2Timer));
    SkinData1 = new skin::TSkinData(this, QStringLiteral("SkinData1"));
    loadSkinData(SkinData1, setup);
    // The icon enters the notification area here, complete with picture and tooltip,
    // before the main window is shown.
    CoolTrayIcon1 = new platform::TCoolTrayIcon(this, QStringLiteral("CoolTrayIcon1"),
                                                {.hint = QStringLiteral("澜翎收音机"),
                                                 .icon = programIcon(),
                                                 .iconVisible = true,
                                                 .leftPopup = true});
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("退出程序"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("查看新版"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N1, &QAction::triggered, this, platform::guarded(this, &TfrmMain::N1Click));
    connect(N2, &QAction::triggered, this, platform::guarded(this, &TfrmMain::N2Click));
    CoolTrayIcon1->setPopupMenu(PopupMenu1);
}

void TfrmMain::FormCreate() {
    platform::Application::instance()->setToolWindowStyle();
}

void TfrmMain::FormCanResize(int& newWidth, int& newHeight, bool& resize) {
    const ProposedSize result = formCanResize({newWidth, newHeight, resize});
    newWidth = result.width;
    newHeight = result.height;
    resize = result.resize;
}

QSize TfrmMain::canResize(QSize proposed) {
    int w = proposed.width();
    int h = proposed.height();
    bool resize = true;
    FormCanResize(w, h, resize);
    return resize ? QSize(w, h) : size();
}

void TfrmMain::minimizeRequested() {
    platform::Application::instance()->minimize();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, also from inside a modal loop.
    TForm::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::exit(0);
    }
}

void TfrmMain::Timer1Timer() {
    const docking::WatcherResult result = docking::watcherTick(
        dockingGeometry(), platform::desktop::primaryScreenWidth(), Timer2->enabled(), [this] {
            // A window held by its title bar is under the pointer, also where a
            // quick pull has the pointer ahead of the window for a moment.
            if (isDragging()) {
                return true;
            }
            const std::optional<QPoint> pointer = platform::desktop::pointerPos();
            return pointer && TopWindowNameAt(*pointer) == objectName();
        });
    Timer2->setEnabled(result.hiderEnabled);
    moveByDocking(result.position);
}

void TfrmMain::Timer2Timer() {
    moveByDocking(docking::hiderTick(dockingGeometry(), platform::desktop::primaryScreenWidth()));
}

docking::Geometry TfrmMain::dockingGeometry() const {
    const QRect r = platform::desktop::outerRect(this);
    return {r.x(), r.y(), r.width(), r.height()};
}

void TfrmMain::moveByDocking(docking::Position p) {
    const QPoint target(p.left, p.top);
    if (target == pos()) {
        return;
    }
    // A title-bar drag in progress ends here instead of pulling the window back.
    cancelDrag();
    platform::desktop::moveWindow(this, target);
}

void TfrmMain::Button1Click() {
    WMP91->URL = stationAddress_;
}

void TfrmMain::Button2Click() {
    WMP91->close();
}

void TfrmMain::N1Click() {
    frmMain->close();
}

void TfrmMain::N2Click() {
    // The page opens in the browser named here; a desktop without a program of that
    // name opens it with its default handler, so that the item never does nothing.
    const QString page = web_sites::newVersionPage();
    if (!platform::shell::startProgram(QStringLiteral("IEXPLORE.EXE"), {page}) &&
        !platform::shell::openAddress(page)) {
        platform::shell::reportFailure(this, page);
    }
}

void TfrmMain::Button3Click() {
    Form2->showModal();
}

QString TfrmMain::TopWindowNameAt(QPoint p) const {
    // The hit may be a native child of a window; its top-level names it. Popup
    // menus and the About window are top-levels of their own.
    const QWidget* w = platform::desktop::topLevelAt(p);
    return w != nullptr ? w->window()->objectName() : QString();
}
