#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace zelto {

// A short desktop notification (a new voice message, a ringing call) for the
// moments the phone window is hidden. Tests put a recording notifier in
// place of the desktop one.
class INotifier {
public:
    virtual ~INotifier() = default;
    virtual void Notify(const QString& summary, const QString& body) = 0;
    // A ringing call: urgent, kept until closed, with the actions "answer"
    // ("Answer") and "voicemail" ("Voice mail") where the desktop offers
    // actions; onAction gets the key of the action chosen. A newer call
    // notice replaces the one before.
    virtual void NotifyCall(const QString& summary, const QString& body,
                            std::function<void(const QString& action)> onAction) = 0;
    // The ring is over: the call notice goes away (nothing when none shows).
    virtual void CloseCall() = 0;
    // A missed call: one notice per call, each with the action "callback"
    // ("Call back") when callBack is given; quiet ones (do not disturb)
    // ask for no sound and low urgency.
    virtual void NotifyMissed(const QString& summary, const QString& body, bool /*quiet*/,
                              std::function<void()> /*callBack*/)
    {
        Notify(summary, body);
    }
};

// Notifications through the desktop's org.freedesktop.Notifications service
// on the session bus. The calls are asynchronous, so a desktop without the
// service costs nothing and shows nothing; a newer notification replaces the
// previous one rather than piling up.
class CDesktopNotifier : public QObject, public INotifier {
    Q_OBJECT
public:
    CDesktopNotifier();
    ~CDesktopNotifier() override;
    void Notify(const QString& summary, const QString& body) override;
    void NotifyCall(const QString& summary, const QString& body,
                    std::function<void(const QString& action)> onAction) override;
    void CloseCall() override;
    void NotifyMissed(const QString& summary, const QString& body, bool quiet,
                      std::function<void()> callBack) override;

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    void Listen(QDBusConnection& bus);

    // The ids the server gave; shared with reply handlers, which may run
    // after this is gone.
    struct Ids {
        unsigned last = 0;
        unsigned call = 0;
        bool callShown = false;   // a call notice was asked for and not closed
        bool closeWanted = false; // closed before its id came back
        // The missed-call notices still shown, with their call-back.
        std::map<unsigned, std::function<void()>> missed;
    };
    std::shared_ptr<Ids> m_ids = std::make_shared<Ids>();
    std::function<void(const QString&)> m_onAction;
    bool m_listening = false;
};

} // namespace zelto
