#pragma once

#include <memory>

#include "platform/form/form.h"

namespace Ui {
class Form2;
}

// The About window: version notes and links, shown modally by the About button.
class TForm2 : public platform::TForm {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* owner);
    ~TForm2() override;

    // Builds the window's controls from its description; done by the first
    // showing, and by anything that needs them before it.
    void buildControls();
    void setVisible(bool visible) override;

  private:
    std::unique_ptr<Ui::Form2> ui_;
    bool controlsBuilt_ = false;
};

extern TForm2* Form2;
