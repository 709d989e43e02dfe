/*
 * Intercepts file calls so that files whose path contains the name fail. Open marks their
 * descriptors, write takes half a first write and then refuses with the chosen errno, fsync
 * refuses in Sync mode, and close forgets the descriptor.
 */
#include "support/FailingDisk.h"

#include <QFile>

#include <cerrno>

namespace kv::test {

FailingDisk::FailingDisk(const QString &name, int errnum, At at) : m_name(name), m_errnum(errnum), m_at(at) {}

int FailingDisk::open(const char *path, int flags, mode_t mode)
{
    const int fd = FileCalls::open(path, flags, mode);
    if (fd >= 0 && QFile::decodeName(path).contains(m_name)) m_failing[fd] = false;
    return fd;
}

ssize_t FailingDisk::write(int fd, const void *data, size_t size)
{
    const auto failing = m_failing.find(fd);
    if (failing == m_failing.end() || m_at != At::WriteAfterPart) return FileCalls::write(fd, data, size);
    // A write under 2 bytes would halve to nothing, so it is refused at once.
    if (failing->second || size < 2) {
        ++m_refused;
        errno = m_errnum;
        return -1;
    }
    failing->second = true;
    // For example, 10 bytes are asked and 5 are taken.
    return FileCalls::write(fd, data, size / 2);
}

int FailingDisk::fsync(int fd)
{
    if (m_failing.count(fd) && m_at == At::Sync) {
        ++m_refused;
        errno = m_errnum;
        return -1;
    }
    return FileCalls::fsync(fd);
}

int FailingDisk::close(int fd)
{
    // Descriptor numbers get reused, so a later unrelated file must not inherit the failure.
    m_failing.erase(fd);
    return FileCalls::close(fd);
}

}  // namespace kv::test
