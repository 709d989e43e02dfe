#include "support/FullDisk.h"
#include "support/TestSupport.h"
#include "workspace/Totals.h"

#include <gtest/gtest.h>

#include <map>

#include <sqlite3.h>

using namespace kv;

namespace {

constexpr long long kOrg = 500;
constexpr int kForm = 670;

struct Totals : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);

    void SetUp() override { conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", kOrg}}); }

    void row(int vo, int section, int row, int dic, const std::map<int, double> &values)
    {
        std::map<int, db::Value> v;
        for (const auto &[k, x] : values) v[k] = x;
        test::insertDataRow(*conn, kOrg, kForm, vo, section, row, dic, v);
    }
    // Fixed row values; empty when the row does not exist.
    std::optional<std::map<int, db::Value>> total(int vo, int section, int row)
    {
        const auto rows = conn->select("SELECT * FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = :VO AND "
                                       "ID_SECTION = :S AND ID_ROW = :R AND DIC_VAL = 0",
                                       {{":ID", kOrg}, {":VO", vo}, {":S", section}, {":R", row}});
        if (rows.empty()) return std::nullopt;
        std::map<int, db::Value> values;
        for (int k = 3; k <= 30; ++k) values[k] = rows[0][QStringLiteral("GR%1").arg(k)];
        return values;
    }
    int count(int vo, int section) 
    {
        return conn->scalar("SELECT count(*) FROM T_DATA WHERE ID_VO = :VO AND ID_SECTION = :S AND DIC_VAL = 0",
                            {{":VO", vo}, {":S", section}}).toInt();
    }
};

}  // namespace

TEST_F(Totals, ProgrammeSectionsSumFreeRowsPerRowAndGroup)
{
    // Section 2.2.1, full-time: two specialties under row 2, one profession under row 5.
    row(1, 6, 2, 2090207, {{3, 10}, {4, 2}, {30, 1.5}});
    row(1, 6, 2, 2090201, {{3, 5}, {4, 1}});
    row(1, 6, 5, 1150105, {{3, 7}, {29, 3}});
    row(1, 6, 4, 0, {{3, 999}});  // an old total is replaced
    row(1, 6, 9, 0, {{3, 42}});   // rows above 8 are left alone
    row(3, 6, 2, 2090207, {{3, 100}});  // another form of study is not touched
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 1);

    EXPECT_DOUBLE_EQ(total(1, 6, 2)->at(3).toDouble(), 15);
    EXPECT_DOUBLE_EQ(total(1, 6, 2)->at(4).toDouble(), 3);
    EXPECT_DOUBLE_EQ(total(1, 6, 2)->at(30).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(total(1, 6, 5)->at(3).toDouble(), 7);
    EXPECT_DOUBLE_EQ(total(1, 6, 4)->at(3).toDouble(), 15) << "row 4 = rows 1, 2, 3";
    EXPECT_DOUBLE_EQ(total(1, 6, 7)->at(3).toDouble(), 7) << "row 7 = rows 5, 6";
    EXPECT_DOUBLE_EQ(total(1, 6, 8)->at(3).toDouble(), 22) << "row 8 = rows 1, 2, 3, 5, 6";
    EXPECT_DOUBLE_EQ(total(1, 6, 8)->at(29).toDouble(), 3);
    EXPECT_FALSE(total(1, 6, 1)) << "no free rows: no total row";
    EXPECT_DOUBLE_EQ(total(1, 6, 9)->at(3).toDouble(), 42);
    EXPECT_FALSE(total(3, 6, 2)) << "form of study 3 untouched";
}

TEST_F(Totals, TheTotalRowsAreThoseOfTheDescriptionTheRecomputationIsHanded)
{
    // Another form: section 40 sums its rows 1 and 2 into row 9 up to GR5; section 6 has no
    // total rows.
    form::Form next = form::builtIn();
    form::TotalRowKind kind;
    kind.sections = {40};
    kind.lastColumn = 5;
    kind.deleteRows = "ID_ROW<=9";
    kind.combined = {{9, {1, 2}}};
    next.totalRows = {kind};
    row(1, 40, 1, 1001, {{3, 2}, {6, 7}});
    row(1, 40, 2, 1002, {{3, 5}});
    row(1, 40, 9, 0, {{3, 999}});
    row(1, 6, 4, 0, {{3, 999}});
    recomputeTotalRows(*conn, next, kOrg, kForm, 1);
    EXPECT_DOUBLE_EQ(total(1, 40, 9)->at(3).toDouble(), 7);
    EXPECT_DOUBLE_EQ(total(1, 40, 9)->at(6).toDouble(), 0) << "beyond the last column summed";
    EXPECT_DOUBLE_EQ(total(1, 6, 4)->at(3).toDouble(), 999) << "no total row of this form";
    EXPECT_EQ(totalRowSources(next, 40, 1, 9, 5), (std::vector<int>{1, 2}));
    EXPECT_TRUE(totalRowSources(next, 40, 1, 9, 6).empty());
    EXPECT_TRUE(totalRowSources(form::builtIn(), 40, 1, 9, 5).empty());

    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 1);
    EXPECT_FALSE(total(1, 6, 4)) << "the program's own form replaces it";
    EXPECT_DOUBLE_EQ(total(1, 40, 9)->at(3).toDouble(), 7);
}

