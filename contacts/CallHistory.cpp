/*
 * Keeps the recent calls in memory and mirrors them to a tab-separated text file. Load reads the
 * file and settles what an earlier run left open; later changes go through Save, which posts a
 * copy of the list and the missed count to the Writer's thread and then calls the changed hook.
 * The list has no lock and belongs to one thread; only the Writer's waiting job and flags are
 * shared, under its mutex. SerializeRecords and Parse with ReadRecord are two halves of one format
 * and must change together.
 */
#include "contacts/CallHistory.h"

#include "contacts/PhoneBook.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "resources/StringTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace zelto {

namespace {

// Ties an outcome to its word in the file and its text on screen. A new CallOutcome needs a row in
// the table, because SerializeRecords uses the result of ByOutcome without a null test.
struct OutcomeName {
    CallOutcome outcome;
    const char* word; // in the file
    int textId;       // shown
};

// The file's words never change; the texts may.
constexpr OutcomeName kOutcomes[] = {
    {CallOutcome::Open, "open", IDS_HISTORY_OPEN},
    {CallOutcome::Interrupted, "interrupted", IDS_HISTORY_INTERRUPTED},
    {CallOutcome::Answered, "answered", IDS_HISTORY_ANSWERED},
    {CallOutcome::VoiceMailByPerson, "voicemail-person", IDS_HISTORY_VOICEMAIL_PERSON},
    {CallOutcome::VoiceMailByCountDown, "voicemail-countdown", IDS_HISTORY_VOICEMAIL_COUNTDOWN},
    {CallOutcome::CallerGaveUp, "caller-gave-up", IDS_HISTORY_CALLER_GAVE_UP},
    {CallOutcome::VoiceMailDoNotDisturb, "voicemail-dnd", IDS_HISTORY_VOICEMAIL_DND},
    {CallOutcome::VoiceMailOtherCall, "voicemail-other-call", IDS_HISTORY_VOICEMAIL_OTHER_CALL},
    {CallOutcome::Busy, "busy", IDS_HISTORY_BUSY},
    {CallOutcome::Declined, "declined", IDS_HISTORY_DECLINED},
    {CallOutcome::NoAnswer, "no-answer", IDS_HISTORY_NO_ANSWER},
    {CallOutcome::Cancelled, "cancelled", IDS_HISTORY_CANCELLED},
    {CallOutcome::RejectedByService, "rejected", IDS_HISTORY_REJECTED},
    {CallOutcome::Failed, "failed", IDS_HISTORY_FAILED},
};

const OutcomeName* ByOutcome(CallOutcome o)
{
    for (const OutcomeName& n : kOutcomes)
        if (n.outcome == o)
            return &n;
    return nullptr;
}

std::optional<CallOutcome> ByWord(const QByteArray& w)
{
    for (const OutcomeName& n : kOutcomes)
        if (w == n.word)
            return n.outcome;
    return std::nullopt;
}

// Together with OutgoingOnly this leaves Open, Interrupted and Answered valid both ways. End and
// Parse use the pair to refuse an outcome that does not fit the call's direction.
bool IncomingOnly(CallOutcome o)
{
    return o == CallOutcome::VoiceMailByPerson || o == CallOutcome::VoiceMailByCountDown ||
           o == CallOutcome::CallerGaveUp || o == CallOutcome::VoiceMailDoNotDisturb ||
           o == CallOutcome::VoiceMailOtherCall;
}

bool OutgoingOnly(CallOutcome o)
{
    return o == CallOutcome::Busy || o == CallOutcome::Declined || o == CallOutcome::NoAnswer ||
           o == CallOutcome::Cancelled || o == CallOutcome::RejectedByService || o == CallOutcome::Failed;
}

// Text fields are percent-encoded: tabs, line ends and anything a peer or a
// hand edit may put there cannot split a record.
QByteArray Encode(const QByteArray& text)
{
    // The characters listed stay readable in the file. A tab becomes %09 and a percent sign %25,
    // so decoding in ReadRecord gives back the same bytes.
    return text.toPercentEncoding(" +@()#*,.:;/");
}

// "2026-03-01T09:30:00Z"; by hand, since QDateTime::toString costs a
// thousand calls several milliseconds.
QByteArray Time(const QDateTime& t)
{
    // An invalid time becomes an empty field, which ReadTime turns back into an invalid time; an
    // unanswered call survives the round trip this way.
    if (!t.isValid())
        return {};
    const QDateTime u = t.toUTC();
    int y = 0, mo = 0, d = 0;
    u.date().getDate(&y, &mo, &d);
    const QTime tm = u.time();
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, tm.hour(),
                                tm.minute(), tm.second());
    return QByteArray(buf, n);
}

