// Server texts as they arrive from the notification server: split into
// texts, each read as a record, and its values read by key.
#include "FuzzInput.h"

#include "base/Utility.h"
#include "protocol/ServerText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray received = zelto::fuzz::Bytes(data, size);
    for (const QByteArray& piece : zelto::SplitServerTexts(received)) {
        const zelto::ServerText text(piece);
        (void)text.Kind();
        (void)text.Value("EVENT");
        (void)text.Value("MSGID");
        (void)text.Value("");
        (void)zelto::ServerEventName(piece);
    }
    // The raw bytes as a key, so keys with odd bytes are tried too.
    const qsizetype cut = received.indexOf('\n');
    if (cut >= 0)
        (void)zelto::CUtility::GetKeyValue(received.mid(cut + 1), received.left(cut), ';');
    return 0;
}
