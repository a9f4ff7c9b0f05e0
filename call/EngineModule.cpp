#include "call/EngineModule.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

namespace zelto {

std::unique_ptr<ICallEngine> LoadLinphoneEngine(const LinphoneSettings& settings, QByteArray* error)
{
    // Loaded once and never unloaded: the engine's libraries keep threads
    // and state of their own for the life of the process.
    static void* module = nullptr;
    static QByteArray loadError;
    if (!module && loadError.isEmpty()) {
        const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                            : QString();
        const QString path = folder + QLatin1Char('/') + QLatin1String(kCallEngineModuleName);
        module = dlopen(QFileInfo(path).exists() ? path.toLocal8Bit().constData() : kCallEngineModuleName,
                        RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            loadError = "the call engine module could not be loaded: " + QByteArray(why ? why : "unknown");
        }
    }
    if (!module) {
        if (error)
            *error = loadError;
        return nullptr;
    }
    auto create = reinterpret_cast<CreateCallEngineFunction>(dlsym(module, kCreateCallEngineSymbol));
    if (!create) {
        if (error)
            *error = "the call engine module has no entry point";
        return nullptr;
    }
    return std::unique_ptr<ICallEngine>(create(settings));
}

} // namespace zelto
