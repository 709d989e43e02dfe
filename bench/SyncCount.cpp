// The benchmark binary defines fsync and fdatasync itself: the database engine's library
// binds to these, which count each call and pass it on to the kernel.

#include "SyncCount.h"

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<long long> g_syncs{0};
}

extern "C" int fsync(int fd)
{
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return int(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return int(syscall(SYS_fdatasync, fd));
}

namespace kv::bench {

long long syncCalls() { return g_syncs.load(std::memory_order_relaxed); }

}  // namespace kv::bench
