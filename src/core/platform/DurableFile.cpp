#include "platform/DurableFile.h"

#include "platform/SystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::durable {

int FileCalls::open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileCalls::write(int fd, const void *data, size_t size) { return ::write(fd, data, size); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char *from, const char *to) { return std::rename(from, to); }
int FileCalls::link(const char *from, const char *to) { return ::link(from, to); }
int FileCalls::unlink(const char *path) { return ::unlink(path); }

FileCalls &systemCalls()
{
    static FileCalls calls;
    return calls;
}

namespace {

// Writes every byte; false with errno set when the system refuses one. A write that takes a
// part is followed by one for the rest, whose refusal names the cause.
bool writeAll(FileCalls &calls, int fd, const QByteArray &data)
{
    const char *at = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = calls.write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // a regular file takes no bytes only when it has no room for them
            errno = ENOSPC;
            return false;
        }
        at += n;
        left -= size_t(n);
    }
    return true;
}

// Writes the data into the open file and syncs and closes it; on a failure the file is closed
// and removed and the error raised.
void fill(FileCalls &calls, int fd, const QByteArray &path, const QByteArray &data, const QString &what)
{
    int errnum = 0;
    if (!writeAll(calls, fd, data) || calls.fsync(fd) != 0) errnum = errno;
    if (calls.close(fd) != 0 && errnum == 0) errnum = errno;
    if (errnum != 0) {
        calls.unlink(path.constData());
        throw syserr::fileError(what, errnum);
    }
}

QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

// The file a link names, through links to links; the path itself when it is no link (or a
// loop of links).
QString linkedFile(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink() && depth < 40; ++depth) info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

}  // namespace

void writeNew(const QString &path, const QByteArray &data, const QString &what, FileCalls &calls)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = calls.open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw syserr::fileError(what, errno);
    fill(calls, fd, name, data, what);
}

void replace(const QString &from, const QString &to, const QString &what, FileCalls &calls)
{
    const QByteArray fromName = QFile::encodeName(from);
    if (calls.rename(fromName.constData(), QFile::encodeName(to).constData()) != 0) {
        const int errnum = errno;
        calls.unlink(fromName.constData());
        throw syserr::fileError(what, errnum);
    }
    syncFolder(folderOf(to), what, calls);
    if (folderOf(from) != folderOf(to)) syncFolder(folderOf(from), what, calls);
}

void remove(const QString &path, const QString &what, FileCalls &calls)
{
    if (calls.unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) throw syserr::fileError(what, errno);
}

void syncFolder(const QString &folder, const QString &what, FileCalls &calls)
{
    const int fd = calls.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) throw syserr::fileError(what, errno);
    // A file system that cannot sync a folder (EINVAL) keeps its entries as it keeps them.
    int errnum = calls.fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    if (calls.close(fd) != 0 && errnum == 0) errnum = errno;
    if (errnum != 0) throw syserr::fileError(what, errnum);
}

void writeFile(const QString &shownPath, const QByteArray &data, const QString &what, FileCalls &calls)
{
    // A link stays: the file it names is the one replaced. A file the user may not write is
    // refused as a write into it would be, and left as it is.
    const QString path = linkedFile(shownPath);
    const QByteArray pathName = QFile::encodeName(path);
    if (::access(pathName.constData(), F_OK) == 0 && ::access(pathName.constData(), W_OK) != 0) throw syserr::fileError(what, errno);
    // A name of its own beside the target, made anew (never one that is there).
    QString fresh;
    QByteArray freshName;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fresh = path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
        freshName = QFile::encodeName(fresh);
        fd = calls.open(freshName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) throw syserr::fileError(what, errno);
    }
    struct stat target {};
    if (::stat(pathName.constData(), &target) == 0 && S_ISREG(target.st_mode))
        (void)::fchmod(fd, target.st_mode & 07777);
    fill(calls, fd, freshName, data, what);
    replace(fresh, path, what, calls);
}

}  // namespace kv::durable
