// Posting an edited row writes only what was edited, so two windows on one database do not
// undo each other's values; a cell both changed is overwritten only when the user says so; a
// value the database refuses is named in Russian; an edit a full disk cannot take stays.

#include "model/DataSet.h"
#include "model/Report.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

// Every query, seeded row and stored() lookup is filtered by this organisation id, so the two
// windows always read the same rows.
constexpr long long kOrg = 101502;

// Rows come back ordered by ID_ROW, so dataset index 0 is ID_ROW 1 and index 1 is ID_ROW 2 as
// seeded in SetUp; the tests below depend on that mapping between index and row number.
const QString kRowSql = QStringLiteral(
    "SELECT * FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND ID_SECTION = 1 AND DIC_VAL = 0 "
    "ORDER BY ID_ROW");

// Two connections opened on one program directory stand for two copies of the program: what one
// writes reaches the other only through the database file.
struct TwoWindows : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> first = test::openDatabase(dir);
    std::unique_ptr<db::Connection> second = test::openDatabase(dir);

    void SetUp() override
    {
        // Seeds row 1 with GR3, GR4, GR5 = 1, 2, 3 and row 2 with GR3 = 4; the expected numbers in
        // the tests are measured against these starting values.
        test::insertDataRow(*first, kOrg, 670, 0, 1, 1, 0, {{3, 1.0}, {4, 2.0}, {5, 3.0}});
        test::insertDataRow(*first, kOrg, 670, 0, 1, 2, 0, {{3, 4.0}});
    }
    // Reads one cell straight from the database through the first connection, bypassing every
    // DataSet, so it shows only what was committed; row is the ID_ROW value, not a dataset index.
    db::Value stored(int row, int column)
    {
        return first->scalar(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = :R").arg(column),
                             {{":ID", kOrg}, {":R", row}});
    }
};

}  // namespace

TEST_F(TwoWindows, EachPostWritesOnlyTheCellsItsWindowEdited)
{
    // Each dataset is built on T_DATA with report::DataKeyFields as the fields that pick out the
    // row a post writes to.
    DataSet a(QStringLiteral("T_DATA"), report::DataKeyFields), b(QStringLiteral("T_DATA"), report::DataKeyFields);
    a.open(*first, kRowSql, {{":ID", kOrg}});
    b.open(*second, kRowSql, {{":ID", kOrg}});
    ASSERT_EQ(a.rowCount(), 2);
    ASSERT_EQ(b.rowCount(), 2);
    // Both windows read the same row; each changes another cell of it.
    a.setValue(0, a.fieldIndex("GR3"), 10.0);
    b.setValue(0, b.fieldIndex("GR4"), 20.0);
    // b sets GR5 to the 3 it already holds; the test expects this not to count as an edit, so the
    // 30 written between the posts survives b's post.
    b.setValue(0, b.fieldIndex("GR5"), 3.0);  // the value it already had: nothing to write
    a.post();
    // This write goes in between the two posts and touches a cell neither dataset edited.
    first->exec("UPDATE T_DATA SET GR5 = 30 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1", {{":ID", kOrg}});
    b.post();
    // Row 1 ends with GR3 from a, GR4 from b and GR5 from the outside update: each post wrote only
    // its own changed cells.
    EXPECT_EQ(stored(1, 3).toDouble(), 10);
    EXPECT_EQ(stored(1, 4).toDouble(), 20);
    EXPECT_EQ(stored(1, 5).toDouble(), 30) << "an unchanged cell is not written back";
    EXPECT_EQ(stored(2, 3).toDouble(), 4) << "only the keyed row";
}

