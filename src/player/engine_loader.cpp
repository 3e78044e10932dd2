// The program's side: finding and loading the engine module.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <mutex>

#include "player/engine_loader.h"

namespace player {
namespace {

// Installed beside the program's libraries, or where the build put it.
QString modulePath() {
    const QString name = QStringLiteral(RADIO_MEDIA_MODULE_NAME);
    if (QCoreApplication::instance() != nullptr) {
        const QString installed = QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/../lib/lanling-radio/") + name;
        if (QFileInfo::exists(installed)) {
            return installed;
        }
    }
    return QStringLiteral(RADIO_MEDIA_MODULE_BUILD_DIR "/") + name;
}

}  // namespace

bool engineModulePresent() {
    return QFileInfo::exists(modulePath());
}

const engine::EngineModule* loadEngineModule(std::string* error) {
    static std::once_flag once;
    static const engine::EngineModule* module = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        const QByteArray path = modulePath().toLocal8Bit();
        // Loading is on the way to the first sound. The module's hundred-odd
        // libraries find their symbols in its own scope first rather than after
        // every library the program already has: a quarter less time here (17
        // instead of 23 ms in a Qt program). The module shares nothing with the
        // program but the C and C++ runtimes, which are the same objects in both.
        // A program built with a sanitizer has its allocator and checks in its own
        // scope, which a module looking in its own scope first would bypass: the
        // sanitizers refuse such a loading, so it is made without.
        const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr ||
                               dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
        const int scope = sanitized ? 0 : RTLD_DEEPBIND;
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | scope);
        if (handle == nullptr) {
            failure = dlerror();
            return;
        }
        using Entry = const engine::EngineModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "radio_media_engine_module"));
        if (entry == nullptr) {
            failure = "no entry point in " + path.toStdString();
            return;
        }
        std::string missing;
        if (!entry()->available(&missing)) {
            failure = "the media libraries lack" + missing;
            return;
        }
        module = entry();
    });
    if (module == nullptr && error != nullptr) {
        *error = failure;
    }
    return module;
}

}  // namespace player
