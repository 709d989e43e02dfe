#pragma once
// ZIP archives with the traditional PKWARE password encryption, read and written in
// memory: nothing is ever extracted to disk.

#include "platform/Settings.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kv::archive {

struct Entry {
    QString name;
    QByteArray data;
};

// The first entry of the archive (its stored name and contents). Raises an ArchiveError naming
// the archive on a damaged archive, a wrong password, two entries of the same file name (their
// folders and the case of letters aside), or an entry larger than maxSize bytes (refused before
// it is read), a FileError on an archive that cannot be read at all.
Entry readFirst(const QString &zipPath, const QString &password, qint64 maxSize = Settings::defaultArchiveEntryLimit());

// The entry of the given name.
Entry read(const QString &zipPath, const QString &name, const QString &password,
           qint64 maxSize = Settings::defaultArchiveEntryLimit());

// Names of the entries, in archive order.
QList<QString> entryNames(const QString &zipPath);

// Writes a new archive holding the entries, each encrypted with the password
// (no encryption when the password is empty). A file of that name is replaced only once the
// whole archive is written; a failure to write names the reason.
void write(const QString &zipPath, const QList<Entry> &entries, const QString &password);

// The same archive built in memory (deflated entries), for a caller that writes it itself.
QByteArray pack(const QList<Entry> &entries, const QString &password);

}  // namespace kv::archive