TEST_F(TwoWindows, TheSameCellEditedInBothIsOverwrittenOnlyWhenTheUserSaysSo)
{
    // Yes starts at 1 so that 0 in a case can mean no question is asked; Cancel stands for posting
    // b with no resolver at all.
    enum Answer : int { Yes = 1, No, Cancel };
    struct Case {
        const char *what;
        double theirs;  // what the other window posts in the cell both edit
        int answer;     // 0: no question
        double stored;  // what the database holds there after the second post
    };
    // a writes theirs into row 2's GR3, b always writes 6 there; where theirs is also 6 the values
    // agree and nothing is asked.
    const Case cases[] = {
        {"keep the other window's value", 5, No, 5},
        {"write this edit", 5, Yes, 6},
        {"both typed the same value", 6, 0, 6},
        {"no resolver keeps the other window's value", 5, Cancel, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The loop shares one database across cases, so row 2 is reset to GR3 = 4 and GR4 = NULL
        // each time; the expected question text relies on the earlier value 4.
        first->exec("UPDATE T_DATA SET GR3 = 4, GR4 = NULL WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 2", {{":ID", kOrg}});
        std::vector<PostConflict> asked;
        // The resolver records every conflict it is shown and returns true only for Yes, which the
        // cases read as writing this window's value.
        const ConflictResolver resolve = [&](const PostConflict &conflict) {
            asked.push_back(conflict);
            return c.answer == Yes;
        };
        DataSet a(QStringLiteral("T_DATA"), report::DataKeyFields), b(QStringLiteral("T_DATA"), report::DataKeyFields);
        a.open(*first, kRowSql, {{":ID", kOrg}});
        b.open(*second, kRowSql, {{":ID", kOrg}});
        a.setValue(1, a.fieldIndex("GR3"), c.theirs);
        b.setValue(1, b.fieldIndex("GR3"), 6.0);
        b.setValue(1, b.fieldIndex("GR4"), 9.0);
        // a posts first and nothing has changed under it, so its resolver must not be called.
        a.post(resolve);
        ASSERT_TRUE(asked.empty());
        if (c.answer == Cancel)
            b.post();
        else
            b.post(resolve);
        // Exactly one question for Yes and No; the case with equal values and the case with no
        // resolver ask none.
        ASSERT_EQ(asked.size(), c.answer == Yes || c.answer == No ? 1u : 0u);
        if (!asked.empty()) {
            const QString text = asked[0].question();
            // Only GR3 is named, as was 4, now 5, yours 6; GR4 was changed by b alone, so it is
            // written without being listed.
            EXPECT_EQ(asked[0].cells, QStringList{"строка 2, графа 3: было «4», теперь «5», ваше значение «6»"})
                << "a cell nobody else changed is not named";
            EXPECT_TRUE(text.startsWith("Другая копия программы изменила значения, которые вы исправили")) << text.toStdString();
            EXPECT_TRUE(text.contains("строка 2, графа 3: было «4», теперь «5», ваше значение «6»")) << text.toStdString();
            EXPECT_FALSE(text.contains("отменены")) << text.toStdString();
        }
        EXPECT_EQ(stored(2, 3).toDouble(), c.stored);
        // b ends unmodified either way; after No or Cancel it has read the rows again and shows 5,
        // after Yes it keeps its own 6.
        EXPECT_FALSE(b.isModified());
        // Keeping the other values reads the rows again; writing keeps what this window shows.
        EXPECT_EQ(b.value(1, "GR3").toDouble(), c.stored);
        EXPECT_EQ(stored(2, 4).toDouble(), 9.0) << "the cell only this window edited is written whatever the answer";
        EXPECT_EQ(b.value(1, "GR4").toDouble(), 9.0);
        EXPECT_EQ(stored(1, 3).toDouble(), 1) << "no other row moves";
    }
}

TEST_F(TwoWindows, AnEditThatPostsTheRowBeforeFollowsItsRowWhenTheRowsAreReadAgain)
{
    int asked = 0;
    DataSet a(QStringLiteral("T_DATA"), report::DataKeyFields), b(QStringLiteral("T_DATA"), report::DataKeyFields);
    a.open(*first, kRowSql, {{":ID", kOrg}});
    b.open(*second, kRowSql, {{":ID", kOrg}});
    // Editing another row posts with the dataset's own resolver.
    b.setConflictResolver([&asked](const PostConflict &) {
        ++asked;
        return false;
    });
    b.setValue(1, b.fieldIndex("GR3"), 6.0);
    a.setValue(1, a.fieldIndex("GR3"), 5.0);
    a.post();
    // The other window adds a row that sorts before the one edited next.
    test::insertDataRow(*first, kOrg, 670, 0, 1, 0, 0, {{3, 8.0}});
    // Index 0 is still ID_ROW 1 when typed; the pending edit of ID_ROW 2 is posted first, the
    // resolver answers no, and the rows are read again, now three of them.
    b.setValue(0, b.fieldIndex("GR4"), 11.0);  // posts row 2 first: "Нет" reads the rows again
    ASSERT_EQ(asked, 1);
    ASSERT_EQ(b.rowCount(), 3);
    b.post();
    // The GR4 edit follows ID_ROW 1, now at index 1, instead of staying at index 0 where the new
    // row 0 sits.
    EXPECT_EQ(stored(1, 4).toDouble(), 11) << "the edit lands in the row it was typed in";
    EXPECT_NE(stored(0, 4).toDouble(), 11) << "not in the row now shown in its place";
    EXPECT_EQ(b.value(1, "GR4").toDouble(), 11);
}

TEST_F(TwoWindows, ARowTheOtherDeletedIsReportedOnPostAndOnDelete)
{
    DataSet a(QStringLiteral("T_DATA"), report::DataKeyFields), b(QStringLiteral("T_DATA"), report::DataKeyFields);
    a.open(*first, kRowSql, {{":ID", kOrg}});
    b.open(*second, kRowSql, {{":ID", kOrg}});
    // a deletes ID_ROW 2 after b read it; b's edit of that row must raise an error naming row 2,
    // and b reads the rows again, leaving one.
    a.deleteRow(1);
    b.setValue(1, b.fieldIndex("GR3"), 6.0);
    try {
        b.post();
        FAIL() << "an edit of a deleted row is not lost without a word";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "Изменения не сохранены: строка 2 удалена другой копией программы или другим "
                               "действием. Данные на странице прочитаны заново.");
    }
    EXPECT_FALSE(b.isModified());
    EXPECT_EQ(b.rowCount(), 1) << "the rows are read again";

    DataSet c(QStringLiteral("T_DATA"), report::DataKeyFields);
    c.open(*second, kRowSql, {{":ID", kOrg}});
    // The last row is deleted through a after c read it, so c's delete finds nothing, raises an
    // error and leaves c with no rows.
    a.deleteRow(0);
    try {
        c.deleteRow(0);
        FAIL() << "deleting a row that is gone says so";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Строка 1 уже удалена другой копией программы")) << e.message().toStdString();
    }
    EXPECT_EQ(c.rowCount(), 0);

    // A row of a book entry is named with its entry in the one pair of brackets.
    test::insertDataRow(*first, kOrg, 670, 1, 9, 1, 2090207, {{11, 5.0}});
    const QString entrySql = QStringLiteral("SELECT * FROM T_DATA WHERE ID = :ID AND ID_SECTION = 9");
    DataSet d(QStringLiteral("T_DATA"), report::DataKeyFields), e(QStringLiteral("T_DATA"), report::DataKeyFields);
    d.open(*first, entrySql, {{":ID", kOrg}});
    e.open(*second, entrySql, {{":ID", kOrg}});
    d.deleteRow(0);
    e.setValue(0, e.fieldIndex("GR11"), 6.0);
    try {
        e.post();
        FAIL() << "an edit of a deleted row is not lost without a word";
    } catch (const db::Error &error) {
        EXPECT_TRUE(error.message().startsWith("Изменения не сохранены: строка 1 (2090207) удалена другой копией программы"))
            << error.message().toStdString();
    }
}