bool ReadTime(const QByteArray& text, QDateTime* t)
{
    // Empty counts as success because a call may have no answer time. ReadRecord therefore checks
    // separately that the start is valid.
    if (text.isEmpty()) {
        *t = QDateTime();
        return true;
    }
    *t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    // Without the Z, Qt would take the text as local time, and the same file would mean other
    // moments in another time zone.
    if (!t->isValid() || !text.endsWith('Z'))
        return false;
    *t = t->toUTC();
    return true;
}

// Stops at the first bad field and leaves *r partly filled, so the caller must drop the record on
// false.
bool ReadRecord(const QByteArray& line, CallRecord* r)
{
    const QList<QByteArray> f = line.split('\t');
    // split keeps empty fields, so a record without name and reason still has nine.
    if (f.size() != 9)
        return false;
    bool ok = false;
    r->Id = f[0].toLongLong(&ok);
    if (!ok || r->Id <= 0)
        return false;
    if (f[1] == "in")
        r->Direction = CallDirection::Incoming;
    else if (f[1] == "out")
        r->Direction = CallDirection::Outgoing;
    else
        return false;
    if (!ReadTime(f[2], &r->Start) || !r->Start.isValid() || !ReadTime(f[3], &r->Answered))
        return false;
    r->DurationSeconds = f[4].toInt(&ok);
    if (!ok || r->DurationSeconds < 0)
        return false;
    const std::optional<CallOutcome> outcome = ByWord(f[5]);
    if (!outcome)
        return false;
    r->Outcome = *outcome;
    r->Number = QByteArray::fromPercentEncoding(f[6]);
    r->Name = QByteArray::fromPercentEncoding(f[7]);
    r->Reason = QByteArray::fromPercentEncoding(f[8]);
    return true;
}

} // namespace

// Writes the newest state handed to it, one write at a time; a state handed
// over while a write runs replaces any that waits (only the last matters).
// The bytes are built and written here: the GUI thread only copies the list.
class CCallHistory::Writer {
public:
    Writer() : m_thread([this] { Run(); }) {}
    ~Writer()
    {
        {
            // Setting the flag under the mutex keeps Run from missing the wake between testing its
            // condition and going to sleep.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join(); // writes what waits first
    }

    void Post(const QString& path, std::vector<CallRecord> records, int missed)
    {
        {
            std::lock_guard lock(m_mutex);
            // Replaces a job that has not started: three posts during one write lead to one more
            // write, with the third state.
            m_pending = Job{path, std::move(records), missed};
        }
        m_wake.notify_all();
    }

    bool Flush()
    {
        std::unique_lock lock(m_mutex);
        // Both conditions are needed, since Run empties m_pending before it starts writing. The
        // result is that of the latest write, and true if there was none yet.
        m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
        return m_lastOk;
    }

private:
    struct Job {
        QString path;
        std::vector<CallRecord> records; // copies: their texts are shared, never changed
        int missed;
    };

    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            // Tests for a job rather than for m_stop, so a state posted just before the end is
            // still written.
            if (!m_pending)
                return; // stopping with nothing left
            Job job = std::move(*m_pending);
            m_pending.reset();
            // Set before the lock is released; otherwise Flush could find no job waiting and
            // return while the write is still running.
            m_busy = true;
            // The disk work runs unlocked, so Post on the GUI thread does not wait for it.
            lock.unlock();
            const bool ok = WriteFileAtomically(job.path, SerializeRecords(job.records, job.missed));
            lock.lock();
            m_busy = false;
            m_lastOk = ok;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_lastOk = true;
    std::thread m_thread; // last: starts once the rest is made
};

bool CallRecord::IsMissed() const
{
    // An interrupted call counts only if it has no answer time. The result depends on the outcome,
    // so End and Load set that first and then ask.
    return Direction == CallDirection::Incoming &&
           (Outcome == CallOutcome::VoiceMailByCountDown || Outcome == CallOutcome::CallerGaveUp ||
            Outcome == CallOutcome::VoiceMailDoNotDisturb || Outcome == CallOutcome::VoiceMailOtherCall ||
            (Outcome == CallOutcome::Interrupted && !Answered.isValid()));
}

CCallHistory::CCallHistory() : m_writer(std::make_unique<Writer>())
{}

// Defined here because unique_ptr needs the complete Writer to delete it; that deletion joins the
// thread.
CCallHistory::~CCallHistory() = default;

QString CCallHistory::DefaultPath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("msg/ZeltoCallHistory.txt"));
}

