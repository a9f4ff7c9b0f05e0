#pragma once

#include "contacts/PhoneBook.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zelto {

// vCard 3.0 and 4.0, the exchange format of other address books: the
// phone book's contacts are read from and written to it. A card gives one
// contact: its name (N, else FN), one telephone number (the preferred TEL,
// else the first) cleaned by the phone-number rules, and one e-mail address
// (likewise). Reading is all or nothing: a malformed file gives an error
// with its line and no contacts. Reading takes memory within a small
// multiple of the file's size (it goes one line at a time).
namespace VCard {

// A file larger than this is not read.
constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
// Nor one with more cards than a phone book may hold.
constexpr int kMaxContacts = PhoneBook::kMaxContacts;

struct ReadResult {
    std::vector<Contact> contacts;
    QString error; // empty when the file was read
    int line = 0;  // the line of the error (1-based, before unfolding)
    bool ok() const { return error.isEmpty(); }
};

ReadResult Read(const QByteArray& bytes);
// Cards of version 3.0 for the contacts, lines ending in CR LF, folded at
// 75 bytes.
QByteArray Write(const std::vector<Contact>& contacts);
// A telephone number of a card as the phone book keeps it: punctuation
// removed, "+1" as "1" and "+" before other country codes as "011"; a
// phone number in its display form.
QByteArray CleanNumber(const QByteArray& value);

} // namespace VCard

} // namespace zelto