TEST_F(TwoWindows, AFullDiskKeepsTheEditPendingUntilItCanBeWritten)
{
    // The disk is made full only after the read and the edit, so only the post meets it.
    test::FullDisk disk;
    auto conn = test::openDatabase(dir);
    DataSet d(QStringLiteral("T_DATA"), report::DataKeyFields);
    d.open(*conn, kRowSql, {{":ID", kOrg}});
    d.setValue(0, d.fieldIndex("GR3"), 7.0);
    disk.setFull(true);
    // Twice: the second post meets what the first left behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            d.post();
            FAIL() << "nothing can be written to a full disk";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), SQLITE_FULL);
            EXPECT_EQ(e.message(),
                      "Не удалось сохранить изменения: недостаточно места на диске.\r\n"
                      "Освободите место на диске, на котором находится папка программы, и повторите действие. "
                      "Несохранённые изменения остаются в окне, пока программа открыта.\r\n"
                      "Сообщение базы данных: database or disk is full");
        }
        EXPECT_TRUE(d.isModified());
        EXPECT_TRUE(d.postFailed());
        EXPECT_TRUE(d.isCellModified(0, d.fieldIndex("GR3")));
        EXPECT_FALSE(d.isCellModified(0, d.fieldIndex("GR4")));
        EXPECT_EQ(d.value(0, "GR3").toDouble(), 7);
        // Depth 0 after the failure: the post rolled back its transaction instead of leaving it
        // open.
        EXPECT_EQ(conn->transactionDepth(), 0);
        EXPECT_EQ(stored(1, 3).toDouble(), 1);
    }
    // Writes were actually refused, so the error came from the full disk and not from something
    // else.
    EXPECT_GT(disk.refusedWrites(), 0);
    disk.setFull(false);
    d.post();
    EXPECT_FALSE(d.isModified());
    EXPECT_FALSE(d.postFailed());
    EXPECT_EQ(stored(1, 3).toDouble(), 7);
}

