#include "platform/CallQueue.h"

#include "platform/ThreadCheck.h"

#include <QCoreApplication>
#include <QEvent>

namespace zelto {

namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> f) : QEvent(kCallEvent), call(std::move(f)) {}
    // Run or dropped, the event ends on the receiving side.
    ~CallEvent() override { HandOffAcquire(this); }
    std::function<void()> call;
};

} // namespace

void CCallQueue::Post(std::function<void()> f)
{
    auto* e = new CallEvent(std::move(f));
    HandOffRelease(e);
    QCoreApplication::postEvent(this, e);
}

bool CCallQueue::event(QEvent* e)
{
    // Before anything of the event is read, its type included.
    HandOffAcquire(e);
    if (e->type() != kCallEvent)
        return QObject::event(e);
    auto* call = static_cast<CallEvent*>(e);
    if (call->call)
        call->call();
    return true;
}

} // namespace zelto
