#include "phone/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zelto {

void CDesktopNotifier::Notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is plain text: a caller's name from the phone book must not
    // be read as markup by servers that support it.
    QString plain = body.toHtmlEscaped();
    call << QStringLiteral("Zelto Phone") << *m_lastId << QString() << summary << plain << QStringList()
         << QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")}} << static_cast<int>(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [lastId = m_lastId, watcher] {
        QDBusPendingReply<unsigned> reply = *watcher;
        if (reply.isValid())
            *lastId = reply.value();
        watcher->deleteLater();
    });
}

} // namespace zelto
