#include "messages/MManager.h"

#include "base/Utility.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "platform/TextFormat.h"
#include "platform/TextNumber.h"
#include "resources/StringTable.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <utility>

namespace zelto {

namespace {

// One text field of an entry: offset and size in bytes.
struct Field {
    int offset;
    int size;
};

// Entry layout.
constexpr Field kStatus{0, 25};
constexpr Field kDate{25, 20};
constexpr Field kTime{45, 20};
constexpr Field kFileName{65, 50};
constexpr Field kCallerId{115, 20};
constexpr Field kReserved{135, 33};
constexpr int kReadOffset = 168;
constexpr Field kLength{172, 12};
constexpr int kMessageIdOffset = 184;

// Header layout.
constexpr Field kSignature{0, 100};
constexpr Field kSaveDate{100, 20};
constexpr Field kProgram{120, 20};

static_assert(kMessageIdOffset + 4 == MManager::kEntrySize);
static_assert(MManager::kCountOffset + 4 == MManager::kHeaderSize);

// A zero-terminated text padded with zero bytes; a longer text is cut so
// that the terminator always fits.
void putText(char* record, Field f, const QByteArray& text)
{
    const qsizetype n = qMin<qsizetype>(text.size(), f.size - 1);
    std::memcpy(record + f.offset, text.constData(), size_t(n));
}

// The text up to the first zero byte, never past the field (a field
// without a terminator is taken whole).
QByteArray getText(const char* record, Field f)
{
    const char* p = record + f.offset;
    return QByteArray(p, qsizetype(qstrnlen(p, uint(f.size))));
}

void putInt(char* record, int offset, int32_t value)
{
    qToLittleEndian<qint32>(value, record + offset);
}

int32_t getInt(const char* record, int offset)
{
    return qFromLittleEndian<qint32>(record + offset);
}

QByteArray placeholderStatus()
{
    return LoadString(IDS_TO_BE_DOWNLOADED);
}

QString fileNameText(const QByteArray& name)
{
    return QFile::decodeName(name);
}

} // namespace

QString MManager::MessageFolder()
{
    // The table holds the folder with the other platform's separators.
    QString folder = QString::fromLatin1(LoadString(IDS_MSG_FOLDER));
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

bool MManager::IsSafeFileName(const QByteArray& name)
{
    // Leaves room for ".zel" within the usual 255-byte name limit.
    if (name.isEmpty() || name.size() > 250 || name == "." || name == "..")
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QString MManager::IndexPathFor(const QByteArray& account)
{
    if (!IsSafeFileName(account))
        return {};
    // "%s%s.zel" with the folder and the account name.
    return MessageFolder() + fileNameText(account) + QStringLiteral(".zel");
}

QByteArray MManager::EncodeIndex(const QList<VoiceMessage>& messages, const QDate& utcDay)
{
    QByteArray bytes(kHeaderSize + qsizetype(messages.size()) * kEntrySize, '\0');
    char* header = bytes.data();
    putText(header, kSignature, LoadString(IDS_INDEX_SIGNATURE));
    putText(header, kSaveDate, FormatText("%d/%d/%d", utcDay.month(), utcDay.day(), utcDay.year()));
    putText(header, kProgram, LoadString(IDS_INDEX_PROGRAM));
    putInt(header, kCountOffset, int32_t(messages.size()));

    char* entry = header + kHeaderSize;
    for (const VoiceMessage& m : messages) {
        putText(entry, kStatus, m.status);
        putText(entry, kDate, m.date);
        putText(entry, kTime, m.time);
        putText(entry, kFileName, m.fileName);
        putText(entry, kCallerId, m.callerId);
        putText(entry, kReserved, m.reserved);
        putInt(entry, kReadOffset, m.read);
        putText(entry, kLength, m.length);
        putInt(entry, kMessageIdOffset, m.messageId);
        entry += kEntrySize;
    }
    return bytes;
}

MManager::MManager(CUtility* trace) : m_trace(trace)
{
    m_writer = [](const QString& path, const QByteArray& bytes) {
        // The failed write's own error is still errno when the atomic write
        // gives up (its clean-up calls succeed and leave it).
        errno = 0;
        if (WriteFileAtomically(path, bytes))
            return 0;
        return errno != 0 ? errno : EIO;
    };
}

int MManager::write(const QString& path, const QByteArray& bytes)
{
    m_lastWriteError = m_writer(path, bytes);
    return m_lastWriteError;
}

bool MManager::LastWriteWasFull() const
{
    return m_lastWriteError == ENOSPC || m_lastWriteError == EDQUOT;
}

qint64 MManager::FreeBytes()
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(MessageFolder()).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void MManager::AddUnstored(int32_t messageId)
{
    if (!m_unstored.contains(messageId))
        m_unstored.append(messageId);
}

void MManager::RemoveUnstored(int32_t messageId)
{
    m_unstored.removeAll(messageId);
}

bool MManager::writeIndex(const QString& path, const QList<VoiceMessage>& messages)
{
    MakePrivateFolder(MessageFolder());
    QList<VoiceMessage> records = messages;
    for (int32_t id : m_unstored) {
        VoiceMessage m;
        m.status = placeholderStatus();
        m.messageId = id;
        records.append(m);
    }
    if (write(path, EncodeIndex(records, QDateTime::currentDateTimeUtc().date())) == 0)
        return true;
    trace("MManager: index not written, previous index kept\n");
    return false;
}

int MManager::Load(const QByteArray& account, QByteArray& pending)
{
    const QString path = IndexPathFor(account);
    if (path.isEmpty()) {
        if (!account.isEmpty())
            trace("MManager: account name refused\n");
        m_indexPath.clear();
        return 0;
    }
    m_indexPath = path;
    // Who called, and what they said: the folder is the user's alone, also
    // when an older copy made it open to others.
    MakePrivateFolder(MessageFolder());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only a missing index is started afresh; one that exists but cannot
        // be read is not replaced by an empty one.
        if (!file.exists())
            writeIndex(path, {});
        else
            trace("MManager: index cannot be read\n");
        return 0;
    }

    // No more is read than the file holds and the entry limit allows.
    const qint64 limit = kHeaderSize + qint64(kMaxEntries) * kEntrySize;
    return LoadFromBytes(file.read(qBound<qint64>(0, file.size(), limit)), pending);
}

int MManager::LoadFromBytes(const QByteArray& index, QByteArray& pending)
{
    if (index.size() < kHeaderSize)
        return 0;
    const char* header = index.constData();
    // The signature, date and program name are not examined. Whatever the
    // header claims, no more is read than the bytes hold (a last entry cut
    // short is not used) and than the entry limit.
    const int32_t counted = getInt(header, kCountOffset);
    const qint64 held = (index.size() - kHeaderSize) / kEntrySize;
    const int read = int(qBound<qint64>(0, qMin<qint64>(counted, held), qint64(kMaxEntries)));
    if (read < counted)
        trace("MManager: index shorter than its count\n");

    const QByteArray placeholder = placeholderStatus();
    m_messages.reserve(m_messages.size() + read);
    for (int i = 0; i < read; ++i) {
        const char* entry = header + kHeaderSize + qsizetype(i) * kEntrySize;
        VoiceMessage m;
        m.status = getText(entry, kStatus);
        m.messageId = getInt(entry, kMessageIdOffset);
        if (m.status == placeholder) {
            // Only an id the server could have named is asked for again.
            if (m.messageId < 1 || m.messageId > kLargestMessageId) {
                trace("MManager: placeholder with an impossible id dropped\n");
                continue;
            }
            if (!pending.isEmpty())
                pending += ',';
            pending += QByteArray::number(m.messageId);
            AddUnstored(m.messageId);
            continue;
        }
        m.date = getText(entry, kDate);
        m.time = getText(entry, kTime);
        m.fileName = getText(entry, kFileName);
        m.callerId = getText(entry, kCallerId);
        m.reserved = getText(entry, kReserved);
        // 0 new, anything else read: the store only ever writes 0 and 1.
        m.read = getInt(entry, kReadOffset) == 0 ? 0 : 1;
        m.length = getText(entry, kLength);
        Add(std::move(m));
    }
    return read;
}

int MManager::Save(const QByteArray& account)
{
    const QString path = m_indexPath.isEmpty() ? IndexPathFor(account) : m_indexPath;
    if (path.isEmpty())
        return 0;
    return writeIndex(path, m_messages) ? 1 : 0;
}

int MManager::Reload(const QByteArray& account, QByteArray& pending)
{
    Save();
    Clear();
    return Load(account, pending);
}

void MManager::Add(VoiceMessage message)
{
    m_messages.append(std::move(message));
}

int MManager::IndexOf(int messageId, int hint) const
{
    const QByteArray placeholder = placeholderStatus();
    auto matches = [&](int i) {
        return m_messages[i].messageId == messageId && m_messages[i].status != placeholder;
    };
    if (hint >= 0 && hint < m_messages.size() && matches(hint))
        return hint;
    for (int i = 0; i < m_messages.size(); ++i)
        if (matches(i))
            return i;
    return -1;
}

void MManager::AddPlaceholders(const QByteArray& ids)
{
    for (const QByteArray& id : ids.split(',')) {
        if (id.isEmpty())
            continue;
        VoiceMessage m;
        m.status = placeholderStatus();
        m.messageId = LeadingNumber(id);
        Add(m);
    }
}

void MManager::Delete(int index)
{
    if (index < 0 || index >= m_messages.size())
        return;
    const QByteArray& name = m_messages[index].fileName;
    // A name from the index that would reach outside the folder is never
    // used to delete anything; a failed delete is ignored.
    if (IsSafeFileName(name))
        QFile::remove(MessageFolder() + fileNameText(name));
    else if (!name.isEmpty())
        trace("MManager: audio file name refused\n");
    m_messages.removeAt(index);
}

void MManager::DeleteAll()
{
    for (qsizetype n = m_messages.size(); n > 0; --n)
        Delete(0);
    Save();
}

void MManager::SetRead(int index, int value)
{
    if (index >= 0 && index < m_messages.size())
        m_messages[index].read = value;
}

void MManager::Clear()
{
    m_messages.clear();
    m_unstored.clear();
}

void MManager::FillDisplayList(MessageItems& target, int first, int end) const
{
    if (first == -1 && end == -1) {
        first = 0;
        end = int(m_messages.size());
    }
    if (first < 0 || end > m_messages.size() || first > end)
        return;
    for (int i = first; i < end; ++i) {
        const VoiceMessage& m = m_messages[i];
        MessageListItem item;
        item.isNew = m.read == 0 ? 1 : 0;
        item.messageId = m.messageId;
        item.callerId = m.callerId;
        item.time = m.time;
        item.date = m.date;
        item.length = m.length;
        target.append(item);
    }
}

int MManager::WriteAudio(const QByteArray& body, const QByteArray& fileName)
{
    const std::optional<QByteArray> audio = AudioOf(body);
    if (!audio)
        return 0;
    if (!IsSafeFileName(fileName)) {
        trace("MManager: audio file name refused\n");
        return 0;
    }
    MakePrivateFolder(MessageFolder());
    if (write(MessageFolder() + fileNameText(fileName), *audio) != 0) {
        trace("MManager: audio file not written\n");
        return 0;
    }
    return 1;
}

namespace {

// Where the audio of a download reply starts (after "Message="), or -1.
qsizetype audioStart(const QByteArray& body)
{
    const QByteArray key = LoadString(IDS_WEBKEY_MESSAGE);
    const qsizetype at = body.indexOf(key);
    return at < 0 ? -1 : at + key.size();
}

} // namespace

std::optional<QByteArray> MManager::AudioOf(const QByteArray& body)
{
    const qsizetype start = audioStart(body);
    if (start < 0)
        return std::nullopt;
    return body.mid(start);
}

bool MManager::HoldsWholeAudio(const QByteArray& body)
{
    // Looked at in place: the body may be megabytes, and WriteAudio takes
    // its own copy of the audio afterwards.
    const qsizetype start = audioStart(body);
    if (start < 0)
        return false;
    const QByteArrayView audio = QByteArrayView(body).sliced(start);
    if (audio.size() < 8 || !audio.startsWith("RIFF"))
        return false;
    const quint64 declared = qFromLittleEndian<quint32>(audio.data() + 4);
    return static_cast<quint64>(audio.size()) >= declared + 8;
}

void MManager::trace(const QByteArray& text)
{
    if (m_trace)
        m_trace->Trace(text);
}

} // namespace zelto
