/*
 * Carries out one operator command on the running service and returns a success flag with a text
 * for the operator. Run() takes an optional --account pair out of the words, then passes the rest
 * to the handler chosen by the first word. Event commands turn the account into a list of
 * logged-in recipients through Targets(), build a text of "KEY=value;" pairs and hand it to the
 * notification server or a session. "incoming" must precede "callest" and "hangup", because those
 * two rebuild their text from the call it stored. The fault and login-refusal commands change
 * settings held by the server and the account book, while the reporting commands only read.
 */
#include "service/ServiceControl.h"

#include "protocol/ProtocolTexts.h"
#include "service/AccountBook.h"
#include "service/AudioCodec.h"
#include "service/Gateway.h"
#include "service/NotificationServer.h"
#include "service/NotifySession.h"
#include "service/WebServer.h"
#include "service/ZeltoService.h"

#include <QRegularExpression>

namespace zelto {

namespace {

// The reason travels in the same field as a success's output, so a caller has to look at the flag
// to tell them apart.
CServiceControl::Result Fail(const QString& text)
{
    return {false, text};
}

CServiceControl::Result Ok(const QString& text)
{
    return {true, text};
}

// Latin-1 turns each byte into exactly one character, so no byte can fail to convert. Fields to be
// read as UTF-8 are decoded separately, as in Forwards().
QString Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

// Shown for "help" as a success, and for a missing or unknown command as a failure. The list is
// plain text, so a command added to Run() or a mode added to Fault() has to be added here by hand.
QString CServiceControl::Usage()
{
    return QStringLiteral(
        "commands (add --account DIDEXTID to address one account; events go to every logged-in client "
        "otherwise):\n"
        "  status                         sessions, ports, faults, counters\n"
        "  incoming NUMBER                announce a call from NUMBER (INCOMING)\n"
        "  callest                        the announced call is established (CALLEST)\n"
        "  hangup                         the call ended (HANGUP)\n"
        "  message WAVFILE [CALLERID]     deliver a voice message (NEWMESSAGE)\n"
        "  exception TEXT [URL]           a message for the user (EXCEPTION)\n"
        "  restart                        RESTART\n"
        "  disconnect                     DISCONNECT, and the session is logged out\n"
        "  updprop KEY=VALUE...           UPDPROP with those keys (e.g. NEWVERSIONURL=...)\n"
        "  fault refuse|silent|garbage|hostile|drop|reset|close-after-disconnect|login-delay "
        "MS|login-never|none\n"
        "  login-refusal DIDEXTID WORD|none [TEXT] [URL]   refuse that account's LOGIN\n"
        "  forwards                       forward requests received\n"
        "  answers                        call answers and MAKECALL requests received\n"
        "  calls                          the gateway's calls: number, direction, answered, duration,\n"
        "                                 keys received, how each ended\n");
}

// Takes the words by value because it removes them as it goes: first the --account pair, then the
// command, so that a handler receives nothing but its own arguments.
CServiceControl::Result CServiceControl::Run(QStringList args)
{
    QString account;
    // The option may stand anywhere: "incoming 555 --account 12" becomes "incoming 555" with
    // account 12. Just the first occurrence is taken out; a second one stays among the arguments.
    const qsizetype at = args.indexOf(QStringLiteral("--account"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            return Fail(QStringLiteral("--account needs a DIDEXTID"));
        account = args.at(at + 1);
        // Both words must go, or the handlers' argument counts would be off by two.
        args.remove(at, 2);
        // Checked before the command is looked at, so an unknown id fails even with commands that
        // make no use of the account, such as "status".
        if (!m_service->Accounts().FindById(account.toLatin1()))
            return Fail(QStringLiteral("no account with DIDEXTID %1").arg(account));
    }
    if (args.isEmpty())
        return Fail(Usage());
    const QString command = args.takeFirst();
    // Commands whose handler is not given args, such as this one, "hangup" or "restart", ignore
    // extra words rather than refuse them.
    if (command == QLatin1String("status"))
        return Status();
    if (command == QLatin1String("incoming"))
        return Incoming(args, account);
    if (command == QLatin1String("callest"))
        return CallEvent(kEventCallEst, account);
    if (command == QLatin1String("hangup"))
        return CallEvent(kEventHangup, account);
    if (command == QLatin1String("message"))
        return NewMessage(args, account);
    if (command == QLatin1String("exception"))
        return Exception(args, account);
    if (command == QLatin1String("restart"))
        return Simple(kEventRestart, account);
    if (command == QLatin1String("disconnect"))
        return Simple(kEventDisconnect, account);
    if (command == QLatin1String("updprop"))
        return UpdProp(args, account);
    // The account is not passed on here: faults apply to the whole notification server, and
    // "login-refusal" names its account as its own first argument.
    if (command == QLatin1String("fault"))
        return Fault(args);
    if (command == QLatin1String("login-refusal"))
        return LoginRefusal(args);
    if (command == QLatin1String("forwards"))
        return Forwards();
    if (command == QLatin1String("answers"))
        return Answers();
    if (command == QLatin1String("calls"))
        return Calls();
    if (command == QLatin1String("help"))
        return Ok(Usage());
    // Only the first 40 characters of the unknown word are repeated, which keeps a very long input
    // out of the reply.
    return Fail(QStringLiteral("unknown command \"%1\"\n").arg(command.left(40)) + Usage());
}

// Fills targets with the ids of the accounts to address: the named one if it has a session, or
// those of the logged-in sessions when account is empty. Returns false with *error set when nobody
// can be reached, so after true the list holds at least one id. The list must be empty on entry,
// because the check for "no client" looks at its size.
bool CServiceControl::Targets(const QString& account, QList<QByteArray>* targets, QString* error) const
{
    CNotificationServer* notify = m_service->Notify();
    if (!account.isEmpty()) {
        if (!notify->SessionOf(account.toLatin1())) {
            *error = QStringLiteral("account %1 is not logged in").arg(account);
            return false;
        }
        targets->append(account.toLatin1());
        return true;
    }
    // A session without an account has not completed LOGIN, so it gets no events.
    for (CNotifySession* s : notify->Sessions())
        if (!s->Account().isEmpty())
            targets->append(s->Account());
    if (targets->isEmpty()) {
        *error = QStringLiteral("no client is logged in");
        return false;
    }
    // Makes the order of sending and of the reply lines independent of the order of the sessions.
    // The comparison is by bytes, so "10" comes before "9".
    std::sort(targets->begin(), targets->end());
    return true;
}

// Serves events whose text is the same for every recipient. Incoming() and CallEvent() have their
// own loops because their texts differ per account, and Simple() because it needs the session
// itself.
CServiceControl::Result CServiceControl::Sent(const QByteArray& text, const QString& account)
{
    QList<QByteArray> targets;
    QString error;
    if (!Targets(account, &targets, &error))
        return Fail(error);
    QStringList lines;
    for (const QByteArray& target : targets) {
        m_service->Notify()->SendToAccounts(target, text);
        lines << QStringLiteral("sent to %1: %2").arg(Text(target), Text(text));
    }
    return Ok(lines.join('\n'));
}

// Builds the report from the ready line, the fault settings, the counters and then one line per
// logged-in session, up to a limit.
CServiceControl::Result CServiceControl::Status() const
{
    CNotificationServer* notify = m_service->Notify();
    const NotifyStats& st = notify->Stats();
    QStringList lines;
    lines << m_service->ReadyLine();
    // The names are the words the "fault" command takes. "drop" and "reset" never show up here,
    // since they act once and are not a lasting mode.
    const char* fault = notify->Fault() == NotifyFault::Refuse    ? "refuse"
                        : notify->Fault() == NotifyFault::Silent  ? "silent"
                        : notify->Fault() == NotifyFault::Garbage ? "garbage"
                        : notify->Fault() == NotifyFault::Hostile ? "hostile"
                                                                  : "none";
    // The login delay holds three cases in one number: negative means no reply, 0 an immediate
    // one, and a positive value the wait, so 1500 prints "after 1500 ms". Fault() sets it by the
    // same convention.
    lines << QStringLiteral("fault: %1%2; login replies: %3")
                 .arg(QLatin1String(fault))
                 .arg(notify->CloseAfterDisconnect() ? QStringLiteral(", close after DISCONNECT") : QString())
                 .arg(notify->LoginDelay() < 0    ? QStringLiteral("never")
                      : notify->LoginDelay() == 0 ? QStringLiteral("at once")
                                                  : QStringLiteral("after %1 ms").arg(notify->LoginDelay()));
    lines << QStringLiteral(
                 "connections: %1 open, %2 logged in; since start: %3 connections, %4 logins, %5 "
                 "refused, %6 heartbeats sent, %7 answered, %8 dropped for missed heartbeats, %9 bad "
                 "texts")
                 .arg(notify->Sessions().size())
                 .arg(notify->LoggedInCount())
                 .arg(st.connections)
                 .arg(st.logins)
                 .arg(st.refusedLogins)
                 .arg(st.heartbeatsSent)
                 .arg(st.heartbeatsAnswered)
                 .arg(st.droppedForHeartbeat)
                 .arg(st.badTexts);
    int shown = 0;
    for (CNotifySession* s : notify->Sessions()) {
        // The order of the two tests matters: sessions not logged in are skipped before ++shown
        // runs, so they use up none of the 20 places. The totals in the line above still count the
        // sessions left out.
        if (s->Account().isEmpty() || ++shown > 20)
            continue;
        // The lookup can yield null, in which case the DID and extension are printed empty.
        const ServiceAccount* a = m_service->Accounts().FindById(s->Account());
        lines << QStringLiteral("session %1 from %2: account %3 (DID %4 ext %5), %6 heartbeats missed")
                     .arg(s->Id())
                     .arg(Text(s->PeerText()), Text(s->Account()), a ? Text(a->did) : QString(),
                          a ? Text(a->ext) : QString())
                     .arg(s->MissedHeartbeats());
    }
    return Ok(lines.join('\n'));
}

// Announces a separate call to each recipient, with its own handles and frm value, and stores it
// with the server for the later call events.
CServiceControl::Result CServiceControl::Incoming(const QStringList& args, const QString& account)
{
    if (args.size() != 1)
        return Fail(QStringLiteral("usage: incoming NUMBER"));
    const QByteArray number = args.first().toLatin1();
    // A ";" inside the number would end its field early, and what follows would be read as another
    // pair. Emptiness is tested separately because the length check only gives an upper limit.
    if (number.isEmpty() || !CAccountBook::IsSafeText(number, 19))
        return Fail(QStringLiteral("the caller's number must be 1 to 19 characters without \";\" or control "
                                   "characters"));
    QList<QByteArray> targets;
    QString error;
    if (!Targets(account, &targets, &error))
        return Fail(error);
    CNotificationServer* notify = m_service->Notify();
    QStringList lines;
    for (const QByteArray& target : targets) {
        const ServiceAccount* a = m_service->Accounts().FindById(target);
        ServiceCall call;
        call.account = target;
        call.srcIp = "127.0.0.1";
        call.confHd = notify->NextHandle();
        call.callHd = notify->NextHandle();
        call.callerId = number;
        // The DID and extension are joined without a separator: DID 5551234 with extension 12
        // gives 555123412. It stays empty if the account is not found.
        call.dnis = a ? a->did + a->ext : QByteArray();
        call.frm = notify->NextFrm();
        // Stored before the text is sent, so the call is already on record when the client reacts.
        // CallEvent() reads the same record and so repeats the same handles.
        notify->SetCall(call);
        // The key constants already end in "=", so only the ";" after each value is added. The
        // first operand is made a QByteArray because two plain C strings cannot be joined with
        // "+".
        const QByteArray text = QByteArray(kKeyEvent) + kEventIncoming + ";" + kKeySrcIp + call.srcIp + ";" +
                                kKeyConfHd + call.confHd + ";" + kKeyCallHd + call.callHd + ";" +
                                kKeyCallerId + call.callerId + ";" + kKeyDnis + call.dnis + ";" + kKeyFrm +
                                call.frm + ";";
        notify->SendToAccounts(target, text);
        lines << QStringLiteral("sent to %1: %2").arg(Text(target), Text(text));
    }
    return Ok(lines.join('\n'));
}

// Sends "callest" or "hangup" for the call stored by Incoming(). A recipient without a stored call
// gets a line saying so and is passed over; the result is still a success, even if that applies to
// all of them.
CServiceControl::Result CServiceControl::CallEvent(const char* event, const QString& account)
{
    QList<QByteArray> targets;
    QString error;
    if (!Targets(account, &targets, &error))
        return Fail(error);
    CNotificationServer* notify = m_service->Notify();
    QStringList lines;
    for (const QByteArray& target : targets) {
        // This points at the server's own record rather than a copy, and it is used only within
        // this pass of the loop.
        ServiceCall* call = notify->Call(target);
        if (!call) {
            lines << QStringLiteral("%1: no call was announced").arg(Text(target));
            continue;
        }
        QByteArray text = QByteArray(kKeyEvent) + event + ";" + kKeySrcIp + call->srcIp + ";" + kKeyConfHd +
                          call->confHd + ";" + kKeyCallHd + call->callHd + ";" + kKeyCallerId +
                          call->callerId + ";" + kKeyDnis + call->dnis + ";";
        // Only CALLEST carries the frm value; a hangup text ends after the dnis field. qstrcmp
        // compares the characters, so the result does not depend on which pointer the caller
        // passed.
        if (qstrcmp(event, kEventCallEst) == 0)
            text += kKeyFrm + call->frm + ";";
        notify->SendToAccounts(target, text);
        lines << QStringLiteral("sent to %1: %2").arg(Text(target), Text(text));
    }
    return Ok(lines.join('\n'));
}

// Converts an audio file, stores it as a new message and then announces it. It does not use
// Targets(), because a message may also be left for an account that is not logged in.
CServiceControl::Result CServiceControl::NewMessage(const QStringList& args, const QString& account)
{
    if (args.isEmpty() || args.size() > 2)
        return Fail(QStringLiteral("usage: message WAVFILE [CALLERID]"));
    const QByteArray callerId = args.size() > 1 ? args.at(1).toLatin1() : QByteArray("Unknown");
    if (!CAccountBook::IsSafeText(callerId, 19))
        return Fail(QStringLiteral("the caller id must be at most 19 characters without \";\" or control "
                                   "characters"));
    CAccountBook& accounts = m_service->Accounts();
    QByteArray target = account.toLatin1();
    if (target.isEmpty()) {
        // Without --account: the only account, else the only logged-in one.
        if (accounts.Accounts().size() == 1) {
            // A sole account is taken whether or not it is logged in. With several accounts, the
            // choice falls to the one that is logged in, and if none or more than one is, the
            // command fails rather than guess.
            target = accounts.Accounts().first().didExtId;
        } else if (m_service->Notify()->LoggedInCount() == 1) {
            for (CNotifySession* s : m_service->Notify()->Sessions())
                if (!s->Account().isEmpty())
                    target = s->Account();
        } else {
            return Fail(QStringLiteral("say which account with --account DIDEXTID"));
        }
    }
    QVector<qint16> samples;
    QString error;
    // The file is decoded to samples and encoded again as GSM 6.10, so stored messages share one
    // format whatever the input was. The duration is taken from the samples, not from the encoded
    // data.
    if (!CAudioCodec::DecodeFile(args.first(), &samples, &error))
        return Fail(error);
    const QByteArray wav = CAudioCodec::EncodeWav(samples, CAudioCodec::Format::Gsm610);
    const int seconds = CAudioCodec::DurationSeconds(samples);
    const int id = accounts.AddMessage(target, wav, callerId, seconds, &error);
    // An id of 0 means the message was not stored, and the command ends here so that no event
    // announces it.
    if (id == 0)
        return Fail(error);
    QString text = QStringLiteral("stored message %1 (%2 s, from %3) for %4")
                       .arg(id)
                       .arg(seconds)
                       .arg(Text(callerId), Text(target));
    const QByteArray event =
        QByteArray(kKeyEvent) + kEventNewMessage + ";" + kKeyMsgId + QByteArray::number(id) + ";";
    // The event goes out only after the message is stored, so the id it names already exists when
    // the client asks for it. Reaching no session is not a failure, since the message is kept
    // either way.
    if (m_service->Notify()->SendToAccounts(target, event) > 0)
        text += QStringLiteral("\nsent to %1: %2").arg(Text(target), Text(event));
    else
        text += QStringLiteral("\n%1 is not logged in; the message waits in its new-message list")
                    .arg(Text(target));
    return Ok(text);
}

// The whole text must be a single argument, as a third word is refused. Without a URL the
// reason-URL field is still sent, with an empty value.
CServiceControl::Result CServiceControl::Exception(const QStringList& args, const QString& account)
{
    if (args.isEmpty() || args.size() > 2)
        return Fail(QStringLiteral("usage: exception TEXT [URL]"));
    const QByteArray text = args.at(0).toUtf8();
    const QByteArray url = args.size() > 1 ? args.at(1).toUtf8() : QByteArray();
    if (!CAccountBook::IsSafeText(text, 200) || !CAccountBook::IsSafeText(url, 200))
        return Fail(QStringLiteral("text and address must be at most 200 characters without \";\", tab or "
                                   "control characters"));
    return Sent(QByteArray(kKeyEvent) + kEventException + ";" + kKeyReasonStr + text + ";" + kKeyReasonUrl +
                    url + ";",
                account);
}

// Sends an event that has no further fields. For "disconnect" it also logs the session out and, if
// that setting is on, closes the connection.
CServiceControl::Result CServiceControl::Simple(const char* event, const QString& account)
{
    QList<QByteArray> targets;
    QString error;
    if (!Targets(account, &targets, &error))
        return Fail(error);
    const QByteArray text = QByteArray(kKeyEvent) + event + ";";
    QStringList lines;
    for (const QByteArray& target : targets) {
        CNotifySession* session = m_service->Notify()->SessionOf(target);
        // Goes directly to the session and comes before Unbind(), while the session still belongs
        // to the account.
        session->Send(text);
        lines << QStringLiteral("sent to %1: %2").arg(Text(target), Text(text));
        if (qstrcmp(event, kEventDisconnect) == 0) {
            m_service->Notify()->Unbind(session);
            if (m_service->Notify()->CloseAfterDisconnect()) {
                // Send() only queues the text, so an immediate Drop() could end the connection
                // before DISCONNECT has left. This call lets the queue empty first.
                session->CloseAfterSending();
                lines << QStringLiteral("%1 is logged out; the connection is closed").arg(Text(target));
            } else {
                lines << QStringLiteral("%1 is logged out; the connection stays open").arg(Text(target));
            }
        }
    }
    return Ok(lines.join('\n'));
}

// Checks and appends the pairs one by one and sends only after the last, so a single bad pair
// means that no client receives anything.
CServiceControl::Result CServiceControl::UpdProp(const QStringList& args, const QString& account)
{
    if (args.isEmpty())
        return Fail(QStringLiteral("usage: updprop KEY=VALUE..."));
    // Allows a capital letter followed by up to 31 capitals or digits, 32 characters in all. Being
    // static, the pattern is built once and reused.
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Z][A-Z0-9]{0,31}$"));
    QByteArray text = QByteArray(kKeyEvent) + kEventUpdProp + ";";
    for (const QString& arg : args) {
        // Splitting at the first "=" lets the value contain more of them: "NEWVERSIONURL=a?b=c"
        // gives the value "a?b=c".
        const qsizetype eq = arg.indexOf('=');
        const QString key = arg.left(eq);
        const QByteArray value = arg.mid(eq + 1).toUtf8();
        // Covers both a missing "=" (eq is -1, and key then holds the whole word) and an empty key
        // (eq is 0). The value computed above is not used in either case.
        if (eq <= 0 || !keyPattern.match(key).hasMatch())
            return Fail(QStringLiteral("\"%1\": keys are upper-case words, as KEY=VALUE").arg(arg.left(40)));
        if (!CAccountBook::IsSafeText(value, 300))
            return Fail(QStringLiteral("the value of %1 must be at most 300 characters without \";\", tab or "
                                       "control characters")
                            .arg(key));
        // The "=" is added here because the key comes from the operator, unlike the key constants,
        // which bring their own.
        text += key.toLatin1() + "=" + value + ";";
    }
    return Sent(text, account);
}

// Refuse, silent, garbage and hostile are values of one setting, so choosing one replaces another.
// The login delay and closing after DISCONNECT are separate settings that can be combined with it.
// Each mode also checks its word count, so a surplus or missing word ends at the usage text.
CServiceControl::Result CServiceControl::Fault(const QStringList& args)
{
    CNotificationServer* notify = m_service->Notify();
    // value(0) gives an empty string for an empty list, so a bare "fault" matches no mode and gets
    // the usage text.
    const QString mode = args.value(0);
    QString error;
    if (mode == QLatin1String("refuse") && args.size() == 1) {
        if (!notify->SetFault(NotifyFault::Refuse, &error))
            return Fail(error);
        return Ok(
            QStringLiteral("notification port %1 closed: new connections are refused").arg(notify->Port()));
    }
    if (mode == QLatin1String("silent") && args.size() == 1) {
        if (!notify->SetFault(NotifyFault::Silent, &error))
            return Fail(error);
        return Ok(QStringLiteral("silent: connections are accepted, what arrives is ignored, nothing is sent "
                                 "(no replies, no heartbeat)"));
    }
    if (mode == QLatin1String("garbage") && args.size() == 1) {
        if (!notify->SetFault(NotifyFault::Garbage, &error))
            return Fail(error);
        return Ok(
            QStringLiteral("garbage: texts that mean nothing (random bytes, unknown keys, broken forms, "
                           "zero bytes, overlong lines) go before every real text"));
    }
    if (mode == QLatin1String("hostile") && args.size() == 1) {
        if (!notify->SetFault(NotifyFault::Hostile, &error))
            return Fail(error);
        return Ok(
            QStringLiteral("hostile: values thousands of bytes long before every real text, now and then "
                           "megabytes without an end and the close; message downloads with lying or "
                           "huge lengths"));
    }
    // Like "reset" below, this acts once on the connections open now and leaves the fault setting
    // alone. The two differ in how the connection ends: "reset" sends an RST.
    if (mode == QLatin1String("drop") && args.size() == 1)
        return Ok(QStringLiteral("dropped %1 connection(s)").arg(notify->DropAll()));
    if (mode == QLatin1String("reset") && args.size() == 1)
        return Ok(QStringLiteral("reset %1 connection(s) (RST)").arg(notify->ResetAll()));
    if (mode == QLatin1String("close-after-disconnect") && args.size() == 1) {
        notify->SetCloseAfterDisconnect(true);
        return Ok(QStringLiteral("DISCONNECT now closes the connection once sent"));
    }
    if (mode == QLatin1String("login-delay") && args.size() == 2) {
        bool ok = false;
        const int ms = args.at(1).toInt(&ok);
        // Words that are not numbers, or do not fit an int, leave ok false. Negative values are
        // refused because the server takes them as "never", which has its own command; the upper
        // limit is ten minutes.
        if (!ok || ms < 0 || ms > 600000)
            return Fail(QStringLiteral("login-delay takes milliseconds from 0 to 600000"));
        notify->SetLoginDelay(ms);
        return Ok(QStringLiteral("LOGIN is answered after %1 ms").arg(ms));
    }
    if (mode == QLatin1String("login-never") && args.size() == 1) {
        notify->SetLoginDelay(-1);
        return Ok(QStringLiteral("LOGIN is never answered"));
    }
    if (mode == QLatin1String("none") && args.size() == 1) {
        // Done first because it can fail; in that case the login delay and the closing setting
        // below keep their values. All three have to be reset, as none of them clears the others.
        if (!notify->SetFault(NotifyFault::None, &error))
            return Fail(error);
        notify->SetLoginDelay(0);
        notify->SetCloseAfterDisconnect(false);
        return Ok(QStringLiteral("no fault: listening on %1, LOGIN answered at once").arg(notify->Port()));
    }
    return Fail(QStringLiteral(
        "usage: fault refuse|silent|garbage|hostile|drop|reset|close-after-disconnect|login-delay "
        "MS|login-never|none"));
}

// Sets how the account's LOGIN is answered. A session that is already logged in is not touched
// here.
CServiceControl::Result CServiceControl::LoginRefusal(const QStringList& args)
{
    if (args.size() < 2 || args.size() > 4)
        return Fail(QStringLiteral("usage: login-refusal DIDEXTID WORD|none [TEXT] [URL]"));
    ServiceAccount* a = m_service->Accounts().MutableById(args.at(0).toLatin1());
    if (!a)
        return Fail(QStringLiteral("no account with DIDEXTID %1").arg(args.at(0)));
    // "none" is turned into the empty word, which stands for an account that is not refused.
    const QByteArray word = args.at(1) == QLatin1String("none") ? QByteArray() : args.at(1).toLatin1();
    // The empty entry is what lets "none" through the check below.
    static const QList<QByteArray> words = {"", "EXPIRED", "INVALIDLOGIN", "FAILED", "OTHER"};
    if (!words.contains(word))
        return Fail(QStringLiteral("the word must be EXPIRED, INVALIDLOGIN, FAILED, OTHER or none"));
    // value() gives an empty string for a missing argument, so leaving out the text or URL clears
    // the one set earlier.
    const QByteArray text = args.value(2).toUtf8();
    const QByteArray url = args.value(3).toUtf8();
    if (!CAccountBook::IsSafeText(text, 200) || !CAccountBook::IsSafeText(url, 200))
        return Fail(QStringLiteral("text and address must be at most 200 characters without \";\", tab or "
                                   "control characters"));
    // The account is changed in place through the pointer, and only after every check has passed,
    // so a rejected command leaves its previous refusal as it was.
    a->loginRefusal = word;
    a->refusalText = text;
    a->refusalUrl = url;
    if (word.isEmpty())
        return Ok(QStringLiteral("LOGIN of %1 is accepted again").arg(Text(a->didExtId)));
    return Ok(QStringLiteral("LOGIN of %1 is refused with %2").arg(Text(a->didExtId), Text(word)));
}

// The recipient and the text are decoded as UTF-8, since they may hold characters beyond Latin-1;
// the other fields go through Text().
CServiceControl::Result CServiceControl::Forwards() const
{
    QStringList lines;
    for (const RecordedForward& f : m_service->Web()->Forwards())
        lines << QStringLiteral("%1 account %2 message %3 to %4 copy %5 text \"%6\"")
                     .arg(Text(f.when), Text(f.didExtId))
                     .arg(f.messageId)
                     .arg(QString::fromUtf8(f.to), Text(f.copy), QString::fromUtf8(f.text));
    if (lines.isEmpty())
        return Ok(QStringLiteral("no forward requests yet"));
    return Ok(lines.join('\n'));
}

// The server keeps these as finished lines, so they are only converted and joined. An empty list
// gets a sentence of its own instead of a blank reply.
CServiceControl::Result CServiceControl::Answers() const
{
    QStringList lines;
    for (const QByteArray& line : m_service->Notify()->Answers())
        lines << Text(line);
    if (lines.isEmpty())
        return Ok(QStringLiteral("no call answers or MAKECALL requests yet"));
    return Ok(lines.join('\n'));
}

CServiceControl::Result CServiceControl::Calls() const
{
    const CGateway* gateway = m_service->Gateway();
    // The service can run without a gateway. That is reported as a failure, to set it apart from a
    // gateway that has had no calls yet, which is a success.
    if (!gateway)
        return Fail(QStringLiteral("no gateway runs with this service"));
    const QStringList lines = gateway->CallLines();
    if (lines.isEmpty())
        return Ok(QStringLiteral("no calls yet"));
    return Ok(lines.join('\n'));
}

} // namespace zelto
