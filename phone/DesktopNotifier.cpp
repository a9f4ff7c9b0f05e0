/*
 * Shows notices through the desktop's notification service on the session bus, without waiting for
 * it. Each send returns at once; the reply later brings the server's id, which is stored in m_ids
 * for replacing, closing or matching the notice. Reply handlers hold m_ids and not the notifier,
 * so a late reply does not touch a destroyed object. Signals from the server come back through
 * OnActionInvoked and OnClosed, which find the handler by id. Without a session bus nothing is
 * shown.
 */
#include "phone/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zelto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage NotifyCall(unsigned replaces, const QString& summary, const QString& body,
                        const QStringList& actions, const QVariantMap& hints, int expireMs)
{
    // A replaces of 0 asks for a new notice, another id for an update of that one. An expireMs of
    // -1 leaves the time to the server, and 0 means the notice does not expire.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The body is plain text: a caller's name from the phone book must not
    // be read as markup by servers that support it.
    call << QStringLiteral("Zelto Phone") << replaces << QString() << summary << body.toHtmlEscaped()
         << actions << hints << expireMs;
    return call;
}

void CloseNotification(QDBusConnection bus, unsigned id)
{
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    close << id;
    // The reply is not looked at: a notice that is already gone needs nothing more.
    bus.asyncCall(close, 2000);
}

} // namespace

CDesktopNotifier::CDesktopNotifier() = default;

CDesktopNotifier::~CDesktopNotifier()
{
    // A call notice must not outlive the program's answer to it.
    if (m_ids->callShown && m_ids->call != 0 && QDBusConnection::sessionBus().isConnected())
        CloseNotification(QDBusConnection::sessionBus(), m_ids->call);
}

void CDesktopNotifier::Notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Qualified because the plain name would find the member function NotifyCall. Passing the last
    // id makes a new message take the place of the one before.
    const QDBusMessage call =
        zelto::NotifyCall(m_ids->last, summary, body, {},
                          QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")}}, -1);
    // The watcher has no parent, so the finished handler has to delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [ids = m_ids, watcher] {
        QDBusPendingReply<unsigned> reply = *watcher;
        // An error reply leaves the earlier id in place.
        if (reply.isValid())
            ids->last = reply.value();
        watcher->deleteLater();
    });
}

void CDesktopNotifier::NotifyCall(const QString& summary, const QString& body,
                                  std::function<void(const QString& action)> onAction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Connected before the notice is sent, so that an early click is not missed.
    Listen(bus);
    m_onAction = std::move(onAction);
    // Servers without actions show the text and ignore the list.
    const QStringList actions{QStringLiteral("answer"), QStringLiteral("Answer"), QStringLiteral("voicemail"),
                              QStringLiteral("Voice mail")};
    // The urgency must travel as a byte, hence the uchar; a plain int would have another D-Bus
    // type. The resident hint asks the server to keep the notice after an action is used.
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("call.incoming")},
                            {QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)},
                            {QStringLiteral("resident"), true}};
    // Set before the reply arrives, so that CloseCall knows there is a notice to close even while
    // its id is unknown.
    m_ids->callShown = true;
    m_ids->closeWanted = false;
    const QDBusMessage call = zelto::NotifyCall(m_ids->call, summary, body, actions, hints, 0);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [ids = m_ids, watcher] {
        QDBusPendingReply<unsigned> reply = *watcher;
        if (reply.isValid()) {
            ids->call = reply.value();
            // The ring ended before the server answered.
            if (ids->closeWanted) {
                CloseNotification(QDBusConnection::sessionBus(), ids->call);
                ids->closeWanted = false;
                ids->callShown = false;
            }
        }
        watcher->deleteLater();
    });
}

void CDesktopNotifier::CloseCall()
{
    // Dropped first, even when no notice is up, so a late click on an ended call does nothing.
    m_onAction = nullptr;
    if (!m_ids->callShown)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No id has arrived yet, so the close is left to the reply handler in NotifyCall. callShown
    // stays true until then.
    if (m_ids->call == 0) {
        m_ids->closeWanted = true;
        return;
    }
    m_ids->callShown = false;
    if (bus.isConnected())
        CloseNotification(bus, m_ids->call);
}

void CDesktopNotifier::NotifyMissed(const QString& summary, const QString& body, bool quiet,
                                    std::function<void()> callBack)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    Listen(bus);
    QStringList actions;
    // Without a handler no button is offered, and the reply stores nothing.
    if (callBack)
        actions << QStringLiteral("callback") << QStringLiteral("Call back");
    QVariantMap hints{{QStringLiteral("category"), QStringLiteral("call.unanswered")},
                      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(quiet ? 0 : 1)}};
    if (quiet)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Each missed call keeps a notice of its own (replaces 0).
    const QDBusMessage call = zelto::NotifyCall(0, summary, body, actions, hints, -1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    // The lambda is mutable so that callBack can be moved out of it. The handler can be filed only
    // now, because the reply brings the id that serves as its key.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [ids = m_ids, watcher, callBack = std::move(callBack)]() mutable {
                         QDBusPendingReply<unsigned> reply = *watcher;
                         if (reply.isValid() && callBack) {
                             // A program that misses many calls keeps only the newest few.
                             if (ids->missed.size() >= 32)
                                 ids->missed.erase(ids->missed.begin());
                             ids->missed[reply.value()] = std::move(callBack);
                         }
                         watcher->deleteLater();
                     });
}

void CDesktopNotifier::Listen(QDBusConnection& bus)
{
    // Connecting again would have each signal delivered twice, and one click would act twice.
    if (m_listening)
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnClosed(uint, uint)));
    m_listening = true;
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    if (const auto it = m_ids->missed.find(id); it != m_ids->missed.end()) {
        // Taken out and erased before it runs, so the callback may change the missed list without
        // upsetting the iterator, and a second click finds nothing.
        const auto callBack = std::move(it->second);
        m_ids->missed.erase(it);
        if (action == QLatin1String("callback") && callBack)
            callBack();
        return;
    }
    // The signal carries only an id, so it must match the call notice that is still up. The id
    // outlives the notice, which is why callShown is tested as well.
    if (id == 0 || id != m_ids->call || !m_ids->callShown || !m_onAction)
        return;
    // Copied: the action may close the notice, which lets go of the handler.
    const auto onAction = m_onAction;
    onAction(action);
}

void CDesktopNotifier::OnClosed(uint id, uint)
{
    // Erasing an id that is not in the list does nothing, so no lookup is needed.
    m_ids->missed.erase(id);
    if (id != 0 && id == m_ids->call)
        m_ids->callShown = false;
}

} // namespace zelto
