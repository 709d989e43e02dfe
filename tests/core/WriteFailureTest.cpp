// Every road that writes the database, with one of its writes failing, for each of its writes in
// turn: either the disk fills at that write (it and every later one fail, until space returns)
// or that one write fails with an I/O error. After each failure the value is stored or still
// pending, the message names the real cause, and the database is whole and holds the state
// before the road or the state after it; once the disk takes writes again, doing what the user
// does next (saving again, repeating the command) gives the state after the road. Writes are
// counted whatever file the engine writes: the database, its log, a journal.

#include "exchange/Backup.h"
#include "exchange/BranchMerge.h"
#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "startup/DataModule.h"
#include "support/TestSupport.h"
#include "support/WriteHookVfs.h"
#include "workspace/EditSession.h"
#include "workspace/Session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kv;

namespace {

constexpr long long kHead = 101500;
constexpr long long kBranch = 101502;
constexpr long long kEntry = 10047;    // an entry of the book of section 2.4.1's first free-row sub-page
constexpr long long kAdded = 10942;    // another entry of that book
const QString kTemplateCode = QStringLiteral("6666670_2022");

// The engine's file system with its writes counted from 1; from write `failing` on, each write
// fails with `code` (a full disk) or, when `once`, that write alone does.
class FailingWrites {
public:
    FailingWrites() : m_vfs([this](bool) { return write(); }) {}

    void failAt(long long write, int code, bool once)
    {
        m_code = code;
        m_once = once;
        m_writes = 0;
        m_failing = write;
    }
    void count() { failAt(0, SQLITE_OK, false); }
    // Writes pass again; the count goes on.
    void stop() { m_failing = 0; }
    long long writes() const { return m_writes; }

private:
    int write()
    {
        const long long n = ++m_writes;
        if (m_failing == 0 || n < m_failing || (m_once && n > m_failing)) return SQLITE_OK;
        return m_code;
    }

    std::atomic<long long> m_writes{0};
    std::atomic<long long> m_failing{0};
    std::atomic<int> m_code{SQLITE_OK};
    std::atomic<bool> m_once{false};
    test::WriteHookVfs m_vfs;  // last: it calls the members above
};

// What the roads may change, as a digest: the organisations, the founders, the number of report
// rows and every row of the branch.
std::string stateOf(db::Connection &conn)
{
    QStringList all;
    for (const QString &sql : {QStringLiteral("SELECT * FROM T_INSTITUTION ORDER BY ID"),
                               QStringLiteral("SELECT * FROM T_LIST_UCH ORDER BY REC"), QStringLiteral("SELECT count(*) FROM T_DATA"),
                               QStringLiteral("SELECT * FROM T_DATA WHERE ID = %1 ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, "
                                              "DIC_VAL").arg(kBranch)}) {
        for (const db::Row &r : conn.select(sql)) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i) cells << (r[i].isNull() ? QStringLiteral("<null>") : r[i].toString());
            all << cells.join(QLatin1Char('|'));
        }
        all << QStringLiteral("--");
    }
    return QCryptographicHash::hash(all.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
}

int rowOf(const DataSet &d, const char *field, const db::Value &value)
{
    for (int r = 0; r < d.rowCount(); ++r)
        if (d.value(r, QString::fromLatin1(field)) == value) return r;
    return -1;
}

// A program folder holding a copy of the database the roads start from (none: the database as
// built, without organisations), with the workspace open on it: the branch current, nothing
// bound.
struct Work {
    test::ProgramDir dir{false};
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<Session> session;
    std::unique_ptr<db::Connection> mergeConn;  // the merge window's own connection
    std::vector<QString> refused;               // what saving all pending told and dropped

    explicit Work(const QString &database, bool open = true)
    {
        EXPECT_TRUE(QFile::copy(database.isEmpty() ? QStringLiteral(KV_PRISTINE_DB) : database, dir.file(files::Database)));
        QFile::setPermissions(dir.file(files::Database), QFile::ReadOwner | QFile::WriteOwner);
        dm = dir.dataModule();
        if (!open) return;
        EXPECT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        session = std::make_unique<Session>(*dm);
        session->workspace().formId = form::builtIn().id;
        session->workspace().codeTemplate = kTemplateCode;
        activate();
        // A page cache of a few pages: the pages a road changes reach the files before its
        // commit, as those of a large transaction do, whatever the journal; so a failed write
        // can also end a transaction half done.
        dm->conn().exec(QStringLiteral("PRAGMA cache_size = 10"));
    }
    void activate()
    {
        session->activate(false);
        EXPECT_TRUE(session->selectInstitution(kBranch));
    }
    EditSession &edits() { return session->edits(); }
    void bind(int section, int subPage) { edits().bind(session->current(), section, subPage, 0); }
    void saveAll()
    {
        edits().saveAllPending(true, [this](std::exception_ptr e) { refused.push_back(errorMessage(e)); });
    }
};

