// A vCard file as the phone book window imports it: read, added to a book,
// and written out again as an export does.
#include "FuzzInput.h"

#include "contacts/PhoneBook.h"
#include "contacts/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zelto::VCard::ReadResult cards = zelto::VCard::Read(zelto::fuzz::Bytes(data, size));
    if (!cards.ok())
        return 0;
    zelto::PhoneBook book; // no path: nothing is saved
    if (!book.AddAll(cards.contacts))
        __builtin_trap(); // what the reader gives is always storable
    for (int i = 0; i < book.Count() && i < 8; ++i)
        (void)book.NameForNumber(book.At(i)->PhoneNumber);

    // An export reads back as the same number of cards.
    const zelto::VCard::ReadResult back = zelto::VCard::Read(zelto::VCard::Write(book.Contacts()));
    if (!back.ok() || back.contacts.size() != cards.contacts.size())
        __builtin_trap();
    return 0;
}