TEST_F(TwoWindows, WhatIsWrittenAlongsideAnEditIsCommittedWithItOrNotAtAll)
{
    test::FullDisk disk;
    auto conn = test::openDatabase(dir);
    DataSet d(QStringLiteral("T_DATA"), report::DataKeyFields);
    d.open(*conn, kRowSql, {{":ID", kOrg}});
    // Builds the callback postWith runs together with the edit: it updates row 2's GR3 and, when
    // thenFull, fills the disk so the commit itself fails.
    const auto alongside = [&](double value, bool thenFull) {
        return [&conn, &disk, value, thenFull] {
            conn->exec(QStringLiteral("UPDATE T_DATA SET GR3 = %1 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 2").arg(value),
                       {{":ID", kOrg}});
            if (thenFull) disk.setFull(true);
        };
    };
    // The commit cannot be written: neither the edit nor what went with it is saved, and the
    // edit stays to be written later.
    d.setValue(0, d.fieldIndex("GR3"), 7.0);
    // Both the edit and the update to 55 are lost together: row 1 keeps 1 and row 2 keeps 4.
    EXPECT_THROW(d.postWith(alongside(55, true)), db::Error);
    EXPECT_TRUE(d.isModified());
    EXPECT_TRUE(d.postFailed());
    EXPECT_EQ(conn->transactionDepth(), 0);
    EXPECT_EQ(stored(1, 3).toDouble(), 1);
    EXPECT_EQ(stored(2, 3).toDouble(), 4);
    disk.setFull(false);
    d.postWith(alongside(66, false));
    EXPECT_FALSE(d.isModified());
    EXPECT_EQ(stored(1, 3).toDouble(), 7);
    EXPECT_EQ(stored(2, 3).toDouble(), 66);
    // Nothing to write: nothing is run alongside.
    d.setValue(0, d.fieldIndex("GR3"), 7.0);
    d.postWith(alongside(77, false));
    EXPECT_EQ(stored(2, 3).toDouble(), 66);
}

TEST_F(TwoWindows, APassingCauseKeepsTheEditForLaterAndALastingOneDoesNotPromiseIt)
{
    // cause makes the post fail, remove undoes it; passing is what fromEnvironment must report for
    // that error.
    struct Case {
        const char *what;
        std::function<void(db::Connection &)> cause, remove;
        const char *message;
        bool passing;
    };
    const Case cases[] = {
        {"another copy holds the database",
         [this](db::Connection &c) {
             // With no busy timeout on the dataset's connection, the write fails at once while the
             // first connection holds its immediate transaction.
             c.setBusyTimeout(0);
             first->execScript("BEGIN IMMEDIATE;");
         },
         [this](db::Connection &) { first->execScript("ROLLBACK;"); },
         "Не удалось сохранить изменения: база данных используется другой программой.\r\n"
         "Несохранённые изменения остаются в окне, пока программа открыта.",
         true},
        {"the database may not be written",
         [](db::Connection &c) { c.execScript("PRAGMA query_only = 1;"); },
         [](db::Connection &c) { c.execScript("PRAGMA query_only = 0;"); },
         "Не удалось сохранить изменения: запись в базу данных запрещена.\r\n"
         "Проверьте, что файл базы данных и папка программы доступны для записи, и повторите действие.\r\n"
         "Сообщение базы данных: attempt to write a readonly database",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto conn = test::openDatabase(dir);
        DataSet d(QStringLiteral("T_DATA"), report::DataKeyFields);
        d.open(*conn, kRowSql, {{":ID", kOrg}});
        d.setValue(0, d.fieldIndex("GR3"), 7.0);
        c.cause(*conn);
        try {
            d.post();
            ADD_FAILURE() << "nothing is written";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.fromEnvironment(), c.passing);
        }
        EXPECT_TRUE(d.isModified());
        // Once the cause is gone, the same edit posts because it stayed pending after the failure.
        c.remove(*conn);
        d.post();
        EXPECT_EQ(stored(1, 3).toDouble(), 7);
        // Puts row 1's GR3 back to 1 so the next case starts from the seeded value.
        first->exec("UPDATE T_DATA SET GR3 = 1 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1", {{":ID", kOrg}});
    }
}

