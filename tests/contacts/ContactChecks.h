#pragma once

#include "contacts/PhoneBook.h"

#include <QByteArrayList>
#include <QFile>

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

// Memory read from the process itself (/proc/self): the resident size now,
// and its peak since the last ResetPeakMemory(); -1 when not known.
inline qint64 StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
inline qint64 ResidentBytes()
{
    return StatusKb("VmRSS:") * 1024;
}
inline qint64 PeakResidentBytes()
{
    return StatusKb("VmHWM:") * 1024;
}
// Sets the peak back to the resident size now ("5" to clear_refs, Linux 4.0).
inline bool ResetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
// Memory figures mean nothing under AddressSanitizer (shadow memory and
// its quarantine of freed blocks).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// The bound reading a file may take: 16 times its size and a fixed
// allowance (the library's own heap, the page tables, a book at its
// contact limit made of one-letter lines).
inline qint64 ReadingMemoryBound(qint64 fileBytes)
{
    return 16 * fileBytes + 48 * 1024 * 1024;
}

} // namespace zelto::test
