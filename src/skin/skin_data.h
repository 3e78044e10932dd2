#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "skin/skin_engine.h"
#include "skin/skin_kinds.h"

namespace skin {

// The skin engine's component: its stored settings decide the look of every
// window and menu of the program. Nothing calls it once its owner is loaded.
class TSkinData : public QObject {
  public:
    TSkinData(QObject* owner, const QString& name);
    ~TSkinData() override;

    // Stored settings; each starts at the engine's default.
    bool Active = false;
    int DisableTag = 99;
    std::vector<ControlKind> SkinControls = defaultSkinControls();
    QStringList Skin3rd = defaultSkin3rd();
    QString SkinFile;  // skins are read from SkinStream only
    TSkinFormtype SkinFormtype = TSkinFormtype::sfMainform;
    bool MenuUpdate = true;  // no window of the program has a menu bar to rebuild
    QByteArray SkinStream;

    // Called once the owner's settings are all in place: reads the skin and, when
    // Active is set and the skin could be read, starts skinning. A skin that cannot
    // be read turns Active off, and every window keeps the standard look.
    void Loaded();

    // Why the skin was not read; empty when it was.
    const QString& skinError() const { return skinError_; }
    SkinEngine* engine() const { return engine_; }

  private:
    SkinEngine* engine_ = nullptr;
    QString skinError_;
};

// The skin built into the program, as stored in its resources.
QByteArray builtinSkinStream();

}  // namespace skin
