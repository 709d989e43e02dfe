// Every file the program writes itself, with the disk failing in the middle of it: the disk
// takes part of a write and then refuses the next one (full, or an I/O error), or takes every
// byte and fails the sync. The message names the file and the real cause with the system's own
// text, the file that was there before stays byte for byte, and no file begun is left.

#include "exchange/Backup.h"
#include "exchange/UpdateCheck.h"
#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/DurableFile.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "startup/DataModule.h"
#include "support/FailingDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iterator>

using namespace kv;

namespace {

constexpr long long kHead = 101500;
constexpr long long kBranch = 101501;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

struct Fault {
    const char *name;
    int errnum;
    test::FailingDisk::At at;
    const char *told;  // what follows the file's name in the message
};

const Fault faults[] = {
    {"full after a part", ENOSPC, test::FailingDisk::At::WriteAfterPart,
     ": недостаточно места на диске.\r\nСообщение системы: No space left on device"},
    {"I/O error after a part", EIO, test::FailingDisk::At::WriteAfterPart,
     ": ошибка ввода-вывода: диск неисправен или отключён.\r\nСообщение системы: Input/output error"},
    {"I/O error at the sync", EIO, test::FailingDisk::At::Sync,
     ": ошибка ввода-вывода: диск неисправен или отключён.\r\nСообщение системы: Input/output error"},
};

struct Roads : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    QTemporaryDir out;

    void SetUp() override
    {
        dir.addSamples();
        dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    }
    // The data change, so that a file written again differs from the one before.
    void change() { dm->conn().exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID IN (%1, %2)").arg(kHead).arg(kBranch)); }
    output::OutputSettings settings(durable::FileCalls *calls = nullptr) const
    {
        output::OutputSettings s{form::builtIn(), 1, Settings::defaultArchivePassword(),
                                 QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};
        s.fileCalls = calls;
        return s;
    }
    bool backup(durable::FileCalls &calls = durable::systemCalls())
    {
        return exchange::makeBackup(*dm, out.path(), [&] { dm->connect(); }, calls).done;
    }
    // The database file with every commit in it.
    QByteArray database()
    {
        dm->disconnect();
        const QByteArray bytes = bytesOf(dir.file(files::Database));
        dm->connect();
        return bytes;
    }
};

struct Road {
    const char *name;
    const char *failing;  // the name of the file the disk fails
    // Writes the file once as it was before; returns the file that must stay as it was.
    std::function<QString(Roads &)> before;
    // Writes it again through the disk given.
    std::function<void(Roads &, durable::FileCalls &)> again;
    // What the message says failed, given the file that must stay.
    std::function<QString(Roads &, const QString &)> what;
};

const QString CannotWrite = QStringLiteral("Не удалось записать файл ");
const QString NoOutputFile = QStringLiteral("Выходной файл не сформирован: не удалось записать файл ");

QString backupArchive(Roads &t)
{
    EXPECT_TRUE(t.backup());
    return QDir(t.out.path()).filePath(exchange::BackupArchiveName);
}

const Road roads[] = {
    {"the backup archive", "kvarnetdb.zip.new", backupArchive,
     [](Roads &t, durable::FileCalls &disk) { t.backup(disk); },
     [](Roads &, const QString &archive) { return CannotWrite + archive; }},
    {"the record of unfinished backups", "kvarnetdb.zip.unfinished", backupArchive,
     [](Roads &t, durable::FileCalls &disk) { t.backup(disk); },
     [](Roads &t, const QString &) { return CannotWrite + t.dir.file(files::UnfinishedBackupRecord); }},
    {"the restore's copy", "kvarnetdb.restore.mdb",
     [](Roads &t) {
         backupArchive(t);
         t.change();
         t.database();
         return t.dir.file(files::Database);
     },
     [](Roads &t, durable::FileCalls &disk) {
         const QString archive = QDir(t.out.path()).filePath(exchange::BackupArchiveName);
         exchange::restoreBackup(*t.dm, form::builtIn().id, [&](const QString &, const QString &, const QString &) { return archive; },
                                 [&] { t.dm->connect(); }, {}, disk);
     },
     [](Roads &t, const QString &) { return CannotWrite + t.dir.file(files::RestoreTrial); }},
    {"the ministry file", "_za",
     [](Roads &t) {
         const QString name = output::writeMinistryFile(t.dm->conn(), t.settings(), t.out.path(), kHead, false);
         return QDir(t.out.path()).filePath(name + ".zip");
     },
     [](Roads &t, durable::FileCalls &disk) { output::writeMinistryFile(t.dm->conn(), t.settings(&disk), t.out.path(), kHead, false); },
     [](Roads &, const QString &file) { return NoOutputFile + file; }},
    {"the branch file", "kvarnetdbf.zip",
     [](Roads &t) {
         output::writeBranchFile(t.dm->conn(), t.settings(), t.out.path(), kBranch);
         return QDir(t.out.path()).filePath("kvarnetdbf.zip");
     },
     [](Roads &t, durable::FileCalls &disk) { output::writeBranchFile(t.dm->conn(), t.settings(&disk), t.out.path(), kBranch); },
     [](Roads &, const QString &file) { return NoOutputFile + file; }},
    // The update check writes it so when the user accepts an update.
    {"the hand-over file", "Updateinfo.zip",
     [](Roads &t) {
         const QString path = t.dir.file(exchange::UpdateInfoArchiveName);
         archive::write(path, {{"Updateinfo.xml", "<Info>1</Info>"}}, Settings::defaultArchivePassword());
         return path;
     },
     [](Roads &t, durable::FileCalls &disk) {
         archive::write(t.dir.file(exchange::UpdateInfoArchiveName), {{"Updateinfo.xml", "<Info>2</Info>"}},
                        Settings::defaultArchivePassword(), disk);
     },
     [](Roads &, const QString &file) { return CannotWrite + file; }},
};

struct FileWriteFailure : Roads, testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(FileWriteFailure, NamesTheRealCauseAndKeepsTheEarlierFile)
{
    const Road &road = roads[std::get<0>(GetParam())];
    const Fault &fault = faults[std::get<1>(GetParam())];
    SCOPED_TRACE(testing::Message() << road.name << ", " << fault.name);
    const QString earlier = road.before(*this);
    ASSERT_FALSE(HasFatalFailure());
    change();
    const QByteArray earlierBytes = earlier == dir.file(files::Database) ? database() : bytesOf(earlier);
    ASSERT_FALSE(earlierBytes.isEmpty());
    const QStringList outBefore = filesIn(out.path());

