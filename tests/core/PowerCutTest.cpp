// A power failure at any moment of a command that writes leaves a database that opens whole and
// holds the state before the command or the one after it, never a part of it; once the command
// has returned, its state is on the disk.

#include "exchange/Backup.h"
#include "exchange/BranchMerge.h"
#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/DurableFile.h"
#include "platform/Settings.h"
#include "support/PowerCut.h"
#include "support/TestSupport.h"
#include "workspace/EditSession.h"
#include "workspace/Session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace kv;

namespace {

constexpr long long kHead = 101500;
constexpr long long kBranch = 101501;
constexpr long long kOther = 101502;
constexpr long long kEntry = 10047;  // an entry of the book of section 2.4.1's first free-row sub-page

// The rows of the tables the commands write, as one digest.
QByteArray stateOf(db::Connection &conn)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const char *table : {"T_INSTITUTION", "T_DATA", "T_LIST_UCH"}) {
        db::Statement rows(conn, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        hash.addData(table);
        while (rows.next()) {
            for (int i = 0; i < rows.columnCount(); ++i) {
                hash.addData(rows.storage(i) == db::Statement::Storage::Null ? QByteArrayView("\x01") : rows.utf8(i));
                hash.addData(QByteArrayView("\x02", 1));
            }
            hash.addData(QByteArrayView("\x03", 1));
        }
    }
    return hash.result();
}

int rowOf(DataSet &d, const QString &field, long long value)
{
    for (int r = 0; r < d.rowCount(); ++r)
        if (d.value(r, field).toInt64() == value) return r;
    return -1;
}

struct PowerCutTest : testing::Test {
    test::Told dialogs;
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<Session> session;
    // The disk a command writes its own files on: the one whose power fails while a command runs
    // in survivesPowerCuts().
    durable::FileCalls *disk = &durable::systemCalls();

    void SetUp() override { dir.addSamples(); }

    void startWorkspace()
    {
        dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        session = std::make_unique<Session>(*dm);
        session->workspace().formId = form::builtIn().id;
        activate();
    }
    // Connects the workspace and binds the page.
    void bind(int section, int subPage)
    {
        activate();
        session->edits().bind(session->current(), section, subPage, 0);
    }
    void activate()
    {
        session->activate(true);
        ASSERT_TRUE(session->selectInstitution(kOther));
    }
    EditSession &edits() { return session->edits(); }

    QByteArray stored() { return stateOf(*test::openDatabase(dir)); }

    // Runs the command on a disk whose power can fail, the database closed before and after it,
    // and opens the database as a power failure before each sync would leave it, and as one
    // after the command would. The command calls `done` each time a step of it has returned,
    // its changes reported saved: a power failure leaves the state of the last step done or of
    // the one under way, and the last step's once the command has ended.
    void survivesPowerCuts(const std::function<void(const std::function<void()> &done)> &command)
    {
        dm->disconnect();
        std::vector<QByteArray> states{stored()};
        std::vector<size_t> stepEnds;  // the cuts before the end of each step
        std::vector<test::PowerCut::Cut> cuts;
        {
            test::PowerCut power(dir.path(), {QStringLiteral("kvarnetdb.*")});
            disk = &power.calls();
            command([&] {
                stepEnds.push_back(power.cuts().size());
                states.push_back(stored());
            });
            dm->disconnect();
            disk = &durable::systemCalls();
            cuts = power.cuts();
            cuts.push_back(power.now());
        }
        ASSERT_EQ(stored(), states.back());
        ASSERT_GE(states.size(), 2u);
        for (size_t k = 1; k < states.size(); ++k) ASSERT_NE(states[k - 1], states[k]) << "step " << k << " changed nothing";
        ASSERT_GT(stepEnds.front(), 0u) << "the first step synced nothing";
        for (size_t i = 0; i < cuts.size(); ++i) {
            const test::PowerCut::Cut &cut = cuts[i];
            SCOPED_TRACE(testing::Message() << "power cut " << i << " of " << cuts.size() << ", before the sync of "
                                            << cut.syncing.toStdString() << " after " << cut.syncsBefore << " syncs");
            QTemporaryDir left;
            cut.writeTo(left.path());
            db::Connection conn;
            ASSERT_NO_THROW(conn.open(left.filePath(files::Database), Settings::defaultDatabaseKey()));
            ASSERT_EQ(conn.scalar("PRAGMA integrity_check").toString(), "ok");
            const QByteArray state = stateOf(conn);
            const size_t stepsDone = size_t(std::count_if(stepEnds.begin(), stepEnds.end(), [&](size_t end) { return end <= i; }));
            const bool last = state == states[stepsDone];
            const bool next = stepsDone + 1 < states.size() && state == states[stepsDone + 1];
            EXPECT_TRUE(last || next) << "neither the state of the " << stepsDone << " steps done nor of the one under way";
        }
    }
};

