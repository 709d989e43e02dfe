/*
 * Installs a WriteHookVfs whose write hooks read a process-wide flag: while setFull(true) holds,
 * each hooked write is counted and answered with SQLITE_FULL.
 */
#include "support/FullDisk.h"

#include "support/WriteHookVfs.h"

#include <sqlite3.h>

#include <atomic>

namespace kv::test {

namespace {

std::atomic<bool> g_full{false};
std::atomic<int> g_refused{0};

int refusedWhileFull(bool)
{
    if (!g_full) return SQLITE_OK;
    ++g_refused;
    return SQLITE_FULL;
}

}  // namespace

FullDisk::FullDisk(LogMap map)
    : m_vfs(std::make_unique<WriteHookVfs>(refusedWhileFull, nullptr,
                                           map == LogMap::Refused ? WriteHookVfs::Hook(refusedWhileFull) : WriteHookVfs::Hook()))
{
    // Flag and count are process-wide, so each new instance resets them.
    g_full = false;
    g_refused = 0;
}

FullDisk::~FullDisk() { g_full = false; }

void FullDisk::setFull(bool full) { g_full = full; }

int FullDisk::refusedWrites() const { return g_refused; }

}  // namespace kv::test
