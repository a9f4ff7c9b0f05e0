#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zelto {

class PhoneBook;

enum class CallDirection : int { Incoming, Outgoing };

// How a call ended. The phone window decides most of them; the engine's SIP
// status tells busy from declined (OutcomeForSipStatus).
enum class CallOutcome : int {
    Open,        // begun and not ended yet
    Interrupted, // the program ended while the call was under way
    // Incoming.
    Answered,
    VoiceMailByPerson,    // the person sent it to voice mail
    VoiceMailByCountDown, // the ringing count-down ran out
    CallerGaveUp,         // the caller hung up while it rang
    VoiceMailDoNotDisturb,
    VoiceMailOtherCall, // another call was up
    // Outgoing (Answered too).
    Busy,
    Declined,
    NoAnswer,          // the unanswered timer ended it
    Cancelled,         // the person hung up before an answer
    RejectedByService, // the service refused the call; its reason is kept
    Failed,
};

// One call as the history keeps it. Times are UTC.
struct CallRecord {
    qint64 Id = 0;
    CallDirection Direction = CallDirection::Incoming;
    QByteArray Number;
    QByteArray Name; // the phone book's name when the call began
    QDateTime Start;
    QDateTime Answered;      // invalid when never answered
    int DurationSeconds = 0; // from the answer to the end; 0 when not answered
    CallOutcome Outcome = CallOutcome::Open;
    QByteArray Reason; // the service's reason text (RejectedByService)

    // An incoming call the person did not take and did not send away.
    bool IsMissed() const;
    bool IsEnded() const { return Outcome != CallOutcome::Open; }
    // The start in the computer's time zone.
    QDateTime LocalStart() const { return Start.toLocalTime(); }
};

// The list of recent calls: newest first, at most kMaxRecords, kept in
// "msg/ZeltoCallHistory.txt" beside the phone book, with the count of missed
// calls the person has not seen. The phone window drives it as a call goes:
// Begin when it starts (written at once, so a program killed during the call
// leaves it recorded), MarkAnswered, End with its outcome. Every change
// rewrites the whole file atomically on a writer thread, so the GUI thread
// only copies the list (docs/history.md). GUI thread only; no widgets.
class CCallHistory {
public:
    static constexpr int kMaxRecords = 1000;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kFormatVersion = 1;
    static constexpr const char* kMagic = "ZeltoCallHistory";

    CCallHistory();
    ~CCallHistory(); // waits for the last write
    CCallHistory(const CCallHistory&) = delete;
    CCallHistory& operator=(const CCallHistory&) = delete;

    // <program folder>/msg/ZeltoCallHistory.txt
    static QString DefaultPath();

    // Reads the file (none: an empty history). A file that is damaged, too
    // large or of another version is renamed "<name>.damaged-<time>" and a
    // new one is started with the records that could be read. Calls left
    // open by a program that ended become Interrupted. False when the file
    // was set aside or could not be read.
    bool Load();
    bool Load(const QString& path);
    // Names for Begin are looked up here when none is given (may be null).
    void SetPhoneBook(const PhoneBook* book) { m_book = book; }

    // A call starts: its id (> 0). Without a name the phone book's is taken.
    qint64 Begin(CallDirection direction, const QByteArray& number, const QByteArray& name = {},
                 const QDateTime& start = QDateTime::currentDateTimeUtc());
    // The call was answered (or connected); false for an unknown or ended id.
    bool MarkAnswered(qint64 id, const QDateTime& when = QDateTime::currentDateTimeUtc());
    // The call ended; false for an unknown or ended id or Open.
    bool End(qint64 id, CallOutcome outcome, const QByteArray& reason = {},
             const QDateTime& when = QDateTime::currentDateTimeUtc());
    bool Remove(qint64 id);
    // Forgets every call and the missed count.
    void Clear();

    const std::vector<CallRecord>& Records() const { return m_records; } // newest first
    const CallRecord* Find(qint64 id) const;
    int MissedCount() const { return m_missed; }
    // The person has seen the missed calls.
    void MarkSeen();
    // Called after every change, with the call that just ended (null for
    // any other change), so the screen and the tray follow.
    void SetChangedHook(std::function<void(const CallRecord* ended)> changed)
    {
        m_changed = std::move(changed);
    }

    // Waits until every change is on disk; false when the last write failed
    // (or writing is blocked: a damaged file could not be moved aside).
    bool Flush();
    const QString& Path() const { return m_path; }

    // The outcome of an outgoing call the far end refused, by its SIP status:
    // 486 and 600 busy, 603 declined, 408 and 480 no answer, others failed.
    static CallOutcome OutcomeForSipStatus(int status);
    // The words shown for an outcome (string table 51160 and on).
    static QString OutcomeText(CallOutcome outcome);

    // The file's bytes and their reading (for the tests and the benchmark).
    QByteArray Serialize() const;
    static QByteArray SerializeRecords(const std::vector<CallRecord>& records, int missed);
    // False when a line or the header is not ours; the good records are
    // kept either way.
    static bool Parse(const QByteArray& bytes, std::vector<CallRecord>* records, int* missed);

private:
    CallRecord* FindOpen(qint64 id);
    void Save(const CallRecord* ended = nullptr);

    class Writer;
    std::unique_ptr<Writer> m_writer;
    std::vector<CallRecord> m_records;
    const PhoneBook* m_book = nullptr;
    QString m_path;
    int m_missed = 0;
    qint64 m_nextId = 1;
    bool m_saveBlocked = false; // a damaged file could not be moved aside
    std::function<void(const CallRecord*)> m_changed;
};

} // namespace zelto