TEST_F(PowerCutTest, PostingAFixedRowOrAFreeRowWithItsTotals)
{
    startWorkspace();
    // A free row of section 2.4.1 under row 1, whose totals follow it.
    bind(26, 0);
    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    struct Case {
        const char *what;
        int section, subPage;
        QString key;
        long long keyValue;
    };
    for (const Case &c : {Case{"a fixed row", 1, -1, "ID_ROW", 1}, Case{"a free row", 26, 0, "DIC_VAL", kEntry}}) {
        SCOPED_TRACE(c.what);
        bind(c.section, c.subPage);
        survivesPowerCuts([&](const std::function<void()> &done) {
            bind(c.section, c.subPage);
            DataSet &rows = c.section == 26 ? edits().freeRows() : edits().fixedRows();
            const int row = rowOf(rows, c.key, c.keyValue);
            ASSERT_GE(row, 0);
            rows.setValue(row, rows.fieldIndex("GR3"), rows.value(row, "GR3").toDouble() + 7);
            edits().postPending();
            done();
        });
    }
}

TEST_F(PowerCutTest, AddingAFreeRow)
{
    startWorkspace();
    bind(26, 0);
    survivesPowerCuts([&](const std::function<void()> &done) {
        bind(26, 0);
        ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
        done();
    });
}

TEST_F(PowerCutTest, MergingABranchFile)
{
    startWorkspace();
    QTemporaryDir out;
    const output::OutputSettings settings{form::builtIn(), 1, Settings::defaultArchivePassword(),
                                          QDateTime::currentDateTime()};
    output::writeBranchFile(dm->conn(), settings, out.path(), kBranch);
    const QString archive = out.filePath(exchange::BranchArchiveName);
    // The head's copy of the branch is older: every value, and the name, differ.
    dm->conn().exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID = %1").arg(kBranch));
    dm->conn().exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = 'Старое имя' WHERE ID = %1").arg(kBranch));
    survivesPowerCuts([&](const std::function<void()> &done) {
        // The window merges through a connection of its own while the workspace keeps its own.
        activate();
        const auto conn = test::openDatabase(dir);
        const exchange::BranchFile file = exchange::readBranchArchive(*conn, archive, Settings::defaultArchivePassword(),
                                                                      form::builtIn().codeTemplate(),
                                                                      Settings::defaultArchiveEntryLimit());
        ASSERT_EQ(file.institutions.size(), 1u);
        exchange::replaceBranch(*conn, file, file.institutions.front(), kBranch, kHead, form::builtIn().id);
        done();
        conn->close();
    });
}

TEST_F(PowerCutTest, RestoringABackup)
{
    startWorkspace();
    // A backup made by an older copy of the program, whose database kept a rollback journal:
    // the restore's test of the copy switches it to the log.
    QTemporaryDir target;
    ASSERT_TRUE(exchange::makeBackup(*dm, target.path(), [&] { activate(); }).done);
    const QString archive = QDir(target.path()).filePath(exchange::BackupArchiveName);
    const QString password = Settings::defaultArchivePassword();
    {
        const QString older = target.filePath("older.mdb");
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive::read(archive, exchange::BackupEntryName, password, Settings::defaultArchiveEntryLimit()).data);
        file.close();
        db::Connection conn;
        conn.open(older, Settings::defaultDatabaseKey());
        conn.execScript("PRAGMA journal_mode = DELETE;");
        conn.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        archive::write(archive, {{exchange::BackupEntryName, file.readAll()}}, password);
    }
    survivesPowerCuts([&](const std::function<void()> &done) {
        // The last value saved before the restore is in the log when it begins.
        activate();
        dm->conn().exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID = %1").arg(kOther));
        done();
        dialogs.fileNames.push_back(archive);
        const exchange::BackupOutcome outcome =
            exchange::restoreBackup(*dm, form::builtIn().id, dialogs.chooseFile(), [&] { activate(); }, {}, *disk);
        ASSERT_TRUE(outcome.done);
        done();
    });
}

