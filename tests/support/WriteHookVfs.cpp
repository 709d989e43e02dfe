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

// Version 1: no shared memory (the database keeps a rollback journal) and no memory mapping.
const sqlite3_io_methods g_io = {1,     xClose,      xRead,          xWrite,     xTruncate,
                                 xSync, xFileSize,   xLock,          xUnlock,    xCheckReservedLock,
                                 xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    file->base.pMethods = rc == SQLITE_OK && file->real->pMethods ? &g_io : nullptr;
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
