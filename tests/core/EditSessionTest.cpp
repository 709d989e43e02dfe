// A page's whole edit without a window: bind a section for an organisation, type into its
// rows, save them in the page's order with the total rows they change, and settle what another
// copy of the program saved meanwhile.

#include "exchange/Backup.h"
#include "model/Form.h"
#include "model/Report.h"
#include "startup/DataModule.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"
#include "workspace/EditSession.h"
#include "workspace/Session.h"

#include <QDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <vector>

using namespace kv;

namespace {

constexpr long long kOther = 101502;
constexpr long long kEntry = 10047;  // an entry of the book of section 2.4.1's first free-row sub-page

struct EditSessionTest : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<Session> session;

    void SetUp() override
    {
        dir.addSamples();
        dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        session = std::make_unique<Session>(*dm);
        session->workspace().formId = form::builtIn().id;
        session->activate(false);
        ASSERT_TRUE(session->selectInstitution(kOther));
    }

    EditSession &edits() { return session->edits(); }
    void bind(int section, int subPage, uint8_t studyForm = 0) { edits().bind(session->current(), section, subPage, studyForm); }
    db::Value stored(const QString &sql) { return test::openDatabase(dir)->scalar(sql, {{":ID", kOther}}); }
    // Column GR<column> of a fixed row of the organisation in form of study 0.
    double fixedValue(int section, int row, int column)
    {
        return stored(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                     "ID_SECTION = %2 AND ID_ROW = %3 AND DIC_VAL = 0")
                          .arg(column)
                          .arg(section)
                          .arg(row))
            .toDouble();
    }
    // Types 77 into GR3 of the first appendix row of a section's totals sub-page and posts:
    // whether it reached T_DATA; the edit stays pending when it did not.
    bool appendixRowsSaved(int section)
    {
        bind(section, 3);
        DataSet &appendix = edits().appendixRows();
        EXPECT_GT(appendix.rowCount(), 0);
        if (appendix.rowCount() == 0) return false;
        appendix.setValue(0, appendix.fieldIndex("GR3"), 77.0);
        edits().postPending();
        const bool saved = fixedValue(section, appendix.value(0, "ID_ROW").toInt(), 3) == 77.0;
        EXPECT_EQ(appendix.isModified(), !saved);
        appendix.cancel();
        return saved;
    }
    static int rowOf(const DataSet &d, const char *field, long long value)
    {
        for (int r = 0; r < d.rowCount(); ++r)
            if (d.value(r, QString::fromLatin1(field)).toInt64() == value) return r;
        return -1;
    }
};

}  // namespace

TEST_F(EditSessionTest, AFreeRowTypedAndPostedShowsInItsTotalRows)
{
    // Section 2.4.1: sub-page 0 holds the free rows under row 1, sub-page 3 the total rows.
    bind(26, 0);
    EXPECT_EQ(edits().rows(), PageRows::FreeRows);
    ASSERT_NE(edits().freeSubPage(), nullptr);
    EXPECT_EQ(edits().freeSubPage()->row, 1);
    EXPECT_EQ(session->workspace().studyForm, 0);

    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    EXPECT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Duplicate);
    DataSet &free = edits().freeRows();
    const int row = rowOf(free, "DIC_VAL", kEntry);
    ASSERT_GE(row, 0);
    free.setValue(row, free.fieldIndex("GR3"), 7.0);
    EXPECT_TRUE(edits().hasPending());

    edits().postPending();
    EXPECT_FALSE(edits().hasPending());
    const double freeSum = stored("SELECT Sum(GR3) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                  "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL <> 0").toDouble();
    EXPECT_GE(freeSum, 7.0);
    EXPECT_EQ(fixedValue(26, 1, 3), freeSum) << "the total row follows its free rows";
    EXPECT_EQ(fixedValue(26, 4, 3), fixedValue(26, 1, 3) + fixedValue(26, 2, 3) + fixedValue(26, 3, 3));

    // The totals sub-page shows the fixed rows, with the total just computed.
    bind(26, 3);
    EXPECT_EQ(edits().rows(), PageRows::Totals);
    EXPECT_EQ(edits().freeSubPage(), nullptr);
    DataSet &fixed = edits().fixedRows();
    const int total = rowOf(fixed, "ID_ROW", 1);
    ASSERT_GE(total, 0);
    EXPECT_EQ(fixed.value(total, "GR3").toDouble(), freeSum);

    // A value typed into a free row that is saved on the way to another page still reaches
    // the totals: binding saves nothing itself, saveAllPending does, in the page's order.
    bind(26, 0);
    const int again = rowOf(edits().freeRows(), "DIC_VAL", kEntry);
    ASSERT_GE(again, 0);
    edits().freeRows().setValue(again, edits().freeRows().fieldIndex("GR3"), 9.0);
    std::vector<std::exception_ptr> refused;
    edits().saveAllPending(true, [&](std::exception_ptr e) { refused.push_back(e); });
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(fixedValue(26, 1, 3), freeSum + 2.0);
}

