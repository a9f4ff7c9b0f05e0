#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace zelto {

using WindowHandle = quint32;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

// One message as it arrives at its receiver. A text that the sender passed
// along travels as an owned byte string; ReadText() gives it as a receiver
// with a buffer of the given size would read it (at most size - 1 bytes).
struct WindowMessage {
    uint32_t id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QByteArray text;
    bool hasText = false;

    QByteArray ReadText(int bufferSize) const;
};

// Base of every object that receives user messages and window timers: the
// controller, the phone window, the phone book window, the conference
// manager. Each has a process-unique handle; posting to a handle is safe
// from any thread and a message for an object that is gone is dropped, as
// a message to a destroyed window is. Sending is synchronous and only
// allowed on the receiver's thread.
//
// Handlers are bound by table (On(id, handler)); timers are set by id per
// object (SetTimer replaces a running timer of the same id).
//
// It is a plain base, not a QObject, so widgets can be message windows too;
// a small receiver object of its own takes the queued events and timers on
// the thread that created it.
class CMessageWindow {
public:
    CMessageWindow();
    virtual ~CMessageWindow();
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    WindowHandle Handle() const { return m_handle; }

    // Queue a message for the object behind the handle. Returns false when
    // no such object exists any more. Thread-safe.
    static bool PostMessage(WindowHandle target, uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0);
    static bool PostText(WindowHandle target, uint32_t id, const QByteArray& text, WPARAM wParam = 0,
                         LPARAM lParam = 0);
    // Queue a message for this object itself.
    bool PostToSelf(uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return PostMessage(m_handle, id, wParam, lParam);
    }

    // Deliver at once on the calling thread; 0 when the target is gone.
    static LRESULT SendMessage(WindowHandle target, uint32_t id, WPARAM wParam = 0, LPARAM lParam = 0,
                               const QByteArray* text = nullptr);

    static CMessageWindow* FromHandle(WindowHandle handle);
    // The object that receives this window's queued messages and timers.
    QObject* MessageReceiver() const { return m_receiverObject; }

    // Window timers by id. The period is what the caller asked for; the
    // process-wide time scale (tests shorten long periods) applies to the
    // real timer only, so TimerPeriod() reports the asked value.
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    bool IsTimerActive(int id) const { return m_timers.contains(id); }
    int TimerPeriod(int id) const;

    static void SetTimeScale(double scale);
    static double TimeScale();

    // Dispatch a message through the table (also used by SendMessage).
    LRESULT Dispatch(const WindowMessage& msg);

protected:
    using Handler = std::function<LRESULT(const WindowMessage&)>;
    void On(uint32_t id, Handler handler);
    template <class T>
    void On(uint32_t id, LRESULT (T::*member)(const WindowMessage&))
    {
        T* self = static_cast<T*>(this);
        On(id, [self, member](const WindowMessage& m) { return (self->*member)(m); });
    }

    // Messages without an entry in the table.
    virtual LRESULT DefaultHandler(const WindowMessage& msg);
    virtual void OnTimer(int id);

private:
    class Receiver;
    friend class Receiver;
    void OnQtTimer(int qtId);

    struct Timer {
        int qtId = 0;
        int periodMs = 0;
    };
    std::unique_ptr<Receiver> m_receiver;
    QObject* m_receiverObject = nullptr;  // the receiver, for posting under the registry lock
    WindowHandle m_handle = 0;
    QHash<uint32_t, Handler> m_table;
    QHash<int, Timer> m_timers;
    QHash<int, int> m_timerByQtId;
};

} // namespace zelto
