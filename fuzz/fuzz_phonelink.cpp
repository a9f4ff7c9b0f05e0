// Phone links from the desktop or the command line ("tel:", "callto:", a
// bare number): they fill the dialing display, so what is accepted must be
// a short text of dialing characters (39 at most, what the display takes).
#include "FuzzInput.h"

#include "base/PhoneLink.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Arguments reach the program decoded from UTF-8.
    const QString argument = QString::fromUtf8(zelto::fuzz::Bytes(data, size));
    (void)zelto::IsPhoneLinkArgument(argument);
    const zelto::PhoneLink link = zelto::ParsePhoneLink(argument);
    if (link.number.isEmpty() == link.refusal.isEmpty() || link.number.size() > 39)
        std::abort();
    for (char c : link.number)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == 'x'))
            std::abort();
    return 0;
}