// "Удалить запись" deletes the current free row only while the free rows are being browsed:
// with an edit not yet saved (in that row, in another one, in a row just added) or without a
// current row, nothing happens, and the typed value is saved as before.
TEST_F(EditSessionTest, AFreeRowIsDeletedOnlyWhileNoEditIsPending)
{
    constexpr long long kSecond = 10942;  // another entry of the same book
    const auto count = [&](long long entry) {
        return stored(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                     "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL = %1").arg(entry))
            .toInt();
    };
    struct Case {
        const char *state;
        int rows;              // free rows added before: none, kEntry, kEntry and kSecond
        long long typedInto;   // the entry whose row holds an unsaved 7 in GR3 (0: none)
        long long deleted;     // the entry whose row is asked to go
        int at;                // the row asked to go when none is named: -1 or past the end
        int subPage;           // the sub-page bound
        bool goes;
    };
    const Case cases[] = {
        {"browsing, the current row", 2, 0, kEntry, 0, 0, true},
        {"editing the current row", 2, kEntry, kEntry, 0, 0, false},
        {"editing another row", 2, kSecond, kEntry, 0, 0, false},
        {"a row just added, typed into", 1, kEntry, kEntry, 0, 0, false},
        {"no current row: none shown", 0, 0, 0, 0, 0, false},
        {"no current row: none chosen", 2, 0, 0, -1, 0, false},
        {"no current row: past the last", 2, 0, 0, 2, 0, false},
        {"not a free-row sub-page", 2, 0, 0, 0, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        test::openDatabase(dir)->exec("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL <> 0",
                                      {{":ID", kOther}});
        bind(26, 0);
        const std::vector<long long> added = {kEntry, kSecond};
        for (size_t k = 0; k < size_t(c.rows); ++k) ASSERT_EQ(edits().appendFreeRow(added[k]), refbooks::AppendResult::Added);
        DataSet &free = edits().freeRows();
        if (c.typedInto) free.setValue(rowOf(free, "DIC_VAL", c.typedInto), free.fieldIndex("GR3"), 7.0);
        if (c.subPage != 0) bind(26, c.subPage);
        const std::vector<long long> before = {count(kEntry), count(kSecond)};

        const int row = c.deleted ? rowOf(free, "DIC_VAL", c.deleted) : c.at;
        EXPECT_EQ(edits().deleteFreeRow(row), c.goes);
        EXPECT_EQ(count(kEntry), c.goes ? 0 : before[0]);
        EXPECT_EQ(count(kSecond), before[1]);
        EXPECT_EQ(rowOf(free, "DIC_VAL", kEntry) >= 0, c.rows > 0 && !c.goes) << "a row deleted is no longer shown";
        if (!c.typedInto) continue;
        // The typed value stays pending and is saved with the page.
        EXPECT_TRUE(free.isModified());
        EXPECT_EQ(free.value(rowOf(free, "DIC_VAL", c.typedInto), "GR3").toDouble(), 7.0);
        edits().postPending();
        EXPECT_EQ(stored(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                        "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL = %1").arg(c.typedInto))
                      .toDouble(),
                  7.0);
        // Saved, the row can go.
        EXPECT_TRUE(edits().deleteFreeRow(rowOf(free, "DIC_VAL", c.deleted)));
        EXPECT_EQ(count(c.deleted), 0);
    }
}

