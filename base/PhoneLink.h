#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// A number handed to the program from outside: a "tel:" link (RFC 3966),
// a "callto:" link, or a bare number on the command line. It only ever
// fills the dialing display: a link never places a call by itself.
struct PhoneLink {
    // The digits as the user would type them ("*", "#" and an "x" before an
    // extension kept); empty when refused.
    QByteArray number;
    // Why it was refused, for the trace; empty when accepted.
    QByteArray refusal;
};

// Longer arguments are refused before any parsing.
inline constexpr int kMaxPhoneLinkLength = 256;

// Whether a command-line argument is meant as a phone link (a "tel:" or
// "callto:" scheme, any other scheme, or a text of phone characters) rather
// than a file or an option.
bool IsPhoneLinkArgument(const QString& argument);

// "+1" and a North American number becomes the ten digits; any other
// "+" country code the international prefix "011"; letters become their
// digits; visual separators go; an ";ext=" parameter becomes "x" and the
// extension; other parameters are ignored. Refused: other schemes, control
// characters (also percent-encoded), anything else that is no phone
// character, more than the dialing display takes, and nothing at all.
PhoneLink ParsePhoneLink(const QString& argument);

} // namespace zelto
