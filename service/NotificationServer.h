#pragma once

#include "service/ServiceConfig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace zelto {

class CAccountBook;
class CNotifySession;

// The fault the notification server is told to show (control interface).
enum class NotifyFault {
    None,
    Refuse,  // the port is closed: connections are refused
    Silent,  // connections are accepted, nothing is ever sent
    Garbage, // texts that mean nothing are mixed in among the real ones
    Hostile, // texts and message downloads of lying or huge lengths
};

// One call announced by INCOMING, with its handles, and what the client
// answered.
struct ServiceCall {
    QByteArray account; // DIDEXTID
    QByteArray srcIp;
    QByteArray confHd;
    QByteArray callHd;
    QByteArray callerId;
    QByteArray dnis;
    QByteArray frm;
    QByteArray answer; // "", "ACCEPT" or "FWDVM"
};

// Counters for people and the load test.
struct NotifyStats {
    quint64 connections = 0;
    quint64 logins = 0;
    quint64 refusedLogins = 0;
    quint64 heartbeatsSent = 0;
    quint64 heartbeatsAnswered = 0;
    quint64 droppedForHeartbeat = 0;
    quint64 badTexts = 0;
};

// The notification server: accepts clients on a loopback port, keeps one
// CNotifySession per connection and one logged-in session per account,
// sends the heartbeat, carries the events the control interface asks for,
// and shows the fault modes. Owned by CZeltoService; one thread.
class CNotificationServer : public QObject {
    Q_OBJECT
public:
    CNotificationServer(const ServiceConfig& config, CAccountBook* accounts, QObject* parent = nullptr);
    ~CNotificationServer() override;

    bool Listen(quint16 port, QString* error);
    quint16 Port() const { return m_port; }

    const ServiceConfig& Config() const { return m_config; }
    CAccountBook* Accounts() const { return m_accounts; }
    NotifyStats& Stats() { return m_stats; }

    // Logged-in sessions.
    CNotifySession* SessionOf(const QByteArray& didExtId) const { return m_byAccount.value(didExtId); }
    void Bind(CNotifySession* session, const QByteArray& didExtId);
    void Unbind(CNotifySession* session);
    QList<CNotifySession*> Sessions() const;
    int LoggedInCount() const { return static_cast<int>(m_byAccount.size()); }

    // Sends a text to the account's session, or to every logged-in session
    // when the account is empty; the number of sessions reached.
    int SendToAccounts(const QByteArray& didExtId, const QByteArray& text);

    // A fresh "FRM=" id.
    QByteArray NextFrm();
    QByteArray NextHandle();

    // Calls: the last one announced per account.
    void SetCall(const ServiceCall& call) { m_calls.insert(call.account, call); }
    ServiceCall* Call(const QByteArray& didExtId);
    // Recorded client answers (NTFY ACCEPT/FWDVM), newest last, bounded.
    void RecordAnswer(const QByteArray& line);
    QByteArrayList Answers() const { return m_answers; }

    // The call gateway, when one runs: the address MAKECALL announces as
    // "GKIP=" (empty: the built-in one), and who hears the client's answers
    // (NTFY ACCEPT or FWDVM) to an announced call.
    void SetGatewayAddress(const QByteArray& address) { m_gatewayAddress = address; }
    const QByteArray& GatewayAddress() const { return m_gatewayAddress; }
    void SetCallAnswerHook(std::function<void(const ServiceCall&)> hook) { m_answerHook = std::move(hook); }
    void CallAnswered(const ServiceCall& call)
    {
        if (m_answerHook)
            m_answerHook(call);
    }

    // Fault modes.
    bool SetFault(NotifyFault fault, QString* error);
    NotifyFault Fault() const { return m_fault; }
    bool IsSilent() const { return m_fault == NotifyFault::Silent; }
    bool IsGarbage() const { return m_fault == NotifyFault::Garbage; }
    bool IsHostile() const { return m_fault == NotifyFault::Hostile; }
    // A fresh number for the fault modes' choices: they rotate through their
    // kinds rather than draw them, so a short run meets every kind.
    quint32 NextFaultTurn() { return m_faultTurn++; }
    // LOGIN replies: 0 = at once, > 0 = after that many ms, < 0 = never.
    void SetLoginDelay(int ms) { m_loginDelayMs = ms; }
    int LoginDelay() const { return m_loginDelayMs; }
    // Drops every connection now; the number dropped.
    int DropAll();
    // Ends every connection now with a reset (RST); the number reset.
    int ResetAll();
    // While set, the connection of a session sent DISCONNECT is closed once
    // the event has gone out.
    void SetCloseAfterDisconnect(bool on) { m_closeAfterDisconnect = on; }
    bool CloseAfterDisconnect() const { return m_closeAfterDisconnect; }
    // Drops the account's sessions other than the one given; the number.
    int DropOthers(const QByteArray& didExtId, CNotifySession* keep);

    // Called by a session whose connection has ended.
    void SessionEnded(CNotifySession* session);

private:
    class Listener;
    void OnConnection(qintptr descriptor);
    void OnHeartbeat();

    ServiceConfig m_config;
    CAccountBook* m_accounts;
    Listener* m_listener = nullptr;
    quint16 m_port = 0;
    QHash<quint64, CNotifySession*> m_sessions;
    QHash<QByteArray, CNotifySession*> m_byAccount;
    QHash<QByteArray, ServiceCall> m_calls;
    QByteArrayList m_answers;
    QTimer m_heartbeat;
    NotifyStats m_stats;
    NotifyFault m_fault = NotifyFault::None;
    QByteArray m_gatewayAddress;
    std::function<void(const ServiceCall&)> m_answerHook;
    int m_loginDelayMs = 0;
    bool m_closeAfterDisconnect = false;
    quint64 m_nextSession = 1;
    quint32 m_nextFrm = 1000;
    quint32 m_nextHandle = 5000;
    quint32 m_faultTurn = 0;
};

} // namespace zelto
