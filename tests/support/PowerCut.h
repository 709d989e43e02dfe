#pragma once
// A disk whose power can fail: while an instance lives, connections opened go through it. For
// every file the database engine opens it keeps what the disk holds of it for good: the file as
// it was when first opened, then as each sync of it left it. Just before every sync it records
// a cut, the files of a folder as the disk would give them back after a power failure at that
// moment: each file of the engine as last synced (one never synced is not there), every write
// since lost but the very last one, which is torn (only its first part reached the disk).
// Files the engine did not open are taken as they are, and removing or renaming a file counts
// at once: the engine forces neither to the disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace kv::test {

class PowerCutWatcher;
class WriteHookVfs;

class PowerCut {
public:
    // The files of `folder` whose names match `nameFilters` (as QDir takes them) go into each cut.
    PowerCut(const QString &folder, const QStringList &nameFilters);
    ~PowerCut();  // the engine's own file system again
    PowerCut(const PowerCut &) = delete;
    PowerCut &operator=(const PowerCut &) = delete;

    struct Cut {
        int syncsBefore = 0;                  // syncs that ended before it
        QString syncing;                      // the file whose sync it comes before; empty for now()
        std::map<QString, QByteArray> files;  // file name -> content
        // Writes the files into the folder.
        void writeTo(const QString &folder) const;
    };
    // A cut before each sync since the instance was made, in order.
    const std::vector<Cut> &cuts() const;
    // A cut at this moment.
    Cut now() const;

private:
    std::unique_ptr<PowerCutWatcher> m_watcher;
    std::unique_ptr<WriteHookVfs> m_vfs;
};

}  // namespace kv::test
