/*
 * Speaks the server's side of the text protocol on one connection. Received bytes collect in
 * m_buffer, TakeCommands() cuts them into texts, and HandleText() acts on each and queues the
 * reply. Outgoing texts pass through m_outbox, which SendNext() empties at a set pace and into
 * which Send() mixes the fault modes' texts. m_account is empty until a login succeeds, and most
 * commands check it. Once m_dropped is set the object lives on only until the event loop deletes
 * it, so code that may run after a drop tests that flag.
 */
#include "service/NotifySession.h"

#include "protocol/ProtocolTexts.h"
#include "service/AccountBook.h"
#include "service/NotificationServer.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#include <sys/socket.h>

namespace zelto {

namespace {

constexpr const char kGatekeeperAddress[] = "127.0.0.1";
constexpr const char kInvalidFonText[] = "The number you dialed is not a valid phone number.";
constexpr const char kFailed[] = "-REASON=FAILED;";
// Keys that occur only inside the command formats.
constexpr const char kKeyDid[] = "DID=";
constexpr const char kKeyExt[] = "EXT=";
constexpr const char kKeyDidExt[] = "DIDEXT=";
constexpr const char kKeyFon[] = "FON=";
constexpr const char kKeyEventName[] = "EVENTNAME=";
constexpr const char kKeyRid[] = "RID=";

// The command's name as its format gives it ("LOGIN" of "CMD=LOGIN;...").
QByteArray CommandName(const char* format)
{
    const QByteArray f(format);
    // Skips "CMD=" and stops at the first ";": in "CMD=LOGIN;" the ";" is at 9, so 5 characters
    // are taken.
    return f.mid(4, f.indexOf(';') - 4);
}

// The index of a command name, -1 for a name that is not a command.
int CommandIndex(const QByteArray& name)
{
    // The index found here is compared with the Pending... values in HandleText(), so
    // kCommandFormats and that enum must keep the same order.
    for (int i = 0; i < kCommandCount; ++i)
        if (CommandName(kCommandFormats[i]) == name)
            return i;
    return -1;
}

// Number of fields (";") of a known command's format; 0 for an unknown name.
int FieldCount(const QByteArray& name)
{
    const int index = CommandIndex(name);
    // The count tells TakeCommands() where a command ends, as the protocol has no other end mark;
    // 0 doubles as the sign of an unknown name.
    return index < 0 ? 0 : static_cast<int>(QByteArray(kCommandFormats[index]).count(';'));
}

// The position of the next "CMD=" that starts a text (at from or later, at
// the start of the buffer or right after a ";"), -1 when there is none.
qsizetype NextCommandStart(const QByteArray& buffer, qsizetype from)
{
    // The ";" test keeps a "CMD=" in the middle of a value from splitting the text.
    for (qsizetype p = buffer.indexOf(kKeyCmd, from); p >= 0; p = buffer.indexOf(kKeyCmd, p + 1))
        if (p == 0 || buffer[p - 1] == ';')
            return p;
    return -1;
}

bool AllDigits(const QByteArray& s)
{
    // An empty string passes, so callers check the length themselves.
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// North American numbers (7, 10 or 11 digits), numbers with an extension,
// and international numbers dialled with 011: what the service can place.
bool IsNanp(const QByteArray& s)
{
    if (!AllDigits(s))
        return false;
    // With the leading 1, the next digit must be 2 to 9: "12125550111" passes, "10125550111" does
    // not.
    if (s.size() == 11)
        return s[0] == '1' && s[1] != '0' && s[1] != '1';
    if (s.size() == 10)
        return s[0] != '0' && s[0] != '1';
    return s.size() == 7;
}

bool IsDialableNumber(const QByteArray& text)
{
    // The limit applies to the text as sent, punctuation included.
    if (text.isEmpty() || text.size() > kMaxDialledNumber)
        return false;
    QByteArray s;
    // "(212) 555-0111" becomes "2125550111" before any rule looks at it.
    for (char c : text)
        if (c != '-' && c != ' ' && c != '(' && c != ')')
            s.append(c);
    if (IsNanp(s))
        return true;
    // At least one digit must follow the 011.
    if (s.startsWith("011") && s.size() > 3 && AllDigits(s))
        return true;
    QByteArray number;
    QByteArray extension;
    qsizetype x = s.indexOf('x');
    if (x < 0)
        x = s.indexOf('X');
    // With an "x" the part before it need not be a North American number: digits not starting with
    // 0 are enough, so "55x1" passes.
    if (x >= 0) {
        number = s.left(x);
        extension = s.mid(x + 1);
    } else if ((s.size() == 13 || s.size() == 14) && IsNanp(s.left(s.size() - 3))) {
        // 13 digits are a 10-digit number plus a 3-digit extension, 14 an 11-digit one plus three:
        // "2125550111234" splits into "2125550111" and "234". Seven plus three is not tried, since
        // ten digits cannot be told from a plain number.
        number = s.left(s.size() - 3);
        extension = s.right(3);
    }
    return !number.isEmpty() && !number.startsWith('0') && !extension.isEmpty() && AllDigits(number) &&
           AllDigits(extension);
}

} // namespace

CNotifySession::CNotifySession(CNotificationServer* server, QTcpSocket* socket, quint64 id)
    : m_server(server), m_socket(socket), m_id(id)
{
    m_socket->setParent(this);
    // Events are small texts sent one by one: no waiting for the previous
    // one's acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    m_pace.setSingleShot(true);
    m_loginGrace.setSingleShot(true);
    connect(m_socket, &QTcpSocket::readyRead, this, &CNotifySession::OnReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_server->SessionEnded(this); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        // An error that leaves the socket connected does not end the session.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            m_server->SessionEnded(this);
    });
    // Once nothing has arrived for kQuietMs, what is left in the buffer is treated as complete,
    // however it ends.
    connect(&m_quiet, &QTimer::timeout, this, [this] { ProcessBuffer(true); });
    connect(&m_pace, &QTimer::timeout, this, &CNotifySession::SendNext);
    connect(&m_loginGrace, &QTimer::timeout, this, [this] {
        if (m_account.isEmpty())
            Drop("no login");
    });
    // The clock starts with the connection; SetAccount() stops it at login and restarts it when
    // the account is taken away.
    m_loginGrace.start(m_server->Config().loginGraceMs);
}

CNotifySession::~CNotifySession() = default;

QByteArray CNotifySession::PeerText() const
{
    return m_socket->peerAddress().toString().toLatin1() + ':' + QByteArray::number(m_socket->peerPort());
}

void CNotifySession::SetAccount(const QByteArray& didExtId)
{
    m_account = didExtId;
    // A login starts with no heartbeat owed, whatever went before on this connection.
    m_missed = 0;
    m_lastHeartbeat.clear();
    // A connection that is not logged in (again) is let go after a while.
    if (didExtId.isEmpty())
        m_loginGrace.start(m_server->Config().loginGraceMs);
    else
        m_loginGrace.stop();
}

void CNotifySession::Drop(const char* why)
{
    if (m_dropped)
        return;
    // Set before abort(), whose disconnected signal can lead back into the server while this
    // method is still running.
    m_dropped = true;
    Q_UNUSED(why);
    m_quiet.stop();
    m_pace.stop();
    m_loginGrace.stop();
    // Closes at once and discards unsent texts.
    m_socket->abort();
    // Needed for a socket that was no longer connected and so gives no signal; a second report
    // does nothing.
    m_server->SessionEnded(this);
}

void CNotifySession::Reset(const char* why)
{
    if (m_dropped)
        return;
    // A zero linger makes the close below send RST instead of FIN.
    const qintptr fd = m_socket->socketDescriptor();
    // The option has to be set while the descriptor is open, that is before Drop() closes it.
    if (fd >= 0) {
        linger l{};
        l.l_onoff = 1;
        l.l_linger = 0;
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    Drop(why);
}

void CNotifySession::CloseAfterSending()
{
    m_closeWhenSent = true;
    // When the pace timer is running, its timeout reaches SendNext(), which sees the flag after
    // the last text.
    if (!m_pace.isActive())
        SendNext();
}

// Queues a text and starts sending unless the pace timer will do so. It can end the session
// through Drop(), so callers must not count on the connection afterwards.
void CNotifySession::Send(const QByteArray& text)
{
    if (m_dropped || m_server->IsSilent())
        return;
    // A queue this long means texts are produced faster than they leave; the connection is given
    // up rather than letting it grow.
    if (m_outbox.size() >= kMaxOutbox) {
        Drop("not reading");
        return;
    }
    // The fault text goes in front and the real one still follows, so the client meets both.
    if (m_server->IsGarbage())
        m_outbox.append(GarbageText(m_server->NextFaultTurn()));
    else if (m_server->IsHostile())
        m_outbox.append(HostileText(m_server->NextFaultTurn()));
    m_outbox.append(text);
    if (!m_pace.isActive())
        SendNext();
}

void CNotifySession::SendNext()
{
    while (!m_outbox.isEmpty() && !m_dropped) {
        // Texts leave at least kSendGapMs apart, which helps a client without framing receive them
        // one by one. If the gap were 30 ms and 12 had passed, the timer would be set for the
        // remaining 18.
        if (m_lastSend.isValid() && m_lastSend.elapsed() < kSendGapMs) {
            m_pace.start(static_cast<int>(kSendGapMs - m_lastSend.elapsed()));
            return;
        }
        // Bytes still waiting in the socket show that the peer is not taking them; without this
        // limit they would pile up behind an empty outbox.
        if (m_socket->bytesToWrite() > kMaxUnwritten) {
            Drop("not reading");
            return;
        }
        const QByteArray text = m_outbox.takeFirst();
        // An empty entry is the marker HostileText() returns, so Send() must not be given an empty
        // text for any other purpose.
        if (text.isEmpty()) {
            // The hostile mode's text without an end: megabytes, then the
            // close; what was queued behind it never goes out.
            m_socket->write(QByteArray(kEndlessPrefix) + QByteArray(kEndlessBytes, 'A'));
            m_outbox.clear();
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(text);
        // Hands the bytes to the system now rather than at the next event loop turn, so the gap is
        // measured from the real send.
        m_socket->flush();
        m_lastSend.start();
    }
    // Checked only after the outbox is empty, so a queued DISCONNECT event goes out before the
    // close.
    if (m_outbox.isEmpty() && m_closeWhenSent && !m_dropped)
        m_socket->disconnectFromHost(); // sends what is written, then FIN
}

QByteArray CNotifySession::GarbageText(quint32 turn)
{
    // None of these may look like a reply or a known event: the client has
    // no framing and takes a text beginning with "+" or "-" as the answer to
    // its oldest command, which no client could tell from a real one. Each
    // ends with ";" so a real text after it in the same receive still
    // starts a text of its own.
    switch (turn % 6) {
    case 0: {
        QByteArray bytes;
        // Gives 20 to 219 bytes, not counting the closing ";".
        const int n = 20 + static_cast<int>(QRandomGenerator::global()->bounded(200));
        while (bytes.size() < n) {
            const char c = static_cast<char>(QRandomGenerator::global()->bounded(256));
            // Without "E" no "EVENT=" can arise by chance, without "+" or "-" no reply, and
            // without ";" the text does not end early.
            if (c != '+' && c != '-' && c != ';' && c != 'E')
                bytes.append(c);
        }
        return bytes + ';';
    }
    case 1:
        return "ZZUNKNOWN=1;QQKEY=abc;WHATEVER=;";
    case 2:
        return "EVENT=FROBNICATE;SRCIP=;MSGID=x;";
    case 3:
        return "=;==;KEY;=VALUE;EVENT;EVENT=;MSGID;FRM==;";
    case 4:
        // The length is given because the text holds zero bytes; taken as a plain C string it
        // would be empty.
        return QByteArray("\0\0ABC\0=\0DEF;", 12);
    default:
        return QByteArray(3000, 'x') + ';';
    }
}

QByteArray CNotifySession::HostileText(quint32 turn)
{
    // The turn comes from a counter shared by all sessions. Of ten turns, 0 to 5 each have a shape
    // of their own, 6 to 8 share the default, and 9 is the endless text that also ends the
    // connection.
    switch (turn % 10) {
    case 0:
        return "EVENT=UPDPROP;FIRSTNAME=" + QByteArray(4000, 'A') + ";LASTNAME=Demo;";
    case 1:
        return "EVENT=NEWMESSAGE;MSGID=" + QByteArray(3000, '9') + ";";
    case 2:
        return "EVENT=EXCEPTION;REASONSTR=" + QByteArray(3000, 'B') + ";REASONURL=http://127.0.0.1/" +
               QByteArray(2000, 'c') + ";";
    case 3:
        return "EVENT=HB;FRM=" + QByteArray(3000, '7') + ";";
    case 4: {
        QByteArray text = "EVENT=UPDPROP;";
        for (int i = 0; i < 500; ++i)
            text += "KEY" + QByteArray::number(i) + "=V;";
        return text;
    }
    case 5:
        return "EVENT=NEWMESSAGE;MSGID=" + QByteArray(1200, '1') + "," + QByteArray(1200, '2') + ";";
    case 9:
        return {}; // the text without an end (SendNext)
    default:
        return "EVENT=UPDPROP;LASTNAME=" + QByteArray(1500, 'L') + ";";
    }
}

bool CNotifySession::HeartbeatTick(const QByteArray& frm, int missedAllowed)
{
    // The first tick after a login only sends. With missedAllowed 3 and no answers, ticks two and
    // three count 1 and 2 and still send, and the fourth reaches 3 and drops.
    if (!m_lastHeartbeat.isEmpty() && ++m_missed >= missedAllowed) {
        Drop("heartbeat");
        return false;
    }
    // Only the newest id is remembered, so a late answer to an earlier heartbeat does not clear
    // the count.
    m_lastHeartbeat = frm;
    Send(QByteArray(kKeyEvent) + kEventHeartbeat + ";" + kKeyFrm + frm + ";");
    return true;
}

void CNotifySession::OnReadyRead()
{
    if (m_dropped)
        return;
    if (m_server->IsSilent()) {
        // A hung server: what arrives is neither kept nor acted on.
        m_socket->readAll();
        return;
    }
    // Read in bounded pieces so one client cannot make the server hold more
    // than a partial text of its own.
    while (m_socket->bytesAvailable() > 0 && !m_dropped) {
        // A read adds at most kMaxBuffered to a rest no longer than that, so the buffer stays
        // within twice the limit.
        m_buffer += m_socket->read(kMaxBuffered);
        ProcessBuffer(false);
        // Complete commands are already gone, so what is left is one unfinished text too long to
        // wait for. It is thrown away and answered once.
        if (m_buffer.size() > kMaxBuffered) {
            m_buffer.clear();
            ++m_server->Stats().badTexts;
            Send(kFailed);
        }
    }
    // Each receive restarts the timer, so it fires only after a true pause; an empty buffer has
    // nothing to flush.
    if (m_buffer.isEmpty())
        m_quiet.stop();
    else
        m_quiet.start();
}

void CNotifySession::ProcessBuffer(bool flush)
{
    const QList<QByteArray> texts = TakeCommands(&m_buffer, flush);
    for (const QByteArray& text : texts) {
        // Handling one text can drop the session; the rest are then ignored.
        if (m_dropped)
            return;
        HandleText(text);
    }
}

// Cuts complete texts off the front of the buffer and leaves an unfinished one for the next
// receive, unless flush says nothing more is coming. If a format were "CMD=A;B=;", with two
// fields, then "CMD=A;B=1;CMD=" would give "CMD=A;B=1;" and keep "CMD=".
QList<QByteArray> CNotifySession::TakeCommands(QByteArray* buffer, bool flush)
{
    QList<QByteArray> out;
    auto take = [&](qsizetype n) {
        out.append(buffer->left(n));
        buffer->remove(0, n);
    };
    while (!buffer->isEmpty()) {
        if (!buffer->startsWith(kKeyCmd)) {
            // Bytes that do not begin a command: one bad text up to the next
            // command, or (when none follows) once nothing more arrives.
            const qsizetype next = NextCommandStart(*buffer, 1);
            if (next > 0) {
                take(next);
                continue;
            }
            if (flush)
                take(buffer->size());
            break;
        }
        // The search starts behind this text's own "CMD=", and whatever it finds bounds the fields
        // counted below.
        const qsizetype next = NextCommandStart(*buffer, 4);
        const qsizetype limit = next > 0 ? next : buffer->size();
        const qsizetype nameEnd = buffer->indexOf(';');
        if (nameEnd < 0 || nameEnd >= limit) {
            if (next > 0) {
                take(next);
                continue;
            }
            if (flush)
                take(buffer->size());
            break;
        }
        const int fields = FieldCount(buffer->mid(4, nameEnd - 4));
        if (fields > 0) {
            qsizetype end = -1;
            int seen = 0;
            for (qsizetype i = 0; i < limit; ++i) {
                // A ";" is counted wherever it stands, so a value cannot contain one.
                if ((*buffer)[i] == ';' && ++seen == fields) {
                    end = i + 1;
                    break;
                }
            }
            if (end > 0) {
                take(end);
                continue;
            }
        } else if (next < 0 && buffer->endsWith(';')) {
            // An unknown command: it ends where the bytes received end.
            take(buffer->size());
            continue;
        }
        if (next > 0) {
            take(next); // a half text cut short by the next command
            continue;
        }
        // A known command that still lacks fields after the pause is passed on as it is;
        // HandleText() judges it by the pairs it does have.
        if (flush)
            take(buffer->size());
        break;
    }
    return out;
}

QHash<QByteArray, QByteArray> CNotifySession::ParsePairs(const QByteArray& text)
{
    QHash<QByteArray, QByteArray> pairs;
    for (const QByteArray& piece : text.split(';')) {
        const qsizetype eq = piece.indexOf('=');
        // Drops pieces without "=" and those with nothing before it.
        if (eq <= 0)
            continue;
        // The key keeps its "=" to match the kKey constants, and only the first "=" splits:
        // "A=b=c" gives "A=" and "b=c".
        const QByteArray key = piece.left(eq + 1);
        // The first of repeated keys wins, so a later field cannot override an earlier one.
        if (!pairs.contains(key))
            pairs.insert(key, piece.mid(eq + 1));
    }
    return pairs;
}

bool CNotifySession::IsOwnId(const QHash<QByteArray, QByteArray>& pairs) const
{
    // The empty check matters: without a login, an absent DIDEXTID would otherwise equal the empty
    // account.
    return !m_account.isEmpty() && pairs.value(kKeyDidExtId) == m_account;
}

void CNotifySession::HandleText(const QByteArray& text)
{
    const QHash<QByteArray, QByteArray> pairs = ParsePairs(text);
    // A bad text may carry "CMD=" further on; without the test at its start it would be run as a
    // command.
    const QByteArray name = text.startsWith(kKeyCmd) ? pairs.value(kKeyCmd) : QByteArray();
    // Built before the switch because LOGOUT clears m_account and its reply still has to name the
    // account.
    const QByteArray ok = QByteArray("+") + kKeyDidExtId + m_account + ";";
    CAccountBook* accounts = m_server->Accounts();

    switch (CommandIndex(name)) {
    case PendingLogin:
        HandleLogin(pairs);
        break;
    case PendingNtfy: {
        // NTFY gets no reply: the client ignores it, and a reply arriving
        // after the client's next command would be taken as that command's.
        const QByteArray event = pairs.value(kKeyEventName);
        const QByteArray rid = pairs.value(kKeyRid);
        if (event == kEventAlive) {
            if (!m_lastHeartbeat.isEmpty() && rid == m_lastHeartbeat) {
                // Clearing the id makes a repeated ALIVE with the same RID count for nothing.
                m_lastHeartbeat.clear();
                m_missed = 0;
                ++m_server->Stats().heartbeatsAnswered;
            }
        } else if (event == kEventAccept || event == kEventFwdVm) {
            ServiceCall* call = m_server->Call(m_account);
            // Only the account's latest call can be answered, and only once; a second or outdated
            // answer is merely recorded.
            if (call && call->frm == rid && call->answer.isEmpty()) {
                // Stored before CallAnswered(), since the gateway's hook reads it from the call.
                call->answer = event;
                m_server->RecordAnswer("call " + call->callHd + " from " + call->callerId + ": " + event);
                m_server->CallAnswered(*call);
            } else {
                // The client chooses the RID, so only its first 20 bytes enter the record.
                m_server->RecordAnswer("NTFY " + event + " for unknown call RID " + rid.left(20));
            }
        }
        break;
    }
    // RM works without a login: the password decides. The joined id may fit several accounts, and
    // the last one whose password matches is taken.
    case PendingRm: {
        const QByteArray password = pairs.value(kKeyPwd);
        const ServiceAccount* found = nullptr;
        for (const ServiceAccount* a : accounts->FindByJoined(pairs.value(kKeyDidExt)))
            if (CAccountBook::PasswordMatches(*a, password))
                found = a;
        if (!found) {
            Send(QByteArray("-") + kKeyReason + kReasonInvalidLogin + ";");
            return;
        }
        // This connection is spared so that it can receive the reply and log in next.
        m_server->DropOthers(found->didExtId, this);
        Send(QByteArray("+") + kKeyDidExtId + found->didExtId + ";");
        break;
    }
    case PendingLogout:
        if (!IsOwnId(pairs)) {
            Send(kFailed);
            return;
        }
        m_server->Unbind(this);
        Send(ok);
        break;
    case PendingGetInfo: {
        // Not logged in, a foreign id and an account no longer in the book all lead to the same
        // refusal.
        const ServiceAccount* a = IsOwnId(pairs) ? accounts->FindById(m_account) : nullptr;
        if (!a) {
            Send(kFailed);
            return;
        }
        const ServiceConfig& c = m_server->Config();
        QByteArray reply = QByteArray("+") + kKeyFirstName + a->firstName + ";" + kKeyLastName + a->lastName +
                           ";" + kKeySknHeartbeat + QByteArray::number(c.clientHeartbeatSec) + ";" +
                           kKeySknConnectPause + QByteArray::number(c.connectPauseSec) + ";" +
                           kKeyUserResponseTimeout + QByteArray::number(c.userResponseTimeoutSec) + ";";
        if (!c.newVersionUrl.isEmpty())
            reply += kKeyNewVersionUrl + c.newVersionUrl + ";";
        Send(reply);
        break;
    }
    case PendingGetNewMsgList:
        if (!IsOwnId(pairs)) {
            Send(kFailed);
            return;
        }
        Send(QByteArray("+") + kKeyMsgId + accounts->NewMessageIds(m_account) + ";");
        break;
    case PendingMakeCall: {
        if (!IsOwnId(pairs)) {
            Send(kFailed);
            return;
        }
        const QByteArray number = pairs.value(kKeyFon);
        if (!IsDialableNumber(number)) {
            Send(QByteArray("-") + kKeyReason + kReasonInvalidFon + ";" + kKeyReasonStr + kInvalidFonText +
                 ";");
            return;
        }
        // Recorded only for numbers that passed the check.
        m_server->RecordAnswer("MAKECALL " + number);
        // A running gateway gives host and port; the built-in address has no port.
        const QByteArray gateway = m_server->GatewayAddress();
        Send(QByteArray("+") + kKeyGkIp + (gateway.isEmpty() ? QByteArray(kGatekeeperAddress) : gateway) +
             ";");
        break;
    }
    case PendingPing:
    case PendingEndCall:
        // ENDCALL's first field is the call's request id, not the account.
        if (m_account.isEmpty() || (CommandIndex(name) == PendingPing && !IsOwnId(pairs))) {
            Send(kFailed);
            return;
        }
        Send(ok);
        break;
    default:
        ++m_server->Stats().badTexts;
        Send(kFailed);
        break;
    }
}

void CNotifySession::HandleLogin(const QHash<QByteArray, QByteArray>& pairs)
{
    const int delay = m_server->LoginDelay();
    if (delay < 0)
        return; // fault mode: LOGIN is never answered
    if (delay > 0) {
        // The pairs are copied because the text is gone by then, and naming this as context
        // cancels the call if the session is deleted first.
        QTimer::singleShot(delay, this, [this, pairs] { FinishLogin(pairs); });
        return;
    }
    FinishLogin(pairs);
}

void CNotifySession::FinishLogin(const QHash<QByteArray, QByteArray>& pairs)
{
    // A delayed login can fire between the drop and the deletion; it must not bind an account to a
    // dead connection.
    if (m_dropped)
        return;
    CAccountBook* accounts = m_server->Accounts();
    const QByteArray did = pairs.value(kKeyDid);
    const QByteArray ext = pairs.value(kKeyExt);
    // An absent key is a malformed text, while a key with an empty value goes on to the account
    // lookup and is refused there.
    if (!pairs.contains(kKeyDid) || !pairs.contains(kKeyExt) || !pairs.contains(kKeyPwd)) {
        ++m_server->Stats().badTexts;
        Send(kFailed);
        return;
    }
    const ServiceAccount* a = accounts->Find(did, ext);
    const QByteArray refusal = QByteArray("-") + kKeyReason;
    // An unknown account and a wrong password get the same answer, with an empty DIDEXTID, so the
    // reply does not tell them apart.
    if (!a || !CAccountBook::PasswordMatches(*a, pairs.value(kKeyPwd))) {
        ++m_server->Stats().refusedLogins;
        Send(refusal + kReasonInvalidLogin + ";" + kKeyDidExtId + ";");
        return;
    }
    // Tested after the password, so only the account's holder learns of this refusal.
    if (!a->loginRefusal.isEmpty()) {
        ++m_server->Stats().refusedLogins;
        QByteArray reply = refusal + a->loginRefusal + ";" + kKeyDidExtId + a->didExtId + ";";
        if (a->loginRefusal == kReasonFailed)
            reply += kKeyReasonStr + a->refusalText + ";" + kKeyReasonUrl + a->refusalUrl + ";";
        Send(reply);
        return;
    }
    CNotifySession* other = m_server->SessionOf(a->didExtId);
    // The session already logged in keeps the account and the newcomer is refused; RM is how a
    // client clears the older one. A repeated login on the same connection passes and is bound
    // anew.
    if (other && other != this) {
        ++m_server->Stats().refusedLogins;
        Send(refusal + kReasonAlreadyConnected + ";" + kKeyDidExtId + a->didExtId + ";");
        return;
    }
    // Binding also stops the grace timer through SetAccount(), and from now on the heartbeat
    // reaches this session.
    m_server->Bind(this, a->didExtId);
    ++m_server->Stats().logins;
    Send(QByteArray("+") + kKeyDidExtId + a->didExtId + ";");
}

} // namespace zelto
