#pragma once
// Backup and restore of the whole database file. Both work while the workspace is
// disconnected and refuse while any other connection has the database open.

#include "platform/Notice.h"

#include <QString>

#include <functional>

namespace kv {
class ProgramData;
}

namespace kv::exchange {

inline const QString BackupArchiveName = QStringLiteral("kvarnetdb.zip");
inline const QString BackupEntryName = QStringLiteral("kvarnetdb.mdb");
// The database before the last restore, kept beside it.
inline const QString PreviousDatabaseName = QStringLiteral("kvarnetdb.mdb.bak");

// Reconnects the workspace and binds its visible section again.
using Reconnect = std::function<void()>;

// What a backup or a restore ended with.
struct BackupOutcome {
    bool done = false;  // the archive written, the database restored
    Notices notices;    // what the user is told, in this order
};

// Writes "kvarnetdb.zip" into the folder. The workspace is disconnected meanwhile and
// reconnected afterwards. Not done after a refusal, which the notice tells. The archive
// is built in memory, written under a temporary name, read back (its one entry must be there
// with the database's size) and only then put in place of an older archive; a failure raises
// a Failure and leaves an older archive as it was.
// The archive is begun only once the record of unfinished backups in the program's folder
// names it, and the record forgets it once it is in place or removed.
BackupOutcome makeBackup(ProgramData &dm, const QString &folder, const Reconnect &reconnect);

// Removes the archives that backups begun and did not finish (the program was killed, the
// power failed), wherever they were written, as the record in the program's folder names them;
// no other file is touched, the finished "kvarnetdb.zip" beside one included. An archive that
// is not there is forgotten only when its folder is the very folder it was written into (the
// same device and inode); while a disk is away its folder is missing or an empty folder stands
// in its place, and the archive stays in the record for the next time. To be called while no
// other copy of the program can be making a backup; it raises nothing.
void removeUnfinishedBackups(const QString &programDir);

// The restore command: asks for the archive through chooseArchive and reads its entry "kvarnetdb.mdb" into memory
// while the workspace still holds the database; an archive that cannot be read (a damaged
// archive, a wrong password) raises its ArchiveError or FileError then, with the workspace and
// the database untouched and nothing to reconnect. Then the workspace is disconnected, the entry
// is written into a temporary file beside the database, opened with the database key and
// accepted only when its T_FORMS holds formId; then the live database is replaced in one rename
// and the previous file kept as "kvarnetdb.mdb.bak". An archive without the entry, a copy that
// cannot be opened and a copy of another form are refused with their notices. Every refusal and
// failure after the disconnection leaves the live database as it was and reconnects the
// workspace. A file that cannot be written (the copy, the kept previous file, the database)
// raises a FileError naming the file and the reason, with no notice before it. release,
// when given, runs just before the workspace is disconnected (after the archive has been read).
BackupOutcome restoreBackup(ProgramData &dm, int formId, const ChooseFile &chooseArchive, const Reconnect &reconnect,
                            const std::function<void()> &release = {});

}  // namespace kv::exchange
