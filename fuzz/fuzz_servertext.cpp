// Server texts as they arrive from the notification server: split into
// texts, each read as a record, its values read by key, and the values the
// controller turns into numbers (periods, ids) read as it reads them.
#include "FuzzInput.h"

#include "base/Utility.h"
#include "protocol/ProtocolTexts.h"
#include "protocol/ServerText.h"
#include "session/Periods.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelto;
    const QByteArray received = fuzz::Bytes(data, size);
    for (const QByteArray& piece : SplitServerTexts(received)) {
        const ServerText text(piece);
        (void)text.Kind();
        (void)text.Value("EVENT");
        (void)text.Value("");
        (void)ServerEventName(piece);
        for (const char* key : {kKeySknHeartbeat, kKeyUserResponseTimeout, kKeySknConnectPause}) {
            const int seconds = ReadPeriodSeconds(text.Value(key));
            if (HeartbeatPeriodMs(seconds) < 0 || ResponseTimePeriodMs(seconds) <= 0 ||
                PeriodMs(seconds, kHeartbeatRange) <= 0)
                std::abort();
        }
        // A message list: ids as the controller compares them with the store.
        for (const QByteArray& id : text.Value(kKeyMsgId).split(','))
            (void)CUtility::ReadNumber(id);
    }
    // The raw bytes as a key, so keys with odd bytes are tried too.
    const qsizetype cut = received.indexOf('\n');
    if (cut >= 0)
        (void)CUtility::GetKeyValue(received.mid(cut + 1), received.left(cut), ';');
    return 0;
}
