/*
 * Simulates what a disk keeps through a power failure by shadowing, per inode, the content last
 * made durable and, per folder, the names last synced. The engine's file layer reports opens,
 * writes and syncs through the FileWatcher callbacks. The program's own files go through the
 * FileCalls overrides, which make the real system calls and record the same events. Both paths
 * feed one mutex-guarded state, and before every sync a Cut is built from it and appended, so
 * cuts() holds one per sync attempt in order.
 */
#include "support/PowerCut.h"

#include "support/WriteHookVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::test {

namespace {

// A file on the disk, whatever names it has.
using Inode = std::pair<dev_t, ino_t>;

// Device and inode identify the file across renames and hard links; nullopt when stat fails, such
// as when the path is gone.
std::optional<Inode> inodeOf(const QString &path)
{
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    return Inode{s.st_dev, s.st_ino};
}

// pread leaves the descriptor's position alone; an error or end of file stops the loop and the
// array is cut to what was read. A negative descriptor gives an empty array.
QByteArray readAll(int fd)
{
    struct stat s {};
    if (fd < 0 || ::fstat(fd, &s) != 0) return {};
    QByteArray data(qsizetype(s.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + done, size_t(data.size() - done), off_t(done));
        if (n <= 0) break;
        done += n;
    }
    data.truncate(done);
    return data;
}

// order counts across every file, so the newest write of all can be found.
struct Write {
    long long order = 0;
    long long offset = 0;
    QByteArray bytes;
};

// Writes the first part of the write over the file: whole sectors of 512 bytes, half of them,
// or half of a smaller write.
void tear(QByteArray &file, const Write &write)
{
    const qsizetype size = write.bytes.size();
    // Example: a 4096-byte write keeps 2048 bytes, 1500 keeps 750 rounded down to 512, 100 keeps
    // 50, and 1 keeps 1.
    const qsizetype part = size >= 1024 ? (size / 2) & ~qsizetype(511) : std::max<qsizetype>(1, size / 2);
    const qsizetype end = qsizetype(write.offset) + part;
    // A write past the end pads the gap with zeros first, so the memcpy stays in bounds.
    if (file.size() < end) file.append(QByteArray(end - file.size(), '\0'));
    std::memcpy(file.data() + write.offset, write.bytes.constData(), size_t(part));
}

}  // namespace

class PowerCutWatcher : public FileWatcher, public durable::FileCalls {
public:
    PowerCutWatcher(const QString &folder, const QStringList &filters, const QStringList &subfolders)
        : m_folder(QDir(folder).absolutePath()), m_filters(filters)
    {
        // The empty entry stands for the folder itself, so the loop below also records the top
        // folder's names.
        m_subfolders << QString();
        for (const QString &sub : subfolders) m_subfolders << sub;
        // What the disk holds when the instance is made is on it for good.
        for (const QString &sub : m_subfolders) nameSynced(sub);
    }
    ~PowerCutWatcher() override
    {
        for (auto &[inode, file] : m_files) ::close(file.pin);
    }

    // The engine's files.

    void opened(const void *handle, const char *path, bool existed, bool syncsFolder) override
    {
        (void)existed;
        (void)syncsFolder;  // told by folderSynced()
        const std::lock_guard lock(m_mutex);
        const QString name = QFile::decodeName(path);
        const std::optional<Inode> inode = inodeOf(name);
        // A file whose name cannot be stat'ed is not followed, and its handle's writes and syncs
        // are then ignored.
        if (!inode) return;
        m_handles[handle] = {*inode, name};
        follow(*inode, path);
    }

    void written(const void *handle, const void *data, int size, long long offset) override
    {
        const std::lock_guard lock(m_mutex);
        // Only the latest write per file is kept; its order ranks it against the other files' last
        // writes.
        if (File *file = fileOf(handle)) file->lastWrite = Write{++m_writes, offset, QByteArray(static_cast<const char *>(data), size)};
    }

    void syncing(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        const auto h = m_handles.find(handle);
        // The cut is taken before the sync, so it shows the file as last synced plus the newest
        // pending write, torn.
        if (h != m_handles.end()) m_cuts.push_back(cut(relative(h->second.name)));
    }

    void synced(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        if (File *file = fileOf(handle)) fileSynced(*file);
    }

