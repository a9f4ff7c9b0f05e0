/*
 * Loads accounts and their voice messages from JSON files below one data folder, checks the values
 * against fixed limits and answers lookups from memory. Load has to run first: it fills m_accounts
 * and then, for each account, the list in m_messages stored under its didExtId. AddMessage and
 * MarkFetched change such a list and have SaveMessages rewrite that account's index; the accounts
 * themselves are only read. The lookups hand out pointers into these containers, so another Load
 * ends their validity, and for a message AddMessage can do so too, since its list may move when it
 * grows.
 */
#include "service/AccountBook.h"

#include "platform/AtomicFile.h"
#include "protocol/CommandText.h"
#include "service/AudioCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zelto {

namespace {

constexpr const char kAccountsFile[] = "accounts.json";
constexpr const char kMessagesIndex[] = "messages.json";
// The client keeps these fields in 20-byte slots (19 characters).
constexpr int kShortField = 19;

// Fills *object only on success. Every failure leaves it untouched and puts a text beginning with
// the path into *error, so error must not be null.
bool ReadJsonObject(const QString& path, QJsonObject* object, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Checked before readAll, so that an oversized file is never pulled into memory. A file of
    // exactly 16,777,216 bytes still passes.
    if (file.size() > 16 * 1024 * 1024) {
        *error = QStringLiteral("%1: larger than 16 MB").arg(path);
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not valid JSON at offset %2: %3")
                     .arg(path)
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: the top level must be an object").arg(path);
        return false;
    }
    *object = doc.object();
    return true;
}

// Reads a string member; false (with the error filled) when it is present
// with another type, or missing while required.
bool TextMember(const QJsonObject& object, const char* name, bool required, QByteArray* value,
                const QString& where, QString* error)
{
    const QJsonValue v = object.value(QLatin1String(name));
    if (v.isUndefined()) {
        if (required) {
            *error = QStringLiteral("%1: \"%2\" is missing").arg(where, QLatin1String(name));
            return false;
        }
        value->clear();
        return true;
    }
    // A JSON null is present but not a string, so it is refused even for an optional member. An
    // empty string passes even when the member is required; refusing it is left to the caller's
    // own range check.
    if (!v.isString()) {
        *error = QStringLiteral("%1: \"%2\" must be a string").arg(where, QLatin1String(name));
        return false;
    }
    *value = v.toString().toUtf8();
    return true;
}

bool IsPlainFileName(const QString& name)
{
    // The set holds no slash or backslash and the first character cannot be a dot, so the name can
    // neither climb out of the account's folder nor name a subfolder: "7.wav" matches, "../7.wav"
    // and "a/7.wav" do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(name).hasMatch() && name != QLatin1String("..");
}

} // namespace

