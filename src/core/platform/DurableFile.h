#pragma once
// Files written so that they are on the disk when the call returns, and so that a failure names
// its real cause. Every write loops until all bytes are taken, so that a write the system takes
// only in part (a disk filling in the middle of a file) ends with the system's own error of the
// next write ("недостаточно места на диске" for a full disk), never with an unknown one. A
// file that takes the place of another is written whole under a name of its own in the same
// folder, synced, renamed over the target and the folder synced: a power failure leaves the
// earlier file or the new one, and once the call returns, the new one.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kv::durable {

// The system calls the functions below make, each as the system makes it (errno set on a
// failure). The program uses the system's own; a test hands one that plays a failing disk or
// one that loses its power.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char *path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void *data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char *from, const char *to);
    virtual int link(const char *from, const char *to);
    virtual int unlink(const char *path);
};

// The system's own calls (an object without state).
FileCalls &systemCalls();

// Writes the data into the file at path, made anew or emptied, and syncs it; the folder is not
// synced (see replace()). A failure raises a FileError "what: reason." with the system's text
// as the detail, and removes the file begun.
void writeNew(const QString &path, const QByteArray &data, const QString &what, FileCalls &calls = systemCalls());

// Renames from over to and syncs the folder of to (and of from, when another). A rename that
// fails removes from and raises a FileError naming what and the reason.
void replace(const QString &from, const QString &to, const QString &what, FileCalls &calls = systemCalls());

// Removes the file when it is there; one that stays raises a FileError naming what. The folder
// is not synced.
void remove(const QString &path, const QString &what, FileCalls &calls = systemCalls());

// Forces the folder's entries (files made, renamed or removed in it) to the disk.
void syncFolder(const QString &folder, const QString &what, FileCalls &calls = systemCalls());

// Writes the data in place of the file at path, in one step (see above): a failure leaves an
// earlier file as it was, byte for byte, and no file of its own. A new file gets the
// permissions the system gives new files, a replaced one keeps its own. A path that is a link
// writes the file the link names, the link kept; a file that is there and that the user may
// not write is refused ("нет прав доступа") and kept.
void writeFile(const QString &path, const QByteArray &data, const QString &what, FileCalls &calls = systemCalls());

}  // namespace kv::durable
