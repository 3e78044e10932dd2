#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "skin/skin_kinds.h"
#include "skin/skin_reader.h"

class QMenu;
class QWidget;

namespace skin {

class SkinFramePainter;

// Which windows the skin serves.
enum class TSkinFormtype { sfOnlyThisForm, sfMainform, sfDialog };

struct SkinSettings {
    int disableTag = 99;
    std::vector<ControlKind> controls = defaultSkinControls();
    QStringList skin3rd = defaultSkin3rd();
    TSkinFormtype formtype = TSkinFormtype::sfMainform;
    QPointer<QWidget> ownForm;  // the window that owns the settings
};

// Skins the program's windows and menus as they appear: a top-level window on
// its first showing or activation (frame, title bar and the controls of the
// skinned kinds), a message box as it is built, and every menu as it opens.
// Controls whose "Tag" property leaves the disable tag when divided by 100 keep
// their look, and so does any widget under a root marked "skinExempt".
class SkinEngine : public QObject {
    Q_OBJECT
  public:
    SkinEngine(std::shared_ptr<const Skin> skin, SkinSettings settings, QObject* parent);
    ~SkinEngine() override;

    // Starts watching the windows and menus of the program.
    void start();

    void skinWindow(QWidget* window);
    void skinMenu(QMenu* menu);

    // The kind a widget is skinned as; none for widgets the skin leaves alone.
    std::optional<ControlKind> kindOf(const QWidget* widget) const;
    bool isDisabledByTag(const QObject* object) const;
    static bool isExempt(const QWidget* widget);
    static bool isSkinned(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool wantsWindow(const QWidget* window) const;
    bool wantsKind(ControlKind kind) const;
    void skinChildren(QWidget* parent);
    void skinControl(QWidget* control);

    std::shared_ptr<const Skin> skin_;
    std::shared_ptr<SkinFramePainter> painter_;
    SkinSettings settings_;
    bool watching_ = false;
};

}  // namespace skin
