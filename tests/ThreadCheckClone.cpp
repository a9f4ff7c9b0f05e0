// Linked into the tests of the thread-check build only.
//
// Qt starts child processes (QProcess) with clone(CLONE_VM | CLONE_VFORK):
// the child runs in the parent's memory until it executes the program, and
// its calls go through the thread checker's wrappers with the parent
// thread's checker state. The checker does not know about such a child (it
// follows fork, not this), and that state comes back spoiled: afterwards
// what the parent thread wrote before the child started is no longer
// ordered by its later lock hand-offs, and every such field is reported as
// a race (seen with the sound thread's callbacks), while other races of
// that thread went unreported. Here such a start is
// made with fork instead, which the checker follows; the child still runs
// only Qt's function, which executes the program or exits.

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>

namespace {

using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);

    constexpr int kVfork = CLONE_VM | CLONE_VFORK;
    constexpr int kUnsupported = CLONE_THREAD | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_SETTID |
                                 CLONE_CHILD_CLEARTID | CLONE_SIGHAND | CLONE_FILES | CLONE_FS;
    if ((flags & kVfork) == kVfork && !(flags & kUnsupported)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD)) {
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) {
                // The caller needs the descriptor; without it the child
                // cannot be waited for through it: fail the start.
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            *reinterpret_cast<int*>(parentTid) = fd;
        }
        return pid;
    }
    static const auto real = reinterpret_cast<CloneFn>(dlsym(RTLD_NEXT, "clone"));
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
