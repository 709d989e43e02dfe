#pragma once
// A disk under the files the program writes itself (durable::FileCalls) that fails while one
// file is written: the first write to a file whose path holds `name` takes only part of its
// bytes, as a filling disk does, and then the disk refuses with errnum, at the next write or at
// the sync. Other files are written as the system writes them.

#include "platform/DurableFile.h"

#include <QString>

#include <map>

namespace kv::test {

class FailingDisk : public durable::FileCalls {
public:
    enum class At {
        WriteAfterPart,  // the write after the part taken fails
        Sync,            // every byte is taken, the sync fails
    };
    FailingDisk(const QString &name, int errnum, At at = At::WriteAfterPart);

    int open(const char *path, int flags, mode_t mode) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;

    // Calls refused so far.
    int refused() const { return m_refused; }

private:
    QString m_name;
    int m_errnum;
    At m_at;
    std::map<int, bool> m_failing;  // open files whose path holds the name -> a part was taken
    int m_refused = 0;
};

}  // namespace kv::test
