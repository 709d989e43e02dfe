#pragma once
// The program's file system with a look at every write: while an instance lives, connections
// opened go through it, and each write to a database, a rollback journal or a WAL file first
// asks the hook, which lets it through (SQLITE_OK) or fails it with the code it gives.

#include <functional>

namespace kv::test {

class WriteHookVfs {
public:
    // `database`: the write is to a database file rather than a journal or a WAL file.
    using Hook = std::function<int(bool database)>;

    explicit WriteHookVfs(Hook beforeWrite);  // becomes the engine's default file system
    ~WriteHookVfs();                          // the engine's own file system again
    WriteHookVfs(const WriteHookVfs &) = delete;
    WriteHookVfs &operator=(const WriteHookVfs &) = delete;
};

}  // namespace kv::test
