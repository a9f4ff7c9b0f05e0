// The phone book's file as the book reads it when the phone window is
// made, then looked up by number and written back.
#include "FuzzInput.h"

#include "contacts/PhoneBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = zelto::fuzz::Bytes(data, size);
    zelto::PhoneBook book; // no path: nothing is saved
    book.LoadFromBytes(bytes);
    // A few look-ups, as calls and messages arrive (each scans the book).
    for (int i = 0; i < book.Count() && i < 8; ++i) {
        const zelto::Contact& c = *book.At(i);
        (void)book.FindByPhone(c.PhoneNumber);
        (void)book.NameForNumber(c.PhoneNumber);
        (void)book.NameForNumber(c.LastName);
    }
    // What a save writes reads back as the same book.
    const QByteArray saved = zelto::PhoneBook::Serialize(book.Contacts());
    const std::vector<zelto::Contact> back = zelto::PhoneBook::Parse(saved);
    if (back.size() != book.Contacts().size())
        __builtin_trap();
    for (size_t i = 0; i < back.size(); ++i) {
        const zelto::Contact& a = back[i];
        const zelto::Contact& b = book.Contacts()[i];
        if (a.LastName != b.LastName || a.FirstName != b.FirstName || a.PhoneNumber != b.PhoneNumber ||
            a.EmailAddress != b.EmailAddress)
            __builtin_trap();
    }
    return 0;
}
