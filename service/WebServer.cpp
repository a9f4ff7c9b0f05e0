/*
 * Answers the client's HTTP requests on the loopback address: boot information, voice messages,
 * forwarding, an update package and browser pages. A listener limits the connections and passes
 * each socket to Qt's HTTP server, which calls handleRequest; that picks a handler by path, gets a
 * Reply from it, writes it and closes the connection. Requests about one account are checked by a
 * token computed afresh each time, so no session is kept. Accounts and messages come from the
 * account book, and the notification server supplies its port and the fault mode. Listen must
 * succeed before BaseUrl is of use.
 */
#include "service/WebServer.h"

#include "base/Utility.h"
#include "platform/AtomicFile.h"
#include "protocol/ProtocolTexts.h"
#include "service/AccountBook.h"
#include "service/AudioCodec.h"
#include "service/NotificationServer.h"
#include "service/WebPages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace zelto {

namespace {

// The request path is lower-cased before it is compared with these paths, so they must be written
// in lower case; one capital letter here and the path would never match.
constexpr const char kBootPath[] = "/ipl/dll/ipl.dll";
constexpr const char kForwardPath[] = "/ipl/asp/brevant/fwdmsgtoemail.asp";
constexpr const char kHelpPath[] = "/ipl/asp/help/helpoverview.asp";
constexpr const char kAccountPath[] = "/ipl/asp/myzelto/myzeltomain.asp";
constexpr const char kHomePath[] = "/ipl/asp/home/homepage.asp";
constexpr const char kSignUpPath[] = "/ipl/asp/jp/j001.asp";
constexpr const char kForwardsFile[] = "forwards.json";
constexpr int kMaxForwardsKept = 200;
// The refusals in ForwardToEmail spell out 20 and 1000 in their text, so a change to this limit or
// the next needs the same change there.
constexpr int kMaxRecipients = 20;
constexpr int kMaxForwardText = 1000;
// A connection that sends nothing for this long is closed.
constexpr int kWebIdleMs = 30000;
// What one connection may send in all (requests are a few hundred bytes).
constexpr qint64 kWebMaxBytesPerConnection = 1024 * 1024;

// The first match wins when a name occurs twice. A missing parameter and one with an empty value
// both give an empty result, so callers cannot tell them apart.
QByteArray Param(const QList<QPair<QByteArray, QByteArray>>& query, const char* name)
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return {};
}

// Accepts an optional minus and digits, 11 characters at most, which is the length of -2147483648.
// It checks the form and not the range: 99999999999 passes, while a lone "-" does not.
bool IsNumberText(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 11)
        return false;
    const qsizetype start = text.startsWith('-') ? 1 : 0;
    if (start == text.size())
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

// Accepts web connections up to a limit and puts a time and size bound on
// each before the HTTP server sees it.
class CWebServer::Listener : public QTcpServer {
public:
    Listener(int maxConnections, QObject* parent) : QTcpServer(parent), m_max(maxConnections) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The descriptor belongs to this method once Qt has passed it in, so a refused connection
        // has to be closed by hand or it would leak.
        if (m_open >= m_max) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(static_cast<int>(descriptor));
            return;
        }
        // Counted only once the socket has taken the descriptor, and counted down when the socket
        // object is destroyed. The early returns above therefore leave m_open alone, and a place
        // becomes free at deletion, slightly after the disconnect.
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The timer is a child of the socket and goes away with it. Only incoming bytes restart
        // it, so time spent sending an answer counts as idle too.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(kWebIdleMs);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // Connected before the HTTP server's own slot, so this runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, idle] {
            idle->start(kWebIdleMs);
            // The running total lives in a property of the socket, so it ends with the connection.
            // bytesAvailable covers everything unread, so bytes still waiting at the next signal
            // are added again. A total of exactly 1048576 is still accepted; one more aborts.
            const qint64 total = socket->property("zeltoBytes").toLongLong() + socket->bytesAvailable();
            socket->setProperty("zeltoBytes", total);
            if (total > kWebMaxBytesPerConnection) {
                // Nobody reads this connection any more (a slot disconnected
                // during the signal is not called).
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                socket->abort();
            }
        });
        // An override of incomingConnection has to queue the socket itself, or the HTTP server
        // would never get it. This stays last because the slots above must be connected before the
        // HTTP server adds its own.
        addPendingConnection(socket);
    }

private:
    int m_max;
    int m_open = 0;
};

CWebServer::CWebServer(const ServiceConfig& config, CAccountBook* accounts, CNotificationServer* notify,
                       QObject* parent)
    : QAbstractHttpServer(parent), m_config(config), m_accounts(accounts), m_notify(notify)
{}

