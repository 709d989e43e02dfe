#include "exchange/Backup.h"
#include "model/Files.h"
#include "platform/Archive.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "support/WriteHookVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace kv;

namespace {

struct Backup : testing::Test {
    test::Told dialogs;
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm = dir.dataModule();
    QTemporaryDir target;
    int reconnects = 0;
    int releases = 0;

    void SetUp() override
    {
        dm->connect();
        dm->conn().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (500, 500, 'Колледж')");
        test::insertDataRow(dm->conn(), 500, 670, 0, 1, 1, 0, {{3, 7}, {4, 2.5}});
    }
    exchange::Reconnect reconnect()
    {
        return [this] {
            ++reconnects;
            dm->connect();
        };
    }
    QString archivePath() const { return QDir(target.path()).filePath("kvarnetdb.zip"); }
    // The database file, with what the workspace's connection committed copied into it from
    // the log: the connection closes for that and opens again.
    QByteArray liveBytes() const
    {
        const bool connected = dm->conn().isOpen();
        dm->disconnect();
        const auto reopen = qScopeGuard([&] {
            if (connected) dm->connect();
        });
        QFile f(dir.file(files::Database));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    double gr3() { return dm->conn().scalar("SELECT GR3 FROM T_DATA WHERE ID=500").toDouble(); }
    QString lastText() const { return dialogs.messages.empty() ? QString() : dialogs.messages.back().text; }
    void restore(const QString &archive)
    {
        dialogs.fileNames.push_back(archive);
        dialogs.tell(exchange::restoreBackup(*dm, 670, dialogs.chooseFile(), reconnect(), [this] { ++releases; }).notices);
    }
    // The backup as the window makes it: a refusal is told.
    bool backup(const QString &folder)
    {
        const exchange::BackupOutcome outcome = exchange::makeBackup(*dm, folder, reconnect());
        dialogs.tell(outcome.notices);
        return outcome.done;
    }
    void writeArchive(const QList<archive::Entry> &entries, const QString &password = Settings::defaultArchivePassword())
    {
        archive::write(archivePath(), entries, password);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Another copy of the program, the only one connected, commits the value and is killed:
    // the commit is in the log alone.
    void killedAfterCommit(double value)
    {
        dm->disconnect();
        killedAfterRunning(dir.file(files::Database), QStringLiteral("UPDATE T_DATA SET GR3 = %1 WHERE ID=500;").arg(value));
        ASSERT_GT(QFileInfo(dir.file("kvarnetdb.mdb-wal")).size(), 0);
    }
    // Another copy of the program opens the database file (makes it, when asked), runs the
    // statements and is killed.
    static void killedAfterRunning(const QString &file, const QString &statements, bool make = false)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            db::Connection other;
            if (make)
                other.create(file, Settings::defaultDatabaseKey());
            else
                other.open(file, Settings::defaultDatabaseKey());
            other.execScript(statements);
            std::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    static double gr3Of(const QString &file)
    {
        db::Connection conn;
        conn.open(file, Settings::defaultDatabaseKey());
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").toString().toStdString(), "ok");
        return conn.scalar("SELECT GR3 FROM T_DATA WHERE ID=500").toDouble();
    }
    // Ends a backup into the folder as a killed program ends it: another process makes it and
    // is killed while it writes the archive, once the archive has reached KilledAt bytes (no
    // file of that process may grow beyond them).
    static constexpr qint64 KilledAt = 16384;
    void killBackupWhileWriting(const QString &folder)
    {
        dm->disconnect();
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                auto other = dir.dataModule();
                other->connect();
                std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
                const rlimit limit{rlim_t(KilledAt), rlim_t(KilledAt)};
                setrlimit(RLIMIT_FSIZE, &limit);
                exchange::makeBackup(*other, folder, [] {});
            } catch (...) {
            }
            std::_Exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the backup went to its end";
        ASSERT_EQ(QFileInfo(QDir(folder).filePath("kvarnetdb.zip.new")).size(), KilledAt) << "killed while writing the archive";
        dm->connect();
    }
};

TEST_F(Backup, RoundTripRestoresTheDataAndKeepsThePreviousFile)
{
    ASSERT_TRUE(backup(target.path()));
    EXPECT_EQ(reconnects, 1);
    EXPECT_TRUE(dm->conn().isOpen());
    EXPECT_EQ(archive::entryNames(archivePath()), QList<QString>{"kvarnetdb.mdb"});
    EXPECT_FALSE(QFile::exists(archivePath() + ".new"));

    dm->conn().exec("UPDATE T_DATA SET GR3 = 99 WHERE ID=500");
    dm->conn().exec("DELETE FROM T_INSTITUTION WHERE ID=500");
    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
    EXPECT_TRUE(dm->conn().isOpen());
    EXPECT_EQ(gr3(), 7.0);
    EXPECT_EQ(dm->conn().scalar("SELECT GR4 FROM T_DATA WHERE ID=500").toDouble(), 2.5);
    EXPECT_EQ(dm->conn().scalar("SELECT NAME FROM T_INSTITUTION WHERE ID=500").toString(), "Колледж");
    EXPECT_TRUE(QFile::exists(dir.file("kvarnetdb.mdb.bak")));
    EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb")));
}

TEST_F(Backup, ACopyKilledInTheMiddleOfACommitNeitherSpoilsTheRestoreNorThePreviousFile)
{
    ASSERT_TRUE(backup(target.path()));
    dm->conn().exec("UPDATE T_DATA SET GR3 = 99 WHERE ID=500");
    const QString log = dir.file("kvarnetdb.mdb-wal");

    // Another copy of the program is killed while its transaction has already written pages
    // into the log.
    killedAfterRunning(dir.file(files::Database), "PRAGMA cache_size = 2; BEGIN; UPDATE T_DATA SET GR3 = 1000; "
                                                  "CREATE TABLE T_HALF (B BLOB); INSERT INTO T_HALF VALUES (zeroblob(300000));");
    ASSERT_GT(QFileInfo(log).size(), 0);

    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
    EXPECT_EQ(gr3(), 7.0);
    EXPECT_EQ(dm->conn().scalar("PRAGMA integrity_check").toString().toStdString(), "ok");
    dm->disconnect();
    EXPECT_FALSE(QFileInfo::exists(log)) << "nothing is left beside the database";

    // The previous file is the database as its last commit left it.
    db::Connection previous;
    previous.open(dir.file("kvarnetdb.mdb.bak"), Settings::defaultDatabaseKey());
    EXPECT_EQ(previous.scalar("PRAGMA integrity_check").toString().toStdString(), "ok");
    EXPECT_EQ(previous.scalar("SELECT GR3 FROM T_DATA WHERE ID=500").toDouble(), 99.0);
    EXPECT_EQ(previous.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'T_HALF'").toInt(), 0);
}

TEST_F(Backup, ALogLeftBesideTheDatabaseIsBackedUpAndNeverAppliedToARestoredFile)
{
    ASSERT_TRUE(backup(target.path()));  // GR3 = 7
    const QString log = dir.file("kvarnetdb.mdb-wal");

    // A backup takes the commit.
    killedAfterCommit(1000);
    QTemporaryDir second;
    ASSERT_TRUE(backup(second.path()));
    const QString copy = QDir(second.path()).filePath("copy.mdb");
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive::read(QDir(second.path()).filePath("kvarnetdb.zip"), "kvarnetdb.mdb",
                                 Settings::defaultArchivePassword(), Settings::defaultArchiveEntryLimit())
                       .data);
    }
    EXPECT_EQ(gr3Of(copy), 1000.0);

