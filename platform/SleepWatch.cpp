/*
 * Feeds two independent sources into signals. Reachability changes go through SetOnline, while
 * logind's PrepareForSleep drives the delay lock: asked for in Start, dropped after goingToSleep
 * has been emitted, asked for again on waking. The request is asynchronous, so m_lock stays
 * invalid until a good reply arrives.
 */
#include "platform/SleepWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QNetworkInformation>

namespace zelto {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

CSleepWatch::CSleepWatch(QObject* parent) : QObject(parent)
{}

CSleepWatch::~CSleepWatch() = default;

bool CSleepWatch::Start()
{
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) {
                    // Anything short of Online, such as Local or Site, counts as offline, so Site
                    // followed by Online emits networkRegained.
                    SetOnline(r == QNetworkInformation::Reachability::Online);
                });
        // Unknown is skipped here: passing it on would record Offline and make the first Online
        // look like a return.
        if (info->reachability() != QNetworkInformation::Reachability::Unknown)
            SetOnline(info->reachability() == QNetworkInformation::Reachability::Online);
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    m_subscribed = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                               SLOT(onPrepareForSleep(bool)));
    if (!m_subscribed)
        return false;
    takeLock();
    return true;
}

void CSleepWatch::SetOnline(bool online)
{
    const Net before = m_net;
    m_net = online ? Net::Online : Net::Offline;
    if (online && before == Net::Offline)
        emit networkRegained();
}

void CSleepWatch::onPrepareForSleep(bool start)
{
    if (start) {
        // Directly connected handlers finish before emit returns; a queued one would run after the
        // lock is gone.
        emit goingToSleep();
        releaseLock();
    } else {
        takeLock();
        emit wokeUp();
    }
}

void CSleepWatch::takeLock()
{
    // Keeps to one lock or one outstanding request. A failed reply still clears m_asking, so the
    // next wake can ask again.
    if (m_lock.isValid() || m_asking)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Zelto Phone")
         << QStringLiteral("Logging out of the telephone service") << QStringLiteral("delay");
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid())
            return;
        m_lock = reply.value();
        emit lockTaken();
    });
}

void CSleepWatch::releaseLock()
{
    // Closing our copy of the descriptor is what lets the machine sleep.
    m_lock = QDBusUnixFileDescriptor();
}

} // namespace zelto
