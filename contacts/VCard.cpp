#include "contacts/VCard.h"

#include "base/PhoneNumber.h"

#include <QList>

namespace zelto::VCard {

namespace {

// One content line after unfolding: "group.NAME;PARAM=x:value".
struct Property {
    QByteArray name;       // upper case, without the group
    QByteArrayList params; // upper case
    QByteArray value;
    int line = 0;
};

// Splits at the first unquoted ':' and the unquoted ';' before it.
bool ParseLine(const QByteArray& text, int line, Property* out)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    QByteArrayList head = text.left(colon).split(';');
    QByteArray name = head.takeFirst().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    if (name.isEmpty())
        return false;
    out->name = name;
    out->params.clear();
    for (const QByteArray& p : head)
        out->params << p.trimmed().toUpper();
    out->value = text.mid(colon + 1);
    out->line = line;
    return true;
}

// The text of a value: "\n", "\,", "\;" and "\\" unescaped.
QByteArray Unescape(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += (next == 'n' || next == 'N') ? ' ' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The components of a structured value, split at unescaped ';'.
QByteArrayList Components(const QByteArray& value)
{
    QByteArrayList parts;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == ';') {
            parts << Unescape(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    parts << Unescape(current);
    return parts;
}

bool Preferred(const Property& p)
{
    for (const QByteArray& param : p.params)
        if (param.startsWith("PREF") ||
            (param.startsWith("TYPE=") && param.split('=').value(1).split(',').contains("PREF")))
            return true;
    return false;
}

QByteArray Clean(const QByteArray& text)
{
    return PhoneBook::StripUnstorable(text).trimmed();
}

// The contact of one card, built as its properties come (only what the
// contact takes is kept, so a card of many lines costs no more memory than
// one of a few). Cards without any name are named by what they have.
class CardBuilder {
public:
    void Take(const Property& p)
    {
        if (p.name == "N" && !m_haveN) {
            const QByteArrayList parts = Components(p.value);
            m_contact.LastName = Clean(parts.value(0));
            m_contact.FirstName = Clean(parts.value(1));
            m_haveN = true;
        } else if (p.name == "FN" && m_fn.isEmpty()) {
            m_fn = Clean(Unescape(p.value));
        } else if (p.name == "ORG" && m_org.isEmpty()) {
            m_org = Clean(Components(p.value).value(0));
        } else if (p.name == "TEL" && (!m_haveTel || (Preferred(p) && !m_telPreferred))) {
            m_tel = p.value;
            m_haveTel = true;
            m_telPreferred = Preferred(p);
        } else if (p.name == "EMAIL" && (!m_haveEmail || (Preferred(p) && !m_emailPreferred))) {
            m_email = p.value;
            m_haveEmail = true;
            m_emailPreferred = Preferred(p);
        }
    }

    Contact Finish() const
    {
        Contact c = m_contact;
        if (m_haveTel)
            c.PhoneNumber = CleanNumber(Unescape(m_tel));
        if (m_haveEmail) {
            QByteArray e = Clean(Unescape(m_email));
            if (e.toLower().startsWith("mailto:"))
                e = e.mid(7);
            e.replace(' ', QByteArray());
            c.EmailAddress = e;
        }
        if (c.LastName.isEmpty() && c.FirstName.isEmpty()) {
            // No structured name: the formatted one, else the organisation,
            // else the address or the number.
            QByteArray name = !m_fn.isEmpty()             ? m_fn
                              : !m_org.isEmpty()          ? m_org
                              : !c.EmailAddress.isEmpty() ? c.EmailAddress
                                                          : c.PhoneNumber;
            const qsizetype space = name.lastIndexOf(' ');
            if (!m_fn.isEmpty() && space > 0) {
                c.FirstName = name.left(space).trimmed();
                c.LastName = name.mid(space + 1).trimmed();
            } else {
                c.FirstName = name;
            }
        }
        // Exactly as large as its texts: the list of a large file holds
        // no spare room.
        c.LastName.squeeze();
        c.FirstName.squeeze();
        c.PhoneNumber.squeeze();
        c.EmailAddress.squeeze();
        return c;
    }

private:
    Contact m_contact;
    bool m_haveN = false;
    QByteArray m_fn, m_org, m_tel, m_email;
    bool m_haveTel = false, m_telPreferred = false;
    bool m_haveEmail = false, m_emailPreferred = false;
};

QByteArray Escape(const QByteArray& text)
{
    QByteArray out;
    for (char ch : text) {
        if (ch == '\\' || ch == ',' || ch == ';')
            out += '\\';
        out += ch;
    }
    return out;
}

// Folds a content line at 75 bytes, never inside a UTF-8 sequence (text
// that is not UTF-8 is folded at the byte limit).
void AppendFolded(QByteArray& out, const QByteArray& line)
{
    qsizetype start = 0;
    qsizetype limit = 75;
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == start)
            cut = start + limit; // not UTF-8: no sequence to keep whole
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74; // the leading space counts
    }
    out += line.mid(start);
    out += "\r\n";
}

} // namespace

