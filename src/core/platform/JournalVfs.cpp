#include "platform/JournalVfs.h"

#include <sqlite3.h>

namespace kv::db {

namespace {

// The operating system's layer of the engine, which the program's own layer passes every
// call to.
sqlite3_vfs *baseVfs()
{
    static sqlite3_vfs *const base = [] {
        // The engine keeps no tally of the memory it holds: nothing here asks for it (no limit
        // of the engine's memory is set), and the tally takes a lock at every allocation. It can
        // only be set before the engine starts; refused when something started the engine
        // first, it leaves the tally on, which changes nothing but the time taken.
        (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        return sqlite3_vfs_find(nullptr);
    }();
    return base;
}

// Opens a rollback journal that is already there without creating it, so that the folder
// holding it is not synced again at the transaction's first sync; any other file, and a journal
// that cannot be opened so, is opened as the base layer opens it.
int openReusingJournal(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *const base = baseVfs();
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && (flags & SQLITE_OPEN_CREATE) && (flags & SQLITE_OPEN_READWRITE)) {
        int opened = 0;
        if (base->xOpen(base, name, file, flags & ~SQLITE_OPEN_CREATE, &opened) == SQLITE_OK) {
            if (!(opened & SQLITE_OPEN_READONLY)) {
                if (outFlags) *outFlags = opened;
                return SQLITE_OK;
            }
            // Opened for reading only: the usual way gives the engine's own outcome for it.
            if (file->pMethods) file->pMethods->xClose(file);
            file->pMethods = nullptr;
        }
    }
    return base->xOpen(base, name, file, flags, outFlags);
}

sqlite3_vfs *registered()
{
    // The engine keeps the layer for the life of the process; it is not changed after this.
    static sqlite3_vfs own = [] {
        sqlite3_vfs vfs = *baseVfs();
        vfs.pNext = nullptr;
        vfs.zName = "kv-journal";
        vfs.xOpen = openReusingJournal;
        return vfs;
    }();
    static const int done = sqlite3_vfs_register(&own, 0);
    (void)done;
    return &own;
}

}  // namespace

const char *journalVfsName() { return registered()->zName; }

}  // namespace kv::db
