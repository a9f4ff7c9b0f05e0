#include "call/EngineModule.h"

#include "platform/MemoryPages.h"
#include "platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <set>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zelto {

namespace {

const unsigned char* g_image = nullptr;
std::size_t g_imageSize = 0;

// The shared objects in the process before the module's load (by load
// address): the others came with the engine.
std::set<ElfW(Addr)>* g_before = nullptr;

std::set<ElfW(Addr)> LoadedObjects()
{
    std::set<ElfW(Addr)> out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::set<ElfW(Addr)>*>(data)->insert(info->dlpi_addr);
            return 0;
        },
        &out);
    return out;
}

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
    if (!module && loadError.isEmpty() && !g_before)
        g_before = new std::set<ElfW(Addr)>(LoadedObjects());
    if (!module && loadError.isEmpty() && g_image) {
        QByteArray why;
        module = LoadImage(&why);
        if (!module)
            loadError = "the call engine module could not be loaded: " + why;
    }
    if (!module && loadError.isEmpty()) {
        const QString folder =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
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
    // The engine's files name the account and the calls: its folder is the
    // user's alone, also when an older copy made it open to others.
    MakePrivateFolder(settings.folder);
    return std::unique_ptr<ICallEngine>(create(settings));
}

std::size_t ReleaseEngineLoadPages()
{
    if (!g_before)
        return 0;
    std::size_t released = 0;
    if (g_image)
        released += ReleaseFilePages(reinterpret_cast<std::uintptr_t>(g_image), g_imageSize);
    // Inside the walk the loader's lock is held: no object is loaded or
    // unloaded (nor its pages made writable for relocating) meanwhile.
    // Writable segments hold the engine's data and are left alone.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (g_before->count(info->dlpi_addr))
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W))
                    *static_cast<std::size_t*>(data) +=
                        ReleaseFilePages(info->dlpi_addr + ph.p_vaddr, ph.p_memsz);
            }
            return 0;
        },
        &released);
    return released;
}

} // namespace zelto