TEST_F(Totals, RowFourDisappearsWithoutItsSources)
{
    row(1, 6, 4, 0, {{3, 8}});
    row(1, 6, 5, 1150105, {{3, 2}});
    row(1, 6, 6, 1150106, {{3, 3}});
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 1);
    EXPECT_FALSE(total(1, 6, 4));
    EXPECT_DOUBLE_EQ(total(1, 6, 7)->at(3).toDouble(), 5);
    EXPECT_DOUBLE_EQ(total(1, 6, 8)->at(3).toDouble(), 5);
}

TEST_F(Totals, EachRecomputedSectionHasItsOwnShape)
{
    struct Case {
        int vo, section;
        std::vector<std::pair<int, double>> freeRows;  // row, GR3
        std::map<int, double> totals;                  // row -> GR3
        int lastColumn;
    };
    const Case cases[] = {
        {1, 8, {{2, 4}, {2, 6}}, {{2, 10}}, 10},
        {1, 11, {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}, {3, 3}}, 7},
        {5, 19, {{3, 2}, {6, 5}}, {{3, 2}, {6, 5}}, 18},
        {1, 23, {{1, 1}, {6, 2}}, {{1, 1}, {4, 1}, {6, 2}, {7, 2}, {8, 3}}, 30},
        {0, 26, {{1, 3}, {3, 4}}, {{1, 3}, {3, 4}, {4, 7}}, 22},
        {0, 28, {{2, 9}}, {{2, 9}, {4, 9}}, 22},
        {0, 54, {{1, 2}, {2, 3}, {2, 4}}, {{1, 2}, {2, 7}}, 6},
    };
    int dic = 1000;
    for (const auto &c : cases) {
        for (const auto &[r, v] : c.freeRows) {
            std::map<int, double> values{{3, v}};
            for (int k = 4; k <= 30; ++k) values[k] = 1;
            row(c.vo, c.section, r, ++dic, values);
        }
        recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, c.vo);
        for (const auto &[r, v] : c.totals) {
            const auto t = total(c.vo, c.section, r);
            ASSERT_TRUE(t) << "section " << c.section << " row " << r;
            EXPECT_DOUBLE_EQ(t->at(3).toDouble(), v) << "section " << c.section << " row " << r;
            EXPECT_FALSE(t->at(c.lastColumn).isNull()) << "section " << c.section;
            if (c.lastColumn < 30) {
                EXPECT_DOUBLE_EQ(t->at(c.lastColumn + 1).toDouble(), 0) << "not summed (column default) in " << c.section;
            }
        }
        EXPECT_EQ(count(c.vo, c.section), int(c.totals.size())) << "section " << c.section;
    }
}

TEST_F(Totals, FormOfStudyZeroRecomputesTrainingAndGroupsOnly)
{
    row(0, 6, 2, 2090207, {{3, 10}});  // a programme section under form 0 is not recomputed
    row(0, 26, 1, 19756, {{3, 4}});
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 0);
    EXPECT_FALSE(total(0, 6, 2));
    EXPECT_DOUBLE_EQ(total(0, 26, 4)->at(3).toDouble(), 4);
}

TEST_F(Totals, SectionSevenTwoKeepsColumnSevenOfItsTotals)
{
    row(0, 54, 1, 0, {{3, 1}, {7, 15}});
    row(0, 54, 2, 0, {{7, 2.5}});
    row(0, 54, 1, 9, {{3, 6}, {7, 100}});
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 0);
    EXPECT_DOUBLE_EQ(total(0, 54, 1)->at(3).toDouble(), 6);
    EXPECT_DOUBLE_EQ(total(0, 54, 1)->at(7).toDouble(), 15) << "kept, not summed";
    ASSERT_TRUE(total(0, 54, 2)) << "no free rows under row 2, but a typed column 7 keeps the row";
    EXPECT_DOUBLE_EQ(total(0, 54, 2)->at(7).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(total(0, 54, 2)->at(3).toDouble(), 0);
    conn->exec("DELETE FROM T_DATA WHERE ID_SECTION = 54 AND ID_ROW = 2");
    // A fractional value survives as a number (it is bound, not written into the SQL).
    row(0, 54, 2, 0, {{7, 2.5}});
    row(0, 54, 2, 11, {{3, 1}});
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 0);
    EXPECT_DOUBLE_EQ(total(0, 54, 2)->at(7).toDouble(), 2.5);
}

