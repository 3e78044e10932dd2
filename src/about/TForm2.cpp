#include "about/TForm2.h"

#include <QLabel>
#include <QPixmap>

#include "about/web_sites.h"
#include "platform/link_label.h"
#include "ui_Form2.h"

TForm2* Form2 = nullptr;

static void loadBanner() {
    Q_INIT_RESOURCE(banner);  // the resource lives in a static library
}

TForm2::TForm2(QWidget* owner)
    : FramedWindow(
          owner,
          platform::FrameOptions{.minimizeBox = false, .sizeable = true, .scrollClient = true}),
      ui_(new Ui::Form2) {
    Form2 = this;
    ui_->setupUi(this);
    loadBanner();
    ui_->spSkinLinkLabel2->setUrl(web_sites::downloadSite());
    ui_->spSkinLinkLabel5->setUrl(web_sites::newVersionPage());
    ui_->spSkinLinkLabel1->setUrl(web_sites::forum1());
    ui_->spSkinLinkLabel3->setUrl(web_sites::forum2());
    ui_->spSkinLinkLabel4->setUrl(web_sites::forum3());
    applyFormDescription();
}

void TForm2::showEvent(QShowEvent* event) {
    // The picture is decoded when the window is first shown, not while the
    // program starts: most runs never open this window.
    if (ui_->Image1->pixmap().isNull()) {
        // Drawn at its own size from the top-left corner; the rows below the
        // control are cut off.
        ui_->Image1->setPixmap(QPixmap(QStringLiteral(":/banner/banner.jpg")));
    }
    FramedWindow::showEvent(event);
}

TForm2::~TForm2() {
    if (Form2 == this) {
        Form2 = nullptr;
    }
}