bool CWebServer::Listen(quint16 port, QString* error)
{
    m_listener = new Listener(m_config.maxWebConnections, this);
    // The backlog size takes effect only if it is set before listen.
    m_listener->setListenBacklogSize(256);
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("web server: cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(m_listener->errorString());
        return false;
    }
    // Read back from the socket because port 0 lets the system choose a free one; BaseUrl then
    // reports the real number.
    m_port = m_listener->serverPort();
    bind(m_listener);
    return true;
}

QByteArray CWebServer::BaseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port);
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value: "A=1&B&C=x%3Dy" gives A
// with "1", B with an empty value and C with "x=y". Only the first "=" of an item separates, and a
// "+" is not turned into a space.
QList<QPair<QByteArray, QByteArray>> CWebServer::ParseQuery(const QByteArray& rawQuery)
{
    QList<QPair<QByteArray, QByteArray>> items;
    for (const QByteArray& item : rawQuery.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        items.append({QByteArray::fromPercentEncoding(key), QByteArray::fromPercentEncoding(value)});
    }
    return items;
}

bool CWebServer::IsMailAddress(const QByteArray& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9._%+'-]{1,64}@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}$"));
    return text.size() <= 254 && pattern.match(QString::fromLatin1(text)).hasMatch();
}

// Returning true tells the base class that the request has been dealt with, so refusals return
// true as well. The update path is compared in its exact case, unlike the fixed paths.
bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QUrl url = request.url();
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray lowerPath = path.toLower();
    const QByteArray rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
    const auto query = ParseQuery(rawQuery);

    Reply reply;
    if (request.method() != QHttpServerRequest::Method::Get &&
        request.method() != QHttpServerRequest::Method::Head) {
        reply = {"Only GET is served here.\n", "text/plain", 405};
    } else if (lowerPath == kBootPath) {
        // The command is the name of the first query item, not a value: in "GetMessage&MsgID=5"
        // the first item has the key "GetMessage" and no value. A command placed later in the
        // query gets status 400.
        const QByteArray name = query.isEmpty() ? QByteArray() : query.first().first;
        if (name == "GetBootInfo")
            reply = BootInfo(query);
        else if (name == "GetMessage")
            reply = GetMessage(query);
        else
            reply = {"Unknown request.\n", "text/plain", 400};
    } else if (lowerPath == kForwardPath) {
        reply = ForwardToEmail(rawQuery, query);
    } else if (!m_config.updatePath.isEmpty() && path == m_config.updatePath) {
        reply = UpdatePackage();
    } else {
        reply = Page(lowerPath, query);
    }
    // Only a GetMessage that succeeded is spoiled; refusals take the normal way out. The bytes go
    // straight to the socket because the responder would write headers that fit the body.
    if (reply.status == 200 && m_notify->IsHostile() && lowerPath == kBootPath && !query.isEmpty() &&
        query.first().first == "GetMessage") {
        socket->write(HostileAnswer(reply.body, m_notify->NextFaultTurn()));
        socket->disconnectFromHost();
        return true;
    }
    // One answer per connection, then close: the client speaks HTTP/1.0 and
    // reads an answer other than 200 up to the end of the connection.
    makeResponder(request, socket)
        .write(reply.body, {{"Content-Type", reply.mimeType}, {"Connection", "close"}},
               static_cast<QHttpServerResponder::StatusCode>(reply.status));
    // disconnectFromHost sends what is still buffered before it closes; abort would drop the rest
    // of the answer.
    socket->disconnectFromHost();
    return true;
}

// The base class calls this when handleRequest returns false, which the handler above does on no
// path.
void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    socket->disconnectFromHost();
}

QByteArray CWebServer::HostileAnswer(const QByteArray& body, quint32 turn)
{
    // The message has been counted as fetched already: a client that keeps
    // what it got here has lost or damaged it.
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    // The remainder picks the fault, so turn 7 gives case 2. With a body of 5000 bytes, case 0
    // announces 1005000, case 1 announces 2500 and sends all 5000, and case 4 sends 1666.
    switch (turn % 5) {
    case 0: // a length far beyond the body, then the close
        return head + "Content-Length: " + QByteArray::number(body.size() + 1000000) + "\r\n\r\n" + body;
    case 1: // a length that stops in the middle of the audio
        return head + "Content-Length: " + QByteArray::number(body.size() / 2) + "\r\n\r\n" + body;
    case 2: // a length no memory could hold
        return head + "Content-Length: 99999999999999999999\r\n\r\n" + body.left(1000);
    case 3: // one chunk of sixteen exabytes, cut off
        return head + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF0\r\n" + body.left(body.size() / 2);
    default: // a length just under what a client accepts, a third of the body, the close
        return head + "Content-Length: 60000000\r\n\r\n" + body.left(body.size() / 3);
    }
}