QByteArray CleanNumber(const QByteArray& value)
{
    QByteArray n = PhoneBook::StripUnstorable(value).trimmed();
    if (n.toLower().startsWith("tel:"))
        n = n.mid(4);
    if (const qsizetype semi = n.indexOf(';'); semi >= 0)
        n.truncate(semi); // URI parameters such as ";ext="
    n = StripNumber(n);
    n.replace('.', QByteArray());
    if (n.startsWith("+1"))
        n = n.mid(1);
    else if (n.startsWith('+'))
        n = "011" + n.mid(1);
    return IsPhoneNumber(n) ? DisplayForm(n) : n;
}

ReadResult Read(const QByteArray& bytes)
{
    ReadResult result;
    auto fail = [&](int line, const char* text) {
        result.contacts.clear();
        result.contacts.shrink_to_fit();
        result.error = QString::fromLatin1(text);
        result.line = line;
        return false;
    };
    if (bytes.size() > kMaxBytes) {
        fail(0, "the file is too large");
        return result;
    }

    // One logical line at a time (memory stays within a small multiple of
    // the file's size whatever its lines are like): no list of lines, no
    // list of a card's properties.
    bool inCard = false;
    CardBuilder card;
    QByteArray version;
    int begin = 0;
    int cards = 0;
    Property p;
    auto take = [&](const QByteArray& text, int line) {
        if (text.trimmed().isEmpty())
            return true;
        if (!ParseLine(text, line, &p))
            return fail(line, "a line without a property name and a colon");
        const QByteArray value = p.value.trimmed().toUpper();
        if (p.name == "BEGIN" && value == "VCARD") {
            if (inCard)
                return fail(line, "a card begins inside another");
            if (++cards > kMaxContacts)
                return fail(line, "more cards than a phone book holds");
            inCard = true;
            begin = line;
            card = CardBuilder();
            version.clear();
        } else if (p.name == "END" && value == "VCARD") {
            if (!inCard)
                return fail(line, "a card ends that did not begin");
            if (version != "3.0" && version != "4.0")
                return fail(begin, version.isEmpty() ? "a card without VERSION"
                                                     : "a card of a version other than 3.0 or 4.0");
            result.contacts.push_back(card.Finish());
            inCard = false;
        } else if (!inCard) {
            return fail(line, "text outside a card");
        } else if (p.name == "VERSION") {
            version = p.value.trimmed();
        } else {
            card.Take(p);
        }
        return true;
    };

    // Unfold: a line that starts with a space or a tab continues the last.
    QByteArray logical;
    int logicalLine = 0;
    bool haveLogical = false;
    int lineNumber = 0;
    for (qsizetype start = 0;;) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        ++lineNumber;
        QByteArrayView l(bytes.constData() + start, end - start);
        if (l.endsWith('\r'))
            l.chop(1);
        if ((l.startsWith(' ') || l.startsWith('\t')) && haveLogical) {
            logical.append(l.sliced(1));
        } else {
            if (haveLogical && !take(logical, logicalLine))
                return result;
            logical.truncate(0);
            logical.append(l);
            logicalLine = lineNumber;
            haveLogical = true;
        }
        if (last)
            break;
        start = end + 1;
    }
    if (haveLogical && !take(logical, logicalLine))
        return result;
    if (inCard)
        fail(begin, "a card that does not end");
    return result;
}

QByteArray Write(const std::vector<Contact>& contacts)
{
    QByteArray out;
    for (const Contact& c : contacts) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        AppendFolded(out, "N:" + Escape(c.LastName) + ';' + Escape(c.FirstName) + ";;;");
        AppendFolded(out, "FN:" + Escape(PhoneBook::DisplayName(c)));
        if (!c.PhoneNumber.isEmpty() && c.PhoneNumber != PhoneBook::kMissingField)
            AppendFolded(out, "TEL;TYPE=VOICE:" + Escape(c.PhoneNumber));
        if (!c.EmailAddress.isEmpty() && c.EmailAddress != PhoneBook::kMissingField)
            AppendFolded(out, "EMAIL;TYPE=INTERNET:" + Escape(c.EmailAddress));
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace zelto::VCard
