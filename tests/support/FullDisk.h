#pragma once
// A disk that can be made full under the database engine: while full, every write to a
// database file, its log or a journal fails as writing to a full disk does (SQLITE_FULL), so
// the engine goes through its own failure paths. Connections opened while an instance lives
// use it.

#include <memory>

namespace kv::test {

class WriteHookVfs;

class FullDisk {
public:
    // The map in memory of a database's log ("-shm") is a file too, which the first connection
    // to a database makes and grows by writing into it: on a real disk without room that fails
    // as well (the engine then says "disk I/O error", the system ENOSPC). Refused makes it so
    // while full; Grows lets the map grow, as a disk with just the room for it does.
    enum class LogMap { Grows, Refused };

    explicit FullDisk(LogMap map = LogMap::Grows);  // becomes the engine's default file system
    ~FullDisk();  // the engine's own file system again
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    void setFull(bool full);
    // Writes refused while full, since the instance was made.
    int refusedWrites() const;

private:
    std::unique_ptr<WriteHookVfs> m_vfs;
};

}  // namespace kv::test