    void closing(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        m_handles.erase(handle);
    }

    // A file removed keeps its name on the disk until its folder is synced.
    void deleting(const char *) override {}

    void folderSynced(const char *folder) override
    {
        const std::lock_guard lock(m_mutex);
        const QString name = relative(QFile::decodeName(folder));
        // Only folders given to the constructor have their names refreshed.
        if (m_subfolders.contains(name)) nameSynced(name);
    }

    // The files the program writes itself.

    int open(const char *path, int flags, mode_t mode) override
    {
        const int fd = FileCalls::open(path, flags, mode);
        if (fd < 0) return fd;
        const std::lock_guard lock(m_mutex);
        struct stat s {};
        if (::fstat(fd, &s) != 0) return fd;
        // Directories, opened to be fsynced, are tracked by relative name; regular files are
        // followed by inode like the engine's.
        if (S_ISDIR(s.st_mode)) {
            m_folderFds[fd] = relative(QFile::decodeName(path));
        } else {
            m_fds[fd] = {Inode{s.st_dev, s.st_ino}, QFile::decodeName(path)};
            follow(Inode{s.st_dev, s.st_ino}, path);
        }
        return fd;
    }

    ssize_t write(int fd, const void *data, size_t size) override
    {
        // The position is read before the write, which moves it; only the n bytes actually written
        // are recorded, and nothing on failure.
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        const ssize_t n = FileCalls::write(fd, data, size);
        const std::lock_guard lock(m_mutex);
        const auto f = m_fds.find(fd);
        if (n > 0 && f != m_fds.end() && m_files.count(f->second.inode))
            m_files[f->second.inode].lastWrite = Write{++m_writes, offset, QByteArray(static_cast<const char *>(data), n)};
        return n;
    }

    int fsync(int fd) override
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto folder = m_folderFds.find(fd);
            const auto file = m_fds.find(fd);
            // The folder itself has an empty relative name and is labelled "." in Cut::syncing.
            if (folder != m_folderFds.end()) m_cuts.push_back(cut(folder->second.isEmpty() ? QStringLiteral(".") : folder->second));
            else if (file != m_fds.end()) m_cuts.push_back(cut(relative(file->second.name)));
        }
        const int rc = FileCalls::fsync(fd);
        // After a failed fsync the shadow is left unchanged, so the content and names still count
        // as not on the disk.
        if (rc != 0) return rc;
        const std::lock_guard lock(m_mutex);
        if (const auto folder = m_folderFds.find(fd); folder != m_folderFds.end()) {
            if (m_subfolders.contains(folder->second)) nameSynced(folder->second);
            // A folder sync counts in syncsBefore whether or not the folder is watched.
            ++m_syncs;
        } else if (const auto file = m_fds.find(fd); file != m_fds.end() && m_files.count(file->second.inode)) {
            fileSynced(m_files[file->second.inode]);
        }
        return rc;
    }

    int close(int fd) override
    {
        {
            const std::lock_guard lock(m_mutex);
            // Only the descriptor maps are dropped; the shadow and its pin remain, as the disk
            // still holds the file.
            m_fds.erase(fd);
            m_folderFds.erase(fd);
        }
        return FileCalls::close(fd);
    }

    const std::vector<PowerCut::Cut> &cuts() const { return m_cuts; }

    PowerCut::Cut now() const
    {
        const std::lock_guard lock(m_mutex);
        return cut(QString());
    }

