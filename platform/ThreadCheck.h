#pragma once

// Hand-offs between threads through Qt's event queue (a posted event, a
// queued call) are ordered by locks inside Qt's own library. Debian's Qt is
// not built for the thread checker, so it cannot see those locks and would
// take what one thread built and the other reads for a race. These two
// calls tell it about the hand-off: HandOffRelease on the sending side just
// before the queue takes the object, HandOffAcquire on the receiving side
// before the object is read. In every other build they are empty.

#if defined(__SANITIZE_THREAD__)
#define ZELTO_THREAD_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELTO_THREAD_CHECK 1
#endif
#endif

#ifdef ZELTO_THREAD_CHECK
#include <sanitizer/tsan_interface.h>
#endif

namespace zelto {

inline void HandOffRelease([[maybe_unused]] const void* object)
{
#ifdef ZELTO_THREAD_CHECK
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void HandOffAcquire([[maybe_unused]] const void* object)
{
#ifdef ZELTO_THREAD_CHECK
    __tsan_acquire(const_cast<void*>(object));
#endif
}

} // namespace zelto
