#include "exchange/Backup.h"

#include "model/Files.h"
#include "platform/Errors.h"
#include "platform/Archive.h"
#include "platform/Db.h"
#include "platform/SystemErrors.h"
#include "model/ProgramData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::exchange {

namespace {

const QString Message = QStringLiteral("Сообщение");
const QString Error = QStringLiteral("Ошибка");

// Holds the database for sole use while a backup or restore works on its file.
class SoleUse {
public:
    explicit SoleUse(const QString &dbPath) : m_path(dbPath), m_handle(db::Connection::takeSoleUse(dbPath)) {}
    ~SoleUse() { release(); }
    SoleUse(const SoleUse &) = delete;
    SoleUse &operator=(const SoleUse &) = delete;
    bool taken() const { return m_handle >= 0; }
    void release()
    {
        if (m_handle >= 0) db::Connection::releaseSoleUse(m_handle, m_path);
        m_handle = -1;
    }

private:
    QString m_path;
    int m_handle;
};

QString cannotWrite(const QString &path)
{
    return QStringLiteral("Не удалось записать файл %1").arg(path);
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    const QString what = QStringLiteral("Не удалось прочитать файл %1").arg(path);
    if (!file.open(QIODevice::ReadOnly)) throw syserr::fileError(what, file);
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) throw syserr::fileError(what, file);
    return data;
}

// Writes the data into a new file and waits until it is on the disk; a failure (a full disk
// among others) names the file shown and the reason. A file begun is removed again.
void writeSynced(const QString &path, const QByteArray &data, const QString &shownPath)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw syserr::fileError(cannotWrite(shownPath), file);
    if (file.write(data) != data.size() || !file.flush()) {
        const FileError error = syserr::fileError(cannotWrite(shownPath), file);
        file.remove();
        throw error;
    }
    if (::fsync(file.handle()) != 0) {
        const int errnum = errno;
        file.remove();
        throw syserr::fileError(cannotWrite(shownPath), errnum);
    }
}

// Puts the file in place of the target in one step; a failure removes it and says what
// failed and why.
void renameInto(const QString &from, const QString &to, const QString &what)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int errnum = errno;
        QFile::remove(from);
        throw syserr::fileError(what, errnum);
    }
}

QString unfinishedRecord(const QString &programDir) { return files::beside(programDir, files::UnfinishedBackupRecord); }

// The folder as the file system knows it: the device and the inode of the folder itself.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity &) const = default;
};

std::optional<FolderIdentity> folderIdentity(const QString &folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

// An archive a backup began, with the folder it was written into as that folder was then.
struct BegunArchive {
    QString path;
    std::optional<FolderIdentity> folder;  // none when it could not be told
};

const QByteArray FolderLine = "folder ";

// The archives the record names, one a line as absolute paths, percent-encoded (a folder's
// name may hold a line break), each after a line "folder <device> <inode>" naming its folder
// when that was known (a record without those lines names archives alone). A line that names no
// unfinished archive (one cut short when the program was ended while writing it) is left out.
QList<BegunArchive> unfinishedBackups(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<BegunArchive> archives;
    std::optional<FolderIdentity> folder;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(FolderLine)) {
            const QList<QByteArray> numbers = line.mid(FolderLine.size()).split(' ');
            bool device = false, inode = false;
            if (numbers.size() == 2) folder = FolderIdentity{numbers[0].toULongLong(&device), numbers[1].toULongLong(&inode)};
            if (!device || !inode) folder.reset();
            continue;
        }
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(line));
        const QFileInfo info(path);
        if (!path.contains(QChar(0)) && info.isAbsolute() && info.fileName() == files::UnfinishedBackup)
            archives.append({info.filePath(), folder});
        folder.reset();
    }
    return archives;
}

