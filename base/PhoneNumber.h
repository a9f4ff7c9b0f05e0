#pragma once

#include <QByteArray>

namespace zelto {

// The phone-number rules: pure text functions that test, normalise and
// format North American numbers, international numbers dialled with "011"
// and numbers with an extension. Used by the phone window, the LCD screen,
// the phone book window and the options sheet; they hold no state.

// The number and extension parts of a number with an extension.
struct NumberParts {
    QByteArray number;
    QByteArray extension;
};

// The text without any "-", " ", ")" or "(".
QByteArray StripNumber(const QByteArray& text);
// Every character is a decimal digit (an empty text passes).
bool IsAllDigits(const QByteArray& text);
// 7 digits; 10 digits not starting with 0 or 1; 11 digits "1" + [2-9] + 9.
bool IsNanpNumber(const QByteArray& text);
// Split at the first "x" (or "X"), or a 13/14-character text whose head
// is a plain number into head and a three-character extension; else two
// empty parts.
NumberParts SplitExtension(const QByteArray& text);
// A number part not starting with "0" and an extension, both digits.
bool IsExtensionNumber(const QByteArray& text);
// Begins with the international prefix and holds digits only.
bool IsInternational(const QByteArray& text);
// The test used everywhere; punctuation is removed first.
bool IsPhoneNumber(const QByteArray& text);
// "(NPA) NXX-XXXX" or "1 (NPA) NXX-XXXX"; other texts unchanged.
QByteArray FormatNanp(const QByteArray& text);
// How a number is shown; the text is not stripped first.
QByteArray DisplayForm(const QByteArray& text);
// The account name (DID followed by the extension) as shown.
QByteArray DidDisplayForm(const QByteArray& text);
// The first three characters of a ten-character text, else empty.
QByteArray AreaCode(const QByteArray& text);
// Letters become their telephone digits (lower case as upper case);
// digits, "*" and "#" stay; anything else is dropped.
QByteArray LettersToDigits(const QByteArray& text);
// The display of a number while it is being typed.
QByteArray DialingForm(const QByteArray& text);

} // namespace zelto
