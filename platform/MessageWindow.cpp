/*
 * Gives plain C++ objects numbered handles, queued and direct messages, and timers on top of Qt's
 * event loop. PostMessage and PostText look the handle up in a mutex-guarded registry and queue an
 * event for the window's Receiver, which passes it to Dispatch on its own thread; SendMessage
 * calls Dispatch directly. Timers reach OnTimer through the same Receiver. Both paths hold a
 * BusyScope, and a window given to DestroyLater waits in a list until a sweep finds its busy count
 * at zero.
 */
#include "platform/MessageWindow.h"

#include "platform/ThreadCheck.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <vector>

namespace zelto {

namespace {

const QEvent::Type kUserMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class UserMessageEvent : public QEvent {
public:
    explicit UserMessageEvent(WindowMessage m) : QEvent(kUserMessageEvent), msg(std::move(m)) {}
    // Delivered or dropped, the event ends on the receiving side.
    ~UserMessageEvent() override { HandOffAcquire(this); }
    WindowMessage msg;
};

// Handle -> object. Posting looks the handle up and queues the event under
// the same lock that unregistering takes, so a worker thread can never post
// to an object in the middle of its destruction.
QMutex& registryMutex()
{
    static QMutex m;
    return m;
}
QHash<WindowHandle, CMessageWindow*>& registry()
{
    static QHash<WindowHandle, CMessageWindow*> r;
    return r;
}
// Guarded by the registry lock; 0 is never handed out, so it can stand for no window.
WindowHandle g_nextHandle = 1;
// Windows handed to DestroyLater (GUI thread only).
std::vector<std::unique_ptr<CMessageWindow>>& condemned()
{
    static std::vector<std::unique_ptr<CMessageWindow>> c;
    return c;
}
bool g_sweepQueued = false;

void sweepCondemned()
{
    // Cleared before anything is destroyed, so a destructor that calls DestroyLater can queue a
    // further sweep.
    g_sweepQueued = false;
    // Take the idle ones out first: a destructor may condemn another window.
    std::vector<std::unique_ptr<CMessageWindow>> idle;
    auto& list = condemned();
    for (auto it = list.begin(); it != list.end();) {
        if (!(*it)->IsBusy()) {
            idle.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    idle.clear();
}

void queueSweep()
{
    if (g_sweepQueued)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        sweepCondemned();
        return;
    }
    g_sweepQueued = true;
    QTimer::singleShot(0, app, [] { sweepCondemned(); });
}
std::atomic<double> g_timeScale{1.0};

bool post(WindowHandle target, WindowMessage msg)
{
    QMutexLocker lock(&registryMutex());
    CMessageWindow* w = registry().value(target, nullptr);
    if (!w)
        return false;
    auto* e = new UserMessageEvent(std::move(msg));
    HandOffRelease(e);
    // postEvent takes ownership of the event and only queues it, so no handler runs while the
    // registry lock is held.
    QCoreApplication::postEvent(w->MessageReceiver(), e);
    return true;
}

} // namespace

// Lives on the thread that created the window, so queued messages and timers run there. The raw
// owner pointer holds because the window owns this object and deletes it in its own destructor.
class CMessageWindow::Receiver : public QObject {
public:
    explicit Receiver(CMessageWindow* owner) : m_owner(owner) {}

protected:
    bool event(QEvent* e) override
    {
        // Before anything of the event is read, its type included.
        HandOffAcquire(e);
        if (e->type() == kUserMessageEvent) {
            m_owner->Dispatch(static_cast<UserMessageEvent*>(e)->msg);
            return true;
        }
        return QObject::event(e);
    }
    void timerEvent(QTimerEvent* e) override { m_owner->OnQtTimer(e->timerId()); }

private:
    CMessageWindow* m_owner;
};

QByteArray WindowMessage::ReadText(int bufferSize) const
{
    if (bufferSize <= 0)
        return {};
    // A size of 5 leaves 4 bytes of "abcdefg"; the cut counts bytes and may split a UTF-8
    // character.
    return text.left(bufferSize - 1);
}

CMessageWindow::CMessageWindow() : m_receiver(std::make_unique<Receiver>(this))
{
    m_receiverObject = m_receiver.get();
    QMutexLocker lock(&registryMutex());
    m_handle = g_nextHandle++;
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    // Registered last: from here another thread can post, and it needs the receiver pointer
    // already set.
    registry().insert(m_handle, this);
}

CMessageWindow::~CMessageWindow()
{
    {
        // Unregistered before the receiver goes; the other way round, a post could still find the
        // window and queue to a deleted receiver.
        QMutexLocker lock(&registryMutex());
        registry().remove(m_handle);
    }
    // Deleting the receiver drops its queued messages and timers.
    m_receiver.reset();
}

bool CMessageWindow::PostMessage(WindowHandle target, uint32_t id, WPARAM wParam, LPARAM lParam)
{
    return post(target, WindowMessage{id, wParam, lParam, {}, false});
}

bool CMessageWindow::PostText(WindowHandle target, uint32_t id, const QByteArray& text, WPARAM wParam,
                              LPARAM lParam)
{
    return post(target, WindowMessage{id, wParam, lParam, text, true});
}

LRESULT CMessageWindow::SendMessage(WindowHandle target, uint32_t id, WPARAM wParam, LPARAM lParam,
                                    const QByteArray* text)
{
    CMessageWindow* w = FromHandle(target);
    if (!w)
        return 0;
    Q_ASSERT(w->MessageReceiver()->thread() == QThread::currentThread());
    WindowMessage m{id, wParam, lParam, text ? *text : QByteArray(), text != nullptr};
    return w->Dispatch(m);
}

CMessageWindow* CMessageWindow::FromHandle(WindowHandle handle)
{
    QMutexLocker lock(&registryMutex());
    return registry().value(handle, nullptr);
}

void CMessageWindow::On(uint32_t id, Handler handler)
{
    m_table.insert(id, std::move(handler));
}

CMessageWindow::BusyScope::BusyScope(CMessageWindow* window) : m_window(window)
{
    ++m_window->m_busy;
}

CMessageWindow::BusyScope::~BusyScope()
{
    // With nested handlers the count falls 2, 1, 0, and the last step queues a new sweep, because
    // earlier ones passed the busy window over.
    if (--m_window->m_busy == 0 && m_window->m_destroyPending)
        queueSweep();
}

void CMessageWindow::DestroyLater(std::unique_ptr<CMessageWindow> window)
{
    if (!window)
        return;
    window->m_destroyPending = true;
    condemned().push_back(std::move(window));
    queueSweep();
}

void CMessageWindow::DestroyIdleNow()
{
    sweepCondemned();
}

LRESULT CMessageWindow::Dispatch(const WindowMessage& msg)
{
    BusyScope busy(this);
    auto it = m_table.constFind(msg.id);
    if (it != m_table.constEnd())
        return (*it)(msg);
    return DefaultHandler(msg);
}

LRESULT CMessageWindow::DefaultHandler(const WindowMessage&)
{
    return 0;
}

void CMessageWindow::OnTimer(int)
{}

void CMessageWindow::SetTimer(int id, int periodMs)
{
    KillTimer(id);
    // 60000 ms at scale 0.01 runs as 600 ms; a negative result becomes 0.
    const double scaled = std::max(0.0, std::round(periodMs * g_timeScale.load()));
    const int qtId = m_receiver->startTimer(static_cast<int>(scaled), Qt::PreciseTimer);
    if (qtId == 0)
        return;
    // Both maps change together: one finds the Qt timer for an id, the other the id when Qt
    // reports its timer.
    m_timers.insert(id, Timer{qtId, periodMs, QDeadlineTimer(static_cast<qint64>(scaled))});
    m_timerByQtId.insert(qtId, id);
}

void CMessageWindow::KillTimer(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_receiver->killTimer(it->qtId);
    m_timerByQtId.remove(it->qtId);
    m_timers.erase(it);
}

int CMessageWindow::TimerPeriod(int id) const
{
    auto it = m_timers.constFind(id);
    return it == m_timers.constEnd() ? 0 : it->periodMs;
}

int CMessageWindow::TimerRemaining(int id) const
{
    auto it = m_timers.constFind(id);
    if (it == m_timers.constEnd())
        return 0;
    // With 150 ms left at scale 0.01 this gives 15000. The clamp keeps the answer within the
    // period when the scale changed after the deadline was set.
    const double left = static_cast<double>(it->due.remainingTime()) / g_timeScale.load();
    return static_cast<int>(std::clamp(std::round(left), 0.0, static_cast<double>(it->periodMs)));
}

void CMessageWindow::SetTimeScale(double scale)
{
    // Zero or less falls back to 1.0, as TimerRemaining divides by the scale. Running timers keep
    // the interval Qt was given until they are set again.
    g_timeScale.store(scale > 0 ? scale : 1.0);
}

double CMessageWindow::TimeScale()
{
    return g_timeScale.load();
}

void CMessageWindow::OnQtTimer(int qtId)
{
    auto it = m_timerByQtId.constFind(qtId);
    if (it == m_timerByQtId.constEnd())
        return;
    // Copied out, since OnTimer may kill or replace this timer and remove the map entry.
    const int id = *it;
    // A repeating timer starts its next period now.
    auto timer = m_timers.find(id);
    // Renewed before OnTimer, so TimerRemaining called there reports the new period.
    if (timer != m_timers.end())
        timer->due.setRemainingTime(static_cast<qint64>(std::round(timer->periodMs * g_timeScale.load())));
    BusyScope busy(this);
    OnTimer(id);
}

} // namespace zelto