// Compares bytes with ASCII digits, so signs, spaces and other scripts' digits fail. With
// minLength 0 the empty text passes, which the optional extension and message length rely on.
bool CAccountBook::IsDigits(const QByteArray& text, int minLength, int maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// maxLength counts UTF-8 bytes, not letters: a name limited to 40 has room for 40 ASCII letters
// but only 20 two-byte ones.
bool CAccountBook::IsSafeText(const QByteArray& text, int maxLength)
{
    // A value travels unquoted inside ";"-separated and tab-separated texts.
    return text.size() <= maxLength && IsSafeCommandValue(text) && !text.contains('\t');
}

// Stops at the first problem, so one bad message entry in one account fails the whole load.
// Entries read before the failure stay in memory.
bool CAccountBook::Load(const QString& dataDir, QString* error)
{
    // Set before anything is read because LoadMessages builds its paths from it. The containers
    // are emptied first because the duplicate checks compare with what they hold; otherwise a
    // second Load would refuse an unchanged account as used twice.
    m_dataDir = dataDir;
    m_accounts.clear();
    m_messages.clear();
    if (!LoadAccounts(QDir(dataDir).filePath(QLatin1String(kAccountsFile)), error))
        return false;
    for (const ServiceAccount& account : m_accounts)
        if (!LoadMessages(account, error))
            return false;
    return true;
}

// Takes each account through three steps: copy its texts, check their form, compare it with the
// accounts already accepted. Only then is it appended.
bool CAccountBook::LoadAccounts(const QString& path, QString* error)
{
    QJsonObject root;
    if (!ReadJsonObject(path, &root, error))
        return false;
    const QJsonValue list = root.value(QLatin1String("accounts"));
    if (!list.isArray()) {
        *error = QStringLiteral("%1: \"accounts\" must be an array").arg(path);
        return false;
    }
    const QJsonArray array = list.toArray();
    if (array.size() > 100000) {
        *error = QStringLiteral("%1: more than 100000 accounts").arg(path);
        return false;
    }
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Counts from 1 for the reader of the error text: array index 4 is reported as account 5.
        const QString where = QStringLiteral("%1: account %2").arg(path).arg(i + 1);
        if (!array[i].isObject()) {
            *error = where + QStringLiteral(": must be an object");
            return false;
        }
        const QJsonObject o = array[i].toObject();
        ServiceAccount a;
        if (!TextMember(o, "didExtId", true, &a.didExtId, where, error) ||
            !TextMember(o, "did", true, &a.did, where, error) ||
            !TextMember(o, "ext", true, &a.ext, where, error) ||
            !TextMember(o, "password", true, &a.password, where, error) ||
            !TextMember(o, "firstName", false, &a.firstName, where, error) ||
            !TextMember(o, "lastName", false, &a.lastName, where, error) ||
            !TextMember(o, "loginRefusal", false, &a.loginRefusal, where, error) ||
            !TextMember(o, "refusalText", false, &a.refusalText, where, error) ||
            !TextMember(o, "refusalUrl", false, &a.refusalUrl, where, error))
            return false;
        auto fail = [&](const QString& what) {
            *error = QStringLiteral("%1: %2").arg(where, what);
            return false;
        };
        // Banning a leading zero gives each number one spelling, so "42" and "042" cannot become
        // two accounts. Digits alone also make the id usable as a folder name in AccountFolder,
        // and nine of them fit a 32-bit integer.
        if (!IsDigits(a.didExtId, 1, 9) || a.didExtId.startsWith('0'))
            return fail(QStringLiteral("\"didExtId\" must be 1 to 9 digits, not beginning with 0"));
        if (!IsDigits(a.did, 1, 20))
            return fail(QStringLiteral("\"did\" must be 1 to 20 digits"));
        if (!IsDigits(a.ext, 0, 10))
            return fail(QStringLiteral("\"ext\" must be at most 10 digits"));
        if (!IsDigits(a.password, 1, 9))
            return fail(QStringLiteral("\"password\" must be 1 to 9 digits"));
        if (!IsSafeText(a.firstName, 40) || !IsSafeText(a.lastName, 40))
            return fail(QStringLiteral(
                "names must be at most 40 characters without \";\", tab or control characters"));
        // The same words stand in the string table among the values of "REASON=". The comparison
        // is exact, so "expired" in lower case is refused.
        static const QList<QByteArray> refusals = {"", "EXPIRED", "INVALIDLOGIN", "FAILED", "OTHER"};
        if (!refusals.contains(a.loginRefusal))
            return fail(QStringLiteral("\"loginRefusal\" must be EXPIRED, INVALIDLOGIN, FAILED or OTHER"));
        if (!IsSafeText(a.refusalText, 200) || !IsSafeText(a.refusalUrl, 200))
            return fail(
                QStringLiteral("\"refusalText\" and \"refusalUrl\" must be at most 200 characters without "
                               "\";\", tab or control characters"));
        // Both duplicate checks must come before the append, or the account would find itself.
        if (FindById(a.didExtId))
            return fail(QStringLiteral("\"didExtId\" %1 is used twice").arg(QString::fromLatin1(a.didExtId)));
        // Only the pair has to be unique: 5551234 may appear with extension 1 and again with
        // extension 2.
        if (Find(a.did, a.ext))
            return fail(QStringLiteral("DID %1 with extension %2 is used twice")
                            .arg(QString::fromLatin1(a.did), QString::fromLatin1(a.ext)));
        m_accounts.append(a);
    }
    return true;
}