TEST_F(EditSessionTest, TotalRowsFoundRightAreRecomputedOnceAnyConnectionWritesARow)
{
    // Posting leaves total rows alone that nothing changed since they were found right (the
    // add of a free row recomputes its own section); whatever writes a row in between, this
    // copy of the program or another one, has them recomputed at the next posting.
    bind(26, 0);
    edits().postPending();
    const auto follows = [&](int section, int row) {
        const double free = stored(QStringLiteral("SELECT Sum(GR3) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND "
                                                  "ID_VO = 0 AND ID_SECTION = %1 AND ID_ROW = %2 AND DIC_VAL <> 0")
                                       .arg(section)
                                       .arg(row))
                                .toDouble();
        EXPECT_EQ(fixedValue(section, row, 3), free) << "section " << section << ", row " << row;
    };
    const QString spoil = QStringLiteral("INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                                         "VALUES (:ID, 670, 0, %1, 1, 0, 12345)");
    const auto other = [&](const QString &sql) { test::openDatabase(dir)->exec(sql, {{":ID", kOther}}); };

    // Another copy writes before the add.
    other(spoil.arg(27));
    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    edits().postPending();
    follows(26, 1);
    follows(27, 1);
    // Another copy writes after it, a total row or a free row.
    other(spoil.arg(28));
    edits().postPending();
    follows(28, 1);
    other(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) VALUES (:ID, 670, 0, 27, 2, 424242, 5)"));
    edits().postPending();
    follows(27, 2);
    EXPECT_EQ(fixedValue(27, 4, 3), fixedValue(27, 1, 3) + fixedValue(27, 2, 3) + fixedValue(27, 3, 3));
    // This copy writes outside the page's datasets.
    dm->conn().exec(spoil.arg(26), {{QStringLiteral(":ID"), kOther}});
    edits().postPending();
    follows(26, 1);
    // The connection opened again: what it saw before tells nothing.
    dm->conn().exec(spoil.arg(27), {{QStringLiteral(":ID"), kOther}});
    edits().postPending();
    session->activate(true);
    ASSERT_TRUE(session->selectInstitution(kOther));
    other(spoil.arg(28));
    bind(26, 0);
    edits().postPending();
    follows(28, 1);
}

TEST_F(EditSessionTest, TotalRowsAreRecomputedOnceTheDatabaseWasOpenedAgain)
{
    // The same steps after each opening leave the connection with the same count of rows
    // written; what was found right before the database was let go (and replaced, as by a
    // restore) tells nothing about the file opened after.
    const auto openAndPost = [&] {
        session->activate(true);
        ASSERT_TRUE(session->selectInstitution(kOther));
        bind(26, 0);
        edits().postPending();
        edits().postPending();
    };
    openAndPost();
    const double right = fixedValue(26, 1, 3);
    dm->disconnect();
    test::openDatabase(dir)->exec(QStringLiteral("UPDATE T_DATA SET GR3 = 12345 WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 "
                                                 "AND ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL = 0"),
                                  {{":ID", kOther}});
    openAndPost();
    EXPECT_EQ(fixedValue(26, 1, 3), right);
}

TEST_F(EditSessionTest, AValueAnotherCopyChangedIsOverwrittenOnlyWhenTheResolverSaysSo)
{
    auto other = test::openDatabase(dir);
    struct Case {
        bool overwrite;
        double theirs, mine, stored;
    };
    for (const Case &c : {Case{false, 5, 7, 5}, Case{true, 6, 8, 8}}) {
        std::vector<PostConflict> asked;
        edits().setConflictResolver([&](const PostConflict &conflict) {
            asked.push_back(conflict);
            return c.overwrite;
        });
        bind(1, -1);  // a generic section: fixed rows over appendix rows
        ASSERT_EQ(edits().rows(), PageRows::Fixed);
        DataSet &fixed = edits().fixedRows();
        const int row = rowOf(fixed, "ID_ROW", 1);
        ASSERT_GE(row, 0);
        other->exec(QStringLiteral("UPDATE T_DATA SET GR3 = %1 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1 AND "
                                   "ID_VO = 0 AND DIC_VAL = 0").arg(c.theirs),
                    {{":ID", kOther}});
        fixed.setValue(row, fixed.fieldIndex("GR3"), c.mine);
        edits().postPending();
        ASSERT_EQ(asked.size(), 1u) << c.overwrite;
        ASSERT_EQ(asked[0].cells.size(), 1);
        EXPECT_TRUE(asked[0].cells[0].startsWith("строка 1, графа 3: было")) << asked[0].cells[0].toStdString();
        EXPECT_EQ(fixedValue(1, 1, 3), c.stored);
        EXPECT_EQ(fixed.value(rowOf(fixed, "ID_ROW", 1), "GR3").toDouble(), c.stored) << "the page shows what is stored";
        EXPECT_FALSE(edits().hasPending());
    }
}

TEST_F(EditSessionTest, AnEditAFullDiskCannotTakeIsKeptWhereAPageShowsItAndRefusedWhereNone)
{
    test::FullDisk disk;
    dm->connect();  // on the disk that can be made full
    session->activate(false);
    ASSERT_TRUE(session->selectInstitution(kOther));
    for (const bool keep : {true, false}) {
        bind(1, -1);
        DataSet &fixed = edits().fixedRows();
        const double before = fixedValue(1, 1, 3);
        fixed.setValue(rowOf(fixed, "ID_ROW", 1), fixed.fieldIndex("GR3"), before + 1);
        disk.setFull(true);
        std::vector<std::exception_ptr> refused;
        const auto save = [&] { edits().saveAllPending(keep, [&](std::exception_ptr e) { refused.push_back(e); }); };
        if (keep) {
            EXPECT_THROW(save(), Failure);
            EXPECT_TRUE(refused.empty());
            EXPECT_TRUE(edits().hasPending()) << "the edit stays, to be saved later";
        } else {
            save();
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_FALSE(edits().hasPending()) << "the edit is dropped once told";
        }
        disk.setFull(false);
        edits().postPending();
        EXPECT_EQ(fixedValue(1, 1, 3), keep ? before + 1 : before);
    }
}

TEST_F(EditSessionTest, AFreeRowValueIsKeptWhenTheDiskFillsWhileItsTotalRowsAreRecomputed)
{
    // Section 2.4.1: a free row added, 7 typed into column 3, then the page changed or the edit
    // posted; the disk fills right after the row's own UPDATE, while the total rows are
    // recomputed in the same transaction.
    test::FullDisk disk;
    dm->connect();  // on the disk that can be made full
    session->activate(false);
    ASSERT_TRUE(session->selectInstitution(kOther));
    bind(26, 0);
    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    const auto fillAfter = [&](int operation) {
        struct Fill {
            test::FullDisk *disk;
            int operation;
        };
        static Fill fill;
        fill = {&disk, operation};
        sqlite3_update_hook(
            dm->conn().handle(),
            [](void *f, int op, const char *, const char *table, sqlite3_int64) {
                const auto *fill = static_cast<const Fill *>(f);
                if (op == fill->operation && qstrcmp(table, "T_DATA") == 0) fill->disk->setFull(true);
            },
            &fill);
    };
    const auto diskBack = [&] {
        sqlite3_update_hook(dm->conn().handle(), nullptr, nullptr);
        disk.setFull(false);
    };
    const auto freeSum = [&] {
        return stored("SELECT Sum(GR3) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                      "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL <> 0").toDouble();
    };
    const auto namesTheDisk = [](const Failure &e) {
        EXPECT_TRUE(e.fromEnvironment()) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("недостаточно места на диске")) << e.message().toStdString();
    };

    struct Road {
        const char *what;
        std::function<void()> save;
    };
    const Road roads[] = {
        // What the page change tells and drops is thrown after it, to be checked as well.
        {"the page changed",
         [&] {
             std::exception_ptr told;
             edits().saveAllPending(true, [&](std::exception_ptr e) { told = e; });
             if (told) std::rethrow_exception(told);
         }},
        {"the edit posted", [&] { edits().postPending(); }},
    };
    double typed = 7;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        DataSet &free = edits().freeRows();
        const int row = rowOf(free, "DIC_VAL", kEntry);
        ASSERT_GE(row, 0);
        free.setValue(row, free.fieldIndex("GR3"), typed);
        fillAfter(SQLITE_UPDATE);
        try {
            road.save();
            ADD_FAILURE() << "nothing is written to a full disk";
        } catch (const Failure &e) {
            namesTheDisk(e);
        }
        EXPECT_GT(disk.refusedWrites(), 0);
        EXPECT_TRUE(edits().freeRows().isModified()) << "the typed value stays pending";
        EXPECT_EQ(edits().freeRows().value(rowOf(edits().freeRows(), "DIC_VAL", kEntry), "GR3").toDouble(), typed);
        diskBack();
        road.save();
        EXPECT_FALSE(edits().hasPending());
        EXPECT_EQ(stored(QStringLiteral("SELECT GR3 FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                        "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL = %1").arg(kEntry)).toDouble(), typed);
        EXPECT_EQ(fixedValue(26, 1, 3), freeSum()) << "the total row follows its free rows";
        ++typed;
    }

    // A free row added: the disk fills right after its INSERT.
    const long long another = 10942;  // another entry of the same book
    fillAfter(SQLITE_INSERT);
    try {
        edits().appendFreeRow(another);
        ADD_FAILURE() << "nothing is written to a full disk";
    } catch (const Failure &e) {
        namesTheDisk(e);
    }
    diskBack();
    EXPECT_EQ(rowOf(edits().freeRows(), "DIC_VAL", another), -1);
    EXPECT_EQ(edits().appendFreeRow(another), refbooks::AppendResult::Added);
    edits().postPending();
    EXPECT_EQ(fixedValue(26, 1, 3), freeSum());
}

TEST_F(EditSessionTest, OnceTheProgramClosesNothingButItsFilesIsLeftBesideTheDatabase)
{
    // While the database is open, its lock file and its log lie beside it.
    const QStringList open = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(open.contains("kvarnetdb.ldb"));
    EXPECT_TRUE(open.contains("kvarnetdb.mdb-wal"));
    QStringList expected = open;
    for (const char *name : {"kvarnetdb.ldb", "kvarnetdb.mdb-wal", "kvarnetdb.mdb-shm"}) expected.removeAll(name);
    expected << "kvarnetdb.mdb.bak";  // the database before the restore below
    expected.sort();

    // An edit posted, a backup made and restored, the work reconnected after each.
    bind(26, 0);
    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    DataSet &free = edits().freeRows();
    free.setValue(rowOf(free, "DIC_VAL", kEntry), free.fieldIndex("GR3"), 5.0);
    edits().postPending();
    QTemporaryDir folder;
    const auto reconnect = [this] { dm->connect(); };
    ASSERT_TRUE(exchange::makeBackup(*dm, folder.path(), reconnect).done);
    test::Told told;
    told.fileNames.push_back(QDir(folder.path()).filePath("kvarnetdb.zip"));
    ASSERT_TRUE(exchange::restoreBackup(*dm, form::builtIn().id, told.chooseFile(), reconnect).done);
    bind(26, 0);
    EXPECT_GE(rowOf(edits().freeRows(), "DIC_VAL", kEntry), 0);

    session.reset();
    dm.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
}

// The appendix grid shows the rows of its range as the page's binding read them: what another
// copy saved before the binding shows, each grid keeps its own edit, its own cancel and its own
// check against what another copy saved meanwhile.
TEST_F(EditSessionTest, TheAppendixShowsItsRowsAsReadAtTheBindingAndEditsThemOnItsOwn)
{
    auto other = test::openDatabase(dir);
    struct Case {
        int section, subPage;
        const char *what;
    };
    for (const Case &c : {Case{5, -1, "a generic section"}, Case{26, 3, "a totals sub-page"},
                          Case{1, -1, "a section without appendix rows"}}) {
        SCOPED_TRACE(c.what);
        bind(c.section, c.subPage);
        DataSet &fixed = edits().fixedRows();
        DataSet &appendix = edits().appendixRows();
        ASSERT_GT(appendix.rowCount(), 0);
        const int last = appendix.rowCount() - 1;
        const int lastRow = appendix.value(last, "ID_ROW").toInt();
        const auto setStored = [&](int row, double value) {
            other->exec(QStringLiteral("UPDATE T_DATA SET GR3 = %1 WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                       "ID_SECTION = %2 AND ID_ROW = %3 AND DIC_VAL = 0")
                            .arg(value)
                            .arg(c.section)
                            .arg(row),
                        {{":ID", kOther}});
        };
        setStored(lastRow, 41);
        bind(c.section, c.subPage);
        EXPECT_EQ(appendix.value(appendix.rowCount() - 1, "GR3").toDouble(), 41) << "read at this binding";

        // The same rows as the query read on its own under the appendix's range.
        const RowRange range = sectionRowRange(*other, 670, c.section);
        DataSet alone(QStringLiteral("T_DATA"), report::DataKeyFields);
        alone.setFilter([&](const DataSet &d, int src) { return d.sourceValue(src, d.fieldIndex("ID_ROW")).toInt() >= range.numAppendix; });
        alone.open(*other, fixedRowsSql(), fixedRowsParams(kOther, 670, 0, c.section));
        ASSERT_EQ(appendix.rowCount(), alone.rowCount());
        ASSERT_EQ(appendix.fieldCount(), alone.fieldCount());
        for (int r = 0; r < alone.rowCount(); ++r)
            for (int f = 0; f < alone.fieldCount(); ++f) EXPECT_EQ(appendix.value(r, f), alone.value(r, f)) << r << ' ' << f;
        for (int r = 0; r < fixed.rowCount(); ++r) EXPECT_LE(fixed.value(r, "ID_ROW").toInt(), range.num);

        // An edit of the fixed rows is theirs alone, and so is its cancel.
        const int shared = rowOf(fixed, "ID_ROW", lastRow);
        if (shared >= 0) {
            fixed.setValue(shared, fixed.fieldIndex("GR3"), 42.0);
            EXPECT_EQ(appendix.value(appendix.rowCount() - 1, "GR3").toDouble(), 41);
            fixed.cancel();
        }
        EXPECT_FALSE(appendix.isModified());

        // The appendix's edit is checked against the values it read: a cell another copy
        // changed since is put to the resolver.
        std::vector<PostConflict> asked;
        edits().setConflictResolver([&](const PostConflict &conflict) {
            asked.push_back(conflict);
            return true;
        });
        setStored(lastRow, 43);
        const int row = appendix.rowCount() - 1;
        appendix.setValue(row, appendix.fieldIndex("GR3"), 44.0);
        appendix.cancel();
        EXPECT_EQ(appendix.value(row, "GR3").toDouble(), 41) << "cancelled back to the value read";
        appendix.setValue(row, appendix.fieldIndex("GR3"), 44.0);
        edits().saveAllPending(true, [](std::exception_ptr e) { std::rethrow_exception(e); });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].cells[0].startsWith(QStringLiteral("строка %1, графа 3: было «41», теперь «43»").arg(lastRow)))
            << asked[0].cells[0].toStdString();
        EXPECT_EQ(fixedValue(c.section, lastRow, 3), 44);
        edits().setConflictResolver({});
    }
}

TEST_F(EditSessionTest, TheFormFileGivesTheFreeRowFormatsOfEachSectionAndSubPage)
{
    // In this order: a format stays until a later page sets that column again.
    struct Case {
        int section, subPage;
        uint8_t studyForm;
        std::vector<std::pair<const char *, const char *>> formats;
    };
    const Case cases[] = {
        {6, 0, 1, {{"GR6", "0"}, {"GR19", "0"}, {"GR20", "0.00"}, {"GR23", "0.00"}}},
        {12, 0, 1, {{"GR19", "0.00"}, {"GR20", "0"}, {"GR23", "0"}}},
        {38, 0, 0, {{"GR3", "0.0"}, {"GR10", "0.0"}}},
        {26, 0, 0, {{"GR3", "0"}, {"GR10", "0"}, {"GR21", "0"}, {"GR19", "0"}}},
        {38, 1, 0, {{"GR10", "0"}}},
    };
    for (const Case &c : cases) {
        bind(c.section, c.subPage, c.studyForm);
        for (const auto &[field, format] : c.formats) {
            EXPECT_EQ(edits().freeRows().format(field).display, format) << c.section << '/' << c.subPage << ' ' << field;
            EXPECT_EQ(edits().freeRows().format(field).edit, format) << c.section << '/' << c.subPage << ' ' << field;
        }
    }
}

TEST_F(EditSessionTest, OnlyTheTotalsSubPagesTheFormFileNamesSaveTheirAppendixRows)
{
    for (const auto &[section, saved] : {std::pair{26, true}, std::pair{28, false}}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(appendixRowsSaved(section), saved);
    }
}

TEST_F(EditSessionTest, TheSessionTakesTheFormatsTheAppendixRowsAndTheTotalRowsFromTheDescriptionItIsHanded)
{
    // Another form: section 38 shows three decimals, 2.4.3's totals sub-page saves the
    // appendix rows and 2.4.1's does not, and no section has total rows.
    auto next = std::make_shared<form::Form>(form::builtIn());
    next->freeRowFormats = {{38, std::nullopt, {3, 10}, QStringLiteral("0.000")}};
    next->totalsWithAppendix = {28};
    next->totalRows.clear();
    dm->setForm(next);

    bind(38, 0);
    EXPECT_EQ(edits().freeRows().format("GR3").display, "0.000");
    EXPECT_EQ(edits().freeRows().format("GR10").edit, "0.000");

    for (const auto &[section, saved] : {std::pair{26, false}, std::pair{28, true}}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(appendixRowsSaved(section), saved);
    }

    const double before = fixedValue(26, 1, 3);
    bind(26, 0);
    ASSERT_EQ(edits().appendFreeRow(kEntry), refbooks::AppendResult::Added);
    DataSet &free = edits().freeRows();
    const int added = rowOf(free, "DIC_VAL", kEntry);
    ASSERT_GE(added, 0);
    free.setValue(added, free.fieldIndex("GR3"), before + 5);
    edits().postPending();
    bind(26, 3);
    EXPECT_EQ(fixedValue(26, 1, 3), before) << "no total rows are computed for this form";
}

TEST_F(EditSessionTest, TheFoundersTheSessionOwnsAreClosedWhenTheDataModuleDisconnects)
{
    bind(4, 0);
    EXPECT_EQ(edits().rows(), PageRows::Founders) << "the founders' section of the form file";
    ASSERT_TRUE(edits().founders().isOpen());
    dm->disconnect();
    EXPECT_FALSE(edits().founders().isOpen());
    EXPECT_FALSE(edits().freeRows().isOpen());
}
