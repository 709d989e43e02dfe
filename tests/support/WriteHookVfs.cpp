/*
 * Sits between SQLite and the program's own VFS, forwarding every call while letting tests fail
 * writes, watch files and fail growth of the "-shm" index. Each open file is a File header
 * followed in the same allocation by the base VFS's own file object, and every io method forwards
 * to that inner object. The constructor fills globals and registers a copy of the base VFS, with
 * only xOpen and xDelete replaced, as the default; the destructor unregisters it and makes the
 * earlier default the default again. All of its state sits in those globals, so a second instance
 * replaces the first one's hooks.
 */
#include "support/WriteHookVfs.h"

#include "platform/JournalVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace kv::test {

namespace {

WriteHookVfs::Hook g_hook;
WriteHookVfs::Hook g_mapHook;
FileWatcher *g_watcher = nullptr;
// g_base is the VFS every call passes through to; g_default is the default at construction, which
// the destructor restores.
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs *g_default = nullptr;
sqlite3_vfs g_vfs;

// base must come first, because the engine hands back the sqlite3_file pointer it allocated and
// the methods cast it to File.
struct File {
    sqlite3_file base;
    sqlite3_file *real;
    bool database;
    const char *path;  // as opened; the engine keeps it until the file is closed
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

int xClose(sqlite3_file *f)
{
    // The watcher hears of the close while the handle is still the one it was given at open.
    if (g_watcher) g_watcher->closing(f);
    return real(f)->pMethods->xClose(real(f));
}
// Reads and the other calls that follow without a hook go straight to the inner file.
int xRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), buf, n, off); }
int xWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off)
{
    // The hook decides before any byte is written; a code other than SQLITE_OK reaches the engine
    // as the write's result.
    if (const int rc = g_hook(reinterpret_cast<File *>(f)->database); rc != SQLITE_OK) return rc;
    const int rc = real(f)->pMethods->xWrite(real(f), buf, n, off);
    // The watcher only sees writes that succeeded.
    if (rc == SQLITE_OK && g_watcher) g_watcher->written(f, buf, n, off);
    return rc;
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags)
{
    if (g_watcher) g_watcher->syncing(f);
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    // synced follows only a successful sync, so a watcher sees syncing without synced when the
    // sync fails.
    if (rc == SQLITE_OK && g_watcher) g_watcher->synced(f);
    return rc;
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// The map in memory of a database's log, shared by its connections, is the system layer's own.
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    const char *path = reinterpret_cast<File *>(f)->path;
    if (extend && g_mapHook && path) {
        struct stat st {};
        const std::string map = std::string(path) + "-shm";
        // The hook is asked only when the "-shm" file exists and is shorter than the end of the
        // region: page 2 of 32768 bytes needs 98304, so a 65536-byte file would grow.
        if (::stat(map.c_str(), &st) == 0 && st.st_size < (long long)(page + 1) * size) {
            if (const int rc = g_mapHook(true); rc != SQLITE_OK) {
                // errno is set because the system layer reports a failed growth through errno as
                // well as the code.
                errno = rc == SQLITE_FULL ? ENOSPC : EIO;
                return SQLITE_IOERR_SHMSIZE;
            }
        }
    }
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }

// Version 2: shared memory, which the log of a database needs; no memory mapping, so every
// write goes through xWrite.
const sqlite3_io_methods g_io = {2,         xClose,       xRead,       xWrite,     xTruncate,
                                 xSync,     xFileSize,    xLock,       xUnlock,    xCheckReservedLock,
                                 xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                 xShmBarrier, xShmUnmap,  nullptr,     nullptr};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    // The inner file object lies directly after the header; szOsFile below reserves room for both.
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    // Main databases and WAL logs count as database writes; rollback journals and other files do
    // not.
    file->database = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
    file->path = name;
    int existed = 0;
    // Existence is checked before opening, since opening may create the file.
    if (g_watcher && name) g_base->xAccess(g_base, name, SQLITE_ACCESS_EXISTS, &existed);
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    // When the inner open fails, pMethods stays null, and the engine then does not call xClose on
    // the wrapper.
    file->base.pMethods = rc == SQLITE_OK && file->real->pMethods ? &g_io : nullptr;
    if (file->base.pMethods && g_watcher && name) g_watcher->opened(f, name, existed != 0);
    return rc;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    // The watcher hears of the deletion before the file is gone.
    if (g_watcher) g_watcher->deleting(name);
    return g_base->xDelete(g_base, name, syncDir);
}

}  // namespace

WriteHookVfs::WriteHookVfs(Hook beforeWrite, FileWatcher *watcher, Hook beforeMapGrows)
{
    // The program's connections name their file system; this one takes that name (found
    // first, as the newest default) and passes through to it. Asking for it starts the engine
    // as the program starts it.
    const char *own = db::journalVfsName();
    g_hook = std::move(beforeWrite);
    g_mapHook = std::move(beforeMapGrows);
    g_watcher = watcher;
    // The base is looked up by the program's name before the copy, which carries that same name,
    // is registered.
    g_base = sqlite3_vfs_find(own);
    g_default = sqlite3_vfs_find(nullptr);
    g_vfs = *g_base;
    // With version 1 the engine calls none of the copy's version 2 and 3 methods.
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_vfs.pNext = nullptr;
    // Registered as the default, the copy is found first both by name and as the default.
    sqlite3_vfs_register(&g_vfs, 1);
}

WriteHookVfs::~WriteHookVfs()
{
    // The copy is taken out of the list and the earlier default put back as the default.
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_default, 1);
    // Files still open through the wrapper keep its methods; clearing these stops them from
    // reaching the watcher or the map hook.
    g_watcher = nullptr;
    g_mapHook = nullptr;
}

}  // namespace kv::test
