#include "about/TForm2.h"

#include "ui_Form2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner)
    : FramedWindow(
          owner,
          platform::FrameOptions{.minimizeBox = false, .sizeable = true, .scrollClient = true}),
      ui_(new Ui::Form2) {
    Form2 = this;
    ui_->setupUi(this);
    applyFormDescription();
}

TForm2::~TForm2() {
    delete ui_;
    if (Form2 == this) {
        Form2 = nullptr;
    }
}