// A backup that replaces an older archive: a power failure before the command says it is done
// leaves the older archive or the new one, whole, and the database whole with the data it had;
// every one after it (the database closed afterwards or not) leaves the new archive.
TEST_F(PowerCutTest, MakingABackup)
{
    startWorkspace();
    const QString copy = dir.path() + QStringLiteral("/Copy");
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(exchange::makeBackup(*dm, copy, [&] { activate(); }).done);
    const QString archive = QDir(copy).filePath(exchange::BackupArchiveName);
    QFile older(archive);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    const QByteArray olderBytes = older.readAll();
    older.close();
    dm->conn().exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID = %1").arg(kOther));
    dm->disconnect();
    const QByteArray state = stored();

    std::vector<test::PowerCut::Cut> cuts;
    size_t doneAt = 0;  // the first cut after the command says it is done
    {
        test::PowerCut power(dir.path(), {QStringLiteral("kvarnetdb.*")}, {QStringLiteral("Copy")});
        const exchange::BackupOutcome outcome = exchange::makeBackup(*dm, copy, [&] { activate(); }, power.calls());
        ASSERT_TRUE(outcome.done);
        doneAt = power.cuts().size();
        const test::PowerCut::Cut done = power.now();
        dm->disconnect();
        cuts = power.cuts();
        cuts.insert(cuts.begin() + std::ptrdiff_t(doneAt), done);
        cuts.push_back(power.now());
    }
    QFile fresh(archive);
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QByteArray newBytes = fresh.readAll();
    ASSERT_NE(newBytes, olderBytes);
    ASSERT_FALSE(cuts.empty());
    const QString name = QStringLiteral("Copy/") + exchange::BackupArchiveName;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const test::PowerCut::Cut &cut = cuts[i];
        SCOPED_TRACE(testing::Message() << "power cut " << i << " of " << cuts.size() << ", before the sync of "
                                        << cut.syncing.toStdString());
        ASSERT_TRUE(cut.files.count(name)) << "no archive";
        if (i >= doneAt)
            EXPECT_TRUE(cut.files.at(name) == newBytes) << "the archive of the backup said done is not on the disk";
        else
            EXPECT_TRUE(cut.files.at(name) == olderBytes || cut.files.at(name) == newBytes)
                << "the archive is neither the older nor the new one";
        QTemporaryDir left;
        cut.writeTo(left.path());
        db::Connection conn;
        ASSERT_NO_THROW(conn.open(left.filePath(files::Database), Settings::defaultDatabaseKey()));
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(stateOf(conn), state);
    }
    ASSERT_GT(doneAt, 0u) << "the backup synced nothing";
}

TEST_F(PowerCutTest, TheFirstStartsImport)
{
    dm = dir.dataModule();
    survivesPowerCuts([&](const std::function<void()> &done) {
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        done();
    });
}

}  // namespace

// The disk of these tests: a commit that the engine did not sync is not there after the cut,
// one it synced is.
TEST(PowerCutDisk, WhatWasNotSyncedIsLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(files::Database);
    {
        db::Connection c;
        c.create(path, Settings::defaultDatabaseKey());
        c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    }
    std::optional<test::PowerCut::Cut> cut;
    {
        test::PowerCut power(dir.path(), {QStringLiteral("kvarnetdb.*")});
        db::Connection c;
        c.open(path, Settings::defaultDatabaseKey());
        c.exec("INSERT INTO T (ID) VALUES (1)");
        EXPECT_FALSE(power.cuts().empty());
        c.execScript("PRAGMA synchronous = OFF;");
        c.exec("INSERT INTO T (ID) VALUES (2)");
        cut = power.now();
        c.close();
    }
    QTemporaryDir left;
    cut->writeTo(left.path());
    db::Connection c;
    c.open(left.filePath(files::Database), Settings::defaultDatabaseKey());
    EXPECT_EQ(c.scalar("SELECT group_concat(ID) FROM T").toString(), "1");
}
