#pragma once
// ZIP archives with the traditional PKWARE password encryption, read and written in
// memory: nothing is ever extracted to disk.

#include "platform/DurableFile.h"
#include "platform/Settings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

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

// The first entry of an archive read in pieces as it is unpacked, so that it is never held
// whole, with the checks of readFirst(): the archive and the entry's size are checked when it
// is opened, the bytes as they come, their size and CRC when the last piece has been read.
class EntryReader {
public:
    EntryReader(const QString &zipPath, const QString &password, qint64 maxSize = Settings::defaultArchiveEntryLimit());
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    const QString &name() const;
    // The size the archive declares; the entry is refused when its bytes are not as many.
    qint64 size() const;
    // Reads up to size bytes into to and returns how many; 0 at the end of the entry, once it
    // has been checked whole.
    qsizetype read(char *to, qsizetype size);

private:
    friend Entry readFirst(const QString &, const QString &, qint64);
    friend Entry read(const QString &, const QString &, const QString &, qint64);
    struct Open;
    std::unique_ptr<Open> d;
};

// Names of the entries, in archive order.
QList<QString> entryNames(const QString &zipPath);

// Writes a new archive holding the entries, each encrypted with the password
// (no encryption when the password is empty), on the disk when it returns. A file of that name
// is replaced only once the whole archive is written (durable::writeFile); a failure to write
// names the reason.
void write(const QString &zipPath, const QList<Entry> &entries, const QString &password,
           durable::FileCalls &calls = durable::systemCalls());

// The same archive built in memory (deflated entries), for a caller that writes it itself.
QByteArray pack(const QList<Entry> &entries, const QString &password);

// The contents of one entry deflated while they are still being written: they are given in
// pieces, in order, and each piece is deflated on helper threads as soon as it is given, in
// slices of 1 MiB, so the contents are never held whole. A piece at the beginning that is known
// only at the end has its place reserved first and is given last.
class EntryDeflater {
public:
    EntryDeflater();
    ~EntryDeflater();  // what was given and not finished is dropped
    EntryDeflater(const EntryDeflater &) = delete;
    EntryDeflater &operator=(const EntryDeflater &) = delete;

    // The place of a piece that comes after all given or reserved so far; see put().
    int reserve();
    void put(int place, const QByteArray &piece);
    // A piece after all given or reserved so far.
    void append(const QByteArray &piece);
    // The buffer of a piece already deflated (1 MiB or more), for the writer to write its next
    // piece into; empty when there is none. Its bytes are no longer needed.
    QByteArray spare();

    struct Result {
        QByteArray bytes;  // raw deflate stream, as in a ZIP entry
        std::uint32_t crc = 0;
        qint64 size = 0;  // of the contents
        bool ok = true;   // false when a slice could not be deflated (out of memory)
    };
    // Waits for the slices and joins them; every reserved place must have been given.
    Result finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// An archive of one entry whose contents were given to the deflater, built in memory.
QByteArray pack(const QString &entryName, EntryDeflater &contents, const QString &password);

}  // namespace kv::archive
