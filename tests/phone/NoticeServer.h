#pragma once

// A notification server on the rig's session bus, standing in for the
// desktop's: it keeps every notice it is sent and what was closed, and
// leaves the bus when it goes.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace zelto::test {

class NoticeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // With an id, every notice gets that one (so a test can see it come
    // back); without, ids count up from 101 and `next` is the last given.
    explicit NoticeServer(uint id = 0) : m_id(id) {}
    ~NoticeServer() override
    {
        if (m_registered) {
            QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }
    // Takes the desktop's name on the session bus.
    bool Register()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
                       bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        return m_registered;
    }

    // One entry per notice, in the order they came.
    QStringList apps;
    QStringList summaries;
    QStringList bodies;
    QList<QStringList> actions;
    QList<uint> replaces;
    QList<uint> closed;
    uint next = 100;

public slots:
    uint Notify(const QString& app, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& notifyActions, const QVariantMap&, int)
    {
        apps << app;
        summaries << summary;
        bodies << body;
        actions << notifyActions;
        replaces << replacesId;
        return m_id ? m_id : ++next;
    }
    void CloseNotification(uint id) { closed << id; }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    uint m_id = 0;
    bool m_registered = false;
};

} // namespace zelto::test