bool CCallHistory::Load()
{
    return Load(DefaultPath());
}

bool CCallHistory::Load(const QString& path)
{
    // Lets a write still under way finish first, so it cannot replace the file while it is being
    // read.
    m_writer->Flush();
    m_path = path;
    m_records.clear();
    m_missed = 0;
    m_nextId = 1;
    m_saveBlocked = false;
    QFile file(path);
    // No file is a good, empty history; nothing is written until the first change.
    if (!file.exists())
        return true;
    bool good = false;
    if (file.size() <= kMaxFileBytes && file.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than allowed, so a file that grew after the size check is still
        // noticed.
        const QByteArray bytes = file.read(kMaxFileBytes + 1);
        good = bytes.size() <= kMaxFileBytes && file.error() == QFile::NoError &&
               Parse(bytes, &m_records, &m_missed);
        file.close();
    }
    bool changed = false;
    if (!good) {
        // Kept for whoever wants to look; what could be read goes on.
        // A file that cannot be moved aside is never overwritten.
        m_saveBlocked = !QFile::rename(path, path + QStringLiteral(".damaged-") +
                                                 QString::number(QDateTime::currentSecsSinceEpoch()));
        changed = true;
    }
    for (CallRecord& r : m_records) {
        // Keeps new ids above those read: with ids 3 and 7 in the file, the next call gets 8.
        m_nextId = std::max(m_nextId, r.Id + 1);
        // No call can still be under way at this point, so an open record comes from a run that
        // ended early. If it was unanswered, it now joins the missed calls.
        if (r.Outcome == CallOutcome::Open) {
            r.Outcome = CallOutcome::Interrupted;
            if (r.IsMissed())
                ++m_missed;
            changed = true;
        }
    }
    if (changed)
        Save();
    return good;
}

qint64 CCallHistory::Begin(CallDirection direction, const QByteArray& number, const QByteArray& name,
                           const QDateTime& start)
{
    CallRecord r;
    r.Id = m_nextId++;
    r.Direction = direction;
    r.Number = number;
    r.Name = name.isEmpty() && m_book ? m_book->NameForNumber(number) : name;
    r.Start = start.toUTC();
    m_records.insert(m_records.begin(), std::move(r));
    // The new call is at the front, so the cut takes the last entry: 1001 become 1000.
    if (m_records.size() > static_cast<size_t>(kMaxRecords))
        m_records.resize(kMaxRecords);
    Save();
    // r has been moved from, so the id is read from the list.
    return m_records.front().Id;
}

bool CCallHistory::MarkAnswered(qint64 id, const QDateTime& when)
{
    CallRecord* r = FindOpen(id);
    // A second answer is refused, so the first answer time stands and the duration counts from it.
    if (!r || r->Answered.isValid())
        return false;
    r->Answered = when.toUTC();
    Save();
    return true;
}

bool CCallHistory::End(qint64 id, CallOutcome outcome, const QByteArray& reason, const QDateTime& when)
{
    CallRecord* r = FindOpen(id);
    if (!r || outcome == CallOutcome::Open ||
        (r->Direction == CallDirection::Incoming ? OutgoingOnly(outcome) : IncomingOnly(outcome)))
        return false;
    r->Outcome = outcome;
    r->Reason = reason;
    // Answered at 09:30:00 and ended at 09:31:15 gives 75. If the clock was set back in between,
    // the negative span becomes 0.
    if (r->Answered.isValid())
        r->DurationSeconds = static_cast<int>(std::max<qint64>(0, r->Answered.secsTo(when)));
    if (r->IsMissed())
        ++m_missed;
    // The hook gets a pointer into m_records and must not keep it, as later changes to the list
    // move or remove entries.
    Save(r);
    return true;
}

bool CCallHistory::Remove(qint64 id)
{
    const auto it =
        std::find_if(m_records.begin(), m_records.end(), [id](const CallRecord& r) { return r.Id == id; });
    if (it == m_records.end())
        return false;
    m_records.erase(it);
    Save();
    return true;
}

void CCallHistory::Clear()
{
    m_records.clear();
    m_missed = 0;
    Save();
}

const CallRecord* CCallHistory::Find(qint64 id) const
{
    // The pointer returned is good only until the list next changes.
    for (const CallRecord& r : m_records)
        if (r.Id == id)
            return &r;
    return nullptr;
}

CallRecord* CCallHistory::FindOpen(qint64 id)
{
    for (CallRecord& r : m_records)
        if (r.Id == id)
            return r.IsEnded() ? nullptr : &r;
    return nullptr;
}