// What the roads start from, made once: the shipped sample imported, a free row under section
// 2.4.1's row 1, a founder of the head organisation, a backup of that database, and the branch
// file of 101502 as it was then; afterwards the branch's rows changed, so that merging the file
// changes them back.
struct Start {
    QTemporaryDir folder;
    QString database;
    QString backup;
    exchange::BranchFile branchFile;
    QByteArray smallInstitutions;  // a first start's inputs, of few rows
    QByteArray smallData;

    Start()
    {
        test::ProgramDir dir;
        dir.addSamples();
        auto dm = dir.dataModule();
        EXPECT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        {
            Session session(*dm);
            session.workspace().formId = form::builtIn().id;
            session.activate(false);
            EXPECT_TRUE(session.selectInstitution(kBranch));
            EditSession &edits = session.edits();
            edits.bind(session.current(), 26, 0, 0);
            EXPECT_EQ(edits.appendFreeRow(kEntry), refbooks::AppendResult::Added);
            edits.postPending();
            edits.founders().insertRow({{QStringLiteral("ID"), kHead}});
            edits.founders().setValue(0, edits.founders().fieldIndex(QStringLiteral("POST")), QStringLiteral("Казань"));
            edits.founders().post();
        }
        const output::OutputSettings settings{form::builtIn(), 1, Settings::defaultArchivePassword(),
                                              QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};
        branchFile = exchange::parseBranchXml(dm->conn(), output::branchDocument(dm->conn(), settings, kBranch).xml,
                                              kTemplateCode);
        const QString copy = folder.filePath(QStringLiteral("Copy"));
        QDir().mkpath(copy);
        EXPECT_TRUE(exchange::makeBackup(*dm, copy, [&] { dm->connect(); }).done);
        backup = QDir(copy).filePath(exchange::BackupArchiveName);
        dm->conn().exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID = :ID AND ID_SECTION IN (1, 2, 3)"),
                        {{QStringLiteral(":ID"), kBranch}});
        dm->conn().exec(QStringLiteral("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = 4"), {{QStringLiteral(":ID"), kBranch}});
        dm->conn().exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = 'Филиал до объединения' WHERE ID = :ID"),
                        {{QStringLiteral(":ID"), kBranch}});
        dm.reset();
        database = folder.filePath(files::Database);
        EXPECT_TRUE(QFile::copy(dir.file(files::Database), database));

        // The organisations of the sample, with some of their rows.
        QFile list(QStringLiteral(KV_SAMPLES_DIR "/InfoScriptGenerate.xml"));
        EXPECT_TRUE(list.open(QIODevice::ReadOnly));
        smallInstitutions = list.readAll();
        QByteArray rows = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
        for (int i = 0; i < 60; ++i)
            rows += QStringLiteral("<T_DATA><ID>%1</ID><ID_FORM>670</ID_FORM><ID_VO>0</ID_VO><ID_SECTION>%2</ID_SECTION>"
                                   "<ID_ROW>%3</ID_ROW><DIC_VAL>0</DIC_VAL><GR3>%4</GR3></T_DATA>\n")
                        .arg(kHead + i % 3)
                        .arg(1 + i / 6)
                        .arg(1 + i % 2)
                        .arg(i + 1)
                        .toUtf8();
        rows += "</dataroot>\n";
        smallData = archive::pack({{QStringLiteral("Export_Data.xml"), rows}}, Settings::defaultArchivePassword());
    }
};

Start &start()
{
    static Start s;
    return s;
}

struct Road {
    const char *name;
    // The edit the road saves, made with the disk writable.
    std::function<void(Work &)> prepare;
    // The road itself.
    std::function<void(Work &)> run;
    // What the user does next, once the disk takes writes again: with what the road kept, it
    // reaches the state after the road.
    std::function<void(Work &)> next;
    // Its failures are failures of the environment (kv::Failure::fromEnvironment); the first
    // start's are told as a failed connection.
    bool environmental = true;
    // The road starts the program on an empty database.
    bool firstStart = false;
};