    // A restore keeps the commit in the previous file; a log it cannot copy, beside a damaged
    // database, is dropped; neither reaches the restored file, nor does the log of a copy that
    // a restore killed before left beside it.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged database" : "a sound database");
        killedAfterCommit(damaged ? 3000 : 2000);
        ASSERT_TRUE(QFile::copy(log, dir.file("kvarnetdb.restore.mdb-wal")));
        if (damaged) {
            QFile live(dir.file(files::Database));
            ASSERT_TRUE(live.open(QIODevice::ReadWrite));
            live.write(QByteArray(4096, 'x'));
        }
        restore(archivePath());
        EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
        EXPECT_EQ(gr3(), 7.0);
        EXPECT_EQ(dm->conn().scalar("PRAGMA integrity_check").toString().toStdString(), "ok");
        if (!damaged) {
            EXPECT_EQ(gr3Of(dir.file("kvarnetdb.mdb.bak")), 2000.0);
        }
    }
}

// A disk that cannot take the commits a log holds ends the restore before anything is replaced:
// the database keeps them in its log, and the previous file, once the disk takes them, holds
// them whole.
TEST_F(Backup, ARestoreWhoseDiskCannotTakeTheLogKeepsTheDatabaseAndItsLog)
{
    ASSERT_TRUE(backup(target.path()));  // GR3 = 7
    killedAfterCommit(2000);
    {
        test::WriteHookVfs full([](bool) { return SQLITE_FULL; });
        dialogs.messages.clear();
        try {
            restore(archivePath());
            ADD_FAILURE() << "the restore went on: " << lastText().toStdString();
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.message().contains("недостаточно места на диске")) << e.message().toStdString();
        }
        EXPECT_TRUE(dialogs.messages.empty()) << lastText().toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.mdb.bak")));
    EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb")));
    EXPECT_EQ(gr3(), 2000.0) << "the commit in the log is kept";

    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
    EXPECT_EQ(gr3(), 7.0);
    EXPECT_EQ(gr3Of(dir.file("kvarnetdb.mdb.bak")), 2000.0);
}

