#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace zelto {

class CNotificationServer;

// One client's TCP connection to the notification server: gathers the
// command texts out of the byte stream, answers them, and sends the events
// the server hands it. Owned by CNotificationServer, which deletes it when
// the connection ends.
class CNotifySession : public QObject {
    Q_OBJECT
public:
    CNotifySession(CNotificationServer* server, QTcpSocket* socket, quint64 id);
    ~CNotifySession() override;

    quint64 Id() const { return m_id; }
    // The DIDEXTID of the logged-in account; empty before LOGIN succeeds.
    const QByteArray& Account() const { return m_account; }
    void SetAccount(const QByteArray& didExtId);
    QByteArray PeerText() const;

    // Queues one text; texts to one client are spaced out so that each
    // arrives in a receive of its own (the client takes each receive as one
    // whole text).
    void Send(const QByteArray& text);
    // Ends the connection now; the server deletes the session afterwards.
    void Drop(const char* why);
    // Ends the connection now with a reset (RST) rather than an orderly
    // close, as a crashed server or a middlebox would.
    void Reset(const char* why);
    // Closes the connection in order once every queued text has gone out.
    void CloseAfterSending();

    // Heartbeat bookkeeping, driven by the server's heartbeat tick.
    // Returns false when the client has missed too many and was dropped.
    bool HeartbeatTick(const QByteArray& frm, int missedAllowed);
    int MissedHeartbeats() const { return m_missed; }

    // The complete command texts at the front of the buffer, removed from
    // it; with flush, whatever remains is taken as one last text. A text
    // starts at "CMD=" (at the start or right after a ";") and a known
    // command ends after its last field.
    static QList<QByteArray> TakeCommands(QByteArray* buffer, bool flush);
    // The "KEY=" pairs of a text: each ";"-ended piece split at its first
    // "=", keys kept with their "=", the first occurrence of a key winning.
    static QHash<QByteArray, QByteArray> ParsePairs(const QByteArray& text);

    // The fault modes' texts: garbage (nothing a client should act on) and
    // hostile lengths (values of thousands of bytes; an empty text stands
    // for kEndlessBytes without an end, followed by the close).
    static QByteArray GarbageText(quint32 turn);
    static QByteArray HostileText(quint32 turn);
    static constexpr const char* kEndlessPrefix = "EVENT=UPDPROP;LASTNAME=";
    static constexpr int kEndlessBytes = 2 * 1024 * 1024;

    // Bytes of a partial text kept per client before it is refused.
    static constexpr int kMaxBuffered = 4096;
    // Texts waiting to go out before the client is taken as not reading.
    static constexpr int kMaxOutbox = 256;
    static constexpr int kMaxUnwritten = 64 * 1024;
    // Gap between two texts to the same client.
    static constexpr int kSendGapMs = 15;
    // A partial text that stays incomplete this long is taken as it is.
    static constexpr int kQuietMs = 500;

private:
    void OnReadyRead();
    void ProcessBuffer(bool flush);
    void HandleText(const QByteArray& text);
    void HandleLogin(const QHash<QByteArray, QByteArray>& pairs);
    void FinishLogin(const QHash<QByteArray, QByteArray>& pairs);
    bool IsOwnId(const QHash<QByteArray, QByteArray>& pairs) const;
    void SendNext();

    CNotificationServer* m_server;
    QTcpSocket* m_socket;
    quint64 m_id;
    QByteArray m_account;
    QByteArray m_buffer;
    QTimer m_quiet;
    QTimer m_loginGrace;
    QTimer m_pace;
    QList<QByteArray> m_outbox;
    QElapsedTimer m_lastSend;
    QByteArray m_lastHeartbeat;
    int m_missed = 0;
    bool m_dropped = false;
    bool m_closeWhenSent = false;
};

} // namespace zelto
