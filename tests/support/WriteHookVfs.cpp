#include "support/WriteHookVfs.h"

#include "platform/JournalVfs.h"

#include <sqlite3.h>

namespace kv::test {

namespace {

WriteHookVfs::Hook g_hook;
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs *g_default = nullptr;
sqlite3_vfs g_vfs;

struct File {
    sqlite3_file base;
    sqlite3_file *real;
    bool database;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

int xClose(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int xRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), buf, n, off); }
int xWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off)
{
    if (const int rc = g_hook(reinterpret_cast<File *>(f)->database); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// Shared memory and memory mapping as the real file has them: a database in WAL mode keeps its
// index in shared memory, and its writes to the WAL file pass the hook like any other.
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 off, int n, void **p) { return real(f)->pMethods->xFetch(real(f), off, n, p); }
int xUnfetch(sqlite3_file *f, sqlite3_int64 off, void *p) { return real(f)->pMethods->xUnfetch(real(f), off, p); }

// Version 1 for a real file without shared memory, version 3 for one with it.
const sqlite3_io_methods g_io1 = {1,     xClose,      xRead,          xWrite,     xTruncate,
                                  xSync, xFileSize,   xLock,          xUnlock,    xCheckReservedLock,
                                  xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};
const sqlite3_io_methods g_io3 = {3,     xClose,      xRead,          xWrite,     xTruncate,
                                  xSync, xFileSize,   xLock,          xUnlock,    xCheckReservedLock,
                                  xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                  xShmBarrier, xShmUnmap, xFetch, xUnfetch};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    const sqlite3_io_methods *methods = rc == SQLITE_OK ? file->real->pMethods : nullptr;
    file->base.pMethods = !methods ? nullptr : methods->iVersion >= 3 ? &g_io3 : &g_io1;
    return rc;
}

}  // namespace

WriteHookVfs::WriteHookVfs(Hook beforeWrite)
{
    // The program's connections name their file system; this one takes that name (found
    // first, as the newest default) and passes through to it. Asking for it starts the engine
    // as the program starts it.
    const char *own = db::journalVfsName();
    g_hook = std::move(beforeWrite);
    g_base = sqlite3_vfs_find(own);
    g_default = sqlite3_vfs_find(nullptr);
    g_vfs = *g_base;
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.pNext = nullptr;
    sqlite3_vfs_register(&g_vfs, 1);
}

WriteHookVfs::~WriteHookVfs()
{
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_default, 1);
}

}  // namespace kv::test