// A restore whose test of its copy finds no room on the disk for the map of the copy's log is
// refused naming the cause, and leaves no file of the copy beside the database: not the copy,
// not its log, its map or its lock file. The database is as it was, and the next restore works.
TEST_F(Backup, ARestoreRefusedForWantOfRoomLeavesNoFileOfItsCopy)
{
    ASSERT_TRUE(backup(target.path()));  // GR3 = 7
    dm->conn().exec("UPDATE T_DATA SET GR3 = 8 WHERE ID=500");
    const struct {
        const char *name;
        int code;  // how the disk refuses to grow the map
        const char *reason;
    } cases[] = {
        {"full disk", SQLITE_FULL, "недостаточно места на диске"},
        {"failing disk", SQLITE_IOERR, "ошибка чтения или записи файла базы данных"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool refusing = false;
        test::WriteHookVfs disk([](bool) { return SQLITE_OK; }, nullptr, [&](bool) { return refusing ? c.code : SQLITE_OK; });
        const QStringList before = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        dialogs.messages.clear();
        dialogs.fileNames.push_back(archivePath());
        // The disk fills once the workspace has let the database go, and has room again when it
        // takes it back.
        const exchange::BackupOutcome outcome = exchange::restoreBackup(
            *dm, 670, dialogs.chooseFile(),
            [&] {
                refusing = false;
                dm->connect();
            },
            [&] { refusing = true; });
        dialogs.tell(outcome.notices);
        EXPECT_FALSE(outcome.done);
        ASSERT_EQ(dialogs.messages.size(), 2u);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(
            QString("Ошибка подключения к резервной БД. Резервная БД не восстановлена. - Не удалось открыть базу данных: ") +
            c.reason + "."))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(lastText(), "Невозможно восстановить резервную копию БД. Резервная БД не восстановлена.");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(' ').toStdString(), before.join(' ').toStdString());
        EXPECT_EQ(gr3(), 8.0);
    }
    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
    EXPECT_EQ(gr3(), 7.0);
}

// A restore killed while its copy was switched to the log (a backup of an older copy of the
// program) leaves that copy's rollback journal: the next restore's copy is tested without it,
// and the next start removes it.
TEST_F(Backup, TheJournalOfAKilledRestoresCopyIsNeverPlayedIntoTheNextCopy)
{
    ASSERT_TRUE(backup(target.path()));  // GR3 = 7
    const QString trial = dir.file("kvarnetdb.restore.mdb");
    const QString journal = trial + "-journal";
    const auto killedWithAHotJournal = [&] {
        killedAfterRunning(trial,
                           "PRAGMA journal_mode = DELETE; CREATE TABLE T (B BLOB); INSERT INTO T VALUES (zeroblob(100000)); "
                           "PRAGMA cache_size = 2; BEGIN; CREATE TABLE T_HALF (B BLOB); "
                           "INSERT INTO T_HALF VALUES (zeroblob(300000)); UPDATE T SET B = zeroblob(100001);",
                           true);
        ASSERT_GT(QFileInfo(journal).size(), 0);
    };

    killedWithAHotJournal();
    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена") << dialogs.messages.front().text.toStdString();
    EXPECT_EQ(gr3(), 7.0);
    EXPECT_EQ(dm->conn().scalar("PRAGMA integrity_check").toString().toStdString(), "ok");
    EXPECT_FALSE(QFile::exists(journal));

    killedWithAHotJournal();
    dm->disconnect();
    auto next = dir.dataModule();
    EXPECT_EQ(next->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_FALSE(QFile::exists(trial));
}

TEST_F(Backup, ABackupReplacesAnOlderArchive)
{
    writeArchive({{"old.txt", "old"}});
    ASSERT_TRUE(backup(target.path()));
    EXPECT_EQ(archive::entryNames(archivePath()), QList<QString>{"kvarnetdb.mdb"});
}

TEST_F(Backup, BothRefuseWhileASecondConnectionIsOpen)
{
    auto other = test::openDatabase(dir);
    EXPECT_FALSE(backup(target.path()));
    EXPECT_EQ(lastText(), "Невозможно создать резервную копию БД.\n\rНаличие активных подключений к БД.");
    EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Error);
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_TRUE(dm->conn().isOpen());

    other->close();
    ASSERT_TRUE(backup(target.path()));
    other = test::openDatabase(dir);
    const QByteArray before = liveBytes();
    restore(archivePath());
    EXPECT_EQ(lastText(), "Невозможно восстановить резервную копию БД.\n\rНаличие активных подключений к БД.");
    EXPECT_EQ(liveBytes(), before);
    EXPECT_TRUE(dm->conn().isOpen());
}