// Types the value into column 3 of the free row of section 2.4.1's first free-row sub-page.
void typeFreeRow(Work &w, double value)
{
    w.bind(26, 0);
    DataSet &free = w.edits().freeRows();
    free.setValue(rowOf(free, "DIC_VAL", kEntry), free.fieldIndex(QStringLiteral("GR3")), value);
}

// Types a new address of the first founder.
void typeFounder(Work &w)
{
    DataSet &founders = w.edits().founders();
    ASSERT_GT(founders.rowCount(), 0);
    founders.setValue(0, founders.fieldIndex(QStringLiteral("POST")), QStringLiteral("Набережные Челны"));
}

exchange::BackupOutcome restore(Work &w)
{
    test::Told told;
    told.fileNames.push_back(start().backup);
    return exchange::restoreBackup(*w.dm, form::builtIn().id, told.chooseFile(), [&w] { w.activate(); });
}

void startProgram(Work &w)
{
    w.dm = w.dir.dataModule();
    w.dm->start([](DataModule::StartWindow) {});
}

const Road roads[] = {
    {"FixedRowPosted",
     [](Work &w) {
         w.bind(1, -1);
         DataSet &fixed = w.edits().fixedRows();
         fixed.setValue(rowOf(fixed, "ID_ROW", 1), fixed.fieldIndex(QStringLiteral("GR3")), 4321.0);
     },
     [](Work &w) { w.edits().postPending(); }, [](Work &w) { w.edits().postPending(); }},
    {"AppendixRowPosted",
     [](Work &w) {
         w.bind(2, -1);
         DataSet &appendix = w.edits().appendixRows();
         ASSERT_GT(appendix.rowCount(), 0);
         appendix.setValue(0, appendix.fieldIndex(QStringLiteral("GR3")), 4321.0);
     },
     [](Work &w) { w.edits().postPending(); }, [](Work &w) { w.edits().postPending(); }},
    {"FreeRowTypedAndPosted", [](Work &w) { typeFreeRow(w, 7); }, [](Work &w) { w.edits().postPending(); },
     [](Work &w) { w.edits().postPending(); }},
    {"FreeRowAdded", [](Work &w) { w.bind(26, 0); },
     [](Work &w) {
         if (w.edits().appendFreeRow(kAdded) != refbooks::AppendResult::Added) throw Failure(QStringLiteral("not added"));
     },
     [](Work &w) {
         if (rowOf(w.edits().freeRows(), "DIC_VAL", kAdded) < 0) w.edits().appendFreeRow(kAdded);
         w.edits().postPending();
     }},
    {"FounderTypedAndPosted",
     [](Work &w) {
         w.bind(4, 0);
         typeFounder(w);
     },
     [](Work &w) { w.edits().postPending(); }, [](Work &w) { w.edits().postPending(); }},
    {"FounderAdded", [](Work &w) { w.bind(4, 0); },
     [](Work &w) { w.edits().founders().insertRow({{QStringLiteral("ID"), kHead}}); },
     [](Work &w) {
         if (w.edits().founders().rowCount() < 2) w.edits().founders().insertRow({{QStringLiteral("ID"), kHead}});
     }},
    // The page change saves whatever is pending, the free rows with their total rows and the
    // founders among it.
    {"PageChangeSavesAFreeRow", [](Work &w) { typeFreeRow(w, 9); }, [](Work &w) { w.saveAll(); },
     [](Work &w) { w.saveAll(); }},
    {"PageChangeSavesAFounder",
     [](Work &w) {
         w.bind(4, 0);
         typeFounder(w);
     },
     [](Work &w) { w.saveAll(); }, [](Work &w) { w.saveAll(); }},
    {"TotalRowsRecomputed",
     [](Work &w) {
         w.bind(26, 0);
         // Another copy of the program leaves a total row wrong.
         test::openDatabase(w.dir)->exec(
             QStringLiteral("UPDATE T_DATA SET GR3 = 12345 WHERE ID = :ID AND ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL = 0"),
             {{QStringLiteral(":ID"), kBranch}});
     },
     [](Work &w) { w.edits().postPending(); }, [](Work &w) { w.edits().postPending(); }},
    {"BranchFileMerged",
     [](Work &w) {
         w.mergeConn = std::make_unique<db::Connection>();
         w.mergeConn->open(w.dir.file(files::Database), Settings::defaultDatabaseKey());
     },
     [](Work &w) {
         const exchange::BranchFile &file = start().branchFile;
         exchange::replaceBranch(*w.mergeConn, file, file.institutions.front(), kBranch, kHead, form::builtIn().id);
     },
     [](Work &w) {
         const exchange::BranchFile &file = start().branchFile;
         exchange::replaceBranch(*w.mergeConn, file, file.institutions.front(), kBranch, kHead, form::builtIn().id);
     }},
    // The workspace's last commit is still in the database's log when the restore begins.
    {"BackupRestored",
     [](Work &w) {
         w.dm->conn().exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = 'Филиал перед восстановлением' WHERE ID = :ID"),
                           {{QStringLiteral(":ID"), kBranch}});
     },
     [](Work &w) {
         const std::string replaced = stateOf(*test::openDatabase(w.dir));
         const exchange::BackupOutcome outcome = restore(w);
         if (!outcome.done) {
             QStringList told;
             for (const Notice &n : outcome.notices) told << n.text;
             throw Failure(told.join(QLatin1Char('\n')));
         }
         // The database replaced is kept as it was, its last commit included.
         db::Connection previous;
         previous.open(w.dir.file(exchange::PreviousDatabaseName), Settings::defaultDatabaseKey());
         if (stateOf(previous) != replaced) throw Failure(QStringLiteral("the previous database is not the one replaced"));
     },
     // Restored again: the same backup gives the same state, whatever came of the first try.
     [](Work &w) { restore(w); },
     // A copy that cannot be tried is told as a failed connection to it.
     false},
    {"FirstStartImport",
     [](Work &w) {
         w.dir.writeFile(files::InstitutionList, start().smallInstitutions);
         w.dir.writeFile(files::DataArchive, start().smallData);
     },
     [](Work &w) { startProgram(w); }, [](Work &w) { startProgram(w); }, false, true},
};

