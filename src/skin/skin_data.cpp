/*
 * Turns the stored settings and skin bytes into a running SkinEngine, and reads the built-in skin
 * from the resources. Loaded() copies the settings, so later changes to them do not reach the
 * engine.
 */
#include "skin/skin_data.h"

#include <QFile>
#include <QWidget>
#include <cstdio>

// Q_INIT_RESOURCE declares a function of the global namespace, so it has to be used outside
// `skin`.
static void initBuiltinSkinResource() {
    Q_INIT_RESOURCE(builtin_skin);
}

namespace skin {

TSkinData::TSkinData(QObject* owner, const QString& name) : QObject(owner) {
    setObjectName(name);
}

TSkinData::~TSkinData() {
    delete engine_;
}

void TSkinData::Loaded() {
    // A second call leaves a running engine as it is.
    if (engine_ != nullptr || !Active) {
        return;
    }
    SkinReadResult read = readSkinStream(SkinStream);
    if (!read.skin) {
        skinError_ = read.error;
        Active = false;
        return;
    }
    SkinSettings settings;
    settings.disableTag = DisableTag;
    settings.controls = SkinControls;
    settings.skin3rd = Skin3rd;
    settings.formtype = SkinFormtype;
    settings.ownForm = qobject_cast<QWidget*>(parent());
    // The engine gets no parent; the destructor deletes it.
    engine_ =
        new SkinEngine(std::make_shared<const Skin>(std::move(*read.skin)), settings, nullptr);
    engine_->start();
}

QByteArray builtinSkinStream() {
    initBuiltinSkinResource();
    QFile file(QStringLiteral(":/skin/builtin.skin"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

}  // namespace skin