private:
    struct File {
        int pin = -1;
        bool durable = false;            // its content on the disk: there before, or synced since
        QByteArray image;                // that content
        std::optional<Write> lastWrite;  // the last write since the last sync
    };
    struct Handle {
        Inode inode;
        QString name;
    };

    // The path below the folder ("Copy/kvarnetdb.zip", "kvarnetdb.mdb"; "" for the folder).
    QString relative(const QString &path) const
    {
        // Example: with folder /d, /d/Copy/kvarnetdb.zip gives Copy/kvarnetdb.zip and /d itself
        // gives ".", which becomes empty.
        const QString rel = QDir(m_folder).relativeFilePath(QFileInfo(path).absoluteFilePath());
        return rel == QLatin1String(".") ? QString() : rel;
    }
    QString absolute(const QString &rel) const { return rel.isEmpty() ? m_folder : QDir(m_folder).filePath(rel); }

    // A file followed from now on, held open so that no other file takes its inode; one that
    // is new has nothing on the disk yet.
    File &follow(const Inode &inode, const char *path)
    {
        File &file = m_files[inode];
        // A file already followed keeps its first pin; if open fails the pin stays -1 and readAll
        // yields nothing.
        if (file.pin < 0) file.pin = ::open(path, O_RDONLY | O_CLOEXEC);
        return file;
    }

    void fileSynced(File &file)
    {
        // The image is read back after the sync rather than built from writes, so it is what the
        // file holds.
        file.image = readAll(file.pin);
        file.durable = true;
        file.lastWrite.reset();
        ++m_syncs;
    }

    // The folder's names as they are now are on the disk; a file no one wrote is taken as it is.
    void nameSynced(const QString &sub)
    {
        const QString prefix = sub.isEmpty() ? QString() : sub + QLatin1Char('/');
        for (auto n = m_names.begin(); n != m_names.end();)
            n = n->first.startsWith(prefix) && !n->first.mid(prefix.size()).contains(QLatin1Char('/')) ? m_names.erase(n) : std::next(n);
        for (const QFileInfo &info : QDir(absolute(sub)).entryInfoList(m_filters, QDir::Files | QDir::Hidden)) {
            const std::optional<Inode> inode = inodeOf(info.filePath());
            if (!inode) continue;
            if (!m_files.count(*inode)) {
                File &file = follow(*inode, QFile::encodeName(info.filePath()).constData());
                file.image = readAll(file.pin);
                file.durable = true;
            }
            m_names[prefix + info.fileName()] = *inode;
        }
    }

    File *fileOf(const void *handle)
    {
        const auto h = m_handles.find(handle);
        if (h == m_handles.end()) return nullptr;
        const auto file = m_files.find(h->second.inode);
        return file == m_files.end() ? nullptr : &file->second;
    }

    PowerCut::Cut cut(const QString &syncing) const
    {
        PowerCut::Cut c;
        c.syncsBefore = m_syncs;
        c.syncing = syncing;
        for (const auto &[name, inode] : m_names) {
            const auto file = m_files.find(inode);
            // A name whose file was never synced comes back empty.
            c.files[name] = file != m_files.end() && file->second.durable ? file->second.image : QByteArray();
        }
        // The write in flight, torn.
        const std::pair<const Inode, File> *last = nullptr;
        // Only the single newest unsynced write across all files is torn onto each of its names;
        // every other pending write is lost.
        for (const auto &entry : m_files)
            if (entry.second.lastWrite && (!last || entry.second.lastWrite->order > last->second.lastWrite->order)) last = &entry;
        if (last)
            for (const auto &[name, inode] : m_names)
                if (inode == last->first) tear(c.files[name], *last->second.lastWrite);
        return c;
    }

    const QString m_folder;
    const QStringList m_filters;
    QStringList m_subfolders;  // "" for the folder itself
    mutable std::mutex m_mutex;
    std::map<Inode, File> m_files;
    std::map<QString, Inode> m_names;  // the names on the disk, below the folder
    std::map<const void *, Handle> m_handles;
    std::map<int, Handle> m_fds;
    std::map<int, QString> m_folderFds;
    std::vector<PowerCut::Cut> m_cuts;
    long long m_writes = 0;
    int m_syncs = 0;
};

PowerCut::PowerCut(const QString &folder, const QStringList &nameFilters, const QStringList &subfolders)
    : m_watcher(std::make_unique<PowerCutWatcher>(folder, nameFilters, subfolders)),
      m_vfs(std::make_unique<WriteHookVfs>([](bool) { return SQLITE_OK; }, m_watcher.get()))
{
}

PowerCut::~PowerCut() = default;

const std::vector<PowerCut::Cut> &PowerCut::cuts() const { return m_watcher->cuts(); }

PowerCut::Cut PowerCut::now() const { return m_watcher->now(); }

durable::FileCalls &PowerCut::calls() { return *m_watcher; }

void PowerCut::Cut::writeTo(const QString &folder) const
{
    for (const auto &[name, content] : files) {
        // Each name's parent folders are made first, and any failed write throws.
        QDir(folder).mkpath(QFileInfo(name).path());
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
}

}  // namespace kv::test