// Writes the record anew, on the disk when it returns, in one step: a failure leaves it as it
// was. Without archives there is no record.
void writeUnfinishedBackups(const QString &record, const QList<BegunArchive> &archives)
{
    if (archives.isEmpty()) {
        QFile file(record);
        if (file.exists() && !file.remove()) throw syserr::fileError(cannotWrite(record), file);
        return;
    }
    QByteArray lines;
    for (const BegunArchive &archive : archives) {
        if (archive.folder)
            lines += FolderLine + QByteArray::number(archive.folder->device) + ' ' + QByteArray::number(archive.folder->inode) + '\n';
        lines += archive.path.toUtf8().toPercentEncoding("/") + '\n';
    }
    const QString fresh = record + QStringLiteral(".new");  // see removeUnfinishedBackups()
    writeSynced(fresh, lines, record);
    renameInto(fresh, record, cannotWrite(record));
}

// The engine's refusal of a backup's database, in the words of a restore: the engine's advice
// for a key that does not fit or a damaged file speaks of the program's own database, and its
// own text is only the detail.
QString copyRefusal(const db::Error &e)
{
    QString why;
    switch (e.code()) {
    case SQLITE_NOTADB:
        why = QStringLiteral("резервная копия сделана с другим ключом базы данных, повреждена или не является базой данных "
                             "программы");
        break;
    case SQLITE_CORRUPT: why = QStringLiteral("резервная копия повреждена"); break;
    default: return e.message();
    }
    QString text = QStringLiteral("Файл %1 из архива не открывается: %2.").arg(BackupEntryName, why);
    if (!e.detail().isEmpty()) text += QStringLiteral("\r\nСообщение базы данных: ") + e.detail();
    return text;
}

// Removes the file; one that stays is a failure naming it.
void removeFile(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.remove()) throw syserr::fileError(QStringLiteral("Не удалось удалить файл %1").arg(path), file);
}

// Removes the log files that the engine keeps beside a database file.
void removeLog(const QString &dbPath)
{
    for (const QString &path : db::Connection::logFiles(dbPath)) removeFile(path);
}

// Removes the restore's copy with every file its trial connection may have left beside it: the
// log, its map, a journal and the lock file. Only the holder of the database's sole use calls
// it, so no other copy of the program is restoring meanwhile.
void removeTrial(const QString &trialPath)
{
    QFile::remove(trialPath);
    for (const QString &log : db::Connection::logFiles(trialPath)) QFile::remove(log);
    QFile::remove(db::Connection::rollbackJournal(trialPath));
    QFile::remove(db::Connection::lockFilePath(trialPath));
}

// Runs the step; whatever it raises, the workspace is reconnected before the error goes on.
template <typename F>
auto reconnectingAfter(const Reconnect &reconnect, F &&step)
{
    try {
        auto result = step();
        reconnect();
        return result;
    } catch (...) {
        reconnect();
        throw;
    }
}

}  // namespace

BackupOutcome makeBackup(ProgramData &dm, const QString &folder, const Reconnect &reconnect)
{
    const QString dbPath = dm.databasePath();
    dm.disconnect();
    return reconnectingAfter(reconnect, [&] {
        SoleUse sole(dbPath);
        if (!sole.taken())
            return BackupOutcome{false,
                                 {{Message, QStringLiteral("Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД."),
                                   MsgIcon::Error}}};
        removeUnfinishedBackups(dm.programDir());
        // Commits that a program ended without closing the database left in its log are
        // copied into the file first: the archive takes the file alone.
        db::Connection::settleLog(dbPath, dm.settings().databaseKey());
        const QByteArray database = readWhole(dbPath);
        const QString password = dm.settings().archivePassword();
        const QByteArray zip = archive::pack({{BackupEntryName, database}}, password);

        // Written fresh under a temporary name and read back from the disk before it takes
        // the place of an older archive. The record names it before it is begun, so that it
        // is removed later should the program end before it is finished.
        const QString target = files::beside(folder, BackupArchiveName);
        const QString fresh = files::beside(folder, files::UnfinishedBackup);
        const QString record = unfinishedRecord(dm.programDir());
        writeUnfinishedBackups(record, unfinishedBackups(record) << BegunArchive{QFileInfo(fresh).absoluteFilePath(),
                                                                                      folderIdentity(folder)});
        const auto forget = qScopeGuard([&] { removeUnfinishedBackups(dm.programDir()); });
        writeSynced(fresh, zip, target);
        try {
            const QList<QString> names = archive::entryNames(fresh);
            const archive::Entry entry = archive::read(fresh, BackupEntryName, password, database.size());
            if (names.size() != 1 || entry.data.size() != database.size())
                throw ArchiveError(QStringLiteral("Архив %1 записан с ошибкой.").arg(target));
        } catch (...) {
            QFile::remove(fresh);
            throw;
        }
        renameInto(fresh, target, cannotWrite(target));
        return BackupOutcome{true, {}};
    });
}

