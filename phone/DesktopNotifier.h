#pragma once

#include <QString>

#include <memory>

namespace zelto {

// A short desktop notification (a new voice message, a ringing call) for the
// moments the phone window is hidden. Tests put a recording notifier in
// place of the desktop one.
class INotifier {
public:
    virtual ~INotifier() = default;
    virtual void Notify(const QString& summary, const QString& body) = 0;
};

// Notifications through the desktop's org.freedesktop.Notifications service
// on the session bus. The call is asynchronous, so a desktop without the
// service costs nothing and shows nothing; a newer notification replaces the
// previous one rather than piling up.
class CDesktopNotifier : public INotifier {
public:
    void Notify(const QString& summary, const QString& body) override;

private:
    // Shared with the reply handler, which may run after this is gone.
    std::shared_ptr<unsigned> m_lastId = std::make_shared<unsigned>(0);
};

} // namespace zelto