TEST_F(TwoWindows, ARefusedValueNamesItsFieldInRussianAndStaysPending)
{
    // A dataset on T_LIST_UCH whose rows are picked out by REC alone.
    DataSet founders(QStringLiteral("T_LIST_UCH"), {QStringLiteral("REC")});
    first->exec("INSERT INTO T_LIST_UCH (ID, TEL) VALUES (:ID, '1')", {{":ID", kOrg}});
    founders.open(*first, QStringLiteral("SELECT REC, ID, Name, POST, KOD_TEL, TEL, EMAIL FROM T_LIST_UCH"));
    // The caption given for POST is the one the error must use instead of the column name.
    founders.setFieldCaptions({{QStringLiteral("POST"), QStringLiteral("Адрес")}});
    founders.setValue(0, founders.fieldIndex("TEL"), QStringLiteral("2"));
    // A 256-character address is refused by a CHECK constraint; the TEL change in the same row
    // must not be written either.
    founders.setValue(0, founders.fieldIndex("POST"), QString(256, QLatin1Char('a')));
    try {
        founders.post();
        FAIL() << "the database refuses an address of 256 characters";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Не удалось сохранить значение поля «Адрес»")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("TEL")) << "the field the database accepts is not named";
        EXPECT_TRUE(e.detail().contains("CHECK constraint failed")) << e.detail().toStdString();
    }
    EXPECT_TRUE(founders.isModified());
    EXPECT_EQ(second->scalar("SELECT TEL FROM T_LIST_UCH").toString(), "1") << "nothing of the row is written";
    // cancel drops the pending edits, so the dataset is no longer modified.
    founders.cancel();
    EXPECT_FALSE(founders.isModified());
}

// A dataset opened as another holds its own copy of the rows just read, under its own filter:
// an edit of one is not seen in the other, and both read the rows again with the same query.
TEST_F(TwoWindows, ADatasetOpenedAsAnotherKeepsItsOwnRowsAndReadsThemWithTheSameQuery)
{
    DataSet fixed(QStringLiteral("T_DATA"), report::DataKeyFields), appendix(QStringLiteral("T_DATA"), report::DataKeyFields);
    // The filter keeps only read rows whose ID_ROW is 2 or more; source indexes the rows as read,
    // before filtering.
    appendix.setFilter([](const DataSet &d, int source) { return d.sourceValue(source, d.fieldIndex("ID_ROW")).toInt() >= 2; });
    int resets = 0;
    QObject::connect(&appendix, &DataSet::reset, [&resets] { ++resets; });
    fixed.open(*first, kRowSql, {{":ID", kOrg}});
    appendix.openSame(fixed);
    // openSame takes the rows fixed just read and emits reset once.
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(fixed.rowCount(), 2);
    ASSERT_EQ(appendix.rowCount(), 1);
    EXPECT_EQ(appendix.value(0, appendix.fieldIndex("ID_ROW")).toInt(), 2);
    // Every field of the appendix's only row matches fixed's ID_ROW 2.
    for (int f = 0; f < fixed.fieldCount(); ++f) EXPECT_EQ(appendix.value(0, f), fixed.value(1, f)) << f;

    fixed.setValue(1, fixed.fieldIndex("GR3"), 40.0);
    EXPECT_EQ(appendix.value(0, appendix.fieldIndex("GR3")).toDouble(), 4) << "each holds its own rows";
    EXPECT_FALSE(appendix.isModified());
    fixed.post();
    // After fixed posts, the appendix still shows its old 4 until it reads the rows again.
    EXPECT_EQ(appendix.value(0, appendix.fieldIndex("GR3")).toDouble(), 4);
    appendix.refresh();
    EXPECT_EQ(appendix.value(0, appendix.fieldIndex("GR3")).toDouble(), 40) << "read again with the same query and parameters";
    // An edit made through the filtered dataset is written to ID_ROW 2 in the database.
    appendix.setValue(0, appendix.fieldIndex("GR4"), 5.0);
    appendix.post();
    EXPECT_EQ(stored(2, 4).toDouble(), 5);
}
