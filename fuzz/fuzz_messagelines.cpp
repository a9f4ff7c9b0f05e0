// The message list's texts from what a download brings: the reply read by
// ReadDownloadReply into the store's record, the list item made from it,
// then its short length, local time and date, list line and tooltip. The
// reply's raw length goes through the same formatters too, as a damaged
// index file may hold any text there.
#include "FuzzInput.h"

#include "base/Utility.h"
#include "messages/MManager.h"
#include "phone/MessageFormat.h"
#include "protocol/ProtocolTexts.h"
#include "session/WebReplies.h"

#include <QDateTime>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelto;
    const QByteArray body = fuzz::Bytes(data, size);
    const VoiceMessage message = ReadDownloadReply(body, "5551234567", 7);
    VoiceMessage raw = message;
    raw.length = CUtility::GetKeyValue(body, kWebKeyLength, kWebReplySeparator);

    MManager store;
    store.Add(message);
    store.Add(raw);
    MessageItems items;
    store.FillDisplayList(items);
    // A fixed clock keeps each run the same.
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    FormatMessageTimes(items, true, now);
    const auto nameFor = [](const QByteArray& number) {
        return number.endsWith('7') ? QByteArray("Dana") : QByteArray();
    };
    if (BuildMessageLines(items, nameFor) != items.size())
        std::abort(); // both are new
    for (const MessageListItem& item : items) {
        if (!item.lengthShortened || item.listLine.isEmpty() || item.tipText.isEmpty())
            std::abort();
        // Minutes only from a length in range: at most a day's worth.
        if (item.length.endsWith("min.") && item.length.chopped(4).toInt() > kLongestMessageSeconds / 60 + 1)
            std::abort();
        if (!item.length.isEmpty() && !item.length.endsWith("min.") && !item.length.endsWith("sec."))
            std::abort();
        if (item.timeText.isEmpty() != item.dateText.isEmpty())
            std::abort();
    }
    (void)CallerDisplayName(message.callerId, nameFor);
    return 0;
}
