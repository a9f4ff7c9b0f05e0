/*
 * Tests, splits and formats phone numbers as plain byte strings, without keeping state.
 * IsPhoneNumber strips punctuation and then accepts any of three shapes: North American, with
 * extension, or international. DisplayForm tries the same shapes in the same order but does not
 * strip, so a text that already holds punctuation comes back unchanged. DialingForm stands apart:
 * it goes by first digit and length alone, because a number being typed is still incomplete.
 */
#include "base/PhoneNumber.h"

#include "resources/StringTable.h"

namespace zelto {

namespace {

// Telephone digit of each capital letter A..Z.
constexpr char kLetterDigits[] = "22233344455566677778889999";

} // namespace

QByteArray StripNumber(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '-' && c != ' ' && c != ')' && c != '(')
            out.append(c);
    }
    return out;
}

bool IsAllDigits(const QByteArray& text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsNanpNumber(const QByteArray& text)
{
    if (!IsAllDigits(text))
        return false;
    switch (text.size()) {
    case 11:
        // The area code may not begin with 0 or 1; the same rule applies to the ten-digit form
        // below.
        return text[0] == '1' && text[1] != '0' && text[1] != '1';
    case 10:
        return text[0] != '0' && text[0] != '1';
    case 7:
        return true;
    default:
        return false;
    }
}

NumberParts SplitExtension(const QByteArray& text)
{
    int at = text.indexOf('x');
    if (at < 0)
        at = text.indexOf('X');
    if (at >= 0)
        return {text.left(at), text.mid(at + 1)};
    // Without an "x", 13 characters are read as 10 + 3 and 14 as 11 + 3: "2025550143789" splits
    // into "2025550143" and "789".
    if ((text.size() == 13 || text.size() == 14) && IsNanpNumber(text.left(text.size() - 3)))
        return {text.left(text.size() - 3), text.right(3)};
    return {};
}

bool IsExtensionNumber(const QByteArray& text)
{
    // Both parts must be digits: otherwise any word with an "x" in it
    // ("Alexander") would pass as a number with an extension.
    const NumberParts parts = SplitExtension(text);
    return !parts.number.isEmpty() && !parts.number.startsWith('0') && !parts.extension.isEmpty() &&
           IsAllDigits(parts.number) && IsAllDigits(parts.extension);
}

bool IsInternational(const QByteArray& text)
{
    const QByteArray prefix = LoadString(IDS_INTERNATIONAL_PREFIX);
    // Every text starts with an empty prefix, so without the first test any digits would pass as
    // international.
    return !prefix.isEmpty() && text.startsWith(prefix) && IsAllDigits(text);
}

bool IsPhoneNumber(const QByteArray& text)
{
    const QByteArray s = StripNumber(text);
    return IsNanpNumber(s) || IsExtensionNumber(s) || IsInternational(s);
}

QByteArray FormatNanp(const QByteArray& text)
{
    if (text.size() == 10)
        return "(" + text.left(3) + ") " + text.mid(3, 3) + "-" + text.right(4);
    // Seven-digit numbers match neither length and are returned as they are.
    if (text.size() == 11 && text.startsWith('1'))
        return "1 (" + text.mid(1, 3) + ") " + text.mid(4, 3) + "-" + text.right(4);
    return text;
}

QByteArray DisplayForm(const QByteArray& text)
{
    if (IsNanpNumber(text))
        return FormatNanp(text);
    if (IsExtensionNumber(text)) {
        const NumberParts parts = SplitExtension(text);
        return FormatNanp(parts.number) + " x" + parts.extension;
    }
    if (IsInternational(text)) {
        const QByteArray prefix = LoadString(IDS_INTERNATIONAL_PREFIX);
        return prefix + " " + text.mid(prefix.size());
    }
    return text;
}

QByteArray DidDisplayForm(const QByteArray& text)
{
    // The first ten characters are the DID, the rest the extension: "2025550143789" shows as
    // "(202) 555-0143 x789".
    if (text.size() > 12)
        return DisplayForm(text.left(10)) + " x" + text.mid(10);
    return text;
}

QByteArray AreaCode(const QByteArray& text)
{
    return text.size() == 10 ? text.left(3) : QByteArray();
}

QByteArray LettersToDigits(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    // An "x" is a letter here and becomes 9, so an extension mark has to be added after this call,
    // as ParsePhoneLink does. A "+" is dropped.
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            out.append(c);
        else if (c >= 'A' && c <= 'Z')
            out.append(kLetterDigits[c - 'A']);
        else if (c >= 'a' && c <= 'z')
            out.append(kLetterDigits[c - 'a']);
    }
    return out;
}

QByteArray DialingForm(const QByteArray& text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return {};
    if (text[0] == '0')
        return n <= 3 ? text : text.left(3) + " " + text.mid(3);
    // The punctuation grows with the digits: "120" shows as "1 (20", "1202" as "1 (202)", "12025"
    // as "1 (202) 5" and "12025550" as "1 (202) 555-0". Past eleven digits the grouping is given
    // up.
    if (text[0] == '1') {
        if (n == 1)
            return "1 (";
        if (n <= 3)
            return "1 (" + text.mid(1);
        if (n == 4)
            return "1 (" + text.mid(1, 3) + ")";
        if (n <= 7)
            return "1 (" + text.mid(1, 3) + ") " + text.mid(4);
        if (n <= 11)
            return "1 (" + text.mid(1, 3) + ") " + text.mid(4, 3) + "-" + text.mid(7);
        return "1 " + text.mid(1);
    }
    if (n <= 3)
        return text;
    // "5550" shows as "555-0"; the eighth digit regroups the text, so "20255501" shows as "(202)
    // 555-01".
    if (n <= 7)
        return text.left(3) + "-" + text.mid(3);
    if (n <= 10)
        return "(" + text.left(3) + ") " + text.mid(3, 3) + "-" + text.mid(6);
    return text;
}

} // namespace zelto