CWebServer::Reply CWebServer::BootInfo(const QList<QPair<QByteArray, QByteArray>>& query) const
{
    Q_UNUSED(query); // any client may ask where the notification server is
    return {QByteArray(kWebKeySknAddr) + "127.0.0.1\t" + kWebKeySknPort +
                QByteArray::number(m_notify->Port()),
            "text/plain", 200};
}

// Returns null alike for an unknown account, a malformed token and a wrong one, so the caller
// cannot say which it was. The expected token is derived from the current password and account id,
// so a changed password also changes the token that is accepted.
const ServiceAccount* CWebServer::Authorised(const QList<QPair<QByteArray, QByteArray>>& query) const
{
    const ServiceAccount* account = m_accounts->FindById(Param(query, "DIDExtID"));
    const QByteArray token = Param(query, "Tok");
    if (!account || !IsNumberText(token))
        return nullptr;
    if (CUtility::ReadNumber(token) != CUtility::MakeWebToken(account->password, account->didExtId))
        return nullptr;
    return account;
}

// The checks run from account to message to audio type, and the first to fail decides the status:
// 403, 404 or 400. Audio that cannot be read or encoded gives 500.
CWebServer::Reply CWebServer::GetMessage(const QList<QPair<QByteArray, QByteArray>>& query)
{
    const ServiceAccount* account = Authorised(query);
    if (!account)
        return {"The account or its token is not valid.\n", "text/plain", 403};
    const QByteArray id = Param(query, "MsgID");
    // The digit check comes first so that toInt sees only digits; nine of them make at most
    // 999999999, which fits an int.
    const StoredMessage* message =
        CAccountBook::IsDigits(id, 1, 9) ? m_accounts->Message(account->didExtId, id.toInt()) : nullptr;
    if (!message)
        return {"No such message.\n", "text/plain", 404};
    const QByteArray audioType = Param(query, "AudioType");
    if (audioType != "0" && audioType != "1")
        return {"AudioType must be 0 (GSM 6.10) or 1 (PCM).\n", "text/plain", 400};

    // Decoding to samples and encoding again lets the client choose the format, whatever form the
    // stored file has.
    QVector<qint16> samples;
    QString error;
    if (!CAudioCodec::DecodeFile(m_accounts->MessagePath(account->didExtId, *message), &samples, &error))
        return {"The message's audio cannot be read.\n", "text/plain", 500};
    const QByteArray wav = CAudioCodec::EncodeWav(samples, audioType == "0" ? CAudioCodec::Format::Gsm610
                                                                            : CAudioCodec::Format::Pcm16);
    if (wav.isEmpty())
        return {"The message's audio cannot be encoded.\n", "text/plain", 500};

    // The fields are separated by tabs, but the audio is raw and may itself contain tab bytes, so
    // it must come last with nothing behind it.
    QByteArray body = QByteArray(kWebKeyLength) + message->length + '\t' + kWebKeyDate + message->date +
                      '\t' + kWebKeyTime + message->time + '\t' + kWebKeyCallerId + message->callerId + '\t' +
                      kWebKeyMessage;
    body += wav;
    // Marked only when the whole body is ready, so a failed decode or encode leaves the message as
    // it was. It still happens before sending, so it does not prove that the client received
    // anything.
    m_accounts->MarkFetched(account->didExtId, message->id);
    return {body, "application/octet-stream", 200};
}

