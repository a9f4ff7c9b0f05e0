// The message store's index file as the store reads it at login: every
// entry taken into the list, placeholders turned into pending ids, the
// list shown and saved again.
#include "FuzzInput.h"

#include "messages/MManager.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zelto::MManager store;
    QByteArray pending;
    const int read = store.LoadFromBytes(zelto::fuzz::Bytes(data, size), pending);
    if (read < 0 || read > zelto::MManager::kMaxEntries)
        __builtin_trap();

    zelto::MessageItems items;
    store.FillDisplayList(items);
    for (const zelto::VoiceMessage& m : store.Messages()) {
        (void)store.IndexOf(m.messageId);
        (void)zelto::MManager::IsSafeFileName(m.fileName);
    }
    store.AddPlaceholders(pending);

    // What a save writes reads back as the same list.
    const QByteArray saved = zelto::MManager::EncodeIndex(store.Messages(), QDate(2026, 1, 2));
    zelto::MManager again;
    QByteArray none;
    again.LoadFromBytes(saved, none);
    if (again.Count() + (none.isEmpty() ? 0 : none.count(',') + 1) != store.Count())
        __builtin_trap();
    return 0;
}
