#include "contacts/PhoneBook.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zelto {

namespace {

// What a record without its field reads as, shared by every such field
// (a hand-edited book of one-word lines costs no copy per line).
const QByteArray& MissingField()
{
    static const QByteArray field(PhoneBook::kMissingField);
    return field;
}

// Field k (1 to 4) of a record: the text after the (k-1)-th comma up to the
// next one or the line's end; "ErrorCSV" when the line has fewer commas.
QByteArray Field(QByteArrayView line, int k)
{
    qsizetype start = 0;
    for (int i = 1; i < k; ++i) {
        const qsizetype comma = line.indexOf(',', start);
        if (comma < 0)
            return MissingField();
        start = comma + 1;
    }
    qsizetype end = line.indexOf(',', start);
    if (end < 0)
        end = line.size();
    const QByteArrayView text = line.sliced(start, end - start);
    if (text.isEmpty())
        return QByteArray();
    // A carriage return is a line end, never a field's text: a stray one
    // left by an editor would not survive the next save.
    if (!text.contains('\r'))
        return text.toByteArray();
    return text.toByteArray().replace("\r", "");
}

bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

} // namespace

QString PhoneBook::DefaultPath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("msg/ZeltoPhoneBook.csv"));
}

bool PhoneBook::Load()
{
    return Load(DefaultPath());
}

bool PhoneBook::Load(const QString& path)
{
    m_path = path;
    m_saveBlocked = false;
    m_unsaved = false;
    m_saveError.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    // A file we cannot read whole is left alone: neither read nor replaced.
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        m_saveBlocked = true;
        return false;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes || file.error() != QFile::NoError ||
        CountRecords(bytes) > kMaxContacts) {
        m_saveBlocked = true;
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

void PhoneBook::LoadFromBytes(const QByteArray& bytes)
{
    Clear();
    m_contacts = Parse(bytes);
    m_keys.reserve(m_contacts.size());
    for (const Contact& c : m_contacts)
        m_keys.push_back(KeyOf(c.PhoneNumber));
}

QString PhoneBook::KeyOf(const QByteArray& number)
{
    // Shared for the missing field, as the field itself is.
    static const QString missingKey = MatchKey(MissingField());
    return number == MissingField() ? missingKey : MatchKey(number);
}

qsizetype PhoneBook::CountRecords(const QByteArray& bytes)
{
    // Lines with at least one character other than a carriage return, less
    // the header (an upper bound good enough to refuse a file by).
    qsizetype lines = 0;
    bool any = false;
    for (const char c : bytes) {
        if (c == '\n') {
            lines += any;
            any = false;
        } else if (c != '\r') {
            any = true;
        }
    }
    lines += any;
    return lines > 0 ? lines - 1 : 0;
}

std::vector<Contact> PhoneBook::Parse(const QByteArray& bytes)
{
    std::vector<Contact> contacts;
    // Room for every record at once: no growth by doubling while reading.
    contacts.reserve(static_cast<size_t>(qMin<qsizetype>(CountRecords(bytes), kMaxContacts)));
    bool header = true;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size(); // a last line without its line feed counts too
        QByteArrayView line(bytes.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1); // carriage-return/line-feed pairs end a line too
        if (line.isEmpty())
            continue;
        if (header) {
            header = false; // the first line is the header, whatever it says
            continue;
        }
        Contact c;
        c.LastName = Field(line, 1);
        c.FirstName = Field(line, 2);
        c.PhoneNumber = Field(line, 3);
        c.EmailAddress = Field(line, 4);
        contacts.push_back(std::move(c));
    }
    return contacts;
}

QByteArray PhoneBook::Serialize(const std::vector<Contact>& contacts)
{
    QByteArray text = kHeader;
    text.reserve(64 + static_cast<qsizetype>(contacts.size()) * 64);
    for (const Contact& c : contacts) {
        text += '\n';
        text += c.LastName;
        text += ',';
        text += c.FirstName;
        text += ',';
        text += c.PhoneNumber;
        text += ',';
        text += c.EmailAddress;
    }
    text += '\n';
    return text;
}

bool PhoneBook::Save()
{
    if (m_path.isEmpty() || m_saveBlocked) {
        // Never over a file that could not be read: the change stays here.
        m_unsaved = true;
        m_saveError =
            m_saveBlocked ? QStringLiteral("the file could not be read") : QStringLiteral("no file");
        return false;
    }
    QString error;
    const QByteArray bytes = Serialize(m_contacts);
    const bool written =
        m_writer ? m_writer(m_path, bytes, &error) : WriteFileAtomically(m_path, bytes, &error);
    m_unsaved = !written;
    m_saveError = written ? QString() : (error.isEmpty() ? QStringLiteral("unknown error") : error);
    return written;
}

