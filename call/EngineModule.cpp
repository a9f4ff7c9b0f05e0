#include "call/EngineModule.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zelto {

namespace {

const unsigned char* g_image = nullptr;
std::size_t g_imageSize = 0;

// The image in an anonymous memory file, loaded from there; the file goes
// with the descriptor, the mapping stays.
void* LoadImage(QByteArray* why)
{
    const int fd = memfd_create("zelto-callengine", MFD_CLOEXEC);
    if (fd < 0) {
        *why = "no memory file for the engine module";
        return nullptr;
    }
    std::size_t done = 0;
    while (done < g_imageSize) {
        const ssize_t n = ::write(fd, g_image + done, g_imageSize - done);
        if (n <= 0) {
            ::close(fd);
            *why = "the engine module could not be written to memory";
            return nullptr;
        }
        done += static_cast<std::size_t>(n);
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        *why = error ? QByteArray(error) : QByteArray("unknown");
    }
    ::close(fd);
    return module;
}

} // namespace

void SetEngineModuleImage(const unsigned char* data, std::size_t size)
{
    g_image = data;
    g_imageSize = size;
}

std::unique_ptr<ICallEngine> LoadLinphoneEngine(const LinphoneSettings& settings, QByteArray* error)
{
    // Loaded once and never unloaded: the engine's libraries keep threads
    // and state of their own for the life of the process.
    static void* module = nullptr;
    static QByteArray loadError;
    if (!module && loadError.isEmpty() && g_image) {
        QByteArray why;
        module = LoadImage(&why);
        if (!module)
            loadError = "the call engine module could not be loaded: " + why;
    }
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
