#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace zelto {

// One entry of the phone book. All fields are UTF-8 text, stored in the
// file without quotes or escapes (so none may hold a comma or a line end).
struct Contact {
    QByteArray LastName;
    QByteArray FirstName;
    QByteArray EmailAddress;
    QByteArray PhoneNumber;
};

// The user's phone book: an ordered list of contacts kept in
// "msg/ZeltoPhoneBook.csv" in the program folder (one book for all
// accounts). It is read once when the phone window is made, rewritten
// whole (atomically) after every change, and answers which contact has a
// number. Positions are 0-based list indexes; the list keeps the file's
// order and is never sorted here. The phone window owns the one book; the
// phone book window and the contact dialog work on it through a pointer.
// GUI thread only; no widgets.
class PhoneBook {
public:
    static constexpr const char* kHeader = "LastName,FirstName,PhoneNumber,EmailAddress";
    // What a record without its field reads as (kept and saved back, so a
    // hand-edited line keeps its shape).
    static constexpr const char* kMissingField = "ErrorCSV";
    // A larger file is not read: the program keeps running with an empty
    // book and never overwrites that file (see SaveBlocked).
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // Nor is one of more contacts than this, and the book never grows past
    // it: with the size limit, this keeps the memory a book takes within a
    // small multiple of its file's size plus a fixed allowance, however
    // short its lines are.
    static constexpr int kMaxContacts = 100000;

    // Where the program keeps its book: <program folder>/msg/ZeltoPhoneBook.csv.
    static QString DefaultPath();

    // Sets the path to DefaultPath() (or the given one) and reads the file.
    // A missing or unreadable file leaves the book as it is. Returns false
    // when the file exists but could not be read (or is too large).
    bool Load();
    bool Load(const QString& path);
    // Replaces the contacts with those of a file's bytes, as Load does
    // (the path is left as it is; no save; no limit on their count).
    void LoadFromBytes(const QByteArray& bytes);
    // Writes the whole book to the path in one atomic step; false when it
    // could not (the book stays in memory as it is, HasUnsavedChanges() is
    // true and SaveError() says why). Every change saves, so a change that
    // could not be saved is written with the next one.
    bool Save();
    // Saves when a change is not on disk yet (for the program's exit).
    bool SaveIfUnsaved() { return !m_unsaved || Save(); }
    // True while the book in memory holds changes its file does not.
    bool HasUnsavedChanges() const { return m_unsaved; }
    // Why the last save failed, in the system's words ("No space left on
    // device"); empty after a save that worked. A blocked book (SaveBlocked)
    // is never written at all.
    const QString& SaveError() const { return m_saveError; }

    // How the file is written: the path, the bytes, and a place for why it
    // failed. By default WriteFileAtomically; tests put failing writers here.
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;
    void SetWriter(Writer writer) { m_writer = std::move(writer); }

    // Appends a contact and saves; its position, or -1 when a field holds
    // a comma or a control character, or the book is full (kMaxContacts;
    // nothing changes then).
    int Add(const QByteArray& lastName, const QByteArray& firstName, const QByteArray& phoneNumber,
            const QByteArray& emailAddress);
    // Appends all the contacts and saves once; false, with nothing
    // changed, when any field of any of them is refused or they would not
    // fit (kMaxContacts).
    bool AddAll(const std::vector<Contact>& contacts);
    // Replaces the contact at the position and saves; false for a position
    // out of range or a refused field (nothing changes then).
    bool Edit(int position, const QByteArray& lastName, const QByteArray& firstName,
              const QByteArray& phoneNumber, const QByteArray& emailAddress);
    // Removes the contact at the position when there is one; saves always.
    void Remove(int position);
    // Forgets every contact (no save).
    void Clear();

    int Count() const { return static_cast<int>(m_contacts.size()); }
    // The contact at a position, or null.
    const Contact* At(int position) const;

    // Position of the first contact whose number matches, else of the first
    // whose number matches the last seven characters of the number; -1.
    int FindByPhone(const QByteArray& number) const;
    // The display name of the contact with the number ("First Last",
    // "First" or "Last"), tried as given, with "1" in front, then with its
    // last seven characters; empty when none.
    QByteArray NameForNumber(const QByteArray& number) const;
    // The display name of a contact.
    static QByteArray DisplayName(const Contact& contact);

    // A number as the match compares it: without "-", " ", ")" and "(",
    // upper-cased by Unicode rules.
    static QString MatchKey(const QByteArray& number);
    // True when a text may be stored in a field: no comma, no control
    // character (a line feed would split the record).
    static bool IsStorable(const QByteArray& text);
    // The text with every control character and comma removed.
    static QByteArray StripUnstorable(const QByteArray& text);

    // Reads the records of a file's bytes (the first line is the header and
    // is dropped whatever its text; empty lines are skipped).
    static std::vector<Contact> Parse(const QByteArray& bytes);
    // How many records the bytes hold at most (without reading them).
    static qsizetype CountRecords(const QByteArray& bytes);
    // The file's bytes for a list of contacts.
    static QByteArray Serialize(const std::vector<Contact>& contacts);

    const std::vector<Contact>& Contacts() const { return m_contacts; }
    const QString& Path() const { return m_path; }
    // True after a load met a file it could not read: saving would replace
    // contacts the program never saw, so changes stay in memory.
    bool SaveBlocked() const { return m_saveBlocked; }

private:
    int Match(const QString& key) const;
    static QString KeyOf(const QByteArray& number);

    std::vector<Contact> m_contacts;
    std::vector<QString> m_keys; // MatchKey of each contact's number
    QString m_path;
    bool m_saveBlocked = false;
    bool m_unsaved = false;
    QString m_saveError;
    Writer m_writer;
};

} // namespace zelto