bool PhoneBook::IsStorable(const QByteArray& text)
{
    for (char c : text)
        if (c == ',' || IsControl(c))
            return false;
    return true;
}

QByteArray PhoneBook::StripUnstorable(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',' && !IsControl(c))
            out += c;
    return out;
}

int PhoneBook::Add(const QByteArray& lastName, const QByteArray& firstName, const QByteArray& phoneNumber,
                   const QByteArray& emailAddress)
{
    if (!IsStorable(lastName) || !IsStorable(firstName) || !IsStorable(phoneNumber) ||
        !IsStorable(emailAddress))
        return -1;
    if (Count() >= kMaxContacts)
        return -1;
    m_contacts.push_back(Contact{lastName, firstName, emailAddress, phoneNumber});
    m_keys.push_back(KeyOf(phoneNumber));
    Save();
    return Count() - 1;
}

bool PhoneBook::AddAll(const std::vector<Contact>& contacts)
{
    for (const Contact& c : contacts)
        if (!IsStorable(c.LastName) || !IsStorable(c.FirstName) || !IsStorable(c.PhoneNumber) ||
            !IsStorable(c.EmailAddress))
            return false;
    if (contacts.size() > static_cast<size_t>(kMaxContacts - Count()))
        return false;
    m_contacts.reserve(m_contacts.size() + contacts.size());
    m_keys.reserve(m_keys.size() + contacts.size());
    for (const Contact& c : contacts) {
        m_contacts.push_back(c);
        m_keys.push_back(KeyOf(c.PhoneNumber));
    }
    Save();
    return true;
}

bool PhoneBook::Edit(int position, const QByteArray& lastName, const QByteArray& firstName,
                     const QByteArray& phoneNumber, const QByteArray& emailAddress)
{
    if (position < 0 || position >= Count())
        return false;
    if (!IsStorable(lastName) || !IsStorable(firstName) || !IsStorable(phoneNumber) ||
        !IsStorable(emailAddress))
        return false;
    m_contacts[position] = Contact{lastName, firstName, emailAddress, phoneNumber};
    m_keys[position] = KeyOf(phoneNumber);
    Save();
    return true;
}

void PhoneBook::Remove(int position)
{
    if (position >= 0 && position < Count()) {
        m_contacts.erase(m_contacts.begin() + position);
        m_keys.erase(m_keys.begin() + position);
    }
    Save();
}

void PhoneBook::Clear()
{
    m_contacts.clear();
    m_keys.clear();
}

const Contact* PhoneBook::At(int position) const
{
    if (position < 0 || position >= Count())
        return nullptr;
    return &m_contacts[position];
}

QString PhoneBook::MatchKey(const QByteArray& number)
{
    QString key = QString::fromUtf8(number);
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char(')'));
    key.remove(QLatin1Char('('));
    return key.toUpper();
}

int PhoneBook::Match(const QString& key) const
{
    for (int i = 0; i < Count(); ++i) {
        // An empty stored number never matches, not even an empty query.
        if (!m_contacts[i].PhoneNumber.isEmpty() && m_keys[i] == key)
            return i;
    }
    return -1;
}

namespace {
// The last seven characters (not bytes) of a number, punctuation included.
QByteArray LastSeven(const QByteArray& number)
{
    const QString text = QString::fromUtf8(number);
    return text.size() <= 7 ? number : text.right(7).toUtf8();
}
} // namespace

int PhoneBook::FindByPhone(const QByteArray& number) const
{
    int found = Match(MatchKey(number));
    if (found < 0)
        found = Match(MatchKey(LastSeven(number)));
    return found;
}

QByteArray PhoneBook::NameForNumber(const QByteArray& number) const
{
    int found = Match(MatchKey(number));
    const QByteArray withOne = "1" + number;
    if (found < 0)
        found = Match(MatchKey(withOne));
    if (found < 0)
        found = Match(MatchKey(LastSeven(withOne)));
    return found < 0 ? QByteArray() : DisplayName(m_contacts[found]);
}

QByteArray PhoneBook::DisplayName(const Contact& c)
{
    if (c.FirstName.isEmpty())
        return c.LastName;
    return c.LastName.isEmpty() ? c.FirstName : c.FirstName + ' ' + c.LastName;
}

} // namespace zelto
