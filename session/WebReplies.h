#pragma once

#include "messages/MessageRecords.h"

#include <QByteArray>

namespace zelto {

// The web server's replies to the controller, read where they arrive. A
// reply is "Key=value" pairs separated by tabs (or line feeds); a missing
// key reads as empty, so no reply is refused here: what the values mean is
// checked where they are used.

// The boot reply names the notification server.
struct BootReply {
    QByteArray sknAddr;
    // 1..65535; 0 when absent, garbage or out of range.
    int sknPort = 0;
};
BootReply ReadBootReply(const QByteArray& body);

// The record of a downloaded message: its values from the reply, its audio
// file named for the account and the id (the audio itself follows
// "Message=" and goes to the store from the same body). A length that is not
// 0 to kLongestMessageSeconds seconds is left empty.
VoiceMessage ReadDownloadReply(const QByteArray& body, const QByteArray& account, int messageId);

// Every value placed into a request URL is percent-encoded, so that a "&",
// "#", "/" or space in it (a user's text, a value the server sent) can
// neither add a parameter nor cut or redirect the request.
QByteArray UrlValue(const QByteArray& value);

} // namespace zelto
