// The boot reply: the web server names the notification server the
// controller then connects to.
#include "FuzzInput.h"

#include "session/WebReplies.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = zelto::fuzz::Bytes(data, size);
    const zelto::BootReply reply = zelto::ReadBootReply(body);
    if (reply.sknAddr.size() > body.size())
        std::abort();
    (void)QByteArray::number(reply.sknPort);
    return 0;
}
