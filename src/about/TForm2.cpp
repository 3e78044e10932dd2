#include "about/TForm2.h"

#include <QFile>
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
    : TForm(owner,
            platform::FrameOptions{.minimizeBox = false, .sizeable = true, .scrollClient = true}),
      ui_(new Ui::Form2) {
    Form2 = this;
    // The window itself is as its description gives it from the start. Its
    // controls are built when it is first shown: measuring their texts loads two
    // faces of their own, which would delay the main window's first paint by
    // milliseconds, and most runs never open this window.
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("版本说明"));
    resize(306, 366);
    setProperty("Left", 907);
    setProperty("Top", 290);
    applyFormDescription();
}

void TForm2::buildControls() {
    if (controlsBuilt_) {
        return;
    }
    controlsBuilt_ = true;
    const QSize size = this->size();
    ui_->setupUi(this);
    resize(size);  // the description's size applies to a new window only
    loadBanner();
    ui_->spSkinLinkLabel2->setUrl(web_sites::downloadSite());
    ui_->spSkinLinkLabel5->setUrl(web_sites::newVersionPage());
    ui_->spSkinLinkLabel1->setUrl(web_sites::forum1());
    ui_->spSkinLinkLabel3->setUrl(web_sites::forum2());
    ui_->spSkinLinkLabel4->setUrl(web_sites::forum3());
    setProperty("Left", QVariant());  // it stays where the user left it
    setProperty("Top", QVariant());
    applyFormDescription();
    // Drawn at its own size from the top-left corner; the rows below the control
    // are cut off.
    // On a screen at 2x (or more) the drawing made at twice the size is taken, so
    // that the text stays sharp.
    if (ui_->Image1->devicePixelRatio() > 1) {
        QPixmap sharp(QStringLiteral(":/banner/banner@2x.jpg"));
        sharp.setDevicePixelRatio(2);
        ui_->Image1->setPixmap(sharp);
    } else {
        ui_->Image1->setPixmap(QPixmap(QStringLiteral(":/banner/banner.jpg")));
    }
    // A screen reader reads the banner by its notes.
    ui_->Image1->setAccessibleName(QStringLiteral("版本说明"));
    QFile notes(QStringLiteral(":/banner/banner.txt"));
    if (notes.open(QIODevice::ReadOnly)) {
        ui_->Image1->setAccessibleDescription(QString::fromUtf8(notes.readAll()).trimmed());
    }
}

void TForm2::setVisible(bool visible) {
    if (visible) {
        buildControls();  // before the window and its controls are shown together
    }
    TForm::setVisible(visible);
}

TForm2::~TForm2() {
    if (Form2 == this) {
        Form2 = nullptr;
    }
}
