// Linked into every program of a thread-sanitizer build (see the top CMakeLists.txt), nowhere else.
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs in
// the parent's memory, on the parent's thread-local storage. The sanitizer's clone interceptor
// does its after-fork bookkeeping for the child there, that is in the parent's own state, which
// it leaves broken: from then on the locks the starting thread takes and the threads it starts no
// longer order anything for the sanitizer, and every later hand-over between that thread and
// another one is reported as a race. So a program started from a test would turn every
// multithreaded step after it (the archive's parallel deflater among them) into false reports.
//
// This clone, found before the sanitizer's, starts such a child as a copy of the parent instead
// (still with the parent waiting until the child execs or ends): the sanitizer then handles it as
// it handles fork, in the child's memory. Qt tells a failure to start through a pipe, not through
// shared memory, so nothing it relies on changes.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    // The optional arguments, read whatever the flags (as the sanitizer's own clone does).
    va_list rest;
    va_start(rest, arg);
    pid_t *const parentTid = va_arg(rest, pid_t *);
    void *const tls = va_arg(rest, void *);
    pid_t *const childTid = va_arg(rest, pid_t *);
    va_end(rest);

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) && !(flags & CLONE_THREAD)) flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
