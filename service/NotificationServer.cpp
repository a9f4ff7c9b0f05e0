/*
 * Listens on loopback, turns each accepted descriptor into a CNotifySession and keeps two maps:
 * all sessions by id, and logged-in sessions by account. Sessions call back to bind or unbind an
 * account and to report their end, while the control side sends texts, drops connections and sets
 * faults through the same maps. Sending or dropping can remove a session from both maps at once,
 * so loops over sessions run on copied lists. The heartbeat timer visits logged-in sessions only.
 */
#include "service/NotificationServer.h"

#include "service/AccountBook.h"
#include "service/NotifySession.h"

#include <QTcpSocket>

#include <unistd.h>

namespace zelto {

// The listening socket; hands each accepted descriptor to the server so it
// can refuse beyond its connection limit before any memory is spent.
class CNotificationServer::Listener : public QTcpServer {
public:
    explicit Listener(CNotificationServer* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    // Without the base implementation no socket is queued as a pending connection; the descriptor
    // is the server's to close or hand on.
    void incomingConnection(qintptr descriptor) override { m_owner->OnConnection(descriptor); }

private:
    CNotificationServer* m_owner;
};

CNotificationServer::CNotificationServer(const ServiceConfig& config, CAccountBook* accounts, QObject* parent)
    : QObject(parent), m_config(config), m_accounts(accounts)
{
    connect(&m_heartbeat, &QTimer::timeout, this, &CNotificationServer::OnHeartbeat);
}

CNotificationServer::~CNotificationServer()
{
    // Sessions are children; make sure none calls back while going away.
    const QList<CNotifySession*> sessions = m_sessions.values();
    // With the map empty, a SessionEnded() raised during the deletion below returns at its first
    // check instead of touching the session.
    m_sessions.clear();
    m_byAccount.clear();
    for (CNotifySession* s : sessions)
        s->disconnect();
    qDeleteAll(sessions);
}

bool CNotificationServer::Listen(quint16 port, QString* error)
{
    if (!m_listener)
        m_listener = new Listener(this);
    // Room for a burst of clients reconnecting at once.
    m_listener->setListenBacklogSize(1024);
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("notification server: cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(m_listener->errorString());
        return false;
    }
    // Port 0 lets the system choose, so the real port is read back; SetFault() needs it to reopen
    // the same one.
    m_port = m_listener->serverPort();
    // Zero or less turns the heartbeat off.
    if (m_config.heartbeatMs > 0)
        m_heartbeat.start(m_config.heartbeatMs);
    return true;
}

void CNotificationServer::OnConnection(qintptr descriptor)
{
    // Connections that have not logged in count towards the limit too.
    if (m_sessions.size() >= m_config.maxNotifyConnections) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    ++m_stats.connections;
    const quint64 id = m_nextSession++;
    auto* session = new CNotifySession(this, socket, id);
    session->setParent(this);
    m_sessions.insert(id, session);
}

void CNotificationServer::SessionEnded(CNotifySession* session)
{
    // One ending can be reported more than once (by Drop() and by the socket's signals); only the
    // first report finds the id and acts.
    if (!m_sessions.remove(session->Id()))
        return;
    Unbind(session);
    // Deleted later because the session's own methods are often still on the stack here.
    session->deleteLater();
}

void CNotificationServer::Bind(CNotifySession* session, const QByteArray& didExtId)
{
    // A session that logs in again under another account must not leave its old entry behind.
    Unbind(session);
    session->SetAccount(didExtId);
    m_byAccount.insert(didExtId, session);
}

void CNotificationServer::Unbind(CNotifySession* session)
{
    const QByteArray account = session->Account();
    if (account.isEmpty())
        return;
    // The account may by now map to another session, whose entry must stay.
    if (m_byAccount.value(account) == session)
        m_byAccount.remove(account);
    session->SetAccount({});
}

QList<CNotifySession*> CNotificationServer::Sessions() const
{
    return m_sessions.values();
}

int CNotificationServer::SendToAccounts(const QByteArray& didExtId, const QByteArray& text)
{
    if (!didExtId.isEmpty()) {
        CNotifySession* s = m_byAccount.value(didExtId);
        if (!s)
            return 0;
        s->Send(text);
        return 1;
    }
    int count = 0;
    // values() is a copy, so a Send() that drops its session and unbinds the account does not
    // disturb the loop. A session is counted once the text is handed to it, not when it has
    // arrived.
    for (CNotifySession* s : m_byAccount.values()) {
        s->Send(text);
        ++count;
    }
    return count;
}

QByteArray CNotificationServer::NextFrm()
{
    return QByteArray::number(m_nextFrm++);
}

QByteArray CNotificationServer::NextHandle()
{
    return QByteArray::number(m_nextHandle++);
}

ServiceCall* CNotificationServer::Call(const QByteArray& didExtId)
{
    // The pointer leads into the hash, so callers can write the answer through it, but it holds
    // only until the next SetCall().
    auto it = m_calls.find(didExtId);
    return it == m_calls.end() ? nullptr : &*it;
}

void CNotificationServer::RecordAnswer(const QByteArray& line)
{
    m_answers.append(line);
    while (m_answers.size() > 100)
        m_answers.removeFirst();
}

bool CNotificationServer::SetFault(NotifyFault fault, QString* error)
{
    if (fault == NotifyFault::Refuse && m_listener->isListening()) {
        // Closing the listener leaves existing connections up; only new ones are refused.
        m_listener->close();
    } else if (fault != NotifyFault::Refuse && !m_listener->isListening()) {
        if (!m_listener->listen(QHostAddress::LocalHost, m_port)) {
            *error = QStringLiteral("cannot listen again on 127.0.0.1:%1: %2")
                         .arg(m_port)
                         .arg(m_listener->errorString());
            return false;
        }
    }
    // Reached only when the listener is in the state the fault needs; a failed reopening leaves
    // the old fault in force.
    m_fault = fault;
    return true;
}

int CNotificationServer::DropAll()
{
    const QList<CNotifySession*> sessions = m_sessions.values();
    for (CNotifySession* s : sessions)
        s->Drop("dropped by control");
    return static_cast<int>(sessions.size());
}

int CNotificationServer::ResetAll()
{
    const QList<CNotifySession*> sessions = m_sessions.values();
    for (CNotifySession* s : sessions)
        s->Reset("reset by control");
    return static_cast<int>(sessions.size());
}

int CNotificationServer::DropOthers(const QByteArray& didExtId, CNotifySession* keep)
{
    int count = 0;
    const QList<CNotifySession*> sessions = m_sessions.values();
    for (CNotifySession* s : sessions) {
        // The account is compared on every session, and keep, the one that asked, survives to get
        // its reply.
        if (s != keep && s->Account() == didExtId) {
            s->Drop("removed by RM");
            ++count;
        }
    }
    return count;
}

void CNotificationServer::OnHeartbeat()
{
    // No tick means no missed count either, so silent mode does not drop clients for unanswered
    // heartbeats.
    if (IsSilent())
        return;
    const QList<CNotifySession*> sessions = m_byAccount.values();
    for (CNotifySession* s : sessions) {
        if (s->HeartbeatTick(NextFrm(), m_config.missedHeartbeatsAllowed))
            ++m_stats.heartbeatsSent;
        else
            ++m_stats.droppedForHeartbeat;
    }
}

} // namespace zelto
