/*
 * Decodes the built-in WAVE sounds on first use and shares each one through a process-wide,
 * mutex-guarded cache.
 */
#include "messages/SoundResources.h"

#include "resources/sounds/SoundTable.h"

#include <QFile>

#include <map>
#include <mutex>

// The compiled-in sounds live in an object library; naming its initialiser
// keeps the linker from dropping it.
static void InitSoundResources()
{
    // The macro declares its function in the enclosing scope, so this wrapper must stay outside
    // namespace zelto.
    Q_INIT_RESOURCE(sounds);
}

namespace zelto {

int KeyToneResource(char key)
{
    for (const KeyTone& tone : kKeyTones) {
        if (tone.key == key)
            return tone.resource;
    }
    return 0;
}

std::shared_ptr<const PcmSound> LoadSoundResource(int id)
{
    static std::once_flag once;
    std::call_once(once, InitSoundResources);
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const PcmSound>> cache;
    std::lock_guard<std::mutex> guard(mutex);
    // An id that fails to load leaves an empty slot behind, so the next call tries it again.
    auto& slot = cache[id];
    if (!slot) {
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(id));
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        RiffWave wave = ReadRiffWave(f.readAll());
        if (!wave.ok())
            return nullptr;
        slot = std::make_shared<const PcmSound>(std::move(wave.sound));
    }
    return slot;
}

} // namespace zelto
