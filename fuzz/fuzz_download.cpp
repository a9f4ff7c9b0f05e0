// A message download: the id the server named (first line) and the reply
// body (the rest), read into the record the store keeps, its audio and its
// index entry, as the controller does when the download completes.
#include "FuzzInput.h"

#include "base/Utility.h"
#include "messages/MManager.h"
#include "session/WebReplies.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelto;
    const QByteArray input = fuzz::Bytes(data, size);
    const qsizetype cut = input.indexOf('\n');
    const QByteArray id = cut < 0 ? input : input.left(cut);
    const QByteArray body = cut < 0 ? QByteArray() : input.mid(cut + 1);

    const int messageId = CUtility::ReadNumber(id);
    const VoiceMessage message = ReadDownloadReply(body, "5551234567", messageId);
    // The name is made from the account and a number: always a safe one.
    if (!MManager::IsSafeFileName(message.fileName))
        std::abort();
    const std::optional<QByteArray> audio = MManager::AudioOf(body);
    if (audio && audio->size() > body.size())
        std::abort();
    // The completeness check the controller makes before storing.
    if (MManager::HoldsWholeAudio(body) && (!audio || !audio->startsWith("RIFF")))
        std::abort();

    const QByteArray index = MManager::EncodeIndex({message}, QDate(2026, 12, 16));
    if (index.size() != MManager::kHeaderSize + MManager::kEntrySize)
        std::abort();
    MManager store;
    store.Add(message);
    MessageItems items;
    store.FillDisplayList(items);
    return 0;
}