void CCallHistory::MarkSeen()
{
    // Spares a file write and a hook call when there is nothing to reset.
    if (m_missed == 0)
        return;
    m_missed = 0;
    Save();
}

bool CCallHistory::Flush()
{
    // A blocked history posts nothing, so the writer alone would still report success; the flag
    // corrects that.
    return m_writer->Flush() && !m_saveBlocked;
}

void CCallHistory::Save(const CallRecord* ended)
{
    // Before Load there is no path, and changes stay in memory. The hook below runs in either
    // case, possibly before the write is done.
    if (!m_path.isEmpty() && !m_saveBlocked)
        m_writer->Post(m_path, m_records, m_missed);
    if (m_changed)
        m_changed(ended);
}

CallOutcome CCallHistory::OutcomeForSipStatus(int status)
{
    switch (status) {
    case 486:
    case 600:
        return CallOutcome::Busy;
    case 603:
        return CallOutcome::Declined;
    case 408:
    case 480:
        return CallOutcome::NoAnswer;
    default:
        return CallOutcome::Failed;
    }
}

QString CCallHistory::OutcomeText(CallOutcome outcome)
{
    const OutcomeName* n = ByOutcome(outcome);
    return n ? QString::fromUtf8(LoadString(n->textId)) : QString();
}

QByteArray CCallHistory::Serialize() const
{
    return SerializeRecords(m_records, m_missed);
}

// Works on its arguments alone, so the writer thread can run it without touching the live list.
QByteArray CCallHistory::SerializeRecords(const std::vector<CallRecord>& records, int missed)
{
    QByteArray out;
    // A rough guess to save reallocations, 96064 bytes for 1000 records; longer texts simply make
    // the array grow.
    out.reserve(static_cast<qsizetype>(records.size()) * 96 + 64);
    out += kMagic;
    out += '\t';
    out += QByteArray::number(kFormatVersion);
    out += "\tmissed=";
    out += QByteArray::number(missed);
    out += '\n';
    for (const CallRecord& r : records) {
        // Nine fields, eight tabs. Call 7 from 100, given up while ringing, reads: 7, in, its
        // start, nothing, 0, caller-gave-up, 100, nothing, nothing.
        out += QByteArray::number(r.Id);
        out += r.Direction == CallDirection::Incoming ? "\tin\t" : "\tout\t";
        out += Time(r.Start);
        out += '\t';
        out += Time(r.Answered);
        out += '\t';
        out += QByteArray::number(r.DurationSeconds);
        out += '\t';
        out += ByOutcome(r.Outcome)->word;
        out += '\t';
        out += Encode(r.Number);
        out += '\t';
        out += Encode(r.Name);
        out += '\t';
        out += Encode(r.Reason);
        out += '\n';
    }
    return out;
}

bool CCallHistory::Parse(const QByteArray& bytes, std::vector<CallRecord>* records, int* missed)
{
    // Cleared first, so a refused header leaves an empty list and a zero count.
    records->clear();
    *missed = 0;
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the last line's line feed
    if (lines.isEmpty())
        return false;
    bool ok = true;
    const QList<QByteArray> header = lines.first().split('\t');
    bool countOk = false;
    if (header.size() != 3 || header[0] != kMagic || header[1] != QByteArray::number(kFormatVersion) ||
        !header[2].startsWith("missed="))
        return false; // not ours, or of another version: nothing is read
    *missed = std::max(0, header[2].mid(7).toInt(&countOk));
    ok = countOk;
    QSet<qint64> ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        CallRecord r;
        const bool dirOk = ReadRecord(lines[i], &r) &&
                           !(r.Direction == CallDirection::Outgoing && IncomingOnly(r.Outcome)) &&
                           !(r.Direction == CallDirection::Incoming && OutgoingOnly(r.Outcome));
        // A bad line costs only itself. Of two records with one id the first in the file wins,
        // since Find and FindOpen stop at the first match.
        if (!dirOk || ids.contains(r.Id)) {
            ok = false;
            continue;
        }
        ids.insert(r.Id);
        records->push_back(std::move(r));
    }
    // Newest first whatever a hand edit did.
    std::stable_sort(records->begin(), records->end(),
                     [](const CallRecord& a, const CallRecord& b) { return a.Start > b.Start; });
    // Cut after sorting, so the oldest calls go. Too many records alone do not make the file count
    // as damaged.
    if (records->size() > static_cast<size_t>(kMaxRecords))
        records->resize(kMaxRecords);
    return ok;
}

} // namespace zelto
