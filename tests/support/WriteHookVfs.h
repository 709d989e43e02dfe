#pragma once
// The program's file system with a look at every write: while an instance lives, connections
// opened go through it, and each write to a database file, its log or a journal first asks
// the hook, which lets it through (SQLITE_OK) or fails it with the code it gives. A watcher,
// when given, is told what happens to the files.

#include <functional>

namespace kv::test {

// What a file system built on this one learns of the engine's files. A file is named by the
// engine's handle of it, the same from its opening to its closing, and by its path as opened.
class FileWatcher {
public:
    virtual ~FileWatcher() = default;
    // existed: the file was there before the engine opened it.
    virtual void opened(const void *file, const char *path, bool existed) = 0;
    // After a write that succeeded.
    virtual void written(const void *file, const void *data, int size, long long offset) = 0;
    virtual void syncing(const void *file) = 0;
    virtual void synced(const void *file) = 0;
    virtual void closing(const void *file) = 0;
    // Before the engine deletes a file.
    virtual void deleting(const char *path) = 0;
};

class WriteHookVfs {
public:
    // `database`: the write is to a database file or to the log of its transactions rather
    // than to a rollback journal.
    using Hook = std::function<int(bool database)>;

    // Becomes the engine's default file system. beforeMapGrows, when given, is asked as well
    // before the map in memory of a database's log ("-shm") grows its file, which a real disk
    // does by writing into it: a code other than SQLITE_OK fails the growth as the system's
    // layer fails it (SQLITE_IOERR_SHMSIZE, with errno ENOSPC for SQLITE_FULL, else EIO).
    explicit WriteHookVfs(Hook beforeWrite, FileWatcher *watcher = nullptr, Hook beforeMapGrows = {});
    ~WriteHookVfs();  // the engine's own file system again
    WriteHookVfs(const WriteHookVfs &) = delete;
    WriteHookVfs &operator=(const WriteHookVfs &) = delete;
};

}  // namespace kv::test
