// The reader of an organisation's report rows and the tests of holding data: for a row, in
// memory and in SQL alike, and for an organisation, where each test has its own meaning.

#include "model/ReportRows.h"

#include "CheckTestData.h"

#include <set>
#include <tuple>

using namespace kv;
using namespace kv::report;

namespace {

struct ReportRows : test::CheckData {};

}  // namespace

TEST_F(ReportRows, ReadsTheRowsOfTheOrganisationAndFormInKeyOrder)
{
    row(1, 6, 2, {{3, 4}, {30, 2.5}}, 2001);
    row(0, 7, 1, {{3, 1}});
    row(1, 6, 2, {{5, db::Value()}});
    row(1, 5, 9, {{4, 3}});
    row(0, 7, 1, {{3, 8}}, 0, 501);                            // another organisation
    test::insertDataRow(*conn, Org, 671, 0, 1, 1, 0, {{3, 9}});  // another form

    const std::vector<DataRow> rows = readDataRows(*conn, Org, Form);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::tuple<int, int, int, long long>> keys = {{0, 7, 1, 0}, {1, 5, 9, 0}, {1, 6, 2, 0}, {1, 6, 2, 2001}};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(std::tuple(rows[i].vo, rows[i].section, rows[i].row, rows[i].dic), keys[i]) << i;
    EXPECT_EQ(rows[1].value(4), 3);
    EXPECT_EQ(rows[1].value(3), 0);  // a column not written keeps its default 0
    EXPECT_EQ(rows[2].nulls, 1u << (5 - FirstValueColumn));
    EXPECT_TRUE(rows[2].isNull(5));
    EXPECT_EQ(rows[3].value(3), 4);
    EXPECT_EQ(rows[3].value(30), 2.5);
    EXPECT_EQ(rows[3].nulls, 0u);
    EXPECT_TRUE(readDataRows(*conn, Org, 672).empty());
}

TEST_F(ReportRows, ARowHoldsDataAlikeInMemoryAndInSql)
{
    std::map<int, db::Value> allEmpty;
    for (int k = FirstValueColumn; k <= LastValueColumn; ++k) allEmpty[k] = db::Value();
    const struct {
        const char *what;
        std::map<int, db::Value> values;
        bool holds;
    } cases[] = {
        {"zeros", {}, false},
        {"one positive value", {{30, 0.01}}, true},
        {"values adding up to more than 0", {{3, 5}, {4, -4.5}}, true},
        {"values adding up to 0", {{3, 5}, {4, -5}}, false},
        {"a negative sum", {{3, -1}}, false},
        // Added from GR3 on, 1 is lost against 1e16; in another order (or exactly) the sum is 1.
        {"values whose sum depends on the order of adding", {{3, 1.0}, {4, 1e16}, {5, -1e16}}, false},
        {"an empty value column", {{3, 5}, {17, db::Value()}}, false},
        {"every value column empty", allEmpty, false},
    };
    int section = 1;
    for (const auto &c : cases) {
        row(0, section, 1, c.values);
        const std::vector<DataRow> rows = readDataRows(*conn, Org, Form);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(holdsData(rows.back()), c.holds) << c.what;
        const db::Value sql = conn->scalar(QStringLiteral("SELECT 1 FROM T_DATA WHERE ID_SECTION=:S AND ") + RowHoldsDataSql,
                                           {{":S", section}});
        EXPECT_EQ(!sql.isNull(), c.holds) << c.what;
        ++section;
    }
}

// Each test of an organisation holding data has its own meaning; the organisations below tell
// them apart.
TEST_F(ReportRows, OrganisationsHoldingData)
{
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (601, 601, 'a'), (602, 602, 'b'), (603, 603, 'c'), "
               "(604, 604, 'd'), (605, 605, 'e')");
    row(0, 1, 1, {{3, 2}});                                       // Org: a fixed row with data
    row(0, 6, 1, {{3, 2}}, 2001, 601);                           // a free row with data only
    test::insertDataRow(*conn, 602, 671, 0, 1, 1, 0, {{3, 2}});  // data in another form only
    row(0, 1, 1, {{3, 0}}, 0, 603);                              // zeros only
    row(0, 1, 1, {{3, 5}}, 0, 604);                              // a row with data, and one whose
    row(0, 1, 2, {{3, -10}}, 0, 604);                            // negative sum outweighs it
    row(0, 1, 1, {{3, 2}}, 0, 606);                              // no details record

    const struct {
        long long id;
        bool fixedInForm, inForm, anyForm, totalAboveZero;
    } cases[] = {
        {Org, true, true, true, true},   {601, false, true, true, true},   {602, false, false, true, true},
        {603, false, false, false, false}, {604, true, true, true, false}, {606, true, false, true, true},
    };
    std::set<long long> totalAboveZero;
    for (const db::Row &r : conn->select(QStringLiteral("SELECT ID FROM T_DATA GROUP BY ID HAVING ") + RowsTotalAboveZeroSql))
        totalAboveZero.insert(r[0].toInt64());
    std::vector<long long> inForm;
    for (const auto &c : cases) {
        EXPECT_EQ(hasFixedRowWithDataInForm(*conn, c.id, Form), c.fixedInForm) << c.id;
        EXPECT_EQ(hasDetailsAndRowWithDataInForm(*conn, c.id, Form), c.inForm) << c.id;
        EXPECT_EQ(hasRowWithDataInAnyForm(*conn, c.id), c.anyForm) << c.id;
        EXPECT_EQ(totalAboveZero.count(c.id) == 1, c.totalAboveZero) << c.id;
        if (c.inForm) inForm.push_back(c.id);
    }
    EXPECT_EQ(organisationsWithDataInForm(*conn, Form), inForm);
    EXPECT_FALSE(hasDetailsAndRowWithDataInForm(*conn, 605, Form));  // details without rows
}
