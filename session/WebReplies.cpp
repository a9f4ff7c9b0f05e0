#include "session/WebReplies.h"

#include "base/Utility.h"
#include "platform/TextFormat.h"
#include "platform/TextNumber.h"
#include "protocol/ProtocolTexts.h"

namespace zelto {

namespace {

QByteArray value(const QByteArray& body, const char* key)
{
    return CUtility::GetKeyValue(body, key, kWebReplySeparator);
}

} // namespace

BootReply ReadBootReply(const QByteArray& body)
{
    BootReply reply;
    reply.sknAddr = value(body, kWebKeySknAddr);
    // A port outside 1..65535 would be cut to 16 bits on the way to the
    // socket: no port rather than another one.
    reply.sknPort = NumberInRange(value(body, kWebKeySknPort), 1, 65535).value_or(0);
    return reply;
}

VoiceMessage ReadDownloadReply(const QByteArray& body, const QByteArray& account, int messageId)
{
    VoiceMessage message;
    // The length is kept as the server wrote it, but only when it is one:
    // the list does arithmetic on it.
    const QByteArray length = value(body, kWebKeyLength);
    if (NumberInRange(length, 0, kLongestMessageSeconds))
        message.length = length;
    message.date = value(body, kWebKeyDate);
    message.time = value(body, kWebKeyTime);
    message.callerId = value(body, kWebKeyCallerId);
    message.fileName = FormatText("%s%d.wav", account.constData(), messageId);
    message.read = 0;
    message.messageId = messageId;
    return message;
}

QByteArray UrlValue(const QByteArray& value)
{
    return value.toPercentEncoding();
}

} // namespace zelto