TEST_F(Totals, AFailureBetweenDeletionAndInsertionKeepsTheOldTotals)
{
    row(1, 6, 2, 2090207, {{3, 10}});
    row(1, 6, 2, 0, {{3, 10}});
    row(1, 6, 4, 0, {{3, 10}});
    row(1, 6, 2, 2090201, {{3, 5}});  // the totals are now stale: 15 would be right
    conn->execScript("CREATE TEMP TRIGGER fail_totals BEFORE INSERT ON T_DATA WHEN NEW.ID_SECTION = 6 AND NEW.ID_ROW = 8 "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_THROW(recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 1), db::Error);
    EXPECT_DOUBLE_EQ(total(1, 6, 2)->at(3).toDouble(), 10) << "old totals stay";
    EXPECT_DOUBLE_EQ(total(1, 6, 4)->at(3).toDouble(), 10);
    EXPECT_EQ(conn->transactionDepth(), 0);
    conn->execScript("DROP TRIGGER fail_totals;");
    recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, 1);
    EXPECT_DOUBLE_EQ(total(1, 6, 4)->at(3).toDouble(), 15);
}

TEST_F(Totals, TotalsAFailureLeftBehindAreOwedUntilTheyAreRecomputed)
{
    test::FullDisk disk;
    auto c = test::openDatabase(dir);
    row(1, 6, 2, 2090207, {{3, 10}});
    row(3, 6, 2, 2090207, {{3, 4}});
    OwedTotals owed;
    disk.setFull(true);
    // A second saved edit, of another form of study, while the first one's totals are owed.
    for (int vo : {1, 3}) {
        SCOPED_TRACE(vo);
        try {
            owed.recompute(*c, form::builtIn(), kOrg, kForm, vo);
            ADD_FAILURE() << "nothing is written to a full disk";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), SQLITE_FULL);
            EXPECT_TRUE(e.message().startsWith("Не удалось пересчитать итоговые строки: недостаточно места на диске.\r\n"
                                               "Освободите место на диске, на котором находится папка программы, и "
                                               "повторите действие. Итоговые строки будут пересчитаны при следующем "
                                               "сохранении, переходе на другую страницу или команде.\r\n"))
                << e.message().toStdString();
        }
        EXPECT_FALSE(owed.empty());
        EXPECT_EQ(c->transactionDepth(), 0);
    }
    EXPECT_FALSE(total(1, 6, 2));
    disk.setFull(false);
    owed.settle(*c, form::builtIn());
    EXPECT_TRUE(owed.empty());
    EXPECT_DOUBLE_EQ(total(1, 6, 2)->at(3).toDouble(), 10);
    EXPECT_DOUBLE_EQ(total(3, 6, 2)->at(3).toDouble(), 4) << "every owed form of study";
}