TEST_F(Backup, AStaleLockFileOfAnEndedProcessDoesNotCount)
{
    dm->disconnect();
    // The lock file exists, but nobody holds it.
    QFile lock(dir.file("kvarnetdb.ldb"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    dm->connect();
    EXPECT_TRUE(backup(target.path()));
}

// Every rejected archive leaves the live database byte for byte as it was. An archive that
// cannot be read (damaged, a wrong password) ends the restore with its one error before the
// workspace lets the database go; an archive without the database, a copy that cannot be
// opened and a copy of another year's form are refused after the connection to the copy was
// tried, and the workspace is reconnected.
TEST_F(Backup, RejectedArchivesLeaveTheLiveDatabaseUnchanged)
{
    ASSERT_TRUE(backup(target.path()));
    const QByteArray good = archive::read(archivePath(), "kvarnetdb.mdb", Settings::defaultArchivePassword()).data;

    // A database of another year's form.
    test::ProgramDir foreignDir;
    {
        auto conn = test::openDatabase(foreignDir);
        conn->exec("DELETE FROM T_FORMS WHERE ID=670");
    }
    QFile foreignFile(foreignDir.file(files::Database));
    foreignFile.open(QIODevice::ReadOnly);
    const QByteArray foreign = foreignFile.readAll();

    // A database of the form made with another database key (another installation's).
    QTemporaryDir otherKeyDir;
    const QString otherKeyPath = QDir(otherKeyDir.path()).filePath("kvarnetdb.mdb");
    {
        db::Connection other;
        other.create(otherKeyPath, "another key");
        other.execScript("CREATE TABLE T_FORMS (ID INTEGER PRIMARY KEY); INSERT INTO T_FORMS VALUES (670);");
    }
    const QByteArray otherKey = readFile(otherKeyPath);

    const QString pw = Settings::defaultArchivePassword();
    const QByteArray whole = archive::pack({{"kvarnetdb.mdb", good}}, pw);
    QByteArray damagedEntry = whole;  // the compressed data altered, the archive's directory intact
    for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 16; ++i) damagedEntry[i] = char(~damagedEntry[i]);

    enum Outcome { Refused, ConnectionFails, ArchiveFails };
    struct Case {
        const char *name;
        QByteArray zip;
        Outcome outcome;
        QString detail;  // what the first message or the error says after its opening words
    };
    const std::vector<Case> cases = {
        {"another year's form", archive::pack({{"kvarnetdb.mdb", foreign}}, pw), Refused, {}},
        // Told in the words of a restore, the engine's own text only as the detail.
        {"another database key", archive::pack({{"kvarnetdb.mdb", otherKey}}, pw), ConnectionFails,
         "Файл kvarnetdb.mdb из архива не открывается: резервная копия сделана с другим ключом базы данных, повреждена или не "
         "является базой данных программы.\r\nСообщение базы данных: "},
        {"not a database", archive::pack({{"kvarnetdb.mdb", QByteArray(8192, 'x')}}, pw), ConnectionFails,
         "Файл kvarnetdb.mdb из архива не открывается: резервная копия сделана с другим ключом базы данных, повреждена или не "
         "является базой данных программы.\r\nСообщение базы данных: "},
        {"truncated database", archive::pack({{"kvarnetdb.mdb", good.left(good.size() / 3)}}, pw), ConnectionFails, {}},
        {"missing entry", archive::pack({{"other.mdb", good}}, pw), ConnectionFails, "В архиве нет файла kvarnetdb.mdb"},
        {"entry with a path", archive::pack({{"../kvarnetdb.mdb", good}}, pw), ConnectionFails, "В архиве нет файла kvarnetdb.mdb"},
        {"wrong password", archive::pack({{"kvarnetdb.mdb", good}}, "wrong"), ArchiveFails,
         "неверный пароль архива или архив повреждён.\r\nСообщение системы: ошибка ZIP "},
        {"damaged entry", damagedEntry, ArchiveFails, "неверный пароль архива или архив повреждён.\r\nСообщение системы: ошибка ZIP "},
        {"truncated archive", whole.left(whole.size() / 2), ArchiveFails,
         "файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP "},
    };
    const QString refused = "Невозможно восстановить резервную копию БД. Резервная БД не восстановлена.";
    const QString connectionError = "Ошибка подключения к резервной БД. Резервная БД не восстановлена. - ";
    dm->conn().exec("UPDATE T_DATA SET GR3 = 42 WHERE ID=500");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile zip(archivePath());
        ASSERT_TRUE(zip.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zip.write(c.zip);
        zip.close();
        const QByteArray before = liveBytes();
        dialogs.messages.clear();
        reconnects = releases = 0;
        QString error;
        try {
            restore(archivePath());
        } catch (const ArchiveError &e) {
            error = e.message();
        }
        EXPECT_EQ(liveBytes(), before);
        EXPECT_TRUE(dm->conn().isOpen());
        EXPECT_EQ(gr3(), 42.0);
        EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb")));
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../kvarnetdb.mdb")));
        if (c.outcome == ArchiveFails) {
            EXPECT_TRUE(error.startsWith("Архив " + archivePath() + ": " + c.detail)) << error.toStdString();
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
            EXPECT_EQ(releases, 0) << "the workspace kept the database";
            EXPECT_EQ(reconnects, 0);
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(reconnects, 1);
        ASSERT_EQ(dialogs.messages.size(), c.outcome == Refused ? 1u : 2u);
        EXPECT_EQ(lastText(), refused);
        EXPECT_EQ(dialogs.messages.back().caption, "Ошибка");
        EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
        if (c.outcome == ConnectionFails) {
            const QString first = dialogs.messages[0].text;
            EXPECT_TRUE(first.startsWith(connectionError + c.detail)) << first.toStdString();
            EXPECT_GT(first.size(), connectionError.size()) << "the reason is told";
            // Not the advice for the program's own database, which the restore is to replace.
            EXPECT_FALSE(first.contains("из резервной копии", Qt::CaseInsensitive)) << first.toStdString();
            EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
        }
    }
}

TEST_F(Backup, RestoreWithoutAChosenFile)
{
    dialogs.fileNames.push_back(QString());
    dialogs.tell(exchange::restoreBackup(*dm, 670, dialogs.chooseFile(), reconnect()).notices);
    EXPECT_TRUE(dialogs.messages.empty());
    restore(QDir(target.path()).filePath("absent.zip"));
    EXPECT_EQ(lastText(), "Файл kvarnetdb.zip не выбран.");
    EXPECT_EQ(reconnects, 0);
}

// Failures to write name the file and the reason in Russian, the system's text after it: a
// full disk (the new archive's name leads to /dev/full) for the backup.
TEST_F(Backup, FailuresToWriteTheBackupNameTheReason)
{
    const QString fresh = archivePath() + ".new";
    ASSERT_TRUE(QFile::link("/dev/full", fresh));
    try {
        backup(target.path());
        ADD_FAILURE() << "the backup went through a full disk";
    } catch (const FileError &e) {
        EXPECT_EQ(e.message(), "Не удалось записать файл " + archivePath() +
                                   ": на диске нет свободного места.\r\nСообщение системы: No space left on device");
    }
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_FALSE(QFileInfo(fresh).isSymLink()) << "the file begun is removed";
    EXPECT_TRUE(dm->conn().isOpen());
}

// A restore that cannot write its copy of the database, or cannot put the new database in
// place, ends with the one error naming the file and the reason (shown by the program's error
// handler), not with a refused copy on top of it. The live database stays as it was.
TEST_F(Backup, ARestoreThatCannotWriteEndsWithOneErrorAndKeepsTheDatabase)
{
    ASSERT_TRUE(backup(target.path()));
    dm->conn().exec("UPDATE T_DATA SET GR3 = 42 WHERE ID=500");
    const struct {
        QString inTheWay;
        QString message;
    } cases[] = {
        {dir.file("kvarnetdb.restore.mdb"), "Не удалось записать файл " + dir.file("kvarnetdb.restore.mdb")},
        {dir.file("kvarnetdb.mdb.bak"), "Не удалось заменить файл " + dir.file("kvarnetdb.mdb.bak")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.inTheWay.toStdString());
        ASSERT_TRUE(QDir().mkdir(c.inTheWay));
        const QByteArray before = liveBytes();
        dialogs.messages.clear();
        reconnects = 0;
        try {
            restore(archivePath());
            ADD_FAILURE() << "the restore went on";
        } catch (const FileError &e) {
            EXPECT_TRUE(e.message().startsWith(c.message + ": по этому пути находится папка, а не файл.\r\nСообщение системы: "))
                << e.message().toStdString();
        }
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
        EXPECT_EQ(liveBytes(), before);
        EXPECT_EQ(reconnects, 1);
        EXPECT_TRUE(dm->conn().isOpen());
        EXPECT_EQ(gr3(), 42.0);
        EXPECT_FALSE(QFileInfo(dir.file("kvarnetdb.restore.mdb")).isFile());
        ASSERT_TRUE(QDir(c.inTheWay).removeRecursively());
    }
    restore(archivePath());
    EXPECT_EQ(lastText(), "Резервная копия БД восстановлена");
    EXPECT_EQ(gr3(), 7.0);
}

// A restore killed while it tested its copy leaves "kvarnetdb.restore.mdb", its log files and the
// lock file of the trial connection, a backup killed while it wrote leaves "kvarnetdb.zip.new" cut short in
// the folder it wrote into, "Copy" or another one; the next start removes them, and so does the
// next backup, into whatever folder, what a backup left. The finished backup beside stays.
TEST_F(Backup, WhatAKilledRestoreOrBackupLeftIsRemovedAtTheNextStartOrBackup)
{
    QTemporaryDir elsewhere;
    const QString copy = dir.file("Copy");
    ASSERT_TRUE(QDir().mkdir(copy));
    const struct {
        const char *name;
        QString folder;
        bool byBackup;  // else by the next start
    } cases[] = {
        {"Copy, next start", copy, false},
        {"another folder, next start", target.path(), false},
        {"Copy, next backup elsewhere", copy, true},
        {"another folder, next backup elsewhere", target.path(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(backup(c.folder));
        const QString finished = QDir(c.folder).filePath("kvarnetdb.zip");
        const QByteArray archive = readFile(finished);
        dm->conn().exec("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID=500");
        killBackupWhileWriting(c.folder);
        const QString unfinished = QDir(c.folder).filePath("kvarnetdb.zip.new");
        ASSERT_TRUE(QFile::exists(unfinished));
        if (c.byBackup) {
            ASSERT_TRUE(backup(elsewhere.path()));
            EXPECT_TRUE(QFile::exists(QDir(elsewhere.path()).filePath("kvarnetdb.zip")));
        } else {
            dir.writeFile("kvarnetdb.restore.mdb", "the copy of a database");
            dir.writeFile("kvarnetdb.restore.ldb", "");
            dir.writeFile("kvarnetdb.restore.mdb-wal", "the copy's log");
            dir.writeFile("kvarnetdb.restore.mdb-shm", "the log's map");
            dm->disconnect();
            auto next = dir.dataModule();
            EXPECT_EQ(next->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
            next->disconnect();
            dm->connect();
            EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb")));
            EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.ldb")));
            EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb-wal")));
            EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.restore.mdb-shm")));
        }
        EXPECT_FALSE(QFile::exists(unfinished));
        EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.zip.unfinished"))) << "nothing is left to remove";
        EXPECT_EQ(readFile(finished), archive);
        EXPECT_TRUE(QFile::exists(dir.file("kvarnetdb.mdb")));
    }
}

// Only what a backup of the program began is removed: a file of the same name that the program
// did not write stays, and so does an unfinished archive in a folder out of reach (a removed
// disk) until the folder is back.
TEST_F(Backup, OnlyTheProgramsOwnUnfinishedArchivesAreRemoved)
{
    const QString copy = dir.file("Copy");
    ASSERT_TRUE(QDir().mkdir(copy));
    const QString notOurs = QDir(copy).filePath("kvarnetdb.zip.new");
    dir.writeFile("Copy/kvarnetdb.zip.new", "the user's own file");

    QTemporaryDir disk;
    const QString folder = QDir(disk.path()).filePath("backups");
    ASSERT_TRUE(QDir().mkdir(folder));
    killBackupWhileWriting(folder);
    const QString unfinished = QDir(folder).filePath("kvarnetdb.zip.new");
    ASSERT_TRUE(QFile::exists(unfinished));
    ASSERT_TRUE(QDir().rename(folder, folder + ".away"));

    const auto start = [&] {
        dm->disconnect();
        auto next = dir.dataModule();
        EXPECT_EQ(next->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        next->disconnect();
        dm->connect();
    };
    start();
    ASSERT_TRUE(backup(target.path()));
    EXPECT_EQ(readFile(notOurs), "the user's own file");
    EXPECT_TRUE(QFile::exists(QDir(folder + ".away").filePath("kvarnetdb.zip.new")));

    ASSERT_TRUE(QDir().rename(folder + ".away", folder));
    start();
    EXPECT_FALSE(QFile::exists(unfinished));
    EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.zip.unfinished")));
    EXPECT_EQ(readFile(notOurs), "the user's own file");
}

// A backup killed while it wrote onto a disk mounted at its folder: while the disk is away, the
// folder is missing or an empty folder stands in its place (the mount point), and the record
// keeps naming the archive through any number of starts and backups; once the disk is back, the
// next start or backup removes the archive, and the finished archive beside it stays as it was.
TEST_F(Backup, AnUnfinishedArchiveOnADiskThatIsAwayIsRemovedOnceTheDiskIsBack)
{
    const struct {
        const char *name;
        bool emptyFolderInPlace;  // else the folder is missing
        bool byBackup;            // else by the next start
    } cases[] = {
        {"empty mount folder, next start", true, false},
        {"empty mount folder, next backup elsewhere", true, true},
        {"folder missing, next start", false, false},
        {"folder missing, next backup elsewhere", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir disk;
        const QString folder = QDir(disk.path()).filePath("usb");
        const QString away = folder + ".away";
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(backup(folder));
        const QString finished = QDir(folder).filePath("kvarnetdb.zip");
        const QByteArray archive = readFile(finished);
        dm->conn().exec("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID=500");
        killBackupWhileWriting(folder);
        const QString unfinished = QDir(folder).filePath("kvarnetdb.zip.new");
        ASSERT_TRUE(QFile::exists(unfinished));

        const auto next = [&] {
            if (c.byBackup) {
                QTemporaryDir elsewhere;
                ASSERT_TRUE(backup(elsewhere.path()));
            } else {
                dm->disconnect();
                auto other = dir.dataModule();
                EXPECT_EQ(other->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
                other->disconnect();
                dm->connect();
            }
        };
        ASSERT_TRUE(QDir().rename(folder, away));
        if (c.emptyFolderInPlace) {
            ASSERT_TRUE(QDir().mkdir(folder));
        }
        next();
        next();
        EXPECT_TRUE(QFile::exists(QDir(away).filePath("kvarnetdb.zip.new")));
        EXPECT_TRUE(QFile::exists(dir.file("kvarnetdb.zip.unfinished"))) << "the archive away is still named";

        if (c.emptyFolderInPlace) {
            ASSERT_TRUE(QDir().rmdir(folder));
        }
        ASSERT_TRUE(QDir().rename(away, folder));
        next();
        EXPECT_FALSE(QFile::exists(unfinished));
        EXPECT_FALSE(QFile::exists(dir.file("kvarnetdb.zip.unfinished")));
        EXPECT_EQ(readFile(finished), archive);
    }
}

// A backup killed while it wrote into a folder that is then deleted and made anew (the user
// moved "Copy" with the archive begun in it to the waste bin, the chooser made it again, the
// bin was emptied): the new folder is not the one the archive was written into, so the record
// keeps naming the archive, and the starts meanwhile leave the record as it is. Backups into the new folder are made and kept;
// the next unfinished archive there is removed by the next start, and the record then goes.
TEST_F(Backup, AnUnfinishedArchiveInAFolderMadeAnewKeepsItsNameHarmlessly)
{
    const QString folder = QDir(target.path()).filePath("Copy");
    ASSERT_TRUE(QDir().mkdir(folder));
    killBackupWhileWriting(folder);
    const QString unfinished = QDir(folder).filePath("kvarnetdb.zip.new");
    const QString finished = QDir(folder).filePath("kvarnetdb.zip");
    const QString record = dir.file("kvarnetdb.zip.unfinished");
    ASSERT_TRUE(QFile::exists(unfinished));
    const QString bin = folder + ".bin";
    ASSERT_TRUE(QDir().rename(folder, bin));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QDir(bin).removeRecursively());

    const auto identity = [](const QString &path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::pair(ino_t(0), 0L);
        return std::pair(st.st_ino, st.st_mtim.tv_nsec);
    };
    const auto nextStart = [&] {
        dm->disconnect();
        auto other = dir.dataModule();
        EXPECT_EQ(other->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        other->disconnect();
        dm->connect();
    };
    const auto written = identity(record);
    const QByteArray named = readFile(record);
    ASSERT_NE(written.first, ino_t(0));
    nextStart();
    EXPECT_EQ(identity(record), written) << "a start that forgets nothing leaves the record unwritten";
    EXPECT_EQ(readFile(record), named);

    ASSERT_TRUE(backup(folder));
    const QByteArray archive = readFile(finished);
    EXPECT_FALSE(archive.isEmpty());
    EXPECT_FALSE(QFile::exists(unfinished));
    nextStart();
    EXPECT_EQ(readFile(finished), archive);
    EXPECT_EQ(readFile(record), named) << "only the archive of the folder that was deleted is still named";

    killBackupWhileWriting(folder);
    ASSERT_TRUE(QFile::exists(unfinished));
    nextStart();
    EXPECT_FALSE(QFile::exists(unfinished));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(readFile(finished), archive);
}

// A record of unfinished backups that is damaged or was written by someone else makes the
// program remove nothing but an archive of the unfinished backup's own name: no other file, no
// file under such a name that is a folder, and through a link only the link.
TEST_F(Backup, ADamagedRecordOfUnfinishedBackupsRemovesNoOtherFile)
{
    const QDir folder(target.path());
    const QString own = folder.filePath("own.txt");
    const QString finished = folder.filePath("kvarnetdb.zip");
    const auto write = [](const QString &path, const QByteArray &data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    };
    write(own, "the user's own file");
    write(finished, "a finished backup");
    ASSERT_TRUE(folder.mkdir("kvarnetdb.zip.new.d"));
    const QString linked = folder.filePath("kvarnetdb.zip.new.d/kvarnetdb.zip.new");
    ASSERT_TRUE(folder.mkpath("dir/kvarnetdb.zip.new"));
    const QString inFolder = folder.filePath("dir/kvarnetdb.zip.new/inside.txt");
    write(inFolder, "kept");
    ASSERT_TRUE(QFile::link(own, linked));

    const QByteArray path = target.path().toUtf8();
    QByteArray record;
    const QList<QByteArray> lines = {path + "/own.txt", path + "/kvarnetdb.zip", path + "/own.txt%00/kvarnetdb.zip.new",
          path + "/own.txt" + QByteArray(1, '\0') + "/kvarnetdb.zip.new", path + "/dir/kvarnetdb.zip.new",
          path + "/dir/kvarnetdb.zip.new/", path + "/kvarnetdb.zip.new.d/kvarnetdb.zip.new", QByteArray("kvarnetdb.zip.new"),
          path + "/own.txt%0A", QByteArray("\xff\xfe") + QByteArray(1, '\0') + "garbage"};
    for (const QByteArray &line : lines) record += line + '\n';
    dir.writeFile("kvarnetdb.zip.unfinished", record + path.left(path.size() / 2));
    dm->disconnect();
    auto next = dir.dataModule();
    EXPECT_EQ(next->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    next->disconnect();
    dm->connect();

    EXPECT_EQ(readFile(own), "the user's own file");
    EXPECT_EQ(readFile(finished), "a finished backup");
    EXPECT_EQ(readFile(inFolder), "kept");
    EXPECT_FALSE(QFileInfo(linked).isSymLink()) << "the link, the program's own name, is removed";
    ASSERT_TRUE(backup(target.path()));
    EXPECT_EQ(readFile(own), "the user's own file");
    EXPECT_EQ(readFile(inFolder), "kept");
}

}  // namespace
