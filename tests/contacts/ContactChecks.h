#pragma once

#include "contacts/PhoneBook.h"

#include <QByteArrayList>

#include <vector>

namespace zelto::test {

// "Last|First|Phone|Email" per contact, joined by "/": a book compared as one text.
inline QByteArray Flat(const std::vector<Contact>& contacts)
{
    QByteArrayList rows;
    for (const Contact& c : contacts)
        rows << c.LastName + '|' + c.FirstName + '|' + c.PhoneNumber + '|' + c.EmailAddress;
    return rows.join('/');
}

} // namespace zelto::test