TEST_F(Totals, TotalRowsThatLookRightAreLeftAloneAndEveryWrongOneIsWrittenAgain)
{
    // The recomputation writes only the sections whose stored total rows differ from their
    // sums. Each case spoils one total of a section whose totals were right, in a way a check
    // of fewer columns or rows would miss; the next recomputation must give the sums again,
    // column for column, as writing every total anew does.
    struct Case {
        const char *what;
        int vo, section, row;
        const char *spoil;  // run on the organisation's rows
    };
    const Case cases[] = {
        {"a summed column", 1, 6, 2, "UPDATE T_DATA SET GR3 = 99 WHERE ID_SECTION = 6 AND ID_ROW = 2 AND DIC_VAL = 0"},
        {"the last summed column", 1, 6, 8, "UPDATE T_DATA SET GR30 = 0 WHERE ID_SECTION = 6 AND ID_ROW = 8 AND DIC_VAL = 0"},
        {"a column the section does not sum", 1, 8, 2, "UPDATE T_DATA SET GR11 = 4 WHERE ID_SECTION = 8 AND ID_ROW = 2 AND DIC_VAL = 0"},
        {"an empty sum stored as 0", 1, 6, 5, "UPDATE T_DATA SET GR4 = 0 WHERE ID_SECTION = 6 AND ID_ROW = 5 AND DIC_VAL = 0"},
        {"a total row missing", 1, 6, 4, "DELETE FROM T_DATA WHERE ID_SECTION = 6 AND ID_ROW = 4 AND DIC_VAL = 0"},
        {"a total row without sources", 1, 6, 1, "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES (500, 670, 1, 6, 1, 0)"},
        {"a free row changed", 1, 6, 2, "UPDATE T_DATA SET GR3 = GR3 + 1 WHERE ID_SECTION = 6 AND ID_ROW = 2 AND DIC_VAL = 2090201"},
        {"a free row removed", 1, 6, 2, "DELETE FROM T_DATA WHERE ID_SECTION = 6 AND ID_ROW = 2 AND DIC_VAL = 2090201"},
        {"a summed column in section 7.2", 0, 54, 1, "UPDATE T_DATA SET GR3 = 1 WHERE ID_SECTION = 54 AND ID_ROW = 1 AND DIC_VAL = 0"},
        {"a column of section 7.2 beyond 7", 0, 54, 2, "UPDATE T_DATA SET GR8 = 1 WHERE ID_SECTION = 54 AND ID_ROW = 2 AND DIC_VAL = 0"},
        {"a training total", 0, 26, 4, "UPDATE T_DATA SET GR22 = 5 WHERE ID_SECTION = 26 AND ID_ROW = 4 AND DIC_VAL = 0"},
        {"a text that reads as 0", 1, 8, 2, "UPDATE T_DATA SET GR11 = 'x' WHERE ID_SECTION = 8 AND ID_ROW = 2 AND DIC_VAL = 0"},
        {"a text in section 7.2", 0, 54, 2, "UPDATE T_DATA SET GR9 = 'x' WHERE ID_SECTION = 54 AND ID_ROW = 2 AND DIC_VAL = 0"},
    };
    // Every value of a section's fixed and free rows, to compare whole sections.
    const auto section = [&](int vo, int s) {
        QStringList all;
        for (const db::Row &r : conn->select("SELECT * FROM T_DATA WHERE ID = 500 AND ID_VO = :VO AND ID_SECTION = :S "
                                             "ORDER BY ID_ROW, DIC_VAL",
                                             {{":VO", vo}, {":S", s}})) {
            QStringList values;
            for (int i = 0; i < r.size(); ++i) values << (r[i].isNull() ? QStringLiteral("null") : r[i].toString());
            all << values.join(',');
        }
        return all.join('\n').toStdString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        conn->exec("DELETE FROM T_DATA");
        row(1, 6, 2, 2090207, {{3, 10}, {30, 1.5}});
        row(1, 6, 2, 2090201, {{3, 5}});
        row(1, 6, 5, 1150105, {{3, 7}});
        conn->exec("UPDATE T_DATA SET GR4 = NULL WHERE ID_ROW = 5");  // a column of nothing but Nulls
        row(1, 8, 2, 77, {{3, 2}});
        row(0, 26, 1, 19756, {{3, 4}});
        row(0, 54, 1, 0, {{7, 15}});
        row(0, 54, 1, 9, {{3, 6}});
        row(0, 54, 2, 10, {{3, 1}});
        recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, c.vo);
        const std::string right = section(c.vo, c.section);

        conn->exec(c.spoil);
        if (std::string(c.what).starts_with("a free row")) {
            recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, c.vo, c.section);
            const std::string recomputed = section(c.vo, c.section);
            EXPECT_NE(recomputed, right) << "the totals follow their free rows";
            // The reference: every total row of the section written anew.
            conn->exec("DELETE FROM T_DATA WHERE ID_SECTION = 6 AND DIC_VAL = 0");
            recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, c.vo);
            EXPECT_EQ(recomputed, section(c.vo, c.section));
            continue;
        }
        EXPECT_NE(section(c.vo, c.section), right) << "the case spoils nothing";
        recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, c.vo, c.section);
        EXPECT_EQ(section(c.vo, c.section), right);
    }
}

TEST_F(Totals, ARecomputationThatFindsTheTotalsRightWritesNothing)
{
    row(1, 6, 2, 2090207, {{3, 10}});
    row(1, 19, 3, 5, {{3, 1}});
    row(0, 54, 1, 9, {{3, 6}, {7, 1}});
    row(0, 54, 2, 0, {{7, 2}});
    for (int vo : {0, 1}) {
        SCOPED_TRACE(vo);
        recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, vo);
        const int before = sqlite3_total_changes(conn->handle());
        recomputeTotalRows(*conn, form::builtIn(), kOrg, kForm, vo);
        EXPECT_EQ(sqlite3_total_changes(conn->handle()), before);
    }
}