// Expects the account to be checked already, since its id becomes part of the path.
bool CAccountBook::LoadMessages(const ServiceAccount& account, QString* error)
{
    const QString path = QDir(AccountFolder(account.didExtId)).filePath(QLatin1String(kMessagesIndex));
    // Creates the account's entry even when there is no index file; a missing file means an
    // account without messages, not an error. The reference stays good through the loop because
    // nothing there adds another key to m_messages.
    QList<StoredMessage>& list = m_messages[account.didExtId];
    if (!QFile::exists(path))
        return true;
    QJsonObject root;
    if (!ReadJsonObject(path, &root, error))
        return false;
    const QJsonValue messages = root.value(QLatin1String("messages"));
    if (!messages.isArray()) {
        *error = QStringLiteral("%1: \"messages\" must be an array").arg(path);
        return false;
    }
    const QJsonArray array = messages.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("%1: message %2").arg(path).arg(i + 1);
        // An element that is not an object turns into an empty one here, and the required "date"
        // is then reported as missing.
        const QJsonObject o = array[i].toObject();
        StoredMessage m;
        const QJsonValue id = o.value(QLatin1String("id"));
        QByteArray file;
        if (!TextMember(o, "callerId", false, &m.callerId, where, error) ||
            !TextMember(o, "date", true, &m.date, where, error) ||
            !TextMember(o, "time", true, &m.time, where, error) ||
            !TextMember(o, "length", false, &m.length, where, error) ||
            !TextMember(o, "file", true, &file, where, error))
            return false;
        m.file = QString::fromUtf8(file);
        // toInt gives 0 for a missing, non-numeric or fractional value such as 2.5, so the range
        // check below refuses those along with real zeros.
        m.id = id.toInt(0);
        m.fetched = o.value(QLatin1String("fetched")).toBool(false);
        auto fail = [&](const QString& what) {
            *error = QStringLiteral("%1: %2").arg(where, what);
            return false;
        };
        if (!id.isDouble() || m.id < 1 || m.id > 999999999)
            return fail(QStringLiteral("\"id\" must be a number from 1 to 999999999"));
        // Looks through the same list this loop is filling, so it sees the messages accepted so
        // far.
        if (Message(account.didExtId, m.id))
            return fail(QStringLiteral("\"id\" %1 is used twice").arg(m.id));
        if (!IsSafeText(m.callerId, kShortField) || !IsSafeText(m.date, kShortField) ||
            !IsSafeText(m.time, kShortField) || !IsDigits(m.length, 0, 6))
            return fail(
                QStringLiteral("\"callerId\", \"date\" and \"time\" must be at most 19 characters without "
                               "\";\", tab or control characters; \"length\" whole seconds"));
        if (!IsPlainFileName(m.file))
            return fail(QStringLiteral("\"file\" must be a plain file name in the account's folder"));
        QVector<qint16> samples;
        QString audioError;
        // Each recording is decoded while loading, so a missing or unreadable one shows up now and
        // not when it is requested. The samples are needed only for the length below and are then
        // dropped.
        if (!CAudioCodec::DecodeFile(MessagePath(account.didExtId, m), &samples, &audioError))
            return fail(audioError);
        // A length given in the index wins over the measured one. A measured length reaches the
        // file with the next SaveMessages.
        if (m.length.isEmpty())
            m.length = QByteArray::number(CAudioCodec::DurationSeconds(samples));
        list.append(m);
    }
    return true;
}

