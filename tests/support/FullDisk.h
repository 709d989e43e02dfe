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
    FullDisk();   // becomes the engine's default file system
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
