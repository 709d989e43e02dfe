#include "support/PowerCut.h"

#include "support/WriteHookVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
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

std::optional<Inode> inodeOf(const QString &path)
{
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    return Inode{s.st_dev, s.st_ino};
}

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
    const qsizetype part = size >= 1024 ? (size / 2) & ~qsizetype(511) : std::max<qsizetype>(1, size / 2);
    const qsizetype end = qsizetype(write.offset) + part;
    if (file.size() < end) file.append(QByteArray(end - file.size(), '\0'));
    std::memcpy(file.data() + write.offset, write.bytes.constData(), size_t(part));
}

}  // namespace

class PowerCutWatcher : public FileWatcher {
public:
    PowerCutWatcher(const QString &folder, const QStringList &filters) : m_folder(folder), m_filters(filters) {}
    ~PowerCutWatcher() override
    {
        for (auto &[inode, file] : m_files) ::close(file.pin);
    }

    void opened(const void *handle, const char *path, bool existed) override
    {
        const std::lock_guard lock(m_mutex);
        const QString name = QFile::decodeName(path);
        const std::optional<Inode> inode = inodeOf(name);
        if (!inode) return;
        m_handles[handle] = {*inode, name};
        if (m_files.count(*inode)) return;
        File &file = m_files[*inode];
        // Held open, so that no other file takes its inode while it is followed.
        file.pin = ::open(path, O_RDONLY | O_CLOEXEC);
        file.durable = existed;
        if (existed) file.image = readAll(file.pin);
    }

    void written(const void *handle, const void *data, int size, long long offset) override
    {
        const std::lock_guard lock(m_mutex);
        if (File *file = fileOf(handle))
            file->lastWrite = Write{++m_writes, offset, QByteArray(static_cast<const char *>(data), size)};
    }

    void syncing(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        const auto h = m_handles.find(handle);
        if (h != m_handles.end()) m_cuts.push_back(cut(QFileInfo(h->second.name).fileName()));
    }

    void synced(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        File *file = fileOf(handle);
        if (!file) return;
        file->image = readAll(file->pin);
        file->durable = true;
        file->lastWrite.reset();
        ++m_syncs;
    }

    void closing(const void *handle) override
    {
        const std::lock_guard lock(m_mutex);
        m_handles.erase(handle);
    }

    void deleting(const char *path) override
    {
        const std::lock_guard lock(m_mutex);
        const std::optional<Inode> inode = inodeOf(QFile::decodeName(path));
        const auto file = inode ? m_files.find(*inode) : m_files.end();
        if (file == m_files.end()) return;
        ::close(file->second.pin);
        m_files.erase(file);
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
        bool durable = false;  // on the disk: there before it was opened, or synced since
        QByteArray image;      // its content on the disk
        std::optional<Write> lastWrite;  // the last write since the last sync
    };
    struct Handle {
        Inode inode;
        QString name;
    };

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
        std::map<Inode, QStringList> namesOnDisk;
        for (const QFileInfo &info : QDir(m_folder).entryInfoList(m_filters, QDir::Files | QDir::Hidden)) {
            const std::optional<Inode> inode = inodeOf(info.filePath());
            const auto file = inode ? m_files.find(*inode) : m_files.end();
            if (file == m_files.end()) {
                QFile other(info.filePath());
                if (other.open(QIODevice::ReadOnly)) c.files[info.fileName()] = other.readAll();
                continue;
            }
            if (!file->second.durable) continue;
            c.files[info.fileName()] = file->second.image;
            namesOnDisk[*inode] << info.fileName();
        }
        // The write in flight, torn.
        const std::pair<const Inode, File> *last = nullptr;
        for (const auto &entry : m_files)
            if (entry.second.lastWrite && (!last || entry.second.lastWrite->order > last->second.lastWrite->order)) last = &entry;
        if (last && namesOnDisk.count(last->first))
            for (const QString &name : namesOnDisk.at(last->first)) tear(c.files[name], *last->second.lastWrite);
        return c;
    }

    const QString m_folder;
    const QStringList m_filters;
    mutable std::mutex m_mutex;
    std::map<Inode, File> m_files;
    std::map<const void *, Handle> m_handles;
    std::vector<PowerCut::Cut> m_cuts;
    long long m_writes = 0;
    int m_syncs = 0;
};

PowerCut::PowerCut(const QString &folder, const QStringList &nameFilters)
    : m_watcher(std::make_unique<PowerCutWatcher>(folder, nameFilters)),
      m_vfs(std::make_unique<WriteHookVfs>([](bool) { return SQLITE_OK; }, m_watcher.get()))
{
}

PowerCut::~PowerCut() = default;

const std::vector<PowerCut::Cut> &PowerCut::cuts() const { return m_watcher->cuts(); }

PowerCut::Cut PowerCut::now() const { return m_watcher->now(); }

void PowerCut::Cut::writeTo(const QString &folder) const
{
    for (const auto &[name, content] : files) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
}

}  // namespace kv::test