// Rewrites the account's whole index from memory, using the member names LoadMessages reads; a
// field added to one must be added to the other. An id without an entry in m_messages would
// produce an empty list.
bool CAccountBook::SaveMessages(const QByteArray& didExtId, QString* error) const
{
    QJsonArray array;
    for (const StoredMessage& m : m_messages.value(didExtId)) {
        QJsonObject o;
        o.insert(QLatin1String("id"), m.id);
        o.insert(QLatin1String("callerId"), QString::fromUtf8(m.callerId));
        o.insert(QLatin1String("date"), QString::fromUtf8(m.date));
        o.insert(QLatin1String("time"), QString::fromUtf8(m.time));
        o.insert(QLatin1String("length"), QString::fromUtf8(m.length));
        o.insert(QLatin1String("file"), m.file);
        o.insert(QLatin1String("fetched"), m.fetched);
        array.append(o);
    }
    QJsonObject root;
    root.insert(QLatin1String("messages"), array);
    const QString path = QDir(AccountFolder(didExtId)).filePath(QLatin1String(kMessagesIndex));
    if (!WriteFileAtomically(path, QJsonDocument(root).toJson())) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

QString CAccountBook::AccountFolder(const QByteArray& didExtId) const
{
    return QDir(m_dataDir).filePath(QStringLiteral("messages/") + QString::fromLatin1(didExtId));
}

const ServiceAccount* CAccountBook::Find(const QByteArray& did, const QByteArray& ext) const
{
    for (const ServiceAccount& a : m_accounts)
        if (a.did == did && a.ext == ext)
            return &a;
    return nullptr;
}

const ServiceAccount* CAccountBook::FindById(const QByteArray& didExtId) const
{
    for (const ServiceAccount& a : m_accounts)
        if (a.didExtId == didExtId)
            return &a;
    return nullptr;
}

// Same search as FindById, but the result can be changed. Changing didExtId through it would cut
// the account off from its messages, which are stored under the old id.
ServiceAccount* CAccountBook::MutableById(const QByteArray& didExtId)
{
    for (ServiceAccount& a : m_accounts)
        if (a.didExtId == didExtId)
            return &a;
    return nullptr;
}

// Returns a list because joining loses the border between the two numbers: "1234" fits DID 123
// with extension 4 as well as DID 12 with extension 34. The caller has to tell the candidates
// apart.
QList<const ServiceAccount*> CAccountBook::FindByJoined(const QByteArray& didExt) const
{
    QList<const ServiceAccount*> found;
    for (const ServiceAccount& a : m_accounts)
        if (a.did + a.ext == didExt)
            found.append(&a);
    return found;
}

// Gathers all differences in diff and has no early exit, so the time taken does not tell where the
// first wrong character is.
bool CAccountBook::PasswordMatches(const ServiceAccount& account, const QByteArray& password)
{
    const QByteArray& expected = account.password;
    // Covers what the loop cannot see. For expected "123" and given "1234" the three compared
    // bytes agree, but 3 ^ 4 = 7 keeps diff from being 0. A shorter password is padded with zero
    // bytes, so no index runs past its end.
    unsigned diff = static_cast<unsigned>(expected.size() ^ password.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ (i < password.size() ? password[i] : 0));
    return diff == 0;
}

const StoredMessage* CAccountBook::Message(const QByteArray& didExtId, int id) const
{
    const auto it = m_messages.constFind(didExtId);
    if (it == m_messages.constEnd())
        return nullptr;
    for (const StoredMessage& m : *it)
        if (m.id == id)
            return &m;
    return nullptr;
}

QString CAccountBook::MessagePath(const QByteArray& didExtId, const StoredMessage& message) const
{
    return QDir(AccountFolder(didExtId)).filePath(message.file);
}

// Gives the ids in list order, joined by commas: with 1 fetched and 2 and 5 not, the result is
// "2,5". It is empty when nothing is new.
QByteArray CAccountBook::NewMessageIds(const QByteArray& didExtId) const
{
    QByteArrayList ids;
    for (const StoredMessage& m : m_messages.value(didExtId))
        if (!m.fetched)
            ids.append(QByteArray::number(m.id));
    return ids.join(',');
}

// Returns the new message's id, or 0 with *error filled; ids start at 1, so 0 cannot be mistaken
// for one.
int CAccountBook::AddMessage(const QByteArray& didExtId, const QByteArray& wavBytes,
                             const QByteArray& callerId, int seconds, QString* error)
{
    if (!FindById(didExtId)) {
        *error = QStringLiteral("no account with DIDEXTID %1").arg(QString::fromLatin1(didExtId));
        return 0;
    }
    QList<StoredMessage>& list = m_messages[didExtId];
    // One more than the highest id in use, without filling gaps: 1 and 4 lead to 5, an empty list
    // to 1.
    int id = 1;
    for (const StoredMessage& m : list)
        id = std::max(id, m.id + 1);
    StoredMessage m;
    m.id = id;
    m.callerId = callerId;
    // The service's clock in UTC, as the client reads it: "M/D/YYYY" and
    // "H:MM:SS" (the client shows it in the user's own time zone).
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m.date = now.toString(QStringLiteral("M/d/yyyy")).toLatin1();
    m.time = now.toString(QStringLiteral("H:mm:ss")).toLatin1();
    m.length = QByteArray::number(seconds);
    m.file = QStringLiteral("%1.wav").arg(id);
    // The recording is written before the index, so the index does not come to name a file that
    // could not be written.
    if (!WriteFileAtomically(MessagePath(didExtId, m), wavBytes)) {
        *error = QStringLiteral("cannot write %1").arg(MessagePath(didExtId, m));
        return 0;
    }
    list.append(m);
    if (!SaveMessages(didExtId, error)) {
        // Takes the entry back so that memory agrees with the index on disk. The recording stays
        // in the folder, and the next attempt gets the same id and writes to the same name.
        list.removeLast();
        return 0;
    }
    return id;
}

void CAccountBook::MarkFetched(const QByteArray& didExtId, int id)
{
    auto it = m_messages.find(didExtId);
    if (it == m_messages.end())
        return;
    for (StoredMessage& m : *it) {
        // Skipping messages already marked avoids rewriting the index on repeated fetches. Ids are
        // unique within an account, so one call saves at most once.
        if (m.id == id && !m.fetched) {
            m.fetched = true;
            QString error;
            // After a failed write, the account's next successful save stores the flag too. If the
            // book is loaded again before that, the message counts as new once more.
            SaveMessages(didExtId, &error); // the flag lives on in memory if the disk refuses
        }
    }
}

} // namespace zelto