void removeUnfinishedBackups(const QString &programDir)
{
    const QString record = unfinishedRecord(programDir);
    QFile::remove(record + QStringLiteral(".new"));  // a new record begun and not put in place
    if (!QFileInfo::exists(record)) return;
    const QList<BegunArchive> named = unfinishedBackups(record);
    QList<BegunArchive> kept;
    for (const BegunArchive &archive : named) {
        const QFileInfo info(archive.path);
        if (info.exists() || info.isSymLink()) {
            if (!QFile::remove(archive.path)) kept << archive;
            continue;
        }
        // An archive that is not there is forgotten only when its folder is the very one it was
        // written into. A disk that is away leaves the folder missing, or an empty folder in its
        // place (the point it was mounted at, another folder on another file system), and the
        // archive may still be on the disk when it comes back. A folder made anew keeps the
        // name in the record, which only ever removes that one name.
        const std::optional<FolderIdentity> now = folderIdentity(info.absolutePath());
        const bool seenAbsent = now && (!archive.folder || *archive.folder == *now);
        if (!seenAbsent) kept << archive;
    }
    // A record that still names every archive it named stays as it is: a start writes nothing
    // for an archive that is still out of reach.
    if (!kept.isEmpty() && kept.size() == named.size()) return;
    try {
        writeUnfinishedBackups(record, kept);
    } catch (const Failure &) {
        // The record stays as it was: what it names is looked for again the next time.
    }
}

