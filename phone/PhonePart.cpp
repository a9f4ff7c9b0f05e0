/*
 * Turns a caller's number into notice text: the book's name wins, a valid phone number is stripped
 * and formatted, and other text is shown as received.
 */
#include "phone/PhonePart.h"

#include "base/PhoneNumber.h"
#include "resources/StringTable.h"

namespace zelto {

QString CPhonePart::CallerForNotice(const QByteArray& number) const
{
    if (number.isEmpty())
        return QString::fromLatin1(StringText(IDS_UNKNOWN));
    const QByteArray name = m_face.NameForNumber(number);
    if (!name.isEmpty())
        return QString::fromLocal8Bit(name);
    return QString::fromLocal8Bit(IsPhoneNumber(number) ? DisplayForm(StripNumber(number)) : number);
}

} // namespace zelto
