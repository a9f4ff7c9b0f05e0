#include "session/WebReplies.h"

#include "base/Utility.h"
#include "platform/TextFormat.h"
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
    reply.sknPort = CUtility::ReadNumber(value(body, kWebKeySknPort));
    return reply;
}

VoiceMessage ReadDownloadReply(const QByteArray& body, const QByteArray& account, int messageId)
{
    VoiceMessage message;
    message.length = value(body, kWebKeyLength);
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