    const QStringList beside = filesIn(dir.path());

    test::FailingDisk disk(road.failing, fault.errnum, fault.at);
    try {
        road.again(*this, disk);
        ADD_FAILURE() << "the write went through a failing disk";
    } catch (const Failure &e) {
        EXPECT_EQ(e.message(), road.what(*this, earlier) + QString::fromUtf8(fault.told));
    }
    EXPECT_GT(disk.refused(), 0) << "the disk was not asked";
    if (earlier == dir.file(files::Database)) {
        EXPECT_EQ(database(), earlierBytes) << "the database changed";
        EXPECT_FALSE(QFile::exists(dir.file(files::RestoreTrial)));
    } else {
        EXPECT_EQ(bytesOf(earlier), earlierBytes) << "the earlier file changed";
    }
    EXPECT_EQ(filesIn(out.path()), outBefore) << "a file begun was left";
    EXPECT_EQ(filesIn(dir.path()), beside) << "a file begun was left beside the program";
}

INSTANTIATE_TEST_SUITE_P(RoadsAndFaults, FileWriteFailure,
                         testing::Combine(testing::Range(size_t(0), std::size(roads)), testing::Range(size_t(0), std::size(faults))),
                         [](const testing::TestParamInfo<std::tuple<size_t, size_t>> &info) {
                             std::string name = std::string(roads[std::get<0>(info.param)].name) + "_" +
                                                faults[std::get<1>(info.param)].name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