class WriteFailure : public testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(WriteFailure, AtEachWriteTheValueIsKeptTheCauseNamedAndTheDatabaseWhole)
{
    const Road &road = roads[GetParam()];
    const QString database = road.firstStart ? QString() : start().database;
    FailingWrites disk;

    // The road without a failure: its writes, and the states before and after it.
    std::string before, after;
    long long writes = 0;
    {
        Work w(database, !road.firstStart);
        road.prepare(w);
        before = stateOf(*test::openDatabase(w.dir));
        disk.count();
        road.run(w);
        writes = disk.writes();
        after = stateOf(*test::openDatabase(w.dir));
        road.next(w);
        EXPECT_EQ(stateOf(*test::openDatabase(w.dir)), after) << "what the user does next changes nothing more";
    }
    ASSERT_NE(before, after);
    ASSERT_GT(writes, 0);

    struct Failing {
        int code;
        bool once;
    };
    for (const Failing failing : {Failing{SQLITE_FULL, false}, Failing{SQLITE_IOERR_WRITE, true}}) {
        for (long long k = 1; k <= writes; ++k) {
            SCOPED_TRACE(testing::Message() << (failing.once ? "I/O error at write " : "disk full from write ") << k << " of "
                                            << writes);
            Work w(database, !road.firstStart);
            road.prepare(w);
            disk.failAt(k, failing.code, failing.once);
            std::optional<QString> message;
            bool environmental = false;
            try {
                road.run(w);
            } catch (const Failure &e) {
                message = e.message();
                environmental = e.fromEnvironment();
            }
            disk.stop();
            // The reason of the engine's result code in the program's words.
            const QString reason = db::engineReason(failing.code);
            if (message) {
                EXPECT_TRUE(message->contains(reason)) << message->toStdString();
                EXPECT_TRUE(environmental || !road.environmental) << message->toStdString();
            }
            for (const QString &told : w.refused) EXPECT_TRUE(told.contains(reason)) << told.toStdString();
            if (road.firstStart) w.dm.reset();  // the program ends after a failed start
            {
                auto check = test::openDatabase(w.dir);
                EXPECT_EQ(check->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
                const std::string now = stateOf(*check);
                EXPECT_TRUE(now == before || now == after) << "neither the state before the road nor after it";
                EXPECT_TRUE(message || !w.refused.empty() || now == after) << "a failure no one was told about";
            }
            road.next(w);
            const bool open = w.dm && w.dm->conn().isOpen();
            EXPECT_EQ(stateOf(open ? w.dm->conn() : *test::openDatabase(w.dir)), after) << "something typed was lost";
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, WriteFailure, testing::Range(size_t(0), std::size(roads)),
                         [](const testing::TestParamInfo<size_t> &info) { return std::string(roads[info.param].name); });