// Checks the request, then records the forward in memory and in a JSON file; no mail is sent here.
// Any refusal returns before the record is made.
CWebServer::Reply CWebServer::ForwardToEmail(const QByteArray& rawQuery,
                                             const QList<QPair<QByteArray, QByteArray>>& query)
{
    // Refusals too go out with status 200 and their text behind the message key, so only the
    // wording tells them from success.
    auto answer = [](const QByteArray& text) {
        return Reply{QByteArray(kWebKeyMessage) + text, "text/plain", 200};
    };
    const ServiceAccount* account = Authorised(query);
    if (!account)
        return answer("Your session could not be confirmed. Please log in again and retry.");
    const QByteArray id = Param(query, "MsgID");
    const StoredMessage* message =
        CAccountBook::IsDigits(id, 1, 9) ? m_accounts->Message(account->didExtId, id.toInt()) : nullptr;
    if (!message)
        return answer("That voice message is no longer on the server.");

    QByteArrayList recipients;
    for (const QByteArray& address : Param(query, "To").split(','))
        if (!address.isEmpty())
            recipients.append(address);
    if (recipients.isEmpty())
        return answer("Please enter at least one e-mail address.");
    if (recipients.size() > kMaxRecipients)
        return answer("Please forward to at most 20 addresses at a time.");
    // One bad address refuses the whole request. The echo is cut to 80 bytes to keep the answer
    // short.
    for (const QByteArray& address : recipients)
        if (!IsMailAddress(address))
            return answer("\"" + address.left(80) + "\" is not an e-mail address.");
    const QByteArray copy = Param(query, "CC");
    if (copy != "0" && copy != "1" && !copy.isEmpty())
        return answer("The copy option is not valid.");

    // The text is the last field and is sent as typed, so an "&" in it does
    // not start another field: take everything after "TextMsg=".
    QByteArray text;
    // The 8 is the length of "TextMsg=". From "CC=1&TextMsg=Tom%20&%20Ann" this takes "Tom & Ann",
    // where the parsed query would stop at "Tom ". The size limit below applies after decoding, so
    // "%20" counts as one.
    const qsizetype at = rawQuery.indexOf("TextMsg=");
    if (at >= 0)
        text = QByteArray::fromPercentEncoding(rawQuery.mid(at + 8));
    if (text.size() > kMaxForwardText)
        return answer("The text message is longer than 1000 characters.");

    RecordedForward record;
    record.when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
    record.didExtId = account->didExtId;
    record.messageId = message->id;
    record.to = recipients.join(',');
    record.copy = copy.isEmpty() ? "0" : copy;
    record.text = text;
    m_forwards.append(record);
    // The oldest records go first, and the file is then rewritten from the whole list, so it holds
    // the same 200 at most.
    while (m_forwards.size() > kMaxForwardsKept)
        m_forwards.removeFirst();
    QJsonArray array;
    for (const RecordedForward& f : m_forwards) {
        QJsonObject o;
        o.insert(QLatin1String("when"), QString::fromLatin1(f.when));
        o.insert(QLatin1String("didExtId"), QString::fromLatin1(f.didExtId));
        o.insert(QLatin1String("messageId"), f.messageId);
        o.insert(QLatin1String("to"), QString::fromUtf8(f.to));
        o.insert(QLatin1String("copy"), QString::fromLatin1(f.copy));
        o.insert(QLatin1String("text"), QString::fromUtf8(f.text));
        array.append(o);
    }
    WriteFileAtomically(QDir(m_config.dataDir).filePath(QLatin1String(kForwardsFile)),
                        QJsonDocument(array).toJson());

    QByteArray result = "Voice message #" + QByteArray::number(message->id) + " was forwarded to " +
                        recipients.join(", ") + ".";
    if (record.copy == "1")
        result += " A copy was sent to you.";
    return answer(result);
}

// Expects the path already in lower case. Without a valid token the account and home pages still
// come with status 200, and WebPages gets a null account and words the page accordingly.
CWebServer::Reply CWebServer::Page(const QByteArray& path,
                                   const QList<QPair<QByteArray, QByteArray>>& query) const
{
    if (path == kHelpPath)
        return {WebPages::Help(), "text/html; charset=utf-8", 200};
    if (path == kAccountPath) {
        const ServiceAccount* account = Authorised(query);
        const int count = account ? static_cast<int>(m_accounts->Messages(account->didExtId).size()) : 0;
        return {WebPages::Account(account, count), "text/html; charset=utf-8", 200};
    }
    if (path == kHomePath || path == "/" || path == "/index.html")
        return {WebPages::Home(Authorised(query)), "text/html; charset=utf-8", 200};
    if (path == kSignUpPath)
        return {WebPages::SignUp(Param(query, "RefID"), Param(query, "SubRef")), "text/html; charset=utf-8",
                200};
    return {WebPages::NotFound(path), "text/html; charset=utf-8", 404};
}

CWebServer::Reply CWebServer::UpdatePackage() const
{
    QFile file(m_config.updateFile);
    if (m_config.updateFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {"No update package is offered.\n", "text/plain", 404};
    // The size is checked before reading because the whole package is held in memory; exactly
    // 67108864 bytes still pass. The file is opened for each request, so a replaced package is
    // served from the next one on.
    if (file.size() > 64LL * 1024 * 1024)
        return {"The update package is too large.\n", "text/plain", 500};
    return {file.readAll(), "application/octet-stream", 200};
}

} // namespace zelto
