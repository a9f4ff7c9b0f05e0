/*
 * Turns text handed in from outside into digits for the dialing display, or into a short reason
 * for refusing it. IsPhoneLinkArgument only sorts arguments and lets unknown schemes through;
 * ParsePhoneLink is what refuses them. Parsing cuts the scheme and the query off the raw bytes,
 * then percent-decodes, splits off the parameters and cleans the number last. Nothing is kept
 * between calls.
 */
#include "base/PhoneLink.h"

#include "base/PhoneNumber.h"

#include <QList>

namespace zelto {

namespace {

// What the dialing display takes (the controller reads 39 characters).
constexpr int kMaxDigits = 39;

PhoneLink Refuse(const char* why)
{
    return {{}, why};
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as a control character.
bool HasControl(const QByteArray& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

QString SchemeOf(const QString& argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QString scheme = argument.left(colon);
    // isLetterOrNumber also accepts letters outside ASCII, so the 0x7F test is needed.
    // ParsePhoneLink relies on it too: an ASCII scheme has as many UTF-8 bytes as characters.
    for (QChar c : scheme)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')) ||
            c.unicode() > 0x7F)
            return {};
    return scheme.at(0).isLetter() ? scheme.toLower() : QString();
}

} // namespace

bool IsPhoneLinkArgument(const QString& argument)
{
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/')))
        return false;
    if (!SchemeOf(argument).isEmpty())
        return true;
    static const QString phoneCharacters = QStringLiteral("0123456789+-.() *#");
    for (QChar c : argument)
        if (!phoneCharacters.contains(c))
            return false;
    return true;
}

PhoneLink ParsePhoneLink(const QString& argument)
{
    if (argument.size() > kMaxPhoneLinkLength)
        return Refuse("too long");
    const QByteArray raw = argument.toUtf8();
    if (HasControl(raw))
        return Refuse("control character");
    QByteArray body = raw;
    const QString scheme = SchemeOf(argument);
    if (!scheme.isEmpty()) {
        if (scheme != QLatin1String("tel") && scheme != QLatin1String("callto"))
            return Refuse("not a tel: or callto: link");
        body = raw.mid(scheme.size() + 1);
        if (body.startsWith("//"))
            body = body.mid(2);
    }
    // A query is no part of a number ("#" is a phone key, not a fragment).
    const qsizetype query = body.indexOf('?');
    if (query >= 0)
        body.truncate(query);
    // Decoding after the query is cut keeps an encoded "%3F" from starting a query, while an
    // encoded "%3B" still separates parameters. It can also bring in control characters ("%0A" is
    // a newline), hence the second check.
    body = QByteArray::fromPercentEncoding(body);
    if (HasControl(body))
        return Refuse("control character");

    QByteArray extension;
    const QList<QByteArray> parts = body.split(';');
    QByteArray number = parts.value(0).trimmed();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        if (parameter.toLower().startsWith("ext="))
            extension = StripNumber(parameter.mid(4));
    }
    if (!extension.isEmpty() && !IsAllDigits(extension))
        return Refuse("extension is not digits");

    QByteArray cleaned;
    for (char c : number) {
        if (c == '-' || c == '.' || c == ' ' || c == '(' || c == ')' || c == '/')
            continue;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+' || letter))
            return Refuse("not a phone number");
        cleaned += c;
    }
    // Separators are gone by now, so "(+1)" still has its plus at index 0; a plus further in is
    // refused.
    if (cleaned.lastIndexOf('+') > 0)
        return Refuse("not a phone number");
    const bool global = cleaned.startsWith('+');
    QByteArray digits = LettersToDigits(global ? cleaned.mid(1) : cleaned);
    // "+12025550143" gives "2025550143"; "+4420" and more digits gives "0114420" and those digits.
    if (global) {
        // The North American plan dials its own numbers without the
        // country code; anything else goes out with the international
        // prefix.
        if (digits.startsWith('1') && digits.size() == 11)
            digits = digits.mid(1);
        else
            digits = "011" + digits;
    }
    if (!extension.isEmpty())
        digits += "x" + extension;
    if (digits.isEmpty() || digits == "011")
        return Refuse("no number");
    if (digits.size() > kMaxDigits)
        return Refuse("longer than the dialing display");
    return {digits, {}};
}

} // namespace zelto
