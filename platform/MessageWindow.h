#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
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
    // What is left of a running timer's current period, in the same units
    // as the period asked for (the time scale taken out); 0 when not running.
    int TimerRemaining(int id) const;

    static void SetTimeScale(double scale);
    static double TimeScale();

    // Dispatch a message through the table (also used by SendMessage).
    LRESULT Dispatch(const WindowMessage& msg);

    // Marks a handler of the window as running for its lifetime. Dispatch
    // and timers take one themselves; a flow that waits in a nested event
    // loop (a message box, a modal dialog) entered by any other way takes
    // one around the wait, so the window is not destroyed under it.
    class BusyScope {
    public:
        explicit BusyScope(CMessageWindow* window);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CMessageWindow* m_window;
    };
    bool IsBusy() const { return m_busy > 0; }
    // True once the window was handed to DestroyLater: a handler that comes
    // back from a nested wait checks this before it acts.
    bool IsDestroyPending() const { return m_destroyPending; }

    // Destroys the window once none of its handlers is on the stack: from
    // the event loop, at the earliest after its outermost handler has
    // returned. Until then it still receives what is posted to it.
    static void DestroyLater(std::unique_ptr<CMessageWindow> window);
    // Destroys at once every window waiting in DestroyLater that is idle
    // (shutdown, outside the event loop); busy ones stay until idle.
    static void DestroyIdleNow();

protected:
    using Handler = std::function<LRESULT(const WindowMessage&)>;
    void On(uint32_t id, Handler handler);
    template <class T> void On(uint32_t id, LRESULT (T::*member)(const WindowMessage&))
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
        QDeadlineTimer due; // the end of the current period, real time
    };
    int m_busy = 0;
    bool m_destroyPending = false;
    std::unique_ptr<Receiver> m_receiver;
    QObject* m_receiverObject = nullptr; // the receiver, for posting under the registry lock
    WindowHandle m_handle = 0;
    QHash<uint32_t, Handler> m_table;
    QHash<int, Timer> m_timers;
    QHash<int, int> m_timerByQtId;
};

} // namespace zelto
