#pragma once
// A disk whose power can fail: while an instance lives, connections opened go through it, and
// so do the files the program writes itself through calls(). It keeps what the disk holds for
// good of every file, and of every folder's names: a file's content as its last sync left it
// (one never synced is empty), and a folder's names as its last sync left them (a file made,
// renamed, linked or removed is so for good only once its folder was synced; the engine's layer
// syncs the folder of a log or journal it makes, at that file's first sync). Just before every
// sync of a file or folder it records a cut, the files of the folders as the disk would give
// them back after a power failure at that moment: each name the disk holds with its file as
// last synced, every write since lost but the very last one, which is torn (only its first part
// reached the disk). A file the disk holds that neither the engine nor calls() wrote is taken
// as it was when the instance was made or when its name was synced.

#include "platform/DurableFile.h"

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
    // The files of `folder`, and of its `subfolders`, whose names match `nameFilters` (as QDir
    // takes them) go into each cut, named by their path below `folder` ("Copy/kvarnetdb.zip").
    PowerCut(const QString &folder, const QStringList &nameFilters, const QStringList &subfolders = {});
    ~PowerCut();  // the engine's own file system again
    PowerCut(const PowerCut &) = delete;
    PowerCut &operator=(const PowerCut &) = delete;

    struct Cut {
        int syncsBefore = 0;                  // syncs that ended before it
        QString syncing;                      // the file or folder whose sync it comes before; empty for now()
        std::map<QString, QByteArray> files;  // file name -> content
        // Writes the files into the folder.
        void writeTo(const QString &folder) const;
    };
    // A cut before each sync since the instance was made, in order.
    const std::vector<Cut> &cuts() const;
    // A cut at this moment.
    Cut now() const;
    // The system calls of the files the program writes itself, on this disk.
    durable::FileCalls &calls();

private:
    std::unique_ptr<PowerCutWatcher> m_watcher;
    std::unique_ptr<WriteHookVfs> m_vfs;
};

}  // namespace kv::test