BackupOutcome restoreBackup(ProgramData &dm, int formId, const ChooseFile &chooseArchive, const Reconnect &reconnect,
                            const std::function<void()> &release)
{
    BackupOutcome outcome;
    const QString chosen =
        chooseArchive(QString(), files::beside(dm.programDir(), BackupArchiveName), QStringLiteral("Архив ZIP (kvarnetdb.zip)"));
    if (chosen.isEmpty()) return outcome;
    if (!QFileInfo(chosen).isFile()) {
        outcome.notices.push_back({Message, QStringLiteral("Файл kvarnetdb.zip не выбран."), MsgIcon::Information});
        return outcome;
    }

    // The archive is read before the workspace lets the database go: a damaged archive or a
    // wrong password ends the command with its error while the workspace still shows its data,
    // and the database was never touched. Only the entry "kvarnetdb.mdb" is taken, in memory;
    // nothing else of the archive reaches the disk.
    const QString password = dm.settings().archivePassword();
    const bool hasEntry = archive::entryNames(chosen).contains(BackupEntryName, Qt::CaseInsensitive);
    QByteArray database;
    if (hasEntry) database = archive::read(chosen, BackupEntryName, password, dm.settings().archiveEntryLimit()).data;

    const QString dbPath = dm.databasePath();
    const QString trialPath = files::beside(dm.programDir(), files::RestoreTrial);
    if (release) release();
    dm.disconnect();
    reconnectingAfter(reconnect, [&] {
        SoleUse sole(dbPath);
        if (!sole.taken()) {
            outcome.notices.push_back(
                {Message, QStringLiteral("Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений к БД."),
                 MsgIcon::Error});
            return 0;
        }
        // An archive without the database, or a copy that cannot be opened or read, is told as
        // a failed connection to the copy, and the copy is then refused.
        const auto tried = [&](const auto &step) {
            const QString failed = QStringLiteral("Ошибка подключения к резервной БД. Резервная БД не восстановлена. - ");
            try {
                step();
                return true;
            } catch (const db::Error &e) {
                outcome.notices.push_back({Error, failed + copyRefusal(e), MsgIcon::Warning});
                return false;
            } catch (...) {
                outcome.notices.push_back({Error, failed + errorMessage(), MsgIcon::Warning});
                return false;
            }
        };
        bool accepted = false;
        const bool read = tried([&] {
            if (!hasEntry) throw ArchiveError(QStringLiteral("В архиве нет файла %1").arg(BackupEntryName));
        });
        if (read) {
            // A copy that cannot be written (a full disk, a folder in its place) is no fault of
            // the archive: the error ends the command as it stands.
            QFile::remove(trialPath);
            // A log or a journal left beside a copy by a restore that did not end would be
            // applied to this one.
            removeLog(trialPath);
            removeFile(db::Connection::rollbackJournal(trialPath));
            writeSynced(trialPath, database, trialPath);
            tried([&] {
                db::Connection conn;
                conn.open(trialPath, dm.settings().databaseKey());
                // A cut or damaged file may still open; its pages must all be readable.
                const QString integrity = conn.scalar(QStringLiteral("PRAGMA quick_check")).toString();
                if (integrity != QLatin1String("ok"))
                    throw InputFileError(QStringLiteral("файл базы данных повреждён (%1)").arg(integrity));
                for (const db::Row &row : conn.select(QStringLiteral("SELECT ID FROM T_FORMS")))
                    if (!row[0].isNull() && row[0].toInt64() == formId) accepted = true;
                conn.close();
            });
        }
        if (accepted) {
            // Commits that a program ended without closing the database left in its log go into
            // the file that is kept. A disk that cannot take them now ends the command as it
            // stands, the database whole with its log; the log of a damaged database, which
            // cannot be copied, is dropped: beside the restored file it would be applied to it.
            try {
                db::Connection::settleLog(dbPath, dm.settings().databaseKey());
            } catch (const Failure &e) {
                if (e.fromEnvironment()) {
                    removeTrial(trialPath);
                    throw;
                }
            }
            try {
                removeLog(dbPath);
            } catch (...) {
                removeTrial(trialPath);
                throw;
            }
            // The previous database is kept; the new one takes its place in one rename.
            const QString previous = files::beside(dm.programDir(), PreviousDatabaseName);
            QFile older(previous);
            if (older.exists() && !older.remove()) {
                removeTrial(trialPath);
                throw syserr::fileError(QStringLiteral("Не удалось заменить файл %1").arg(previous), older);
            }
            if (::link(QFile::encodeName(dbPath).constData(), QFile::encodeName(previous).constData()) != 0) {
                QFile live(dbPath);
                if (!live.copy(previous)) {
                    removeTrial(trialPath);
                    throw syserr::fileError(QStringLiteral("Не удалось сохранить файл %1").arg(previous), live);
                }
            }
            renameInto(trialPath, dbPath, QStringLiteral("Не удалось заменить файл %1").arg(dbPath));
            outcome.done = true;
        } else {
            removeTrial(trialPath);
            outcome.notices.push_back(
                {Error, QStringLiteral("Невозможно восстановить резервную копию БД. Резервная БД не восстановлена."), MsgIcon::Warning});
        }
        return 0;
    });
    if (outcome.done) outcome.notices.push_back({Message, QStringLiteral("Резервная копия БД восстановлена"), MsgIcon::Information});
    return outcome;
}

}  // namespace kv::exchange
