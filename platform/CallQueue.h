#pragma once

#include <QObject>

#include <functional>

namespace zelto {

// Runs functions posted from any thread on the thread this object lives
// in, in the order they were posted, through Qt's event queue. Functions
// still queued when the object goes are dropped unrun (and destroyed on the
// thread that deletes the object).
//
// Every hand-off is marked for the thread checker (platform/ThreadCheck.h),
// so what the posting thread built before Post is seen as ordered before
// the run: use this rather than a queued invokeMethod for calls that cross
// threads.
class CCallQueue : public QObject {
public:
    using QObject::QObject;
    // Any thread.
    void Post(std::function<void()> f);

protected:
    bool event(QEvent* e) override;
};

} // namespace zelto
